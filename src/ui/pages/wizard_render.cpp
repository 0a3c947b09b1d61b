// The wizard's views of its draft: the schedule from the form, the rendering of every row, the
// contact table and the preview.
#include "core/errors.h"
#include "core/plural.h"
#include "inbox/unsubscribe_key.h"
#include "lists/row_attachments.h"
#include "message/mime.h"
#include "message/render.h"
#include "message/repeated_addresses.h"
#include "providers/size_limits.h"
#include "storage/store.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/drop_zone.h"
#include "ui/pages/safe_preview.h"
#include "ui/pages/wizard_page.h"
#include "ui/prompts.h"
#include "ui/status.h"
#include "ui/table_columns.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tellvane {

namespace {

// Beyond this the table would cost more to fill than it could ever help to scroll through;
// the summary still counts every row.
constexpr int MAX_CONTACT_LINES = 5000;
constexpr int MAX_LISTED_VARIABLES = 12;

// `${name}` as one unbreakable piece: Qt would otherwise break a line after the `$` or at a
// hyphen or space in a column's name, and a placeholder split across lines reads as two. A
// word joiner between every two of its characters (never inside a surrogate pair) and
// no-break spaces for its spaces keep it whole; the list still breaks between placeholders.
QString unbroken_placeholder(const QString& name) {
    const QString whole = "${" + name + "}";
    QString kept;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && !whole[i].isLowSurrogate())
            kept += QChar(0x2060);
        kept += whole[i] == u' ' ? QChar(0x00A0) : whole[i];
    }
    return kept;
}
// The contact table's count of each row's own files.
constexpr int FILES_COLUMN = 3;

// The four buckets that sending_summary prints. They need not add up to the number of records,
// since a status that count_statuses does not know lands in none of them.
struct StatusCounts {
    int pending = 0;
    int duplicate = 0;
    int skipped = 0;
    int held = 0;
};

StatusCounts count_statuses(const std::vector<Record>& records) {
    StatusCounts counts;
    for (const Record& record : records) {
        if (record.status == u"pending")
            ++counts.pending;
        else if (record.status == u"duplicate")
            ++counts.duplicate;
        else if (record.status == u"invalid" || record.status == u"excluded")
            ++counts.skipped;
        else if (record.status == u"held")
            ++counts.held;
    }
    return counts;
}

}  // namespace

// Reads the form anew on each call. An unusable combination leaves as a ValidationError, which
// both render_settings and refresh_contacts catch.
Schedule WizardPage::schedule() const {
    Schedule s;
    s.hourly = hourly->value();
    s.daily = daily->value();
    s.start = start_time->time().toString("HH:mm");
    s.end = end_time->time().toString("HH:mm");
    // Cleared first so that the ticked boxes alone decide the days, whatever a new Schedule starts
    // with. Days are stored by box index, 0 to 6.
    s.days.clear();
    for (int i = 0; i < 7; ++i) {
        if (day_boxes[i]->isChecked())
            s.days.push_back(i);
    }
    s.zone = zone_field->currentText().trimmed();
    s.jitter = true;
    return std::move(s).validate();
}

// Text without a path is enough, so a template that did not come from a file counts too.
bool WizardPage::template_loaded() const {
    return !template_path.isEmpty() || !template_text.isEmpty();
}

QString WizardPage::sending_summary(const Schedule& s) const {
    const StatusCounts counts = count_statuses(records);
    const QString sender = member_text(window_.account, "email");
    // Each count agrees with "wiadomość", the word the line leaves out.
    return QStringLiteral("%1 • %2 wcześniej • %3 • %4 do sprawdzenia\n")
               .arg(count_of(counts.pending, u"gotowa", u"gotowe", u"gotowych"),
                    count_of(counts.duplicate, u"wysłana", u"wysłane", u"wysłanych"),
                    count_of(counts.skipped, u"pominięta", u"pominięte", u"pominiętych"))
               .arg(counts.held) +
           QStringLiteral("%1 • %2/h • %3/dzień • %4–%5 • %6\n")
               .arg(sender.isEmpty() ? QStringLiteral("Podłącz pocztę") : sender)
               .arg(s.hourly)
               .arg(s.daily)
               .arg(s.start, s.end, s.zone) +
           QStringLiteral("Limity obejmują także testy i próby ponowienia z tej skrzynki.");
}

QString WizardPage::variables_text() const {
    if (columns.isEmpty())
        return QStringLiteral("Zmienne z CSV pojawią się po imporcie.");
    QStringList names;
    for (const QString& column : columns.mid(0, MAX_LISTED_VARIABLES))
        names << unbroken_placeholder(column);
    // The link is the program's own, not a column; a list's column of that name replaces it.
    const QString link =
        columns.contains(UNSUBSCRIBE_VARIABLE)
            ? QString()
            : " • link do wypisania: " + unbroken_placeholder(UNSUBSCRIBE_VARIABLE);
    return "Zmienne: " + names.join(", ") + link;
}

WizardPage::RenderSettings WizardPage::render_settings() const {
    RenderSettings settings;
    settings.template_text = template_text;
    settings.is_html = is_html->isChecked();
    settings.defaults.set("Subject", fallback_field->text());
    settings.defaults.set("Reply-To", reply_to_field->text());
    settings.defaults.set("List-Unsubscribe", unsubscribe_field->text());
    settings.ignore_invalid_send_date = ignore_invalid_send_date;
    settings.send_repeated = send_repeated->isChecked();
    settings.campaign_files = campaign_files;
    settings.account = window_.account;
    if (unsubscribe_key_.isEmpty())
        unsubscribe_key_ = unsubscribe_key(window_.store);
    settings.unsubscribe = {member_text(window_.account, "email"), unsubscribe_key_,
                            unsubscribe_header->isChecked(), list_label};
    try {
        settings.schedule = schedule();
    } catch (const ValidationError& failure) {
        settings.problem = failure.message;
    }
    return settings;
}

bool WizardPage::same_settings(const RenderSettings& a, const RenderSettings& b) {
    return a.template_text == b.template_text && a.is_html == b.is_html &&
           a.defaults == b.defaults && a.ignore_invalid_send_date == b.ignore_invalid_send_date &&
           a.send_repeated == b.send_repeated && a.problem == b.problem &&
           a.schedule.asdict() == b.schedule.asdict() && a.campaign_files == b.campaign_files &&
           a.account == b.account && a.unsubscribe == b.unsubscribe;
}

WizardPage::Rendered WizardPage::render_rows(const Store& store, const RenderSettings& settings,
                                             const std::vector<CsvRow>& rows, Progress* progress) {
    if (!settings.problem.isEmpty())
        return {{}, settings.problem, nullptr, {}, {}};
    // Two steps a row: rendering it, then the store's look at it.
    if (progress)
        progress->begin(2 * static_cast<long long>(rows.size()));
    try {
        auto tmpl = std::make_shared<const Template>(settings.template_text);
        // The wizard shows one message at a time, so 50,000 bodies are not held for it.
        std::vector<Record> records =
            render_all(*tmpl, rows, settings.schedule.zone, settings.is_html, settings.defaults,
                       settings.ignore_invalid_send_date, settings.campaign_files, progress,
                       Bodies::released, settings.unsubscribe);
        // A message the mailbox cannot carry is refused here, not halfway through the campaign.
        apply_size_limits(settings.account, records);
        std::vector<int> first_lines = first_lines_of_addresses(rows);
        if (!settings.send_repeated)
            mark_repeated_addresses(records, first_lines);
        store.annotate(records, progress);
        return {
            std::move(records), {}, std::move(tmpl), settings.unsubscribe, std::move(first_lines)};
    } catch (const ValidationError& failure) {
        return {{}, failure.message, nullptr, {}, {}};
    }
}

void WizardPage::rebuild(AfterRender then) {
    if (then)
        after_render_.push_back(std::move(then));
    if (importing_) {
        // The list is about to change; rendering the one it replaces would be wasted.
        rebuild_after_import_ = true;
        return;
    }
    stop_job();
    rebuild_timer_->stop();  // this rendering is the one it was waiting for
    const RenderSettings settings = render_settings();
    if (rows.size() < background_rows || !settings.problem.isEmpty()) {
        try {
            show_rendered(render_rows(window_.store, settings, rows, nullptr), settings.schedule);
        } catch (...) {
            run_after_render(false);
            throw;
        }
        run_after_render(true);
        return;
    }
    const std::uint64_t token = token_;
    const Store* store = &window_.store;
    job_ = window_.run_long_job(
        RENDER_DESCRIPTION,
        [store, settings, rows = rows](Progress& progress) {
            return render_rows(*store, settings, rows, &progress);
        },
        [this, token, schedule = settings.schedule](Rendered rendered) {
            if (token != token_)
                return;
            job_.reset();
            show_rendered(std::move(rendered), schedule);
            run_after_render(true);
        },
        [this, token](const QString& message) {
            if (token != token_)
                return;
            job_.reset();
            render_stopped(message == CANCELLED_STATUS ? RENDER_STOPPED : message);
        });
}

void WizardPage::refresh_on_show() {
    if (!rows.empty())
        window_.guard([this] { rebuild(); });
}

void WizardPage::refresh_summary() {
    try {
        const Schedule s = schedule();
        if (shown_schedule_ && s.zone == shown_schedule_->zone) {
            shown_schedule_ = s;
            summary_notice->setText(sending_summary(s));
            return;
        }
    } catch (const ValidationError&) {
        // Rendering again says why, and empties what could no longer be launched.
    }
    rebuild_soon();
}

void WizardPage::rebuild_soon() {
    rebuild_timer_->start();
}

void WizardPage::show_rendered(Rendered rendered, const Schedule& schedule) {
    records = std::move(rendered.records);
    body_template_ = std::move(rendered.body_template);
    shown_schedule_ = rendered.problem.isEmpty() ? std::optional(schedule) : std::nullopt;
    body_unsubscribe_ = std::move(rendered.unsubscribe);
    first_lines_ = std::move(rendered.first_lines);
    summary_notice->setText(rendered.problem.isEmpty() ? sending_summary(schedule)
                                                       : rendered.problem);
    template_label->setText(template_path.isEmpty()
                                ? QStringLiteral("Wybierz HTML lub plik tekstowy.")
                                : QFileInfo(template_path).fileName());
    variables_label->setText(variables_text());
    attachment_box->show_files(campaign_files);
    refresh_contacts();
    refresh_preview();
}

// What was shown belonged to settings that no longer hold; showing nothing is honest.
void WizardPage::render_stopped(const QString& why) {
    show_rendered({{}, why, nullptr, {}, {}}, Schedule{});
    run_after_render(false);
}

void WizardPage::run_after_render(bool current) {
    // A continuation may render again and queue another one.
    std::vector<AfterRender> waiting = std::exchange(after_render_, {});
    // Walks the local vector, so a rebuild called from inside a continuation can push to
    // after_render_ without disturbing this loop.
    for (AfterRender& then : waiting)
        then(current);
}

// Ends whatever job is running, an import included. Raising the token turns callbacks that still
// arrive into stale ones. Waiting continuations stay queued for the next rendering.
void WizardPage::stop_job() {
    if (job_)
        job_->cancel();
    job_.reset();
    importing_ = false;
    ++token_;
}

void WizardPage::refresh_contacts() {
    const auto errors = std::count_if(rows.begin(), rows.end(), [](const CsvRow& row) {
        return !row.error.isEmpty() || !row.attachment_error.isEmpty();
    });

    std::vector<std::pair<int, QString>> bad_dates;
    try {
        bad_dates = invalid_send_date_rows(rows, schedule().zone);
    } catch (const ValidationError&) {
        // An invalid schedule already speaks in the summary notice.
    }
    send_date_warning->setVisible(!bad_dates.empty());
    encoding_note->setVisible(windows_1250);
    if (!bad_dates.empty()) {
        send_date_warning->setText(
            QStringLiteral("Uwaga: %1 niepoprawny format. Nie zmieniamy "
                           "pliku CSV. Dla tych rekordów używany jest harmonogram kampanii; "
                           "jeśli chcesz użyć indywidualnych dat, popraw CSV i wczytaj go "
                           "ponownie.")
                .arg(count_of(static_cast<qint64>(bad_dates.size()), u"wartość send_date ma",
                              u"wartości send_date mają", u"wartości send_date ma")));
    }

    // Counted from the rows, so that the repeats show before there is a template.
    if (first_lines_.size() != rows.size())
        first_lines_ = first_lines_of_addresses(rows);
    const std::vector<int>& first_lines = first_lines_;
    const auto repeats =
        std::count_if(first_lines.begin(), first_lines.end(), [](int line) { return line > 0; });
    const QString file =
        csv_path.isEmpty() ? QStringLiteral("Brak CSV") : QFileInfo(csv_path).fileName();
    QString summary =
        QStringLiteral("%1 • %2 • %3")
            .arg(file,
                 count_of(static_cast<qint64>(rows.size()), u"kontakt", u"kontakty", u"kontaktów"),
                 count_of(errors, u"błąd adresu / CSV", u"błędy adresu / CSV",
                          u"błędów adresu / CSV"));
    if (repeats > 0)
        summary += QStringLiteral(" • ") + count_of(repeats, u"powtórzony adres",
                                                    u"powtórzone adresy", u"powtórzonych adresów");
    contacts_summary->setText(summary);
    send_repeated->setVisible(repeats > 0 || send_repeated->isChecked());
    drop_zone->set_compact(!rows.empty());
    show_sheet_choice();
    const bool has_files_column = columns.contains(ATTACHMENTS_COLUMN);
    folder_row->setVisible(has_files_column || !attachments_folder.isEmpty());
    // A list without files keeps the table it always had.
    const bool files_column_changed = contacts->isColumnHidden(FILES_COLUMN) == has_files_column;
    contacts->setColumnHidden(FILES_COLUMN, !has_files_column);
    folder_label->set_line(attachments_folder.isEmpty()
                               ? QStringLiteral("nie wybrano folderu")
                               : QDir::toNativeSeparators(attachments_folder));

    const bool rendered = template_loaded();
    const bool errors_only = only_errors->isChecked();
    const bool no_fallback = fallback_field->text().trimmed().isEmpty();
    QList<QStringList> lines;
    for (std::size_t i = 0; i < rows.size() && lines.size() < MAX_CONTACT_LINES; ++i) {
        const CsvRow& csv_row = rows[i];
        QString state;
        QString reason;
        QString subject = csv_row.values.value("subject");
        if (rendered && i < records.size()) {
            state = status_label(records[i].status);
            reason = records[i].reason;
            subject = records[i].subject;
        } else {
            // What the list alone tells, before a template makes the messages.
            reason = csv_row.error.isEmpty() ? csv_row.attachment_error : csv_row.error;
            if (reason.isEmpty() && subject.trimmed().isEmpty() && no_fallback)
                reason = QStringLiteral("Pusty temat wiadomości.");
            if (reason.isEmpty() && first_lines[i] > 0 && !send_repeated->isChecked())
                reason = repeated_address_reason(first_lines[i]);
            state = reason.isEmpty() ? QStringLiteral("Gotowy") : QStringLiteral("Do poprawy");
        }
        if (errors_only && reason.isEmpty())
            continue;
        // The row's own files: those of the whole campaign are counted in the message step.
        const QString files =
            csv_row.attachments.empty() ? QString() : QString::number(csv_row.attachments.size());
        lines.append({QString::number(csv_row.line), csv_row.values.value("email"), subject, files,
                      reason.isEmpty() ? state : state + ": " + reason});
    }
    fill_table(contacts, lines);
    if (files_column_changed)
        if (ColumnLayout* layout = ColumnLayout::of(*contacts))
            layout->arrange();
}

// Returns a copy with its body present; the stored record stays released. The index must be below
// records.size(), which the callers ensure by clamping after a check for an empty list.
Record WizardPage::message(std::size_t index) const {
    Record record = records[index];
    if (record.released) {
        RecordContent content = contents()(index);
        record.html = std::move(content.body);
        record.source = std::move(content.source);
        record.released = false;
        record.released_size = 0;
    }
    return record;
}

Record WizardPage::test_message(std::size_t index, const QString& recipient) const {
    Record record = message(index);
    readdress(record, body_unsubscribe_.key, recipient);
    return record;
}

ContentFill WizardPage::contents() const {
    // Until the next rendering replaces them, `rows` are the ones `records` came from.
    return [tmpl = body_template_, unsubscribe = body_unsubscribe_, rows = rows,
            records = records](std::size_t index) {
        if (!tmpl)
            throw std::logic_error("records without their template");
        return content_of(*tmpl, records[index], rows[index], unsubscribe);
    };
}

void WizardPage::refresh_preview() {
    // Each way is offered only while there is a message in that direction.
    const int count = static_cast<int>(records.size());
    preview_index = count > 0 ? std::clamp(preview_index, 0, count - 1) : 0;
    previous_button->setEnabled(preview_index > 0);
    following_button->setEnabled(preview_index + 1 < count);
    if (records.empty()) {
        preview->clear();
        preview_heading->setText("Wczytaj CSV i szablon, aby zobaczyć wiadomość.");
        preview_files->set_line({});
        position_label->setText("0 / 0");
        return;
    }
    const Record record = message(static_cast<std::size_t>(preview_index));
    QString heading = "Do: " + record.email + "\nTemat: " + record.subject;
    QStringList files;
    for (const Attachment& file : record.attachments)
        files << file_text(file);
    preview_files->set_line(files.isEmpty() ? QString()
                                            : QStringLiteral("Załączniki (%1): %2")
                                                  .arg(size_text(total_size(record.attachments)),
                                                       files.join(QStringLiteral(", "))));
    if (!record.reason.isEmpty())
        heading += "\n" + record.reason;
    preview_heading->setText(heading);
    position_label->setText(QStringLiteral("%1 / %2").arg(preview_index + 1).arg(records.size()));
    if (is_html->isChecked())
        preview->setHtml(record.html_text());
    else
        preview->setPlainText(record.html_text());
}

// Stops at both ends instead of wrapping: with three records, index 2 plus 1 stays 2.
void WizardPage::move_preview(int direction) {
    if (records.empty())
        return;
    preview_index = std::clamp(preview_index + direction, 0, static_cast<int>(records.size()) - 1);
    refresh_preview();
}

// Works on its own copy of the record, so the dialog keeps showing one message whatever happens to
// `records` while it is open.
void WizardPage::show_source() {
    if (records.empty())
        return;
    const Record record = message(static_cast<std::size_t>(
        std::clamp(preview_index, 0, static_cast<int>(records.size()) - 1)));
    QDialog dialog(&window_);
    dialog.setWindowTitle("Finalna treść wiadomości");
    dialog.resize(850, 650);
    auto* layout = new QVBoxLayout(&dialog);
    // The parts as they will travel; the files are listed, not read, for a preview.
    QString structure;
    try {
        // The message is built without files, while mime_structure below gets the original list to
        // name them.
        Record text_only = record;
        text_only.attachments.clear();
        const QString sender = member_text(window_.account, "email");
        // The placeholder sender lets the structure be shown before a mailbox is connected.
        const MimeMessage message =
            mime_message(sender.isEmpty() ? QStringLiteral("nadawca@example.com") : sender,
                         text_only, static_cast<double>(QDateTime::currentSecsSinceEpoch()));
        structure = mime_structure(message, record.attachments);
    } catch (const AppError&) {
        // A record that cannot be built shows its text alone; its reason says why.
    }
    if (!structure.isEmpty()) {
        layout->addWidget(label("Budowa wiadomości", "section", false));
        auto* tree = new QPlainTextEdit(structure);
        tree->setReadOnly(true);
        tree->setLineWrapMode(QPlainTextEdit::NoWrap);
        tree->setAccessibleName("Budowa wiadomości");
        // Up to eight parts show without scrolling; the theme's padding of a text box and the
        // document's margins take about a line more.
        const int lines = std::min(static_cast<int>(structure.count(u'\n')) + 1, 8);
        // For three lines at a spacing of 16, a margin of 4 and a frame of 1, this gives 16 * 4 +
        // 8 + 28 + 2 = 102 pixels.
        tree->setFixedHeight(tree->fontMetrics().lineSpacing() * (lines + 1) +
                             2 * static_cast<int>(tree->document()->documentMargin()) + 2 * 14 +
                             2 * tree->frameWidth());
        // Eight is the cap and may stand for more lines, so the scroll bar is turned off only
        // below it.
        if (lines < 8)
            tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(tree);
        layout->addWidget(label("Treść", "section", false));
    }
    auto* text = new QPlainTextEdit(record.html_text());
    text->setReadOnly(true);
    text->setAccessibleName("Treść wiadomości");
    layout->addWidget(text, 1);
    layout->addWidget(row({nullptr, button("Zamknij", [&dialog] { dialog.accept(); })}));
    // Modal, so the dialog on the stack outlives the button's reference to it.
    window_.prompts().exec(dialog);
}

void WizardPage::show_sheet_choice() {
    const QSignalBlocker quiet(sheet_choice);
    // Filled again only for another workbook: the table is refreshed far more often, and a
    // box of many sheets takes a while to fill.
    bool same = sheet_choice->count() == sheets.size();
    for (int i = 0; same && i < sheet_choice->count(); ++i)
        same = sheet_choice->itemText(i) == sheets[i];
    if (!same) {
        sheet_choice->clear();
        sheet_choice->addItems(sheets);
    }
    sheet_choice->setCurrentIndex(static_cast<int>(sheets.indexOf(sheet)));
    sheet_row->setVisible(sheets.size() > 1);
}

}  // namespace tellvane
