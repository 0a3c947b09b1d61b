// Import and rendering of a full-size campaign: 50 000 recipients, 8 columns of Polish text,
// and a 4 KB HTML template with 6 placeholders. The wizard does both on the GUI thread after
// every change, so together they must stay well under a second.
//
// The peak-memory figures come from a fresh child process that reads (and renders) a 20 MiB
// file, so they are that work's own peak and not whatever the benchmark process reached.

#include "campaign_fixture.h"
#include "floors.h"

#include "lists/csv_import.h"
#include "message/render.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tellvane {
namespace {

using bench::make_csv;
using bench::make_template;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    QString tmpl = make_template();

    explicit Fixture(qint64 bytes) : path(dir.filePath(QStringLiteral("lista.csv"))) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_csv(bytes)) < 0)
            std::abort();
    }
};

// Freeing 50 000 results is the caller's business (the wizard drops the previous list while
// the user looks at the new one), so it stays out of the timings.
template <typename T>
void discard_untimed(benchmark::State& state, T& value) {
    state.PauseTiming();
    { [[maybe_unused]] T gone = std::move(value); }
    state.ResumeTiming();
}

Fixture& ten_mb() {
    static Fixture fixture(10'000'000);
    return fixture;
}

void BM_ReadCsv(benchmark::State& state) {
    Fixture& f = ten_mb();
    for (auto _ : state) {
        CsvImport contacts = read_csv(f.path, {});
        benchmark::DoNotOptimize(contacts);
        discard_untimed(state, contacts);
    }
    state.counters["file_MB"] = double(QFile(f.path).size()) / 1e6;
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& state) {
    Fixture& f = ten_mb();
    const CsvImport contacts = read_csv(f.path, {});
    for (auto _ : state) {
        auto records = render_all(f.tmpl, contacts.rows, QStringLiteral("Europe/Warsaw"));
        benchmark::DoNotOptimize(records);
        discard_untimed(state, records);
    }
    state.counters["template_B"] = double(f.tmpl.toUtf8().size());
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_ReadAndRender(benchmark::State& state) {
    Fixture& f = ten_mb();
    for (auto _ : state) {
        CsvImport contacts = read_csv(f.path, {});
        auto records = render_all(f.tmpl, contacts.rows, QStringLiteral("Europe/Warsaw"));
        benchmark::DoNotOptimize(records);
        discard_untimed(state, records);
        discard_untimed(state, contacts);
    }
}
BENCHMARK(BM_ReadAndRender)->Unit(benchmark::kMillisecond);

// The measuring child is this same program started afresh, so its peak is the work's own and
// not what the benchmark process already holds.
const char* const PEAK_CSV_ENV = "TELLVANE_BENCH_PEAK_CSV";
const char* const PEAK_RENDER_ENV = "TELLVANE_BENCH_PEAK_RENDER";

// Prints the child's own high-water mark of resident memory in kB. VmHWM belongs to the
// process image started by exec, unlike getrusage, which also remembers the parent's pages.
// `render` 0 only reads; 1 also renders as the wizard holds a list, each body let go once it
// is measured and hashed; 2 keeps every body.
int peak_child(const char* path, int render) {
    const CsvImport contacts = read_csv(QString::fromLocal8Bit(path), {});
    bool ok = contacts.rows.size() == std::size_t(MAX_ROWS);
    if (render > 0)
        ok = ok && render_all(make_template(), contacts.rows, QStringLiteral("Europe/Warsaw"), true,
                              {}, false, {}, nullptr, render == 1 ? Bodies::released : Bodies::kept)
                           .size() == contacts.rows.size();
    QFile status(QStringLiteral("/proc/self/status"));
    if (!ok || !status.open(QIODevice::ReadOnly))
        return 1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%s\n", line.mid(6).trimmed().constData());
    return 0;
}

// Peak resident memory of reading a file just under the size limit, and with render:1 also
// rendering every row as the wizard holds them; render:2 keeps every body, which alone is
// 50 000 x 4 KB of UTF-8. The floor is reading the file's bytes.
void BM_PeakMemory20MiB(benchmark::State& state) {
    static Fixture f(MAX_CSV_BYTES - 200'000);
    const std::string command = std::string("env ") + PEAK_CSV_ENV + "='" + f.path.toStdString() +
                                "' " + PEAK_RENDER_ENV + "=" + std::to_string(state.range(0)) +
                                " '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "'";
    double peak_mb = 0;
    for (auto _ : state) {
        std::FILE* child = popen(command.c_str(), "r");
        long kb = 0;
        if (!child || std::fscanf(child, "%ld", &kb) != 1 || pclose(child) != 0) {
            state.SkipWithError("the measuring child failed");
            return;
        }
        peak_mb = std::max(peak_mb, double(kb) / 1024.0);
    }
    state.counters["peak_MB"] = peak_mb;
    state.counters["file_MB"] = double(QFile(f.path).size()) / 1e6;
    state.counters["floor_s"] = bench::read_file_seconds(f.path);
}
BENCHMARK(BM_PeakMemory20MiB)
    ->ArgName("render")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tellvane

int main(int argc, char** argv) {
    if (const char* path = std::getenv(tellvane::PEAK_CSV_ENV)) {
        const char* render = std::getenv(tellvane::PEAK_RENDER_ENV);
        return tellvane::peak_child(path, render ? std::atoi(render) : 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
