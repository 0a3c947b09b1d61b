// What the wizard reads from disk: the recipient list (CSV or a workbook) and the message
// template.
#include "core/errors.h"
#include "core/plural.h"
#include "core/progress.h"
#include "lists/contact_file.h"
#include "lists/row_attachments.h"
#include "message/render.h"
#include "message/template.h"
#include "storage/store.h"
#include "ui/pages/wizard_page.h"
#include "ui/prompts.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

namespace tellvane {

namespace {

constexpr int SEND_DATE_EXAMPLES = 3;

}  // namespace

// Works only on its arguments and touches no field or widget of the page, because a large file is
// read inside a job. `progress` is null when import_csv calls it directly.
WizardPage::ImportOutcome WizardPage::read_list(const Store& store, const ListSource& source,
                                                RenderSettings settings, Progress* progress) {
    if (progress)
        progress->begin(0);  // how many rows there are is known only once they are read
    ImportOutcome outcome;
    outcome.list = read_contacts(source.path, source.fallback, source.sheet);
    stop_if_cancelled(progress);
    resolve_attachments(outcome.list.rows, source.folder, *source.digests);
    outcome.folder = source.folder;
    stop_if_cancelled(progress);
    // A problem in the settings is raised only after the list has been read, so an unreadable file
    // is reported first.
    if (!settings.problem.isEmpty())
        throw ValidationError(settings.problem);
    outcome.bad_dates = invalid_send_date_rows(outcome.list.rows, settings.schedule.zone);
    // With bad dates `rendered` stays empty, which tells list_read to ask the user before anything
    // is rendered.
    if (outcome.bad_dates.empty()) {
        settings.ignore_invalid_send_date = false;
        outcome.rendered = render_rows(store, settings, outcome.list.rows, progress);
    }
    return outcome;
}

void WizardPage::import_csv(const QString& path, const QString& sheet_name) {
    stop_job();
    run_after_render(false);
    rebuild_after_import_ = false;
    importing_ = true;
    // Taken after stop_job. list_read and import_ended do nothing once token_ differs from this
    // value, so a late result cannot overwrite newer state.
    const std::uint64_t token = token_;
    // Settings and source are copied now, so fields edited during a long read do not reach the
    // job. commit_import compares the copy with the current settings and renders again if they
    // differ.
    const RenderSettings settings = render_settings();
    const ListSource source{path, fallback_field->text(), sheet_name, attachments_folder, digests};
    // A small file is read on the spot. QFileInfo gives size 0 for a missing file, so that
    // normally goes this way too and its error reaches the caller.
    if (QFileInfo(path).size() < background_bytes) {
        ImportOutcome outcome;
        try {
            outcome = read_list(window_.store, source, settings, nullptr);
        } catch (...) {
            // Without this the page would stay in the importing state after a failed read.
            import_ended(token);
            throw;
        }
        list_read(token, path, std::move(outcome), settings);
        return;
    }
    // The job captures the store and copies, not the page; only the callbacks that follow use
    // `this`.
    const Store* store = &window_.store;
    job_ = window_.run_long_job(
        IMPORT_DESCRIPTION,
        [store, source, settings](Progress& progress) {
            return read_list(*store, source, settings, &progress);
        },
        [this, token, path, settings](ImportOutcome outcome) {
            list_read(token, path, std::move(outcome), settings);
        },
        [this, token](const QString&) { import_ended(token); });
}

void WizardPage::list_read(std::uint64_t token, const QString& path, ImportOutcome outcome,
                           RenderSettings settings) {
    if (token != token_)
        return;
    if (outcome.folder != attachments_folder) {
        // The user chose another folder for the files while the list was read.
        resolve_attachments(outcome.list.rows, attachments_folder, *digests);
        // The rendering in `outcome` was made with the old folder's files, so commit_import has to
        // render again.
        rebuild_after_import_ = true;
    }
    if (outcome.rendered) {
        commit_import(path, std::move(outcome.list), std::move(*outcome.rendered), settings);
        return;
    }
    // The token is checked again because another import may have taken over while the question was
    // open. In that case import_ended returns at once; after a refusal it ends this import.
    if (!send_date_choice(outcome.bad_dates) || token != token_) {
        import_ended(token);
        return;
    }
    // From here the user has agreed to skip the bad dates; commit_import keeps that choice
    // together with the rows.
    settings.ignore_invalid_send_date = true;
    if (outcome.list.rows.size() < background_rows) {
        Rendered rendered = render_rows(window_.store, settings, outcome.list.rows, nullptr);
        commit_import(path, std::move(outcome.list), std::move(rendered), settings);
        return;
    }
    const Store* store = &window_.store;
    // Shared because the job reads the rows and the finishing callback then moves them into the
    // page. The move comes only after rendering has returned.
    auto list = std::make_shared<CsvImport>(std::move(outcome.list));
    job_ = window_.run_long_job(
        RENDER_DESCRIPTION,
        [store, settings, list](Progress& progress) {
            return render_rows(*store, settings, list->rows, &progress);
        },
        [this, token, path, settings, list](Rendered rendered) {
            if (token == token_)
                commit_import(path, std::move(*list), std::move(rendered), settings);
        },
        [this, token](const QString&) { import_ended(token); });
}

// Puts the list and its rendering on the page in one go; until this point the previous rows stay
// in place.
void WizardPage::commit_import(const QString& path, CsvImport list, Rendered rendered,
                               const RenderSettings& settings) {
    job_.reset();
    importing_ = false;
    // Makes the import's own token outdated, so callbacks that still carry it are ignored.
    ++token_;
    ignore_invalid_send_date = settings.ignore_invalid_send_date;
    columns = list.columns;
    rows = std::move(list.rows);
    csv_path = path;
    sheets = list.sheets;
    sheet = list.sheet;
    windows_1250 = list.windows_1250;
    preview_index = 0;
    // The approval and the launched campaign belonged to the previous content, so every change of
    // rows, template or files clears both.
    approval->setChecked(false);
    launched_campaign.reset();
    show_rendered(std::move(rendered), settings.schedule);
    save_draft();
    // Whatever changed while the list was read (the template, a field of step 4) has its
    // rendering now.
    if (std::exchange(rebuild_after_import_, false) || !same_settings(settings, render_settings()))
        rebuild();
    else
        run_after_render(true);
}

// Ends an import that brought no list: a failed read, or a refusal in the date question. The page
// keeps its previous rows.
void WizardPage::import_ended(std::uint64_t token) {
    if (token != token_)
        return;
    job_.reset();
    importing_ = false;
    run_after_render(false);
    // A change put off during the import still needs its rendering, now with the old rows. The
    // exchange clears the flag so that it acts once.
    if (std::exchange(rebuild_after_import_, false))
        rebuild();
}

bool WizardPage::send_date_choice(const std::vector<std::pair<int, QString>>& issues) {
    QStringList examples;
    // At most three rows are quoted, for example "wiersz 5: jutro"; the text above them gives the
    // full count.
    for (std::size_t i = 0; i < issues.size() && i < SEND_DATE_EXAMPLES; ++i)
        examples << QStringLiteral("wiersz %1: %2").arg(issues[i].first).arg(issues[i].second);
    ChoiceBox box;
    box.icon = PromptIcon::warning;
    box.title = "Daty w CSV wymagają decyzji";
    box.text = QStringLiteral("W pliku znaleziono %1 send_date.")
                   .arg(count_of(static_cast<qint64>(issues.size()), u"niepoprawną wartość",
                                 u"niepoprawne wartości", u"niepoprawnych wartości"));
    box.informative =
        "send_date jest polem opcjonalnym. Program nie zmieni tych wartości po cichu. Możesz "
        "poprawić CSV albo pominąć tylko te błędne daty i użyć harmonogramu kampanii.\n\n" +
        examples.join(", ");
    // The order matters: the return below takes position 0 as consent, and any other answer as a
    // refusal.
    box.buttons = {{"Użyj harmonogramu kampanii", ButtonRole::accept},
                   {"Popraw CSV", ButtonRole::reject}};
    return window_.prompts().choice(&window_, box) == 0;
}

void WizardPage::choose_template() {
    const QString path =
        window_.prompts().open_file(&window_, "Wybierz treść", "Wiadomość (*.html *.htm *.txt)");
    if (path.isEmpty())
        return;
    window_.guard([&] {
        // Read before anything else changes, so a file that cannot be read leaves the old template
        // in place.
        template_text = read_template_file(path);
        template_path = path;
        // Blocked signals keep slots on this box from running halfway through the change; the
        // rebuild below covers it.
        is_html->blockSignals(true);
        // Only the suffix decides, in any letter case: "list.TXT" is plain text, every other
        // suffix counts as HTML.
        is_html->setChecked(QFileInfo(path).suffix().compare("txt", Qt::CaseInsensitive) != 0);
        is_html->blockSignals(false);
        approval->setChecked(false);
        launched_campaign.reset();
        rebuild();
        save_draft();
    });
}

void WizardPage::choose_attachments_folder() {
    const QString folder = window_.prompts().open_folder(&window_, "Wybierz folder załączników");
    if (folder.isEmpty())
        return;
    window_.guard([&] { set_attachments_folder(folder); });
}

void WizardPage::set_attachments_folder(const QString& folder) {
    // If a list is being read meanwhile, list_read sees the different folder and resolves that
    // list's files again.
    attachments_folder = folder;
    // Resolved on a copy, so an exception does not leave `rows` half updated.
    std::vector<CsvRow> resolved = rows;
    resolve_attachments(resolved, attachments_folder, *digests);
    rows = std::move(resolved);
    approval->setChecked(false);
    launched_campaign.reset();
    rebuild();
    save_draft();
}

void WizardPage::add_campaign_files(const QStringList& paths) {
    // New files are collected apart, so a folder or an unreadable file among the paths throws
    // before campaign_files changes.
    std::vector<Attachment> added;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            throw ValidationError(
                QStringLiteral("„%1” jest folderem; dodaj pliki, które ma zawierać.")
                    .arg(QFileInfo(path).fileName()));
        // The path is made absolute because it is kept in the draft and must not depend on the
        // working directory of a later run.
        Attachment file =
            digests->describe(QFileInfo(path).absoluteFilePath(), QFileInfo(path).fileName());
        // The same file twice would only arrive twice.
        const auto same = [&](const Attachment& a) {
            return a.sha256 == file.sha256 && a.name == file.name;
        };
        // Checks the files already attached and those picked in this call. The same content under
        // another name counts as a different file.
        if (std::none_of(campaign_files.begin(), campaign_files.end(), same) &&
            std::none_of(added.begin(), added.end(), same))
            added.push_back(std::move(file));
    }
    campaign_files.insert(campaign_files.end(), added.begin(), added.end());
    approval->setChecked(false);
    launched_campaign.reset();
    rebuild();
    save_draft();
}

void WizardPage::remove_campaign_file(int index) {
    // An index outside the list, such as -1, changes nothing and keeps the approval.
    if (index < 0 || index >= static_cast<int>(campaign_files.size()))
        return;
    campaign_files.erase(campaign_files.begin() + index);
    approval->setChecked(false);
    launched_campaign.reset();
    rebuild();
    save_draft();
}

}  // namespace tellvane
