// The wizard renders and annotates every row on the GUI thread after each change, then fills
// the contact table (at most 5 000 lines) and the preview. With 5 000 rows a rebuild must not
// stutter; with 50 000 it may take about a second.
//
// The window is the real one over a store on a temporary file holding a suppression list and
// a history, so annotation does its real lookups.

#include "floors.h"
#include "workplace.h"

#include "core/free_memory.h"
#include "message/render.h"
#include "ui/pages/wizard_page.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace tellvane {
namespace {

// As the program does at its start, before anything is allocated.
[[maybe_unused]] const bool LARGE_BLOCKS_APART = (map_large_blocks_apart(), true);

QByteArray contacts(int rows) {
    QByteArray data = "email,name,subject,company,city\n";
    for (int i = 0; i < rows; ++i) {
        data += "osoba." + QByteArray::number(i) + "@example.com,";
        data += i % 2 ? "Łucja Wiśniewska," : "Bartłomiej Zięba,";
        data += "Oferta współpracy dla Państwa firmy,\"Żółta Łódź, sp. z o.o.\",Białystok\n";
    }
    return data;
}

// About 4 KB of HTML with six placeholders, like a template written with an AI tool.
QString template_text() {
    QString html = "<html><body><h1>Dzień dobry, ${name}!</h1><p>${greeting}</p>";
    for (int i = 0; i < 30; ++i)
        html += "<p>Firma ${company} z miasta ${city} może skorzystać z naszej oferty.</p>";
    return html + "<p>${closing}</p></body></html>";
}

// Rebuilds the wizard's records and waits until they are shown: a large list renders on a
// job thread and comes back through the event loop.
void rebuild_and_wait(WizardPage& wizard) {
    QEventLoop loop;
    bool shown = false;
    wizard.rebuild([&](bool) {
        shown = true;
        loop.quit();
    });
    if (!shown)
        loop.exec();
}

// A window whose wizard holds `rows` imported rows and the template.
struct Fixture : bench::Workplace {
    explicit Fixture(int rows) {
        for (int i = 0; i < 500; ++i)
            store.suppress(QStringLiteral("zablokowany%1@example.com").arg(i));
        store.suppress("*@konkurencja.pl");
        open_window().timer->stop();
        QFile file(contacts_path());
        file.open(QIODevice::WriteOnly);
        file.write(contacts(rows));
        file.close();
        WizardPage& wizard = window->wizard();
        wizard.template_text = template_text();
        wizard.template_path = dir.filePath("szablon.html");
        wizard.import_csv(contacts_path());
        // Queued behind the import, so the fixture is ready once it returns.
        rebuild_and_wait(wizard);
    }

    WizardPage& wizard() { return window->wizard(); }
    QString contacts_path() const { return dir.filePath("kontakty.csv"); }
};

void BM_Rebuild(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        rebuild_and_wait(fixture.wizard());
    const std::vector<Record>& records = fixture.wizard().records;
    // A template naming a column the list lacks refuses every row and renders nothing.
    if (records.empty() || records.front().status != u"pending")
        state.SkipWithError("the wizard rendered no message");
    state.counters["records"] = static_cast<double>(records.size());
    // The floor: reading the bytes of the list the rows came from.
    state.counters["floor_s"] = bench::read_file_seconds(fixture.contacts_path());
}
BENCHMARK(BM_Rebuild)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The table and summary alone, as the "Tylko błędy" check box refreshes them.
void BM_RefreshContacts(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        fixture.wizard().refresh_contacts();
}
BENCHMARK(BM_RefreshContacts)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tellvane
