#pragma once

// Campaigns as the tests and benchmarks hand them to the store: a schedule that never makes
// anything wait, a recipient's record, and a campaign the store itself has marked sent.

#include "core/json.h"
#include "message/fingerprint.h"
#include "message/record.h"
#include "schedule/schedule.h"
#include "storage/store.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace tellvane::testing {

// Every day, almost all day, in UTC, fast, without jitter: only the limits under test bite.
inline Schedule open_schedule(int hourly = 1000, int daily = 10000) {
    Schedule s;
    s.hourly = hourly;
    s.daily = daily;
    s.start = QStringLiteral("00:00");
    s.end = QStringLiteral("23:59");
    s.days = {0, 1, 2, 3, 4, 5, 6};
    s.zone = QStringLiteral("UTC");
    s.jitter = false;
    return s;
}

// A pending message to `email` from the list's first data line.
inline Record record(const QString& email, const QString& subject = QStringLiteral("Temat"),
                     double send_after = 0) {
    Record r;
    r.line = 2;
    r.email = email;
    r.subject = subject;
    r.html = "<p>Dzień dobry</p>";
    r.source = RecordSource(Json{{"email", email.toStdString()}, {"_html", true}});
    r.fingerprint = compute_fingerprint(email, subject, r.html);
    r.send_after = send_after;
    r.status = QStringLiteral("pending");
    return r;
}

// A running campaign "Wiosna" from `account` to `count` recipients odbiorca<i>@klient.test,
// every message of which went out through the store's own reservation yesterday from noon on,
// `spacing` seconds apart. Returns its id.
inline qint64 sent_campaign(const Store& store, const Json& account, int count, double spacing) {
    std::vector<Record> records;
    for (int i = 0; i < count; ++i)
        records.push_back(record(QStringLiteral("odbiorca%1@klient.test").arg(i), "Zaproszenie"));
    const qint64 cid = store.create_campaign("Wiosna", account, open_schedule(), records);
    store.state(cid, "running");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    double t = static_cast<double>(now - now % 86400 - 43200);
    while (const Reservation r = store.reserve(t += spacing, cid))
        store.finish(*r.attempt_id, "sent", {}, {}, t);
    return cid;
}

// The Message-ID (angle brackets included) of the campaign's message to `email`; empty when
// it has none.
inline QString rfc_id_of(const Store& store, qint64 cid, const QString& email) {
    for (const Record& r : store.messages(cid))
        if (r.email == email)
            return r.rfc_message_id;
    return {};
}

}  // namespace tellvane::testing
