/*
 * Turns command-line options into a RenderJob and renders its rows in blocks. Options, the list,
 * attachments and the template are read once, in render_job; render then works only from what the
 * job holds. Repeated addresses are looked up over the whole list beforehand, so splitting the
 * rows into blocks does not hide a repeat.
 */
#include "cli/render_options.h"

#include "core/errors.h"
#include "core/zone.h"
#include "lists/contact_file.h"
#include "lists/row_attachments.h"
#include "message/render.h"
#include "message/repeated_addresses.h"
#include "schedule/schedule.h"

#include <span>

namespace tellvane::cli {

// Needs begin <= end <= rows.size(), as subspan checks neither. Rows 100 to 150 are offset 100,
// count 50.
std::vector<Record> RenderJob::render(std::size_t begin, std::size_t end) const {
    std::vector<Record> records =
        render_rows(tmpl, std::span(rows).subspan(begin, end - begin), zone, is_html, defaults,
                    ignore_invalid_send_date, campaign_files);
    // The same slice as the rows, so each record meets its own entry; first_lines must therefore
    // be as long as rows.
    mark_repeated_addresses(records, std::span(first_lines).subspan(begin, end - begin));
    return records;
}

CsvImport read_list(const Arguments& a, const QString& path) {
    const std::optional<QString> sheet = a.value("--sheet");
    CsvImport list =
        read_contacts(path, a.value("--subject").value_or(QString()), sheet.value_or(QString()));
    // Only the read shows whether the file has sheets, so a --sheet given for a CSV is refused
    // afterwards rather than ignored.
    if (sheet && list.sheets.isEmpty())
        throw ValidationError(
            QStringLiteral("--sheet dotyczy skoroszytów .xlsx i .ods, a %1 to plik CSV.")
                .arg(path));
    if (!sheet && list.sheets.size() > 1)
        print_error_line(QStringLiteral("Wczytano arkusz „%1”; skoroszyt ma arkusze: %2. Inny "
                                        "wybierzesz opcją --sheet.")
                             .arg(list.sheet, list.sheets.join(QStringLiteral(", "))));
    if (list.windows_1250)
        print_error_line(windows_1250_note());
    return list;
}

RenderJob render_job(const Arguments& a) {
    const QString csv_path = a.required("--csv");
    const QString template_path = a.required("--template");
    Schedule schedule;
    schedule.zone = a.value("--zone").value_or(system_zone_name()).trimmed();
    schedule.validate();  // refuses an unknown zone with the wizard's own sentence

    // An option left out adds no field, while one given with an empty value adds an empty field.
    // --subject also serves read_list as the fallback for rows without a subject.
    Fields defaults;
    if (const auto subject = a.value("--subject"))
        defaults.set(QStringLiteral("Subject"), *subject);
    if (const auto reply_to = a.value("--reply-to"))
        defaults.set(QStringLiteral("Reply-To"), *reply_to);
    if (const auto unsubscribe = a.value("--unsubscribe"))
        defaults.set(QStringLiteral("List-Unsubscribe"), *unsubscribe);

    std::vector<Attachment> files;
    for (const QString& path : a.values("--attach"))
        files.push_back(describe_file(path));

    CsvImport contacts = read_list(a, csv_path);
    FileDigests digests;
    resolve_attachments(contacts.rows, a.value("--attachments-folder").value_or(QString()),
                        digests);
    // Computed before contacts.rows is moved away below. The zeros keep one entry per row, which
    // render relies on.
    std::vector<int> first_lines = a.flag("--send-repeated")
                                       ? std::vector<int>(contacts.rows.size(), 0)
                                       : first_lines_of_addresses(contacts.rows);
    // The values follow the order of RenderJob's members, so a new member has to be added at the
    // same place here.
    return RenderJob{std::move(contacts.rows),
                     Template(read_template_file(template_path)),
                     schedule.zone,
                     !a.flag("--text"),
                     defaults,
                     a.flag("--ignore-invalid-send-date"),
                     std::move(files),
                     std::move(first_lines)};
}

}  // namespace tellvane::cli
