// Rendering meets two outside inputs at once, the user's template and one CSV row. Whatever
// they hold, a row renders to a record that is either "pending" and ready to send (canonical
// address, clean headers, a fingerprint, a message whose header lines all fit) or "invalid"
// with a reason; it never throws.
//
// Pieces: options ("p" plain text, "i" ignore an invalid send date), zone, template, then
// name/value pairs of the row; a name starting with "!" is a wizard default instead.

#include "core/address.h"
#include "core/errors.h"
#include "fuzz_input.h"
#include "message/mime.h"
#include "message/render.h"

#include <cmath>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

bool canonical(const QString& email) {
    try {
        return address(email) == email;
    } catch (const ValidationError&) {
        return false;
    }
}

bool clean_header(const QString& value) {
    try {
        return !value.isEmpty() && header(value) == value;
    } catch (const ValidationError&) {
        return false;
    }
}

bool hex_sha256(const QString& text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

void check(const Record& record, const CsvRow& row) {
    expect(record.line == row.line, "line not kept");
    if (record.status == u"invalid") {
        expect(!record.reason.isEmpty(), "invalid record without a reason");
        expect(record.fingerprint.isEmpty(), "invalid record with a fingerprint");
        return;
    }
    expect(record.status == u"pending", "status neither pending nor invalid");
    expect(record.reason.isEmpty(), "pending record with a reason");
    expect(canonical(record.email), "pending record with a non-canonical address");
    expect(clean_header(record.subject), "pending record with an unclean subject");
    for (const auto& [name, value] : record.headers) {
        expect(HEADER_FIELDS.contains(name), "header outside the allowed fields");
        expect(clean_header(value), "header value with a control character");
    }
    expect(hex_sha256(record.fingerprint), "pending record without a fingerprint");
    expect(std::isfinite(record.send_after), "send time not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString options = input.next();
    const QString zone = input.next();
    const QString text = input.next();
    CsvRow row;
    row.line = 2;
    Fields defaults;
    while (!input.at_end()) {
        const QString name = input.next();
        const QString value = input.next();
        if (name.startsWith(u'!'))
            defaults.set(name.mid(1), value);
        else
            row.values.set(name, value);
    }
    if (options.contains(u'e'))
        row.error = QStringLiteral("Liczba pól nie zgadza się z nagłówkiem.");
    const bool is_html = !options.contains(u'p');
    const bool ignore_invalid_date = options.contains(u'i');

    const Template tmpl(text);
    const Record record = render(tmpl, row, zone, is_html, defaults, ignore_invalid_date);
    check(record, row);
    expect(record.is_html() == is_html, "html flag not kept");
    // The wizard renders the same rows again after every change and must get the same answer.
    const Record again = render(text, row, zone, is_html, defaults, ignore_invalid_date);
    expect(again.status == record.status && again.html == record.html &&
               again.fingerprint == record.fingerprint && again.reason == record.reason,
           "rendering twice differs");
    if (record.status != u"pending")
        return 0;
    // Whatever the subject and the headers hold, no header line of the message is longer than
    // every reader takes.
    const QByteArray wire =
        mime_message(QStringLiteral("nadawca@example.com"), record, 1.8e9).to_bytes();
    const QByteArray head = wire.left(wire.indexOf("\r\n\r\n") + 2);
    for (const QByteArray& line : head.split('\n'))
        expect(line.size() <= 999, "header line over 998 characters");
    return 0;
}
