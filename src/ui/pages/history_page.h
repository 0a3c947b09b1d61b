#pragma once

#include "storage/attempt.h"
#include "storage/inbox.h"

#include <QObject>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class QWidget;

namespace tellvane {

class Window;

// Positions in the history's filter: the attempts' own, then what came back to the mailbox.
inline constexpr int UNCERTAIN_FILTER = 2;
inline constexpr int BOUNCE_FILTER = 4;
inline constexpr int UNSUBSCRIBE_FILTER = 5;
inline constexpr int COMPLAINT_FILTER = 6;
inline constexpr int REPLY_FILTER = 7;
inline constexpr int AUTO_REPLY_FILTER = 8;

// One line of the history: a send attempt, or something that came back to the mailbox.
struct HistoryRow {
    std::optional<Attempt> attempt;
    std::optional<InboxEvent> event;

    double at() const { return attempt ? attempt->started : event->received; }
};

// The latest send attempts and what came back after them (bounces, unsubscribe requests,
// complaints, replies), where the user settles an attempt of unknown outcome, reads what came
// back, and may reset the whole history.
class HistoryPage : public QObject {
  public:
    explicit HistoryPage(Window& window);

    void build_history();
    void refresh_history();
    // Settles the selected uncertain attempt with what the user found in the sent folder.
    void resolve(bool was_sent);
    // Forgets every attempt after a question and a typed word.
    void reset_send_history();
    // Shows the received message of the selected row as plain text.
    void show_message();
    // The page with filter entry `filter`, only for campaign `cid`; leaving the page forgets
    // the campaign.
    void show_campaign(qint64 cid, int filter);
    void show_all_campaigns();

    // What passes the filter, in table order: a row index is an index here.
    std::vector<HistoryRow> history_list;
    QComboBox* filter = nullptr;
    QTableWidget* history_table = nullptr;
    std::optional<qint64> campaign_filter;
    QWidget* campaign_bar = nullptr;
    QLabel* campaign_text = nullptr;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool work_under_way() const;
    // The row the user selected, when there is one.
    std::optional<std::size_t> selected_row() const;

    Window& window_;
};

}  // namespace tellvane
