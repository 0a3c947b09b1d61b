#pragma once

#include "attachments/attachment_folder.h"
#include "core/shared_list.h"
#include "lists/csv_import.h"
#include "message/record.h"
#include "message/template.h"
#include "message/unsubscribe_token.h"
#include "schedule/schedule.h"
#include "storage/campaign.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimeEdit;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace tellvane {

class AttachmentBox;
class ElidedLine;
class DropZone;
class Progress;
class SafePreview;
class Store;
class Window;

inline const QString IMPORT_DESCRIPTION = QStringLiteral("Wczytuję kontakty…");
inline const QString RENDER_DESCRIPTION = QStringLiteral("Przygotowuję wiadomości…");
inline const QString CREATE_DESCRIPTION = QStringLiteral("Zapisuję kampanię…");
inline const QString DRAFT_DESCRIPTION = QStringLiteral("Zapisuję wersję roboczą…");
inline const QString IMPORT_UNDER_WAY =
    QStringLiteral("Trwa wczytywanie kontaktów. Poczekaj, aż się skończy, albo je przerwij.");
inline const QString RENDER_STOPPED = QStringLiteral(
    "Przygotowanie wiadomości przerwane. Wybierz krok ponownie, aby je przygotować.");
inline const QString UNSUBSCRIBE_HEADER_TIP = QStringLiteral(
    "Każda wiadomość bez własnego List-Unsubscribe dostaje adres do wypisania się: wiadomość "
    "zwrotną do Twojej skrzynki, która wskazuje dokładnie tego odbiorcę. Ten sam link w treści "
    "wstawisz polem ${wypisz}.");
inline const QString LATE_CANCEL_NOTE = QStringLiteral(
    "Kampania była już zapisana, gdy wybrano „Anuluj”, więc jest na liście, ale nie została "
    "uruchomiona. Możesz ją wznowić albo usunąć.");

// "Kampania" and the day of `now`, with the time added when a campaign of that name exists.
QString default_campaign_name(const std::vector<Campaign>& existing, const QDateTime& now);

// The four-step preparation of a campaign that does not exist yet, and its saved draft.
// Whatever changes, every row is rendered again and annotated by the store, so the table, the
// preview and the summary always show exactly what a launch would queue.
class WizardPage : public QObject {
  public:
    explicit WizardPage(Window& window);

    // Called after a rendering: with true once `records` show the current draft, with false
    // when that rendering was stopped or replaced by an import.
    using AfterRender = std::function<void(bool current)>;

    void build_wizard();
    // Shows step `index` (0 to 3) and renders again: the step-4 fields take effect here.
    void step(int index);
    int current_step() const;
    // Puts the keyboard's focus on the first field of the step shown.
    void focus_step();
    // The sending rules from the step-4 form, validated; throws the schedule's ValidationError.
    Schedule schedule() const;
    // Renders every row again. A large list renders in a job: `then` runs once it is done.
    void rebuild(AfterRender then = {});
    // What the store says of the rows (suppressed, sent before, held) may have changed while
    // other pages were shown, by a launch, a suppression or the history: the wizard shown again
    // renders again, so that its counts are current.
    void refresh_on_show();
    void refresh_contacts();
    // Record `index` of `records` with its body and source, which the list itself does not hold.
    Record message(std::size_t index) const;
    // The same sent to `recipient` instead, as a test of it is.
    Record test_message(std::size_t index, const QString& recipient) const;
    // The content of `records`, by index, for storing the campaign.
    ContentFill contents() const;
    void refresh_preview();
    void move_preview(int direction);
    void show_source();
    // Reads a recipient list (CSV or a workbook); from a workbook, `sheet` or else its first.
    // The list becomes the draft's only once it is read and rendered: until then, and for
    // good when it is refused or cancelled, the draft stays as it was. A large file is read
    // in a job; a second import replaces the first.
    void import_csv(const QString& path, const QString& sheet = {});
    // Whether an import is under way in a job.
    bool importing() const { return importing_; }
    // Whether a launch is between its click and its campaign's creation.
    bool launching() const { return launching_; }
    // True when the user chose to drop the unreadable send dates and use the schedule.
    bool send_date_choice(const std::vector<std::pair<int, QString>>& issues);
    void choose_template();
    // The folder the list's attachments column is read in; every row is resolved again.
    void choose_attachments_folder();
    void set_attachments_folder(const QString& folder);
    // Files for every message: all of them or, when one cannot be added, none.
    void add_campaign_files(const QStringList& paths);
    void remove_campaign_file(int index);
    void save_draft();
    void restore_draft();

    // Test message, launch and new campaign (wizard_launch.cpp).
    // Sends the previewed message once to an address the user types, once it shows the draft.
    void send_test();
    bool check_unfinished_before_new();
    void new_campaign();
    void launch_campaign();

    // Replaced whole, never edited, so that a job takes them without a copy.
    SharedList<CsvRow> rows;
    SharedList<Record> records;
    QStringList columns;
    QString csv_path;
    // The workbook's sheets and the one read, when the list came from a workbook.
    QStringList sheets;
    QString sheet;
    // A CSV file read as Windows-1250, which the contact step says above the table.
    bool windows_1250 = false;
    QString template_path;
    QString template_text;
    bool ignore_invalid_send_date = false;
    // The campaign's own part of its List-Id, one per draft.
    QString list_label = new_list_label();
    QString attachments_folder;
    std::vector<Attachment> campaign_files;
    // Shared with the import's job, which resolves the list's files on its own thread.
    std::shared_ptr<FileDigests> digests = std::make_shared<FileDigests>();
    int preview_index = 0;
    // The user already chose to create a new campaign despite an unfinished one.
    bool unfinished_override = false;
    // The campaign this draft was launched as, until the list, the template or the files change:
    // the draft then only waits to be the start of the next one.
    std::optional<qint64> launched_campaign;
    // Whether the wizard holds work that is not a campaign yet.
    bool started() const;
    // Below these sizes the work takes less than a frame and runs at once; from them on it
    // goes to a background job with a progress bar and a cancel button. Tests lower them to
    // take the job's path with a small list.
    qint64 background_bytes = 64 * 1024;
    std::size_t background_rows = 1000;

    // The controls, reachable for the frame's help and for tests that click them.
    QLineEdit* name_field = nullptr;
    QPushButton* save_button = nullptr;
    std::array<QPushButton*, 4> step_buttons{};
    QStackedWidget* steps = nullptr;
    QPushButton* back_button = nullptr;
    QPushButton* next_button = nullptr;

    QLabel* account_label = nullptr;
    QPushButton* connect_button = nullptr;
    QPushButton* check_button = nullptr;

    QLineEdit* fallback_field = nullptr;
    DropZone* drop_zone = nullptr;
    QWidget* sheet_row = nullptr;  // shown only for a workbook of several sheets
    QComboBox* sheet_choice = nullptr;
    QWidget* folder_row = nullptr;
    ElidedLine* folder_label = nullptr;
    QPushButton* folder_button = nullptr;
    QLabel* send_date_warning = nullptr;
    QLabel* encoding_note = nullptr;
    QLabel* contacts_summary = nullptr;
    // Shown once the list names an address twice: lets the repeats have their messages too.
    QCheckBox* send_repeated = nullptr;
    QCheckBox* only_errors = nullptr;
    QTableWidget* contacts = nullptr;

    QPushButton* template_button = nullptr;
    QLabel* template_label = nullptr;
    QCheckBox* is_html = nullptr;
    // "Dodaj nagłówek rezygnacji": our List-Unsubscribe mailto for messages without their own.
    QCheckBox* unsubscribe_header = nullptr;
    AttachmentBox* attachment_box = nullptr;
    QLabel* variables_label = nullptr;
    QLabel* preview_heading = nullptr;
    ElidedLine* preview_files = nullptr;  // the shown message's files
    SafePreview* preview = nullptr;
    QPushButton* previous_button = nullptr;
    QLabel* position_label = nullptr;
    QPushButton* following_button = nullptr;
    QPushButton* source_button = nullptr;
    QPushButton* message_test_button = nullptr;

    QSpinBox* hourly = nullptr;
    QSpinBox* daily = nullptr;
    QTimeEdit* start_time = nullptr;
    QTimeEdit* end_time = nullptr;
    std::array<QCheckBox*, 7> day_boxes{};
    QComboBox* zone_field = nullptr;
    QLineEdit* reply_to_field = nullptr;
    // Says under the field what is wrong with the typed Reply-To; hidden while it is fine.
    QLabel* reply_to_message = nullptr;
    QLineEdit* unsubscribe_field = nullptr;
    QLabel* summary_notice = nullptr;
    QCheckBox* approval = nullptr;
    QPushButton* sending_test_button = nullptr;
    QPushButton* launch_button = nullptr;

    // What a rendering works from, taken from the widgets on the GUI thread so that a job
    // never reads one. `problem` holds the schedule's refusal when the form is invalid.
    struct RenderSettings {
        QString template_text;
        Schedule schedule;
        bool is_html = true;
        Fields defaults;  // the headers' and the subject's, as typed
        bool ignore_invalid_send_date = false;
        bool send_repeated = false;
        std::vector<Attachment> campaign_files;
        Json account;  // whose transport's size limits apply
        UnsubscribeLink unsubscribe;
        QString problem;
    };
    struct Rendered {
        std::vector<Record> records;
        QString problem;  // why nothing could be rendered: the schedule or the time zone
        // The records let their content go; these make it again.
        std::shared_ptr<const Template> body_template;
        UnsubscribeLink unsubscribe;
        // For each row rendered, its address's first earlier row (message/repeated_addresses.h).
        std::vector<int> first_lines;
    };
    struct ImportOutcome {
        CsvImport list;
        QString folder;  // the one the attachments column was read in
        std::vector<std::pair<int, QString>> bad_dates;
        std::optional<Rendered> rendered;  // none while the dates await the user's choice
    };

  private:
    RenderSettings render_settings() const;
    static bool same_settings(const RenderSettings& a, const RenderSettings& b);
    static Rendered render_rows(const Store& store, const RenderSettings& settings,
                                const std::vector<CsvRow>& rows, Progress* progress);
    // Where a list comes from and how its attachments column is read.
    struct ListSource {
        QString path;
        QString fallback;
        QString sheet;
        QString folder;
        std::shared_ptr<FileDigests> digests;
    };
    static ImportOutcome read_list(const Store& store, const ListSource& source,
                                   RenderSettings settings, Progress* progress);
    void show_rendered(Rendered rendered, const Schedule& schedule);
    void render_stopped(const QString& why);
    void run_after_render(bool current);
    // Stops and forgets the job under way; its results, should they still come, are ignored.
    void stop_job();
    void list_read(std::uint64_t token, const QString& path, ImportOutcome outcome,
                   RenderSettings settings);
    void commit_import(const QString& path, CsvImport list, Rendered rendered,
                       const RenderSettings& settings);
    void import_ended(std::uint64_t token);
    void launch_rendered();
    void create_campaign(const QString& name, const Json& account, const Schedule& rules,
                         bool gmail);
    void launch_ended();

    QWidget* build_mail_step();
    QWidget* build_contacts_step();
    QWidget* build_message_step();
    QWidget* build_sending_step();
    QWidget* build_schedule_form();
    QString sending_summary(const Schedule& schedule) const;
    // The pace and hours change only the summary; what the messages depend on renders again,
    // once the typing pauses.
    void refresh_summary();
    void rebuild_soon();
    QString variables_text() const;
    void show_sheet_choice();
    bool template_loaded() const;
    void fill_schedule_form(const Schedule& schedule);
    void check_reply_to();

    Window& window_;
    // The import or rendering under way in a job, if any, and whether it is an import.
    std::shared_ptr<Progress> job_;
    bool importing_ = false;
    // Raised by every new import or rendering: a job whose token is no longer current was
    // replaced, and what it hands back is ignored.
    std::uint64_t token_ = 0;
    bool rebuild_after_import_ = false;
    std::vector<AfterRender> after_render_;
    // What `records` were rendered with.
    std::shared_ptr<const Template> body_template_;
    // The schedule the summary shows, when the last rendering had a valid one.
    std::optional<Schedule> shown_schedule_;
    QTimer* rebuild_timer_ = nullptr;
    UnsubscribeLink body_unsubscribe_;
    // The last rendering's first_lines: the table refreshes far more often than the list changes.
    std::vector<int> first_lines_;
    // Made once for all time (inbox/unsubscribe_key.h), read at the first rendering.
    mutable QByteArray unsubscribe_key_;
    bool launching_ = false;
    std::shared_ptr<Progress> create_job_;
    // Orders the draft's writes, so that a slow write of an older draft never replaces a newer.
    struct DraftWrites;
    std::shared_ptr<DraftWrites> draft_writes_;
    std::uint64_t draft_number_ = 0;
};

}  // namespace tellvane
