// The draft: the wizard's whole working state in the setting "draft", written after every
// import and template choice so that a crash loses at most the last typing. It holds the rows
// and the template text themselves, so restoring never depends on the files still existing.
#include "core/errors.h"
#include "core/json_writer.h"
#include "message/render.h"
#include "storage/store.h"
#include "ui/pages/wizard_page.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimeEdit>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

namespace tellvane {

namespace {

constexpr int DRAFT_MESSAGE_MS = 3000;

// A file as described when it was chosen: restoring does not read it again, and launching
// checks that it is still the same file.
Json attachment_json(const Attachment& file) {
    return Json{{"name", to_std(file.name)},
                {"content_type", to_std(file.content_type)},
                {"size", file.size},
                {"sha256", to_std(file.sha256)},
                {"path", to_std(file.path)}};
}

Json attachments_json(const std::vector<Attachment>& files) {
    Json list = Json::array();
    for (const Attachment& file : files)
        list.push_back(attachment_json(file));
    return list;
}

// A row's values have distinct names, so they go out as they are, in order.
void append_row(std::string& out, const CsvRow& row) {
    out += "{\"line\":";
    out += std::to_string(row.line);
    out += ",\"values\":{";
    bool first = true;
    for (const auto& [column, value] : row.values) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, column);
        out += ':';
        append_json_string(out, value);
    }
    out += "},\"error\":";
    append_json_string(out, row.error);
    if (!row.attachments.empty()) {
        out += ",\"attachments\":";
        append_json(out, attachments_json(row.attachments));
    }
    if (!row.attachment_error.isEmpty()) {
        out += ",\"attachment_error\":";
        append_json_string(out, row.attachment_error);
    }
    out += '}';
}

// Everything restore needs, read before any of it is applied: a damaged draft then leaves
// the wizard as it was instead of half restored.
struct Draft {
    QString name = QStringLiteral("Nowa kampania");
    std::vector<CsvRow> rows;
    QStringList columns;
    QString csv_path;
    QStringList sheets;
    QString sheet;
    bool windows_1250 = false;
    QString template_path;
    QString template_text;
    Schedule schedule;
    bool is_html = true;
    QString fallback;
    QString reply_to;
    QString unsubscribe;
    bool unsubscribe_header = true;
    QString list_label;
    int wizard_step = 0;
    std::optional<bool> ignore_invalid_send_date;
    bool send_repeated = false;
    std::optional<qint64> launched_campaign;
    QString attachments_folder;
    std::vector<Attachment> campaign_files;
};

QString text_of(const Json& draft, const char* key, const QString& fallback = {}) {
    if (!draft.contains(key))
        return fallback;
    if (!draft[key].is_string())
        throw ValidationError(QStringLiteral("Wersja robocza jest uszkodzona."));
    return to_q(draft[key].get<std::string>());
}

std::vector<Attachment> attachments_from(const Json& list) {
    std::vector<Attachment> files;
    if (!list.is_array())
        throw ValidationError(QStringLiteral("Wersja robocza jest uszkodzona."));
    for (const Json& item : list) {
        if (!item.is_object() || !item.value("size", Json()).is_number_integer())
            throw ValidationError(QStringLiteral("Wersja robocza jest uszkodzona."));
        files.push_back({text_of(item, "name"), text_of(item, "content_type"),
                         item["size"].get<qint64>(), text_of(item, "sha256"),
                         text_of(item, "path")});
    }
    return files;
}

CsvRow row_from(const Json& object) {
    if (!object.is_object() || !object.value("values", Json()).is_object())
        throw ValidationError(QStringLiteral("Wersja robocza jest uszkodzona."));
    CsvRow row;
    row.line = object.value("line", 0);
    for (const auto& [column, value] : object["values"].items())
        row.values.set(to_q(column),
                       value.is_string() ? to_q(value.get<std::string>()) : QString());
    row.error = text_of(object, "error");
    if (object.contains("attachments"))
        row.attachments = attachments_from(object["attachments"]);
    row.attachment_error = text_of(object, "attachment_error");
    return row;
}

Draft read_draft(const Json& stored) {
    Draft draft;
    draft.name = text_of(stored, "name", draft.name);
    for (const Json& row : stored.value("rows", Json::array()))
        draft.rows.push_back(row_from(row));
    for (const Json& column : stored.value("columns", Json::array()))
        draft.columns << json_text(column);
    draft.csv_path = text_of(stored, "csv_path");
    for (const Json& sheet : stored.value("sheets", Json::array()))
        draft.sheets << json_text(sheet);
    draft.sheet = text_of(stored, "sheet");
    draft.windows_1250 = stored.value("windows_1250", false);
    draft.template_path = text_of(stored, "template_path");
    draft.template_text = text_of(stored, "template");
    draft.schedule = Schedule::from_dict(stored.value("schedule", Json::object()));
    draft.is_html = stored.value("is_html", true);
    draft.fallback = text_of(stored, "fallback");
    draft.reply_to = text_of(stored, "reply_to");
    draft.unsubscribe = text_of(stored, "unsubscribe");
    draft.unsubscribe_header = stored.value("unsubscribe_header", true);
    draft.list_label = text_of(stored, "list_label");
    draft.wizard_step = stored.value("wizard_step", 0);
    if (stored.contains("ignore_invalid_send_date"))
        draft.ignore_invalid_send_date = stored["ignore_invalid_send_date"].get<bool>();
    draft.send_repeated = stored.value("send_repeated", false);
    if (stored.contains("launched_campaign") && stored["launched_campaign"].is_number_integer())
        draft.launched_campaign = stored["launched_campaign"].get<qint64>();
    draft.attachments_folder = text_of(stored, "attachments_folder");
    if (stored.contains("attachments"))
        draft.campaign_files = attachments_from(stored["attachments"]);
    return draft;
}

}  // namespace

struct WizardPage::DraftWrites {
    std::mutex mutex;
    std::uint64_t written = 0;
};

namespace {

// The rows are written into the text one by one: as one JSON tree, a list of 50 000 rows took
// several times its own size again while it was saved.
std::string draft_text(const Json& before_rows, const std::vector<CsvRow>& rows,
                       const Json& after_rows) {
    std::string draft = dump_utf8(before_rows);
    draft.back() = ',';
    draft += "\"rows\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            draft += ',';
        append_row(draft, rows[i]);
    }
    draft += "],";
    draft += std::string_view(dump_utf8(after_rows)).substr(1);
    return draft;
}

// Draft `number` replaces the stored one unless a later one is there already.
template <class Writes>
void write_draft(const Store& store, Writes& writes, std::uint64_t number,
                 const std::string& draft) {
    std::lock_guard hold(writes.mutex);
    if (number < writes.written)
        return;
    try {
        store.set_json_text("draft", draft);
    } catch (const DatabaseError&) {
        throw RuntimeError(
            QStringLiteral("Nie udało się zapisać wersji roboczej. Sprawdź folder danych."));
    }
    writes.written = number;
}

}  // namespace

void WizardPage::save_draft() {
    window_.guard([this] {
        Json draft_columns = Json::array();
        for (const QString& column : columns)
            draft_columns.push_back(to_std(column));
        Json draft_sheets = Json::array();
        for (const QString& name : sheets)
            draft_sheets.push_back(to_std(name));
        const Json before_rows{
            {"name", to_std(name_field->text())},
            {"csv_path", to_std(csv_path)},
            {"sheets", draft_sheets},
            {"sheet", to_std(sheet)},
            {"windows_1250", windows_1250},
            {"template_path", to_std(template_path)},
            {"template", to_std(template_text)},
            {"columns", draft_columns},
        };
        const Json after_rows{
            {"schedule", schedule().asdict()},
            {"is_html", is_html->isChecked()},
            {"fallback", to_std(fallback_field->text())},
            {"reply_to", to_std(reply_to_field->text())},
            {"unsubscribe", to_std(unsubscribe_field->text())},
            {"unsubscribe_header", unsubscribe_header->isChecked()},
            {"list_label", to_std(list_label)},
            {"wizard_step", current_step()},
            {"ignore_invalid_send_date", ignore_invalid_send_date},
            {"send_repeated", send_repeated->isChecked()},
            {"launched_campaign", launched_campaign ? Json(*launched_campaign) : Json(nullptr)},
            {"attachments_folder", to_std(attachments_folder)},
            {"attachments", attachments_json(campaign_files)},
        };
        if (!draft_writes_)
            draft_writes_ = std::make_shared<DraftWrites>();
        const std::uint64_t number = ++draft_number_;
        auto saved = [this] {
            window_.statusBar()->showMessage("Wersja robocza zapisana.", DRAFT_MESSAGE_MS);
        };
        auto write = [store = &window_.store, writes = draft_writes_, number, before_rows,
                      after_rows, rows = rows] {
            write_draft(*store, *writes, number, draft_text(before_rows, rows, after_rows));
        };
        if (rows.size() < background_rows) {
            write();
            saved();
            return;
        }
        // The rows of a long list are most of the draft and of its cost: they are written
        // out on the job's thread.
        window_.run_job(DRAFT_DESCRIPTION, std::move(write), saved);
    });
}

void WizardPage::fill_schedule_form(const Schedule& s) {
    hourly->setValue(s.hourly);
    daily->setValue(s.daily);
    const QTime start = QTime::fromString(s.start, "HH:mm");
    const QTime end = QTime::fromString(s.end, "HH:mm");
    if (start.isValid())
        start_time->setTime(start);
    if (end.isValid())
        end_time->setTime(end);
    zone_field->setCurrentText(s.zone);
    for (int i = 0; i < 7; ++i)
        day_boxes[i]->setChecked(std::find(s.days.begin(), s.days.end(), i) != s.days.end());
}

void WizardPage::restore_draft() {
    const Json stored = window_.store.get("draft", Json::object());
    if (!stored.is_object() || stored.empty())
        return;
    Draft draft;
    try {
        draft = read_draft(stored);
    } catch (const std::exception& failure) {
        // Only this program writes the draft; one it cannot read is left for the next save
        // to replace rather than stopping the window from opening.
        std::fprintf(stderr, "tellvane: ignoring an unreadable draft: %s\n", failure.what());
        return;
    }

    name_field->setText(draft.name);
    rows = std::move(draft.rows);
    first_lines_.clear();  // they belonged to the rows this draft replaces
    columns = draft.columns;
    csv_path = draft.csv_path;
    sheets = draft.sheets;
    sheet = draft.sheet;
    windows_1250 = draft.windows_1250;
    template_path = draft.template_path;
    template_text = draft.template_text;
    attachments_folder = draft.attachments_folder;
    campaign_files = std::move(draft.campaign_files);
    launched_campaign = draft.launched_campaign;
    fill_schedule_form(draft.schedule);
    fallback_field->setText(draft.fallback);
    reply_to_field->setText(draft.reply_to);
    unsubscribe_field->setText(draft.unsubscribe);
    is_html->blockSignals(true);
    is_html->setChecked(draft.is_html);
    is_html->blockSignals(false);
    {
        const QSignalBlocker quiet(send_repeated);
        send_repeated->setChecked(draft.send_repeated);
    }
    unsubscribe_header->blockSignals(true);
    unsubscribe_header->setChecked(draft.unsubscribe_header);
    unsubscribe_header->blockSignals(false);
    if (!draft.list_label.isEmpty())
        list_label = draft.list_label;
    if (draft.ignore_invalid_send_date) {
        ignore_invalid_send_date = *draft.ignore_invalid_send_date;
    } else {
        // A draft from before the choice existed: its unreadable dates were being ignored.
        try {
            ignore_invalid_send_date = !invalid_send_date_rows(rows, draft.schedule.zone).empty();
        } catch (const ValidationError&) {
            ignore_invalid_send_date = false;
        }
    }
    // Showing the step renders the restored rows again.
    step(std::clamp(draft.wizard_step, 0, 3));
}

}  // namespace tellvane
