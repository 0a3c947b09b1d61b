// What the wizard reads from disk: the recipient list (CSV or a workbook) and the message
// template.
#include "content/attachment_folder.h"
#include "content/contact_file.h"
#include "content/render.h"
#include "content/template.h"
#include "core/errors.h"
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

void WizardPage::import_csv(const QString& path, const QString& sheet_name) {
    CsvImport imported = read_contacts(path, fallback_field->text(), sheet_name);
    resolve_attachments(imported.rows, attachments_folder, digests);
    const Schedule rules = schedule();
    const auto bad_dates = invalid_send_date_rows(imported.rows, rules.zone);
    if (!bad_dates.empty() && !send_date_choice(bad_dates))
        return;

    ignore_invalid_send_date = !bad_dates.empty();
    columns = imported.columns;
    rows = std::move(imported.rows);
    csv_path = path;
    sheets = imported.sheets;
    sheet = imported.sheet;
    preview_index = 0;
    approval->setChecked(false);
    rebuild();
    save_draft();
}

bool WizardPage::send_date_choice(const std::vector<std::pair<int, QString>>& issues) {
    QStringList examples;
    for (std::size_t i = 0; i < issues.size() && i < SEND_DATE_EXAMPLES; ++i)
        examples << QStringLiteral("wiersz %1: %2").arg(issues[i].first).arg(issues[i].second);
    ChoiceBox box;
    box.icon = PromptIcon::warning;
    box.title = "Daty w CSV wymagają decyzji";
    box.text = QStringLiteral("W pliku znaleziono %1 niepoprawnych wartości send_date.")
                   .arg(issues.size());
    box.informative =
        "send_date jest polem opcjonalnym. Program nie zmieni tych wartości po cichu. Możesz "
        "poprawić CSV albo pominąć tylko te błędne daty i użyć harmonogramu kampanii.\n\n" +
        examples.join(", ");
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
        template_text = read_template_file(path);
        template_path = path;
        is_html->blockSignals(true);
        is_html->setChecked(QFileInfo(path).suffix().compare("txt", Qt::CaseInsensitive) != 0);
        is_html->blockSignals(false);
        approval->setChecked(false);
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
    attachments_folder = folder;
    resolve_attachments(rows, attachments_folder, digests);
    approval->setChecked(false);
    rebuild();
    save_draft();
}

void WizardPage::add_campaign_files(const QStringList& paths) {
    std::vector<Attachment> added;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            throw ValidationError(
                QStringLiteral("„%1” jest folderem; dodaj pliki, które ma zawierać.")
                    .arg(QFileInfo(path).fileName()));
        Attachment file =
            digests.describe(QFileInfo(path).absoluteFilePath(), QFileInfo(path).fileName());
        // The same file twice would only arrive twice.
        const auto same = [&](const Attachment& a) {
            return a.sha256 == file.sha256 && a.name == file.name;
        };
        if (std::none_of(campaign_files.begin(), campaign_files.end(), same) &&
            std::none_of(added.begin(), added.end(), same))
            added.push_back(std::move(file));
    }
    campaign_files.insert(campaign_files.end(), added.begin(), added.end());
    approval->setChecked(false);
    rebuild();
    save_draft();
}

void WizardPage::remove_campaign_file(int index) {
    if (index < 0 || index >= static_cast<int>(campaign_files.size()))
        return;
    campaign_files.erase(campaign_files.begin() + index);
    approval->setChecked(false);
    rebuild();
    save_draft();
}

}  // namespace tellvane
