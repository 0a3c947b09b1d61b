// Addresses and header values arrive from CSV cells, the wizard's fields and suppression list
// files. Each function either refuses with a ValidationError or returns a value in canonical
// form, which must come back unchanged when it goes through the same function again: the
// store compares these forms as plain strings.

#include "core/address.h"
#include "core/errors.h"
#include "fuzz_input.h"

#include <optional>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

template <class F>
std::optional<QString> attempt(F&& function, const QString& value) {
    try {
        return function(value);
    } catch (const ValidationError& error) {
        expect(!error.message.isEmpty(), "refusal without a message");
        return std::nullopt;
    }
}

bool ascii_lower_case(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7e || c.unicode() < 0x21 || (c >= u'A' && c <= u'Z'))
            return false;
    return true;
}

void check_address(const QString& value) {
    const auto canonical = attempt(address, value);
    if (!canonical)
        return;
    expect(canonical->size() <= 254, "address longer than 254");
    expect(ascii_lower_case(*canonical), "address not printable lower-case ASCII");
    expect(canonical->count(u'@') == 1, "address without exactly one @");
    expect(attempt(address, *canonical) == canonical, "address not idempotent");
    const auto pattern = attempt(suppression_pattern, *canonical);
    expect(pattern == canonical, "an address is not its own suppression pattern");
    const QString domain = canonical->mid(canonical->indexOf(u'@') + 1);
    expect(suppressed(*canonical, {QStringLiteral("*@") + domain}), "domain pattern misses");
    expect(suppressed(value.trimmed(), {*canonical}), "address pattern misses in another case");
}

void check_pattern(const QString& value) {
    const auto pattern = attempt(suppression_pattern, value);
    if (!pattern)
        return;
    expect(ascii_lower_case(*pattern), "pattern not printable lower-case ASCII");
    expect(attempt(suppression_pattern, *pattern) == pattern, "pattern not idempotent");
}

void check_header(const QString& value) {
    const auto cleaned = attempt(header, value);
    if (!cleaned)
        return;
    for (const QChar c : *cleaned)
        expect(c.unicode() >= 32 && c.unicode() != 127, "control character in a header");
    expect(attempt(header, *cleaned) == cleaned, "header not idempotent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString value = input.rest();
    check_address(value);
    check_pattern(value);
    check_header(value);
    suppression_keys(value);
    return 0;
}
