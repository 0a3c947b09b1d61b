// The active-content check on a rendered message: a template that passes and the values of one
// row. Whatever they hold, a record that renders "pending" has a body in which active_markup
// finds nothing, so no value can put a script or a javascript: link into a message sent from the
// user's mailbox; and the check's shortcut (judging only the attributes that values fill, or
// nothing when values stand in plain text) answers exactly as reading the whole body would.
//
// Pieces: the template, then name/value pairs of the row (email and subject are added).

#include "core/errors.h"
#include "fuzz_input.h"
#include "message/active_content.h"
#include "message/render.h"

using namespace tellvane;
using tellvane::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString text = input.next();
    CsvRow row;
    row.line = 2;
    row.values.set(QStringLiteral("email"), QStringLiteral("ola@example.com"));
    row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    while (!input.at_end()) {
        const QString name = input.next();
        row.values.set(name, input.next());
    }

    const Template tmpl(text);
    if (const std::optional<HtmlSpan> found = active_markup(text))
        expect(0 <= found->begin && found->begin <= found->end && found->end <= text.size(),
               "finding outside the text");
    if (tmpl.active_content() || !tmpl.check(row.values).isEmpty())
        return 0;
    QByteArray body;
    try {
        body = tmpl.fill(row.values);
    } catch (const ValidationError&) {
        return 0;  // too large
    }
    const bool active = active_markup(QString::fromUtf8(body)).has_value();
    const std::optional<QString> column = tmpl.active_column(row.values);
    expect(column.has_value() == active, "shortcut and whole body disagree");
    if (column)
        expect(row.values.contains(*column), "named a column the row does not have");

    const Record record = render(tmpl, row, QStringLiteral("UTC"));
    if (record.status == u"pending")
        expect(!active_markup(QString::fromUtf8(record.html)), "pending record with active markup");
    return 0;
}
