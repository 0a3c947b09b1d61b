#pragma once

// A window over a real store on a temporary file, with scripted prompts and a worker that is
// never started, plus the small builders the page tests share.

#include "inbox/classify.h"
#include "inbox/inbox_worker.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "testsupport/campaigns.h"
#include "testsupport/temp_home.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/window.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tellvane::testing {

inline const QString SENDER = QStringLiteral("nadawca@example.com");

inline Json smtp_account(const QString& email = SENDER) {
    return Json{{"kind", "smtp"}, {"email", email.toStdString()}, {"vault_key", "smtp:x"}};
}

inline Record message(const QString& email, const QString& subject = QStringLiteral("Temat"),
                      int line = 2) {
    Record r = record(email, subject);
    r.line = line;
    return r;
}

class PagesTest : public ::testing::Test {
  protected:
    // The campaigns below send through smtp_account(), whose credential is stored.
    PagesTest() {
        ui_app();
        vault.put("smtp:x", {{"password", "x"}});
    }

    ~PagesTest() override {
        window.reset();
        worker.exit_event.set();
    }

    // The timer is stopped so that each test decides when a tick happens. The inbox thread is
    // never started: a test reads with `inbox.check()` when it wants a reading.
    Window& make() {
        window = std::make_unique<Window>(store, vault, worker, home.file("resources"), false,
                                          WindowSeams{&prompts, &scheme});
        window->inbox = &inbox;
        window->timer->stop();
        window->show();
        return *window;
    }

    void sql(const QString& text) const {
        sqlite::Connection c(store.path);
        c.exec(text.toUtf8().constData());
    }

    // A campaign with one message per status word, in that order (lines 2, 3, …), then moved
    // to `state` without the store's checks, as the worker or an earlier run would leave it.
    qint64 campaign(const QStringList& statuses, const QString& state = QStringLiteral("paused"),
                    const QString& name = QStringLiteral("Kampania"),
                    const Json& account = smtp_account()) {
        std::vector<Record> records;
        for (int i = 0; i < statuses.size(); ++i)
            records.push_back(message(QStringLiteral("r%1@example.com").arg(i + 1),
                                      QStringLiteral("Temat %1").arg(i + 1), i + 2));
        const qint64 cid = store.create_campaign(name, account, Schedule{}, records);
        for (int i = 0; i < statuses.size(); ++i)
            sql(QStringLiteral("UPDATE messages SET status = '%1' WHERE campaign_id = %2 AND "
                               "line = %3")
                    .arg(statuses[i])
                    .arg(cid)
                    .arg(i + 2));
        sql(QStringLiteral("UPDATE campaigns SET state = '%1' WHERE id = %2").arg(state).arg(cid));
        return cid;
    }

    QString state_of(qint64 cid) const { return store.campaign(cid).state; }

    // A campaign whose messages to `emails` all went out through the store's own reservation,
    // from `sent_at` on, a minute apart, and which then completed.
    qint64 sent_campaign(const QStringList& emails, const QString& name = QStringLiteral("Wiosna"),
                         double sent_at = 1767787200) {
        std::vector<Record> records;
        for (int i = 0; i < emails.size(); ++i)
            records.push_back(message(emails[i], QStringLiteral("Oferta"), i + 2));
        const qint64 cid = store.create_campaign(name, smtp_account(), open_schedule(), records);
        store.state(cid, "running");
        for (int i = 0; i <= emails.size(); ++i) {
            const double at = sent_at + 60.0 * i;
            const Reservation r = store.reserve(at, cid);
            EXPECT_EQ(bool(r), i < emails.size());  // the last reservation completes it
            if (r)
                store.finish(*r.attempt_id, "sent", {}, {}, at);
        }
        return cid;
    }

    // The Message-ID of the campaign's message to `email`, without its angle brackets.
    QString id_of(qint64 cid, const QString& email) const {
        const QString id = rfc_id_of(store, cid, email);
        return id.mid(1, id.size() - 2);
    }

    // What came back about the message to `email`, read from the INBOX as the reading records
    // it; `raw` is the received message itself.
    InboxBatch came_back(qint64 cid, const QString& email, const QString& kind, double received,
                         const QByteArray& raw = {}, const QString& status = {},
                         const QString& diagnostic = {}) {
        ReceivedReport report;
        report.kind = kind;
        report.referenced_ids = {id_of(cid, email)};
        report.recipient = email;
        report.status = status;
        report.diagnostic = diagnostic;
        report.why = QStringLiteral("Raport serwera.");
        report.source_key = QStringLiteral("%1-%2-%3").arg(email, kind).arg(received);
        report.received = received;
        report.text = raw;
        InboxFolder folder;
        folder.account = SENDER;
        folder.folder = "INBOX";
        return store.record_inbox(folder, {report}, store.inbox_settings());
    }

    // The page's button with this caption; fails the test when there is none.
    QPushButton* button_on(const QString& page, const QString& caption) const {
        for (QPushButton* b : window->pages.value(page)->findChildren<QPushButton*>()) {
            if (b->text() == caption)
                return b;
        }
        ADD_FAILURE() << "no button " << caption.toStdString() << " on " << page.toStdString();
        static QPushButton none;
        return &none;
    }

    static QStringList row_texts(QTableWidget* table, int r) {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }

    // Boxes scheduled "after the current event" appear once Qt has run its queue.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TempHome home;
    Store store{home.file("data/campaigns.sqlite3")};
    SyntheticVault vault;
    Worker worker{store, vault, [](const Json&, CredentialStore&, const Record&) -> QString {
                      throw std::logic_error("page tests send nothing");
                  }};
    InboxWorker inbox{store, vault, classify};
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Window> window;
};

}  // namespace tellvane::testing
