// tellvane-cli as scripts run it, on the shared 50 000-row campaign: `render` into a file and
// `csv`, each in a process of its own, with that process's peak memory. TELLVANE_BENCH_CLI
// names another tellvane-cli to measure (an earlier build, say); by default it is the one
// built beside this benchmark.

#include "campaign_fixture.h"
#include "floors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tellvane {
namespace {

struct Fixture {
    QTemporaryDir dir;
    QString csv = dir.filePath(QStringLiteral("lista.csv"));
    QString tmpl = dir.filePath(QStringLiteral("szablon.html"));
    QString out = dir.filePath(QStringLiteral("wynik.json"));
    QString peak = dir.filePath(QStringLiteral("peak.txt"));

    Fixture() {
        QFile list(csv);
        QFile text(tmpl);
        if (!list.open(QIODevice::WriteOnly) || list.write(bench::make_csv(10'000'000)) < 0 ||
            !text.open(QIODevice::WriteOnly) || text.write(bench::make_template().toUtf8()) < 0)
            std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::string cli() {
    if (const char* given = std::getenv("TELLVANE_BENCH_CLI"))
        return given;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tellvane-cli")
        .string();
}

std::string quoted(const QString& text) {
    std::string out(1, '\'');
    out += text.toStdString();
    out += '\'';
    return out;
}

// Runs tellvane-cli with `arguments`, its output into the fixture's file, under /usr/bin/time
// so the peak is the command's own; returns that peak in MB, or a negative number on failure.
double run(const std::string& arguments) {
    const Fixture& f = fixture();
    const std::string command = "/usr/bin/time -f %M -o " + quoted(f.peak) + " " + cli() + " " +
                                arguments + " > " + quoted(f.out);
    if (std::system(command.c_str()) != 0)
        return -1;
    QFile peak(f.peak);
    if (!peak.open(QIODevice::ReadOnly))
        return -1;
    return peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
}

void measure(benchmark::State& state, const std::string& arguments) {
    double peak = 0;
    for (auto _ : state) {
        peak = run(arguments);
        if (peak < 0) {
            state.SkipWithError("tellvane-cli failed");
            return;
        }
    }
    state.counters["peak_MB"] = peak;
    state.counters["out_MB"] = double(QFileInfo(fixture().out).size()) / 1e6;
}

// The floor: writing the same number of bytes to /dev/null.
void BM_Render(benchmark::State& state) {
    const Fixture& f = fixture();
    measure(state, "render --csv " + quoted(f.csv) + " --template " + quoted(f.tmpl) +
                       " --zone Europe/Warsaw");
    state.counters["floor_s"] = bench::devnull_write_seconds(QFileInfo(f.out).size());
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: reading the list's bytes.
void BM_Csv(benchmark::State& state) {
    const Fixture& f = fixture();
    measure(state, "csv " + quoted(f.csv));
    state.counters["floor_s"] = bench::read_file_seconds(f.csv);
}
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
