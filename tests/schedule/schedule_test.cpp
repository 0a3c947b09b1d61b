/*
 * Pins down the schedule record by itself: its defaults, the rules validate() applies with the
 * message for each refusal, and its JSON form. The rule table changes a default record and
 * compares the first message raised, which also fixes the order of the checks: limits, days,
 * window, zone. Type errors are refused earlier, by from_dict(), before a record exists to
 * validate.
 */
#include "schedule/schedule.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace tellvane {
namespace {

// Shared by both limits, whichever of them is out of range.
const QString LIMITS = QString::fromUtf8("Limity: 1\u20131000/h i 1\u201310 000/dzień.");
// Also raised for a day number outside 0 to 6, not just for an empty list.
const QString DAYS = QString::fromUtf8("Wybierz co najmniej jeden dzień tygodnia.");
// Covers equal times as well, and a window that would run across midnight.
const QString ORDER =
    QString::fromUtf8("Koniec okna musi być później niż początek (w tym samym dniu).");

QString validation_message(const Schedule& s) {
    try {
        s.validate();
        // An empty string stands for a valid record; Qt treats null and empty strings as equal, so
        // it matches the {} in the table.
        return {};
    } catch (const ValidationError& e) {
        return e.message;
    }
}

TEST(Schedule, DefaultsValidate) {
    // s is its own copy, so it does not depend on the temporary record after this statement.
    const Schedule s = Schedule{}.validate();
    EXPECT_EQ(s.hourly, 12);
    EXPECT_EQ(s.daily, 50);
    EXPECT_EQ(s.start, "09:00");
    EXPECT_EQ(s.end, "16:00");
    EXPECT_EQ(s.days, std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(s.zone, "Europe/Warsaw");
    EXPECT_TRUE(s.jitter);
}

TEST(Schedule, ValidationRulesAndTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(Schedule&)> change;
        QString message;  // empty: valid
    };
    // Limits are tried on both sides of each edge, such as 1000 and 1001. "9:30" is valid with the
    // default end of 16:00, so times cannot be compared as text, where "9" sorts after "1".
    const Case cases[] = {
        {"hourly 0", [](Schedule& s) { s.hourly = 0; }, LIMITS},
        {"hourly 1", [](Schedule& s) { s.hourly = 1; }, {}},
        {"hourly 1000", [](Schedule& s) { s.hourly = 1000; }, {}},
        {"hourly 1001", [](Schedule& s) { s.hourly = 1001; }, LIMITS},
        {"daily 0", [](Schedule& s) { s.daily = 0; }, LIMITS},
        {"daily 1", [](Schedule& s) { s.daily = 1; }, {}},
        {"daily 10000", [](Schedule& s) { s.daily = 10000; }, {}},
        {"daily 10001", [](Schedule& s) { s.daily = 10001; }, LIMITS},
        {"no days", [](Schedule& s) { s.days.clear(); }, DAYS},
        {"day 7",
         [](Schedule& s) {
             // One bad number is enough to refuse the list, even beside a valid one.
             s.days = {0, 7};
         },
         DAYS},
        {"day -1", [](Schedule& s) { s.days = {-1}; }, DAYS},
        {"every day", [](Schedule& s) { s.days = {6, 5, 4, 3, 2, 1, 0}; }, {}},
        {"start equal to end", [](Schedule& s) { s.start = s.end = "10:00"; }, ORDER},
        {"across midnight", [](Schedule& s) { s.start = "23:00", s.end = "01:00"; }, ORDER},
        {"one minute", [](Schedule& s) { s.start = "00:00", s.end = "00:01"; }, {}},
        {"single-digit hour", [](Schedule& s) { s.start = "9:30"; }, {}},
        {"unreadable start", [](Schedule& s) { s.start = "9.00"; },
         QString::fromUtf8("Nieprawidłowa godzina \u201e9.00\u201d (wpisz GG:MM, np. 09:00).")},
        {"hour 24", [](Schedule& s) { s.end = "24:00"; },
         QString::fromUtf8("Nieprawidłowa godzina \u201e24:00\u201d (wpisz GG:MM, np. 09:00).")},
        {"non-ASCII digits", [](Schedule& s) { s.start = QString::fromUtf8("\u0660\u0669:00"); },
         QString::fromUtf8(
             "Nieprawidłowa godzina \u201e\u0660\u0669:00\u201d (wpisz GG:MM, np. 09:00).")},
        {"unknown zone", [](Schedule& s) { s.zone = "Europe/Atlantis"; },
         QString::fromUtf8("Nieznana strefa czasowa \u201eEurope/Atlantis\u201d.")},
        {"empty zone", [](Schedule& s) { s.zone = ""; },
         QString::fromUtf8("Nieznana strefa czasowa \u201e\u201d.")},
        {"limits reported before days", [](Schedule& s) { s.hourly = 0, s.days.clear(); }, LIMITS},
        {"days reported before the window", [](Schedule& s) { s.days.clear(), s.start = "17:00"; },
         DAYS},
        {"window reported before the zone",
         [](Schedule& s) { s.start = "17:00", s.zone = "Nowhere"; }, ORDER},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one change from leaking into the next.
        Schedule s;
        c.change(s);
        EXPECT_EQ(validation_message(s), c.message) << c.name;
    }
}

TEST(Schedule, DictKeepsFieldOrderAndRoundTrips) {
    Schedule s;
    s.hourly = 30;
    s.days = {5, 6};
    s.zone = "Australia/Sydney";
    s.jitter = false;
    // Compared as text because key order would be lost in a comparison of parsed objects that
    // ignores it.
    EXPECT_EQ(dump_utf8(s.asdict()),
              R"({"hourly":30,"daily":50,"start":"09:00","end":"16:00","days":[5,6],)"
              R"("zone":"Australia/Sydney","jitter":false})");
    EXPECT_EQ(Schedule::from_dict(s.asdict()), s);
    // Absent keys keep their defaults; out-of-range numbers are kept for validation to refuse.
    const Schedule partial =
        Schedule::from_dict(parse_json(std::string(R"({"daily":1e300,"jitter":true})")));
    EXPECT_EQ(partial.hourly, 12);
    // 1e300 fits no int, yet daily must end up outside 1 to 10000 so that this check still refuses
    // it.
    EXPECT_EQ(validation_message(partial), LIMITS);
}

TEST(Schedule, DictWithAFieldOfTheWrongTypeIsRefused) {
    // No conversion is attempted: "12" is not taken as a number, 1 as a boolean or 1.5 as a whole
    // number. The last text is an array where an object is needed.
    for (const char* text : {R"({"hourly":"12"})", R"({"days":3})", R"({"days":["pn"]})",
                             R"({"start":900})", R"({"jitter":1})", R"({"hourly":1.5})", "[]"}) {
        // The texts are all well-formed JSON, so what is refused is the type and not the syntax.
        EXPECT_THROW(Schedule::from_dict(parse_json(std::string(text))), ValidationError) << text;
    }
}

}  // namespace
}  // namespace tellvane
