#include "core/zone.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

struct Case {
    const char* zone;
    const char* local;  // yyyy-MM-ddTHH:mm
    const char* utc;    // the instant we must get, ISO with Z
    bool exists;
};

TEST(Zone, LocalTimesAroundClockChanges) {
    const Case cases[] = {
        // Warsaw, spring: 02:00-02:59 is skipped and read with the winter offset.
        {"Europe/Warsaw", "2026-03-29T01:59", "2026-03-29T00:59:00Z", true},
        {"Europe/Warsaw", "2026-03-29T02:00", "2026-03-29T01:00:00Z", false},
        {"Europe/Warsaw", "2026-03-29T02:30", "2026-03-29T01:30:00Z", false},
        {"Europe/Warsaw", "2026-03-29T03:00", "2026-03-29T01:00:00Z", true},
        // Warsaw, autumn: 02:00-02:59 happens twice; the summer one comes first.
        {"Europe/Warsaw", "2026-10-25T01:59", "2026-10-24T23:59:00Z", true},
        {"Europe/Warsaw", "2026-10-25T02:00", "2026-10-25T00:00:00Z", true},
        {"Europe/Warsaw", "2026-10-25T02:30", "2026-10-25T00:30:00Z", true},
        {"Europe/Warsaw", "2026-10-25T03:00", "2026-10-25T02:00:00Z", true},
        {"Europe/Warsaw", "2026-07-01T12:00", "2026-07-01T10:00:00Z", true},
        // Sydney: summer time ends in April and starts in October.
        {"Australia/Sydney", "2026-04-05T02:00", "2026-04-04T15:00:00Z", true},
        {"Australia/Sydney", "2026-04-05T02:30", "2026-04-04T15:30:00Z", true},
        {"Australia/Sydney", "2026-04-05T03:00", "2026-04-04T17:00:00Z", true},
        {"Australia/Sydney", "2026-10-04T01:59", "2026-10-03T15:59:00Z", true},
        {"Australia/Sydney", "2026-10-04T02:30", "2026-10-03T16:30:00Z", false},
        {"Australia/Sydney", "2026-10-04T03:00", "2026-10-03T16:00:00Z", true},
        // Lord Howe moves its clocks by half an hour.
        {"Australia/Lord_Howe", "2026-04-05T01:29", "2026-04-04T14:29:00Z", true},
        {"Australia/Lord_Howe", "2026-04-05T01:45", "2026-04-04T14:45:00Z", true},
        {"Australia/Lord_Howe", "2026-04-05T02:00", "2026-04-04T15:30:00Z", true},
        {"Australia/Lord_Howe", "2026-10-04T01:59", "2026-10-03T15:29:00Z", true},
        {"Australia/Lord_Howe", "2026-10-04T02:00", "2026-10-03T15:30:00Z", false},
        {"Australia/Lord_Howe", "2026-10-04T02:15", "2026-10-03T15:45:00Z", false},
        {"Australia/Lord_Howe", "2026-10-04T02:30", "2026-10-03T15:30:00Z", true},
        // A zone without clock changes.
        {"UTC", "2026-03-29T02:30", "2026-03-29T02:30:00Z", true},
    };
    for (const Case& c : cases) {
        const auto zone = find_zone(QString::fromLatin1(c.zone));
        ASSERT_TRUE(zone) << c.zone;
        const QDateTime local = QDateTime::fromString(QString::fromLatin1(c.local), Qt::ISODate);
        const qint64 msecs = local_to_utc_msecs(*zone, local.date(), local.time());
        const QString got = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc())
                                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
        EXPECT_EQ(got.toStdString(), c.utc) << c.zone << " " << c.local;
        EXPECT_EQ(local_time_exists(*zone, local.date(), local.time()), c.exists)
            << c.zone << " " << c.local;
        EXPECT_DOUBLE_EQ(local_to_epoch(*zone, local.date(), local.time()), msecs / 1000.0);
    }
}

TEST(Zone, LocalDateOfAnInstant) {
    const QTimeZone warsaw = *find_zone("Europe/Warsaw");
    // 2026-10-24T22:30Z is 00:30 on the 25th in Warsaw, still in summer time.
    const QDateTime local = epoch_to_local(warsaw, 1792881000.0);
    EXPECT_EQ(local.date(), QDate(2026, 10, 25));
    EXPECT_EQ(local.time(), QTime(0, 30));
    // A fraction of a second before midnight still belongs to the day before.
    EXPECT_EQ(epoch_to_local(warsaw, 1792879199.999).date(), QDate(2026, 10, 24));
}

TEST(Zone, OnlyRealZoneNamesAreFound) {
    for (const char* name : {"Europe/Warsaw", "America/Argentina/Buenos_Aires", "Etc/GMT+2"}) {
        EXPECT_TRUE(find_zone(QString::fromLatin1(name))) << name;
    }
    for (const char* name : {"", "Mars/Olympus", "europe/warsaw", "../../etc/passwd",
                             "/usr/share/zoneinfo/UTC", "Europe/Warsaw "}) {
        EXPECT_FALSE(find_zone(QString::fromLatin1(name))) << name;
    }
}

}  // namespace
}  // namespace tellvane
