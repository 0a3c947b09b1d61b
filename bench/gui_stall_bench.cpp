// How long the window stops answering while the wizard imports and launches the full-size
// campaign (50 000 recipients, 8 columns of Polish text, a 4 KB template): each figure is the
// longest stretch during which the GUI thread's event loop did not run, from the click until
// the result is on screen. `blocked_s` adds up every stretch longer than a frame (all of the
// time the window could not repaint), `until_done_s` is how long the user waited for the
// result. The window's own timer runs, as it does for the user.

#include "campaign_fixture.h"
#include "store_setup.h"
#include "workplace.h"

#include "message/record.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/wizard_page.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace tellvane {
namespace {

constexpr int PROBE_MS = 2;
// A stretch without the event loop longer than this is one the user could see: a frame at
// 60 Hz.
constexpr double FRAME_S = 0.016;

struct Stalls {
    double longest = 0;
    double blocked = 0;
    double total = 0;
};

// Starts `action` from inside the event loop and lets the loop run until `done` holds, timing
// the gaps between the turns of a fast timer meanwhile.
Stalls measure(const std::function<void()>& action, const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(PROBE_MS);
    Stalls stalls;
    QElapsedTimer since_start;
    QElapsedTimer since_turn;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const double gap = double(since_turn.nsecsElapsed()) / 1e9;
        since_turn.restart();
        stalls.longest = std::max(stalls.longest, gap);
        if (gap > FRAME_S)
            stalls.blocked += gap;
        if (done()) {
            stalls.total = double(since_start.nsecsElapsed()) / 1e9;
            loop.quit();
        }
    });
    QTimer::singleShot(0, &loop, [&] {
        since_start.start();
        since_turn.start();
        probe.start();
        action();
    });
    QTimer::singleShot(120000, &loop, [&] { loop.quit(); });
    loop.exec();
    return stalls;
}

void report(benchmark::State& state, const Stalls& stalls) {
    if (stalls.total == 0) {
        state.SkipWithError("the result never arrived");
        return;
    }
    state.SetIterationTime(stalls.longest);
    state.counters["blocked_s"] = stalls.blocked;
    state.counters["until_done_s"] = stalls.total;
}

QPushButton* button_in(QWidget* root, const QString& caption) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    std::abort();
}

// A window over a store with a suppression list, the template loaded in the wizard and the
// list written to a file.
struct ListPlace : bench::Workplace {
    QString list = dir.filePath("kontakty.csv");

    ListPlace() {
        for (int i = 0; i < 500; ++i)
            store.suppress(QStringLiteral("zablokowany%1@example.com").arg(i));
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly) || file.write(bench::make_csv(10'000'000)) < 0)
            std::abort();
        file.close();
        open_window().show();
        WizardPage& wizard = window->wizard();
        wizard.template_text = bench::make_template();
        wizard.template_path = dir.filePath("szablon.html");
        wizard.step(1);
    }

    WizardPage& wizard() const { return window->wizard(); }

    void import() {
        prompts.files.push_back(list);
        button_in(window->pages.value("wizard"), "Wybierz CSV")->click();
    }
    bool imported() const { return wizard().records.size() == MAX_ROWS && window->jobs.empty(); }
};

void import_50k(benchmark::State& state) {
    for (auto _ : state) {
        ListPlace place;
        report(state, measure([&] { place.import(); }, [&] { return place.imported(); }));
    }
}
BENCHMARK(import_50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void launch_50k(benchmark::State& state) {
    for (auto _ : state) {
        ListPlace place;
        const Stalls loading = measure([&] { place.import(); }, [&] { return place.imported(); });
        if (loading.total == 0) {
            state.SkipWithError("the list was never imported");
            return;
        }
        place.vault.put("smtp:x", {{"password", "x"}});
        place.window->set_account(bench::smtp_account("nadawca@example.com"));
        WizardPage& wizard = place.wizard();
        wizard.step(3);
        wizard.approval->setChecked(true);
        place.prompts.questions = {true};
        report(state, measure([&] { wizard.launch_button->click(); },
                              [&] {
                                  return place.window->monitor().current_campaign.has_value() &&
                                         place.window->jobs.empty();
                              }));
    }
}
BENCHMARK(launch_50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
