// What the worker and the store make of a server's answers about the mailbox rather than the
// message: each 8-message campaign is run against a server with that limit on the worker's
// clock, and judged by what the campaign, the queue and the history show afterwards.

#include "sending/worker.h"

#include "core/errors.h"
#include "providers/mailbox_limits.h"
#include "security/synthetic_vault.h"
#include "storage/store.h"

#include "testsupport/qt_print.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <ctime>
#include <deque>
#include <map>
#include <set>

namespace tellvane {
namespace {

// Local times in notes are checked as written, so the zone is fixed for the whole run, in the
// one spelling both the Windows C runtime and glibc read: Central European Time, summer time
// in June either way.
const bool LOCAL_ZONE = [] {
    qputenv("TZ", "CET-1CEST");
    tzset();
    return true;
}();

constexpr double START = 1718179200;  // Wednesday 2024-06-12 10:00 in Warsaw
constexpr double MINUTE = 60;
constexpr double HOUR = 3600;
constexpr double DAY = 86400;

Json mailbox() {
    return {{"kind", "smtp"}, {"email", "jan@firma.pl"}, {"vault_key", "smtp:x"}};
}

// Every day, all day, 12 an hour without jitter: a message every 5 minutes unless the server
// says otherwise.
Schedule always() {
    Schedule s;
    s.start = "00:00";
    s.end = "23:59";
    s.days = {0, 1, 2, 3, 4, 5, 6};
    s.zone = "UTC";
    s.jitter = false;
    return s;
}

Record message(int i) {
    Record r;
    r.email = QString("anna%1@klient.pl").arg(i);
    r.subject = "Oferta";
    r.html = "<p>Treść</p>";
    r.fingerprint = "fp-" + r.email;
    r.status = "pending";
    return r;
}

// A mailbox verdict as the transports make it, the server's reply kept.
SendError verdict(MailboxVerdict kind, const QString& source, const QString& words,
                  double until = 0) {
    SendError error = mailbox_error({kind, true}, source, words, "jan@firma.pl", until);
    error.reply = source.section(' ', 1) + u' ' + words;
    return error;
}

SendError refusal(const char* kind, const QString& reply, double until = 0,
                  bool about_recipient = false) {
    SendError error(kind, QString::fromUtf8("Odpowiedź serwera: „%1”").arg(reply), until);
    error.reply = reply;
    error.about_recipient = about_recipient;
    return error;
}

// A server as the worker meets it: given the message and the time, it accepts (returns) or
// refuses (throws). It keeps the times of what it accepted.
struct Server {
    std::function<void(const Record&, double now, const std::vector<double>& accepted)> judge;
};

int accepted_since(const std::vector<double>& accepted, double since) {
    return static_cast<int>(
        std::count_if(accepted.begin(), accepted.end(), [&](double t) { return t > since; }));
}

// One mailbox and its server, on a store of its own and the worker's clock.
struct Mailbox {
    explicit Mailbox(Server server) : server(std::move(server)) {}

    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
    SyntheticVault vault;
    double now = START;
    std::vector<double> accepted;
    Server server;
    std::unique_ptr<Worker> worker = std::make_unique<Worker>(
        store, vault,
        [this](const Json&, CredentialStore&, const Record& record) {
            server.judge(record, now, accepted);
            accepted.push_back(now);
            return QString("id");
        },
        [this] { return now; });

    qint64 campaign() {
        std::vector<Record> records;
        for (int i = 0; i < 8; ++i)
            records.push_back(message(i));
        const qint64 cid = store.create_campaign("Lato", mailbox(), always(), records);
        store.state(cid, "running");
        return cid;
    }

    // Steps the worker, the clock jumping to whatever it waits for, until the campaign is over
    // or waits for the user. Returns every note the worker showed, in order.
    std::vector<QString> run(qint64 cid) {
        std::vector<QString> notes;
        for (int step = 0; step < 1000; ++step) {
            worker->step();
            if (notes.empty() || notes.back() != worker->note.get())
                notes.push_back(worker->note.get());
            const Campaign c = store.campaign(cid);
            if (c.state == u"completed" || (c.state == u"paused" && !c.resume_at))
                return notes;
            if (c.state == u"paused")
                now = *c.resume_at;
            else if (worker->next_at.load() > now)
                now = worker->next_at.load();
        }
        ADD_FAILURE() << "the campaign never settled";
        return notes;
    }

    std::map<QString, int> history() const {
        std::map<QString, int> counts;
        for (const Attempt& a : store.history())
            ++counts[a.status];
        return counts;
    }
    std::map<QString, int> queue(qint64 cid) const {
        std::map<QString, int> counts;
        for (const Record& r : store.messages(cid))
            ++counts[r.status];
        return counts;
    }
    int most_attempts(qint64 cid) const {
        int most = 0;
        for (const Record& r : store.messages(cid))
            most = std::max(most, r.attempts);
        return most;
    }
};

TEST(MailboxAnswers, EachEndsTheCampaignAsTheUserNeeds) {
    struct Case {
        const char* name;
        Server server;
        QString state;  // the campaign's, once it settled
        QString note;   // its stored note then (a prefix)
        std::map<QString, int> queue;
        std::map<QString, int> history;
        int most_attempts;    // no mailbox answer uses up a message's attempts
        QString worker_note;  // one of the notes the worker showed on the way
    };

    const std::vector<Case> cases = {
        {"daily quota after 3 messages",
         {[&](const Record&, double t, const std::vector<double>& sent) {
             if (accepted_since(sent, t - DAY) >= 3)
                 throw verdict(MailboxVerdict::quota, "SMTP 550 5.4.5",
                               "Daily user sending quota exceeded");
         }},
         "completed",
         "Zakończono przetwarzanie kolejki.",
         {{"sent", 8}},
         {{"sent", 8}, {"quota", 2}},
         1,
         "Skrzynka osiągnęła dzienny limit wysyłki (SMTP 550 5.4.5). Kampania wznowi się sama "
         "13.06 o 10:15. Odpowiedź serwera: „Daily user sending quota exceeded”"},
        {"3 per hour",
         {[&](const Record&, double t, const std::vector<double>& sent) {
             if (accepted_since(sent, t - HOUR) >= 3)
                 throw verdict(MailboxVerdict::wait, "SMTP 451 4.7.0",
                               "Sending rate limit exceeded");
         }},
         "completed",
         "Zakończono przetwarzanie kolejki.",
         {{"sent", 8}},
         {{"sent", 8}, {"wait", 8}},
         1,
         "Skrzynka czeka do 10:17: SMTP 451 4.7.0: ograniczono tempo wysyłki z tej skrzynki. "
         "Odpowiedź serwera: „Sending rate limit exceeded”"},
        {"an hour of nothing but waits, the server naming the time",
         {[&](const Record&, double t, const std::vector<double>&) {
             throw refusal("wait", "421 4.7.0 Try again later", t + 20 * MINUTE);
         }},
         "paused",
         "Od godziny serwer nie przyjmuje wiadomości z tej skrzynki, więc kampania została "
         "wstrzymana. Wznów ją, gdy serwer znów będzie przyjmował pocztę. Odpowiedź serwera: "
         "„421 4.7.0 Try again later”",
         {{"pending", 8}},
         {{"wait", 4}},
         0,
         "Skrzynka czeka do 10:20: Odpowiedź serwera: „421 4.7.0 Try again later”"},
        // The mailbox's own pause is 2 minutes, but its spacing (5) comes first.
        {"server down for a while",
         {[&](const Record&, double t, const std::vector<double>&) {
             if (t < START + 10 * MINUTE)
                 throw refusal("wait", "");
         }},
         "completed",
         "Zakończono przetwarzanie kolejki.",
         {{"sent", 8}},
         {{"sent", 8}, {"wait", 2}},
         1,
         "Serwer niedostępny — ponowię o 10:05"},
        {"the same refusal for three recipients",
         {[&, id = 0](const Record& r, double, const std::vector<double>&) mutable {
             const int n = ++id;  // each refusal names its own queue id and counter
             throw refusal("failed", QString("550 5.7.1 <%1>: Message %2 rejected, policy %3")
                                         .arg(r.email)
                                         .arg(n * 7919, 0, 16)
                                         .arg(n));
         }},
         "paused",
         "Serwer odrzuca kolejne wiadomości tą samą odpowiedzią: „550 5.7.1 "
         "<anna2@klient.pl>: Message 5ccd rejected, policy 3”. Trzy ostatnie wiadomości "
         "wróciły do kolejki; sprawdź konto u dostawcy i wznów kampanię.",
         {{"pending", 8}},
         {{"failed", 3}},
         0,
         ""},
        {"unknown recipients are the recipients' own",
         {[&](const Record& r, double, const std::vector<double>&) {
             throw refusal("failed", QString("550 5.1.1 <%1>: User unknown").arg(r.email), 0, true);
         }},
         "completed",
         "Zakończono przetwarzanie kolejki.",
         {{"failed", 8}},
         {{"failed", 8}},
         1,
         ""},
        {"sender refused: an account problem",
         {[&](const Record&, double, const std::vector<double>&) {
             throw refusal("auth", "550 Sender address jan@firma.pl is not allowed");
         }},
         "paused",
         "Odpowiedź serwera: „550 Sender address jan@firma.pl is not allowed”",
         {{"pending", 8}},
         {{"auth", 1}},
         1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox box(c.server);
        const qint64 cid = box.campaign();
        const std::vector<QString> notes = box.run(cid);

        const Campaign settled = box.store.campaign(cid);
        EXPECT_EQ(settled.state, c.state);
        EXPECT_TRUE(settled.note.startsWith(c.note)) << settled.note.toStdString();
        EXPECT_EQ(box.queue(cid), c.queue);
        EXPECT_EQ(box.history(), c.history);
        EXPECT_EQ(box.most_attempts(cid), c.most_attempts);
        if (!c.worker_note.isEmpty()) {
            EXPECT_NE(std::find(notes.begin(), notes.end(), c.worker_note), notes.end())
                << notes.front().toStdString();
        }
        // Every message left once at most, whatever the server said in between.
        const auto sent = c.queue.find("sent");
        EXPECT_EQ(static_cast<int>(box.accepted.size()), sent == c.queue.end() ? 0 : sent->second);
    }
}

// The wait is the mailbox's, kept in the database: a test from it waits too, and so does the
// campaign after the program was closed and opened again. The quota's own resume does not
// survive the restart (starting the program never sends by itself), its wait does.
TEST(MailboxAnswers, AWaitHoldsTestsBackAndOutlivesARestart) {
    struct Case {
        const char* name;
        SendError answer;
        QString held;  // what the test and the campaign are told, before and after the restart
        double next_at;
    };
    const std::vector<Case> cases = {
        {"wait", verdict(MailboxVerdict::wait, "SMTP 451 4.7.0", "Sending rate limit exceeded"),
         "Skrzynka czeka do 10:02: SMTP 451 4.7.0: ograniczono tempo wysyłki z tej skrzynki. "
         "Odpowiedź serwera: „Sending rate limit exceeded”",
         START + 5 * MINUTE},
        {"quota",
         verdict(MailboxVerdict::quota, "SMTP 550 5.4.5", "Daily user sending quota exceeded"),
         "Skrzynka osiągnęła dzienny limit wysyłki (SMTP 550 5.4.5). Kampania wznowi się sama "
         "13.06 o 10:00. Odpowiedź serwera: „Daily user sending quota exceeded”",
         START + DAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox box({[&](const Record&, double, const std::vector<double>&) { throw c.answer; }});
        const qint64 cid = box.campaign();
        box.worker->step();
        const QString& held = c.held;
        box.now = START + 60;
        try {
            box.worker->test(message(99), mailbox(), always());
            ADD_FAILURE() << "the test was sent";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.message, held);
        }
        EXPECT_EQ(box.store.history().size(), 1u);  // the campaign's one answer, no test attempt

        Store again(box.store.path);
        again.recover();
        const Campaign reopened = again.campaign(cid);
        EXPECT_EQ(reopened.state, "paused");
        EXPECT_FALSE(reopened.resume_at);
        again.state(cid, "running");
        const Reservation r = again.reserve(box.now, cid);
        EXPECT_FALSE(r);
        EXPECT_TRUE(r.mailbox_waits);
        EXPECT_EQ(r.note, held);
        EXPECT_DOUBLE_EQ(r.next_at, c.next_at);
        EXPECT_EQ(box.queue(cid), (std::map<QString, int>{{"pending", 8}}));
        EXPECT_EQ(box.most_attempts(cid), 0);
    }
}

}  // namespace
}  // namespace tellvane
