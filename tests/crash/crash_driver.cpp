// The program's sending path for one data folder, as a process a test can kill at any moment:
// start-up's store and recovery, a 200-message campaign rendered from a CSV (made on the first
// run only), the resume the user clicks, and the worker sending through the real dispatch and
// SMTP transport until the campaign stops running.
//
//     crash_driver --data DIR --port N --password P --anchor T --speed X [--attach FILE]
//
// The clock runs X times faster than the system's from the moment T (epoch seconds), the same
// on every run, so pacing stored by one run means the same to the next while 200 messages at
// the highest hourly limit go out in seconds. With --attach every message carries FILE; it is
// read only when the campaign is made, and the test may delete it any time after.
//
// Exit codes: 0 the campaign stopped running (completed or paused), 3 the resume was refused
// (the sentence on standard output), 4 the worker stopped on a fault of the local queue.

#include "sending_setup.h"

#include "attachments/attachment.h"
#include "core/errors.h"
#include "lists/csv_import.h"
#include "message/render.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>

namespace tellvane {
namespace {

constexpr int MESSAGES = 200;
constexpr int RESUME_REFUSED = 3;
constexpr int QUEUE_FAULT = 4;

struct Options {
    QString data;
    int port = 0;
    QString password;
    double anchor = 0;
    double speed = 1;
    QString attach;
};

Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& value = args[i + 1];
        if (args[i] == u"--data")
            options.data = value;
        else if (args[i] == u"--port")
            options.port = value.toInt();
        else if (args[i] == u"--password")
            options.password = value;
        else if (args[i] == u"--anchor")
            options.anchor = value.toDouble();
        else if (args[i] == u"--speed")
            options.speed = value.toDouble();
        else if (args[i] == u"--attach")
            options.attach = value;
    }
    return options;
}

std::vector<Record> rendered_contacts(const QString& attach) {
    QByteArray csv = "email,name,subject\n";
    for (int i = 0; i < MESSAGES; ++i)
        csv += "odbiorca" + QByteArray::number(i) + "@klient.test,Łucja Nr " +
               QByteArray::number(i) + ",Zaproszenie na targi\n";
    const CsvImport contacts = read_csv_data(csv, {});
    std::vector<Attachment> files;
    if (!attach.isEmpty())
        files.push_back(describe_file(attach, QStringLiteral("Katalog targów — Łódź 2027.pdf")));
    return render_all(QStringLiteral("<p>Dzień dobry, ${name}!</p>\n<p>Zapraszamy na stoisko "
                                     "B12.</p>\n.\n<p>Do zobaczenia.</p>"),
                      contacts.rows, QStringLiteral("Europe/Warsaw"), true, {}, false, files);
}

qint64 the_campaign(const Store& store, const Account& account, const QString& attach) {
    const std::vector<Campaign> existing = store.campaigns();
    if (!existing.empty())
        return existing.front().id;
    return store.create_campaign(QStringLiteral("Targi wiosenne"), account.to_json(),
                                 testing::permissive_schedule(), rendered_contacts(attach));
}

void say(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The worker's own thread waits half a second between steps; here they follow each other at
// once so the whole campaign fits in a test. A failing step ends everything the way the
// thread's loop does.
int send_until_stopped(const Store& store, Worker& worker) {
    while (!worker.exit_event.is_set() && store.active()) {
        try {
            worker.step();
        } catch (...) {
            worker.fatal = true;
            worker.note.set(WORKER_QUEUE_FAULT_NOTE);
            worker.exit_event.set();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    say(worker.note.get());
    return worker.fatal ? QUEUE_FAULT : 0;
}

int drive(const Options& options) {
    Store store(QDir(options.data).filePath(QStringLiteral("campaigns.sqlite3")));
    store.recover();
    SyntheticVault vault;
    const Account account = testing::local_smtp_account(options.port);
    vault.put(to_std(account.vault_key), smtp_credentials(options.password));

    const qint64 cid = the_campaign(store, account, options.attach);
    try {
        store.state(cid, QStringLiteral("running"));
    } catch (const ValidationError& refusal) {
        say(refusal.message);
        return RESUME_REFUSED;
    }
    const Clock clock = [anchor = options.anchor, speed = options.speed] {
        return anchor + (system_clock_seconds() - anchor) * speed;
    };
    Worker worker(store, vault, {}, clock);
    return send_until_stopped(store, worker);
}

}  // namespace
}  // namespace tellvane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return tellvane::drive(tellvane::parse(QCoreApplication::arguments()));
    } catch (const tellvane::AppError& error) {
        std::fprintf(stderr, "%s\n", error.message.toUtf8().constData());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
