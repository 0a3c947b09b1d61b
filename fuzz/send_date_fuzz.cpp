// A send_date cell is free text from the CSV, read in a zone the user picked. It becomes a
// finite time or a ValidationError; the cached-zone form the renderer uses must agree with the
// form that looks the zone up by name.
//
// Pieces: the value, then the zone name (Europe/Warsaw when absent).

#include "core/errors.h"
#include "core/zone.h"
#include "fuzz_input.h"
#include "message/send_date.h"

#include <cmath>
#include <optional>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

std::optional<double> attempt(const QString& value, const auto& zone) {
    try {
        return send_date(value, zone);
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString value = input.next();
    QString zone = input.next();
    if (input.at_end() && zone.isEmpty())
        zone = QStringLiteral("Europe/Warsaw");

    const auto by_name = attempt(value, zone);
    const auto by_zone = attempt(value, find_zone(zone));
    expect(by_name == by_zone, "zone by name and looked-up zone disagree");
    if (by_name) {
        expect(std::isfinite(*by_name), "send time not finite");
        expect(!value.trimmed().isEmpty() || *by_name == 0, "a blank value must read as 0");
    }
    return 0;
}
