/*
 * Checks a sending schedule and converts it to and from JSON. `from_dict` checks only the shape
 * and types of stored fields; limits, days, times and zone are judged in `ScheduleRules::of`,
 * which also builds the parsed form used for time computations. A schedule that was just read
 * therefore still needs `validate`, which runs that same check and discards the rules. Bad input
 * ends in a ValidationError with a Polish message for the user.
 */
#include "schedule/schedule.h"

#include "core/errors.h"
#include "core/zone.h"
#include "schedule/rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tellvane {

namespace {

// Both limits are also spelled out in `limits_message`, so the numbers and the text have to change
// together.
const int MAX_HOURLY = 1000;
const int MAX_DAILY = 10000;

QString limits_message() {
    return QString::fromUtf8("Limity: 1\u20131000/h i 1\u201310 000/dzień.");
}

// "9:00" and "09:00"; every caller writes two digits, the single-digit hour is for hand-made
// drafts. Digits are checked by hand because Qt's \d also takes non-ASCII digits.
std::optional<QTime> time_of_day(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    // Requires one or two characters before the colon and exactly two after it. "9:05" has its
    // colon at 1 and size 4, so it passes; "9:5" does not. A missing colon gives -1 and is refused
    // here too.
    if (colon < 1 || colon > 2 || text.size() != colon + 3) {
        return std::nullopt;
    }
    int parts[2] = {0, 0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == colon) {
            continue;
        }
        if (text[i] < u'0' || text[i] > u'9') {
            return std::nullopt;
        }
        int& part = parts[i < colon ? 0 : 1];
        // Builds each number digit by digit: for "09:30" the parts become 9 and 30. With at most
        // two digits a part cannot overflow.
        part = part * 10 + (text[i].unicode() - u'0');
    }
    // "24:00" is refused, so the latest time that can be written is 23:59.
    if (parts[0] > 23 || parts[1] > 59) {
        return std::nullopt;
    }
    return QTime(parts[0], parts[1]);
}

QTime read_time(const QString& text) {
    const auto time = time_of_day(text);
    if (!time) {
        throw ValidationError(
            QString::fromUtf8("Nieprawidłowa godzina \u201e%1\u201d (wpisz GG:MM, np. 09:00).")
                .arg(text));
    }
    return *time;
}

// Marked noreturn so that `read_int` may end with this call instead of a return value.
[[noreturn]] void bad_field(const char* key) {
    throw ValidationError(
        QString::fromUtf8("Zapisany harmonogram jest nieczytelny (pole \u201e%1\u201d).")
            .arg(QString::fromLatin1(key)));
}

int read_int(const Json& value, const char* key) {
    if (value.is_number_integer()) {
        // Out-of-range numbers become the nearest int, which validation then refuses.
        const auto n = value.get<long long>();
        return int(std::clamp<long long>(n, std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max()));
    }
    if (value.is_number_unsigned()) {
        return std::numeric_limits<int>::max();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A whole number stored as a float is accepted, so 5.0 reads as 5 while 5.5 is refused.
        // Clamping comes before the cast because converting a double outside the int range is
        // undefined.
        if (std::isfinite(d) && d == std::floor(d)) {
            return int(std::clamp<double>(d, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max()));
        }
    }
    bad_field(key);
}

QString read_text(const Json& value, const char* key) {
    if (!value.is_string()) {
        bad_field(key);
    }
    return to_q(value.get<std::string>());
}

}  // namespace

// Checks run in a fixed order (limits, days, times, zone), and the first one that fails decides
// the message.
ScheduleRules ScheduleRules::of(const Schedule& s) {
    if (s.hourly < 1 || s.hourly > MAX_HOURLY || s.daily < 1 || s.daily > MAX_DAILY) {
        throw ValidationError(limits_message());
    }
    ScheduleRules rules;
    // Must come before the loop below, which uses each day as an index into an array of seven.
    // Days run from 0 for Monday to 6 for Sunday.
    const bool day_out_of_range =
        std::any_of(s.days.begin(), s.days.end(), [](int d) { return d < 0 || d > 6; });
    if (s.days.empty() || day_out_of_range) {
        throw ValidationError(QString::fromUtf8("Wybierz co najmniej jeden dzień tygodnia."));
    }
    // A day listed twice just sets the same flag again.
    for (const int d : s.days) {
        rules.days[size_t(d)] = true;
    }
    rules.start = read_time(s.start);
    rules.end = read_time(s.end);
    // Equal times are refused as an empty window, and so is one crossing midnight, such as 22:00
    // to 06:00.
    if (rules.start >= rules.end) {
        throw ValidationError(
            QString::fromUtf8("Koniec okna musi być później niż początek (w tym samym dniu)."));
    }
    const auto zone = find_zone(s.zone);
    if (!zone) {
        throw ValidationError(
            QString::fromUtf8("Nieznana strefa czasowa \u201e%1\u201d.").arg(s.zone));
    }
    rules.zone = *zone;
    return rules;
}

const Schedule& Schedule::validate() const& {
    ScheduleRules::of(*this);
    return *this;
}

// Chosen for temporaries: it returns by value, because a reference into the temporary would dangle
// once the full expression ends.
Schedule Schedule::validate() && {
    ScheduleRules::of(*this);
    return std::move(*this);
}

// The keys have to match those `from_dict` looks up, since it skips a key it does not know without
// an error.
Json Schedule::asdict() const {
    Json out = Json::object();
    out["hourly"] = hourly;
    out["daily"] = daily;
    out["start"] = to_std(start);
    out["end"] = to_std(end);
    out["days"] = days;
    out["zone"] = to_std(zone);
    out["jitter"] = jitter;
    return out;
}

// A missing key keeps the default of a new Schedule, whereas a key with the wrong type, null
// included, throws. Each key is tested with `contains` first because `[]` on a const Json must not
// be used for an absent key.
Schedule Schedule::from_dict(const Json& object) {
    if (!object.is_object()) {
        throw ValidationError(QString::fromUtf8("Zapisany harmonogram jest nieczytelny."));
    }
    Schedule s;
    if (object.contains("hourly")) {
        s.hourly = read_int(object["hourly"], "hourly");
    }
    if (object.contains("daily")) {
        s.daily = read_int(object["daily"], "daily");
    }
    if (object.contains("start")) {
        s.start = read_text(object["start"], "start");
    }
    if (object.contains("end")) {
        s.end = read_text(object["end"], "end");
    }
    if (object.contains("days")) {
        const Json& days = object["days"];
        if (!days.is_array()) {
            bad_field("days");
        }
        // Stored days replace the defaults instead of adding to them. An empty array leaves no
        // days, which `ScheduleRules::of` later refuses.
        s.days.clear();
        for (const Json& day : days) {
            s.days.push_back(read_int(day, "days"));
        }
    }
    if (object.contains("zone")) {
        s.zone = read_text(object["zone"], "zone");
    }
    if (object.contains("jitter")) {
        // Only true and false are taken; a stored 0 or 1 counts as unreadable.
        if (!object["jitter"].is_boolean()) {
            bad_field("jitter");
        }
        s.jitter = object["jitter"].get<bool>();
    }
    return s;
}

}  // namespace tellvane
