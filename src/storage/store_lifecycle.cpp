/*
 * Applies the user's decisions about a campaign, namely its state, its schedule and its removal,
 * and answers which campaign is running. Changing the schedule and deleting pass the same gate:
 * the campaign must not be running and must have no message inflight or uncertain. A failed check
 * throws ValidationError before any of the updates below it. The sending address links the
 * campaign to the attempts and pace tables, which other campaigns of the same mailbox use too.
 */
#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "storage/store_rows.h"

#include <algorithm>

namespace tellvane {

using namespace store_rows;

namespace {

// Any other value is refused before the database is touched. "running" and "completed" have an
// UPDATE of their own in state(); the other three share the last one.
const QStringList STATES = {QStringLiteral("running"), QStringLiteral("paused"),
                            QStringLiteral("stopped"), QStringLiteral("completed"),
                            QStringLiteral("ready")};

// Builds the key the same way as book() does when it writes attempts and pace, so the rows match.
// The result of the step is not checked: the campaign must be known to exist.
QString stored_sender(sqlite::Connection& c, qint64 cid) {
    auto statement = c.prepare("SELECT account FROM campaigns WHERE id = ?");
    statement.bind(1, cid);
    statement.step();
    return address(account_email(object_from(statement.text(0))));
}

}  // namespace

void Store::state(qint64 cid, const QString& state, const QString& note) const {
    if (!STATES.contains(state))
        throw ValidationError(QStringLiteral("Nieznany stan kampanii."));
    connect(true, [&](sqlite::Connection& c) {
        require_campaign(c, cid);
        if (state == u"running") {
            check_runnable(c, cid);
            // A resume time left behind would outlive this run: pause_all does not clear it, so
            // resume_due would soon start the campaign again.
            c.prepare(
                 "UPDATE campaigns SET state = ?, note = ?, completed_at = NULL, resume_at = NULL "
                 "WHERE id = ?")
                .bind_all(state, note, cid)
                .run();
        } else if (state == u"completed") {
            c.prepare(
                 "UPDATE campaigns SET state = ?, note = ?, completed_at = ?, resume_at = NULL "
                 "WHERE id = ?")
                .bind_all(state, note, now(), cid)
                .run();
        } else {
            // The user's word replaces a resume the mailbox's quota had planned.
            c.prepare("UPDATE campaigns SET state = ?, note = ?, resume_at = NULL WHERE id = ?")
                .bind_all(state, note, cid)
                .run();
        }
    });
}

void Store::update_schedule(qint64 cid, const Schedule& schedule,
                            std::optional<double> given_now) const {
    schedule.validate();
    const double at = given_now.value_or(now());
    connect(true, [&](sqlite::Connection& c) {
        if (require_campaign(c, cid) == u"running")
            throw ValidationError(QStringLiteral(
                "Najpierw wstrzymaj kampanię, a potem zmień tempo lub harmonogram."));
        if (has_message(c, cid, "'inflight', 'uncertain'"))
            throw ValidationError(
                QStringLiteral("Najpierw rozstrzygnij rozpoczętą lub niepewną wysyłkę."));
        if (!has_message(c, cid, "'pending', 'retry'"))
            throw ValidationError(
                QStringLiteral("Ta kampania nie ma już wiadomości oczekujących na wysyłkę."));

        // The old pacing time was computed from the old `hourly`; a slower or faster pace
        // should apply from the latest real attempt, without waiting out the old spacing.
        const QString sender = stored_sender(c, cid);
        // MAX over no rows still yields one row, holding NULL, so the null test below tells a
        // mailbox that has never sent.
        auto latest = c.prepare("SELECT MAX(started) FROM attempts WHERE account = ?");
        latest.bind(1, sender);
        latest.step();
        if (latest.is_null(0)) {
            c.prepare("DELETE FROM pace WHERE account = ?").bind_all(sender).run();
        } else {
            // With hourly = 60 and the latest attempt at 1000, the next slot is 1060; if it is
            // already 1100, the slot is 1100, never a time in the past.
            const double next_at = std::max(at, latest.real(0) + 3600.0 / schedule.hourly);
            c.prepare("INSERT OR REPLACE INTO pace(account, next_at) VALUES(?, ?)")
                .bind_all(sender, next_at)
                .run();
        }
        // resume_at is left alone, so a resume planned after a quota pause still takes place.
        c.prepare("UPDATE campaigns SET schedule = ?, note = ?, completed_at = NULL WHERE id = ?")
            .bind_all(dump_ascii(schedule.asdict()),
                      QStringLiteral("Zmieniono tempo lub harmonogram. Kliknij „Wznów”, aby "
                                     "kontynuować tę samą kolejkę."),
                      cid)
            .run();
    });
}

QString Store::delete_campaign(qint64 cid) const {
    return connect(true, [&](sqlite::Connection& c) {
        if (require_campaign(c, cid) == u"running")
            throw ValidationError(QStringLiteral("Najpierw wstrzymaj kampanię."));
        if (has_message(c, cid, "'inflight', 'uncertain'"))
            throw ValidationError(QStringLiteral(
                "Najpierw rozstrzygnij rozpoczęte lub niepewne wysyłki w Historii."));
        // Read now, because the row is gone by the time the name is returned.
        auto name = c.prepare("SELECT name FROM campaigns WHERE id = ?");
        name.bind(1, cid);
        name.step();
        const QString result = name.text(0);
        // The attempts stay: their fingerprints keep protecting the recipients from the same
        // message, and the limits keep counting them.
        c.prepare(
             "UPDATE attempts SET message_id = NULL "
             "WHERE message_id IN (SELECT id FROM messages WHERE campaign_id = ?)")
            .bind_all(cid)
            .run();
        c.prepare(
             "DELETE FROM message_attachments "
             "WHERE message_id IN (SELECT id FROM messages WHERE campaign_id = ?)")
            .bind_all(cid)
            .run();
        // What came back stays in the history, but a campaign made later may get this id.
        c.prepare("UPDATE inbox_events SET campaign_id = NULL WHERE campaign_id = ?")
            .bind_all(cid)
            .run();
        // The messages go only after the statements above, whose subqueries find their rows
        // through them.
        c.prepare("DELETE FROM messages WHERE campaign_id = ?").bind_all(cid).run();
        c.prepare("DELETE FROM campaigns WHERE id = ?").bind_all(cid).run();
        // Comes after the message_attachments rows are deleted, so this campaign's own references
        // no longer count.
        remove_unreferenced_contents(c);
        return result;
    });
}

// Touches only running campaigns: one already paused keeps its note and its planned resume.
void Store::pause_all(const QString& note) const {
    connect(false, [&](sqlite::Connection& c) {
        c.prepare("UPDATE campaigns SET state = 'paused', note = ? WHERE state = 'running'")
            .bind_all(note)
            .run();
    });
}

std::optional<qint64> Store::active() const {
    return connect(false, [](sqlite::Connection& c) -> std::optional<qint64> {
        // With several running the lowest id wins; with none MIN gives NULL, which becomes
        // nullopt.
        auto statement = c.prepare("SELECT MIN(id) FROM campaigns WHERE state = 'running'");
        statement.step();
        if (statement.is_null(0))
            return std::nullopt;
        return statement.integer(0);
    });
}

}  // namespace tellvane
