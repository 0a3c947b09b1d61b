#include "storage/store_mailbox.h"

#include "core/errors.h"
#include "core/moment_text.h"
#include "core/visible_line.h"
#include "storage/refusal.h"
#include "storage/store.h"
#include "storage/store_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tellvane {

namespace store_mailbox {

namespace {

constexpr double TOLERANCE = 0.001;
constexpr double HOUR = 3600;
constexpr double DAY = 86400;
// The mailbox's own pause when the server names no time: it grows with each wait in a row.
constexpr std::array<double, 5> PAUSES = {2 * 60, 5 * 60, 15 * 60, 30 * 60, 60 * 60};
constexpr int REPEATS = 3;

QString hour_note(const QString& reason) {
    return QStringLiteral(
               "Od godziny serwer nie przyjmuje wiadomości z tej skrzynki, więc kampania została "
               "wstrzymana. Wznów ją, gdy serwer znów będzie przyjmował pocztę. %1")
        .arg(reason)
        .trimmed();
}

void pause(sqlite::Connection& c, qint64 cid, const QString& note,
           std::optional<double> resume_at = std::nullopt) {
    c.prepare("UPDATE campaigns SET state = 'paused', note = ?, resume_at = ? WHERE id = ?")
        .bind_all(note, resume_at, cid)
        .run();
}

}  // namespace

std::optional<Wait> wait_of(sqlite::Connection& c, const QString& sender, double now) {
    auto row = c.prepare("SELECT until, reason, kind FROM mailbox_waits WHERE account = ?");
    row.bind(1, sender);
    if (!row.step() || row.real(0) <= now + TOLERANCE)
        return std::nullopt;
    return Wait{row.real(0), row.text(1), row.text(2)};
}

QString wait_note(const Wait& wait, double next, double now) {
    // Unreachable, the promise is when we try again; refused, it is the server's own time; over
    // the quota, the sentence already says when the campaign resumes.
    if (wait.kind == u"unreachable")
        return QStringLiteral("Serwer niedostępny — ponowię ") + at_text(next, now);
    if (wait.kind == u"quota")
        return wait.reason;
    return QStringLiteral("Skrzynka czeka do %1: %2").arg(until_text(wait.until, now), wait.reason);
}

QString record_wait(sqlite::Connection& c, const QString& sender, std::optional<qint64> cid,
                    const Outcome& outcome, double now) {
    auto row = c.prepare("SELECT waits, since FROM mailbox_waits WHERE account = ?");
    row.bind(1, sender);
    const bool known = row.step();
    const int waits = known ? static_cast<int>(row.integer(0)) + 1 : 1;
    double since = known ? row.real(1) : now;
    const bool named = std::isfinite(outcome.until) && outcome.until > now;
    QString kind = outcome.kind;
    if (kind == u"wait" && outcome.reply.trimmed().isEmpty())
        kind = QStringLiteral("unreachable");

    double until = 0;
    QString note;
    if (outcome.kind == u"quota") {
        until = named ? outcome.until : now + DAY;
        // The worker has put when it resumes into the sentence.
        note = outcome.reason;
        if (cid)
            pause(c, *cid, note, until);
    } else if (cid && now - since >= HOUR) {
        // An hour of nothing but waits: the server will not say yes soon, and the user should
        // know rather than watch the pauses grow. Patience starts again when they resume.
        until = named ? outcome.until : now + PAUSES.back();
        note = hour_note(outcome.reason);
        pause(c, *cid, note);
        since = now;
    } else {
        const double own =
            now +
            PAUSES[static_cast<size_t>(std::min<int>(waits, static_cast<int>(PAUSES.size())) - 1)];
        // The last try of the hour comes when the hour is over, not a whole pause later.
        until = named ? outcome.until : (now < since + HOUR ? std::min(own, since + HOUR) : own);
        // Nor does the mailbox try before its own spacing allows.
        auto pace = c.prepare("SELECT next_at FROM pace WHERE account = ?");
        pace.bind(1, sender);
        const double next = pace.step() ? std::max(until, pace.real(0)) : until;
        note = wait_note(Wait{until, outcome.reason, kind}, next, now);
    }
    c.prepare(
         "INSERT OR REPLACE INTO mailbox_waits(account, until, reason, kind, waits, since) "
         "VALUES(?, ?, ?, ?, ?, ?)")
        .bind_all(sender, until, outcome.reason, kind, waits, since)
        .run();
    return note;
}

void answered(sqlite::Connection& c, const QString& sender) {
    c.prepare("DELETE FROM mailbox_waits WHERE account = ?").bind_all(sender).run();
}

QString repeated_refusal(sqlite::Connection& c, const QString& sender, qint64 cid,
                         const QString& refusal, const Outcome& outcome) {
    auto latest = c.prepare(
        "SELECT a.message_id, lower(a.recipient), a.refusal FROM attempts a "
        "JOIN messages m ON m.id = a.message_id "
        "WHERE a.account = ? AND a.kind = 'campaign' AND a.status <> 'inflight' "
        "AND m.campaign_id = ? ORDER BY a.id DESC LIMIT ?");
    latest.bind_all(sender, cid, REPEATS);
    std::vector<qint64> messages;
    QStringList recipients;
    while (latest.step()) {
        if (latest.text(2) != refusal || recipients.contains(latest.text(1)))
            return {};
        messages.push_back(latest.integer(0));
        recipients << latest.text(1);
    }
    if (static_cast<int>(messages.size()) < REPEATS)
        return {};
    const QString note =
        QStringLiteral(
            "Serwer odrzuca kolejne wiadomości tą samą odpowiedzią: „%1”. Trzy ostatnie "
            "wiadomości wróciły do kolejki; sprawdź konto u dostawcy i wznów kampanię.")
            .arg(visible_line(outcome.reply, MAX_SERVER_WORDS));
    // Back in the queue as if the mailbox had never been asked: the refusal was not theirs.
    auto back = c.prepare(
        "UPDATE messages SET status = 'pending', attempts = MAX(attempts - 1, 0), reason = ? "
        "WHERE id = ? AND status IN ('failed', 'retry')");
    for (const qint64 id : messages)
        back.bind_all(note, id).run();
    pause(c, cid, note);
    return note;
}

}  // namespace store_mailbox

using namespace store_rows;

std::optional<qint64> Store::resume_due(double now) const {
    // A plain read first: this is asked twice a second while nothing runs.
    const bool due = connect(false, [&](sqlite::Connection& c) {
        auto any =
            c.prepare("SELECT 1 FROM campaigns WHERE state = 'paused' AND resume_at <= ? LIMIT 1");
        any.bind(1, now);
        return any.step();
    });
    if (!due)
        return std::nullopt;
    return connect(true, [&](sqlite::Connection& c) -> std::optional<qint64> {
        auto next = c.prepare(
            "SELECT id FROM campaigns WHERE state = 'paused' AND resume_at <= ? "
            "ORDER BY resume_at, id LIMIT 1");
        next.bind(1, now);
        if (!next.step())
            return std::nullopt;
        const qint64 cid = next.integer(0);
        try {
            check_runnable(c, cid);
        } catch (const ValidationError& refusal) {
            auto running = c.prepare("SELECT 1 FROM campaigns WHERE state = 'running' LIMIT 1");
            if (running.step())
                return std::nullopt;  // its turn comes when the other one stops
            c.prepare("UPDATE campaigns SET note = ?, resume_at = NULL WHERE id = ?")
                .bind_all(refusal.message, cid)
                .run();
            return std::nullopt;
        }
        c.prepare(
             "UPDATE campaigns SET state = 'running', note = ?, resume_at = NULL, "
             "completed_at = NULL WHERE id = ?")
            .bind_all(QStringLiteral("Limit skrzynki minął. Wysyłka wznowiona."), cid)
            .run();
        return cid;
    });
}

}  // namespace tellvane
