#pragma once

// A store on a temporary file plus the small builders the storage tests share.

#include "core/errors.h"
#include "storage/store.h"
#include "testsupport/campaigns.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace tellvane::testing {

// Wednesday 2026-01-07 12:00:00 UTC: inside open_schedule's window.
inline constexpr double NOW = 1767787200;
inline const QString SENDER = QStringLiteral("nadawca@example.com");

inline Json account(const QString& email = SENDER) {
    return Json{{"kind", "smtp"}, {"email", email.toStdString()}, {"vault_key", "smtp:x"}};
}

// The sentence of the ValidationError that `action` throws; empty when it throws none.
inline QString refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValidationError& error) {
        return error.message;
    }
    return {};
}

class StoreFixture : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};

    void sql(const QString& text) const {
        sqlite::Connection c(store.path);
        c.exec(text.toUtf8().constData());
    }
    QString text(const QString& query) const {
        sqlite::Connection c(store.path);
        return c.scalar_text(query.toUtf8().constData()).value_or(QStringLiteral("<none>"));
    }
    qint64 integer(const QString& query) const {
        sqlite::Connection c(store.path);
        return c.scalar_integer(query.toUtf8().constData());
    }

    // A campaign of `records`, already running unless told otherwise.
    qint64 campaign_of(const std::vector<Record>& records,
                       const Schedule& schedule = open_schedule(), bool running = true) {
        const qint64 cid =
            store.create_campaign(QStringLiteral("Kampania"), account(), schedule, records);
        if (running)
            store.state(cid, QStringLiteral("running"));
        return cid;
    }
    // A finished campaign attempt with `fingerprint`, as an earlier campaign would leave it.
    void past_attempt(const QString& fingerprint, const QString& status, double started = NOW - 600,
                      const QString& kind = QStringLiteral("campaign")) const {
        sqlite::Connection c(store.path);
        c.prepare(
             "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, "
             "started) "
             "VALUES(?, ?, 'r@example.com', 'Temat', ?, ?, ?)")
            .bind_all(kind, SENDER, fingerprint, status, started)
            .run();
    }
    QString message_status(qint64 id) const {
        return text(QStringLiteral("SELECT status FROM messages WHERE id = %1").arg(id));
    }
    qint64 first_message(qint64 cid) const {
        return integer(
            QStringLiteral("SELECT MIN(id) FROM messages WHERE campaign_id = %1").arg(cid));
    }
};

}  // namespace tellvane::testing
