// What the GUI thread spends on a 50,000-message campaign: the monitor's refresh, which runs
// every 2 s while the campaign is open on any page, the campaigns list's refresh, and the CSV
// export. Bodies are a realistic 1.5 KB, though none of these reads them. A refresh is timed
// with nothing new since the last one (what almost every refresh meets) and after one message
// was sent, as the worker would between two refreshes.
#include "store_setup.h"
#include "workplace.h"

#include "core/utf8.h"
#include "message/fingerprint.h"
#include "message/record.h"
#include "schedule/schedule.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "ui/pages/campaign_export.h"
#include "ui/pages/campaigns_page.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/suppress_page.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QTimer>

#include <vector>

namespace tellvane {
namespace {

constexpr int MESSAGES = 50000;

std::vector<Record> records() {
    const QString body = QStringLiteral("<p>Dzień dobry, Pani %1!</p>") +
                         QStringLiteral("<p>Zapraszamy na wiosenne spotkanie.</p>").repeated(36);
    std::vector<Record> list;
    list.reserve(MESSAGES);
    for (int i = 0; i < MESSAGES; ++i) {
        Record r;
        r.line = i + 2;
        r.email = QStringLiteral("odbiorca%1@example.com").arg(i);
        r.subject = QStringLiteral("Zaproszenie na wiosnę");
        r.html = utf8_bytes(body.arg(i));  // exactly sized, as the renderer makes bodies
        r.source =
            RecordSource(Json{{"email", r.email.toStdString()}, {"imię", "Anna"}, {"_html", true}});
        r.headers.set("Reply-To", "biuro@example.com");
        r.fingerprint = compute_fingerprint(r.email, r.subject, r.html);
        r.status = QStringLiteral("pending");
        list.push_back(std::move(r));
    }
    return list;
}

// A window over a store holding one campaign of 50,000 messages, a fifth of them sent.
struct CampaignPlace : bench::Workplace {
    qint64 cid = 0;

    CampaignPlace() {
        cid = store.create_campaign("Wiosna", bench::smtp_account("nadawca@example.com"),
                                    Schedule{}, records());
        sqlite::Connection c(store.path);
        c.exec("UPDATE messages SET status = 'sent' WHERE id % 5 = 0");
        open_window().timer->stop();
        window->show();
    }

    // One more message sent, as the worker writes it.
    void send_one() {
        sqlite::Connection c(store.path);
        c.prepare(
             "UPDATE messages SET status = 'sent' WHERE id = (SELECT MIN(id) FROM messages "
             "WHERE campaign_id = ? AND status = 'pending')")
            .bind_all(cid)
            .run();
    }
};

void monitor_refresh_50k(benchmark::State& state) {
    CampaignPlace place;
    place.window->open_campaign(place.cid);
    for (auto _ : state)
        place.window->refresh_monitor();
}
BENCHMARK(monitor_refresh_50k)->Unit(benchmark::kMillisecond)->Iterations(10);

void monitor_refresh_50k_one_sent(benchmark::State& state) {
    CampaignPlace place;
    place.window->open_campaign(place.cid);
    for (auto _ : state) {
        state.PauseTiming();
        place.send_one();
        state.ResumeTiming();
        place.window->refresh_monitor();
    }
}
BENCHMARK(monitor_refresh_50k_one_sent)->Unit(benchmark::kMillisecond)->Iterations(10);

// What every message with its content would cost to read, for comparison.
void store_messages_50k(benchmark::State& state) {
    CampaignPlace place;
    for (auto _ : state)
        benchmark::DoNotOptimize(place.store.messages(place.cid).size());
}
BENCHMARK(store_messages_50k)->Unit(benchmark::kMillisecond)->Iterations(3);

void campaigns_refresh_50k(benchmark::State& state) {
    CampaignPlace place;
    place.window->show_page("campaigns");
    for (auto _ : state)
        place.window->refresh_campaigns();
}
BENCHMARK(campaigns_refresh_50k)->Unit(benchmark::kMillisecond)->Iterations(10);

void campaigns_refresh_50k_one_sent(benchmark::State& state) {
    CampaignPlace place;
    place.window->show_page("campaigns");
    for (auto _ : state) {
        state.PauseTiming();
        place.send_one();
        state.ResumeTiming();
        place.window->refresh_campaigns();
    }
}
BENCHMARK(campaigns_refresh_50k_one_sent)->Unit(benchmark::kMillisecond)->Iterations(10);

void export_50k(benchmark::State& state) {
    CampaignPlace place;
    const QString target = place.dir.filePath("wynik.csv");
    for (auto _ : state)
        write_campaign_export(target, exported_messages(place.store, place.cid));
}
BENCHMARK(export_50k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A suppression list file of 10,000 addresses, imported through the page: question answered Yes.
void import_suppressions_10k(benchmark::State& state) {
    CampaignPlace place;
    const QString path = place.dir.filePath("lista.txt");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 10000; ++i)
            file.write(QStringLiteral("wypisany%1@example.com\n").arg(i).toUtf8());
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite::Connection(place.store.path).exec("DELETE FROM suppressions");
        place.prompts.files = {path};
        place.prompts.questions = {true};
        state.ResumeTiming();
        place.window->suppress().import_suppressions();
    }
}
BENCHMARK(import_suppressions_10k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
