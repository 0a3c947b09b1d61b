#pragma once

#include "storage/message_summary.h"
#include "ui/pages/campaign_counts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace tellvane {

struct Campaign;
class ElidedLine;
class Window;

// One campaign: its progress, its messages and the controls that act on it. The store decides
// every change; the page only chooses which buttons are offered and which questions are asked.
class MonitorPage : public QObject {
  public:
    explicit MonitorPage(Window& window);

    void build_monitor();
    void open_campaign(qint64 cid);
    // Does nothing while no campaign is open.
    void refresh_monitor();

    // "running", "paused" or "stopped" for the open campaign; refusals are shown, not thrown.
    void change_state(const QString& target);
    void edit_campaign_schedule();
    void retry_failed();
    void delete_current_campaign();
    void export_campaign();
    // Also reached from the campaigns list.
    void delete_campaign(qint64 cid);

    std::optional<qint64> current_campaign;
    // The state each campaign had when the monitor last looked at it, so that a completion is
    // announced once, even for a campaign the user comes back to later.
    QHash<qint64, QString> last_campaign_states;

    ElidedLine* name_label = nullptr;
    QWidget* progress_row = nullptr;  // the count, the bar and the share
    QLabel* count_label = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* percent_label = nullptr;
    QLabel* note_label = nullptr;
    QFrame* completion_card = nullptr;
    QLabel* completion_title = nullptr;
    QLabel* completion_summary = nullptr;
    QPushButton* card_retry_button = nullptr;
    QWidget* controls = nullptr;
    QPushButton* resume_button = nullptr;
    QPushButton* pause_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* schedule_button = nullptr;
    QPushButton* retry_button = nullptr;
    QPushButton* delete_button = nullptr;
    // Why "Wznów" is unavailable while an outcome is unknown, with the way to the history.
    QWidget* uncertain_notice = nullptr;
    QPushButton* settle_link = nullptr;
    QTableWidget* messages_table = nullptr;
    // What came back to the mailbox: each count a link to the history, the shares of the sent
    // messages, a warning when hard bounces are too many, and the reading's own state.
    QPushButton* bounces_link = nullptr;
    QPushButton* unsubscribes_link = nullptr;
    QPushButton* complaints_link = nullptr;
    QPushButton* replies_link = nullptr;
    QPushButton* check_inbox_button = nullptr;
    QPushButton* settings_link = nullptr;  // while the campaign's mailbox is not read
    QLabel* inbox_shares = nullptr;        // once something came back
    QLabel* inbox_note = nullptr;          // what the reading is doing
    QLabel* bounce_warning = nullptr;
    QLabel* inbox_failure = nullptr;
    // Asks the inbox thread to read the mailboxes now.
    void check_inbox();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QFrame* build_completion_card();
    // Beside the counts when their line has room for it, else on a line of its own.
    void place_inbox_note();
    QWidget* build_inbox_block();
    // A finished campaign's card holds what came back; otherwise it follows the note.
    void place_inbox_block(bool in_card);
    // Shows what came back about `campaign`, of which `sent` messages went out.
    InboxCounts refresh_inbox(const Campaign& campaign, int sent);
    void announce_completion(const QString& summary);
    // The history page with only the attempts of unknown outcome.
    void show_uncertain_attempts();

    // What the page shows of the open campaign's messages, kept so that a refresh reads only
    // what changed since.
    struct Shown {
        qint64 id = 0;
        double created = 0;  // an id a deleted campaign had may come back for a new one
        qint64 since = 0;    // where the store's log of changes stood
        QHash<QString, int> by_status;
        qint64 last_id = 0;         // the last message in the table
        QHash<qint64, int> row_of;  // message id → table row
        QList<QStringList> lines;
        QHash<QString, int> inbox;  // what came back, by kind
    };
    // Whether the table's lines changed.
    bool follow_messages(const Campaign& campaign);

    Window& window_;
    std::optional<Shown> shown_;
    // The inbox thread's `last_checked` when the user asked for a reading, until it changes.
    std::optional<double> asked_at_;
    QWidget* inbox_block_ = nullptr;
    QVBoxLayout* page_layout_ = nullptr;
    QVBoxLayout* card_layout_ = nullptr;
    QHBoxLayout* counts_layout_ = nullptr;
};

}  // namespace tellvane
