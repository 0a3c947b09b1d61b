#pragma once

#include "content/attachment_folder.h"
#include "content/csv_import.h"
#include "content/record.h"
#include "schedule/schedule.h"
#include "storage/campaign.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QComboBox;
class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimeEdit;
class QVBoxLayout;
class QWidget;

namespace tellvane {

class AttachmentBox;
class ElidedLine;
class DropZone;
class SafePreview;
class Window;

// "Kampania" and the day of `now`, with the time added when a campaign of that name exists.
QString default_campaign_name(const std::vector<Campaign>& existing, const QDateTime& now);

// The four-step preparation of a campaign that does not exist yet, and its saved draft.
// Whatever changes, every row is rendered again and annotated by the store, so the table, the
// preview and the summary always show exactly what a launch would queue.
class WizardPage : public QObject {
  public:
    explicit WizardPage(Window& window);

    void build_wizard();
    // Shows step `index` (0 to 3) and renders again: the step-4 fields take effect here.
    void step(int index);
    int current_step() const;
    // The sending rules from the step-4 form, validated; throws the schedule's ValidationError.
    Schedule schedule() const;
    void rebuild();
    void refresh_contacts();
    void refresh_preview();
    void move_preview(int direction);
    void show_source();
    // Reads a recipient list (CSV or a workbook); from a workbook, `sheet` or else its first.
    void import_csv(const QString& path, const QString& sheet = {});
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
    bool check_unfinished_before_new();
    void new_campaign();
    void launch_campaign();

    std::vector<CsvRow> rows;
    std::vector<Record> records;
    QStringList columns;
    QString csv_path;
    // The workbook's sheets and the one read, when the list came from a workbook.
    QStringList sheets;
    QString sheet;
    QString template_path;
    QString template_text;
    bool ignore_invalid_send_date = false;
    QString attachments_folder;
    std::vector<Attachment> campaign_files;
    FileDigests digests;
    int preview_index = 0;
    // The user already chose to create a new campaign despite an unfinished one.
    bool unfinished_override = false;

    // The controls, reachable for the frame's help and for tests that click them.
    QLineEdit* name_field = nullptr;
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
    QLabel* contacts_summary = nullptr;
    QCheckBox* only_errors = nullptr;
    QTableWidget* contacts = nullptr;

    QPushButton* template_button = nullptr;
    QLabel* template_label = nullptr;
    QCheckBox* is_html = nullptr;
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

  private:
    QWidget* build_mail_step();
    QWidget* build_contacts_step();
    QWidget* build_message_step();
    QWidget* build_sending_step();
    QWidget* build_schedule_form();
    QString sending_summary(const Schedule& schedule) const;
    QString variables_text() const;
    void show_sheet_choice();
    bool template_loaded() const;
    void fill_schedule_form(const Schedule& schedule);
    void check_reply_to();

    Window& window_;
};

}  // namespace tellvane
