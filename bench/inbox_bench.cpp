// Classifying what came back: 10,000 reports, notices and answers stored one file each, as a
// first scan of a busy mailbox meets them, each read from disk and classified. The floor is
// reading the same files.

#include "floors.h"

#include "inbox/classify.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace tellvane {
namespace {

constexpr int MESSAGES = 10000;

// The test corpus, every message made unique (its identifiers and addresses numbered), in a
// folder of its own.
class StoredReports {
  public:
    StoredReports() {
        const QDir corpus(QStringLiteral(TELLVANE_SOURCE_DIR "/tests/inbox/corpus"));
        std::vector<QByteArray> kinds;
        for (const QString& name : corpus.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
            QFile file(corpus.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                kinds.push_back(file.readAll());
        }
        for (int i = 0; i < MESSAGES && !kinds.empty(); ++i) {
            QByteArray bytes = kinds[i % kinds.size()];
            bytes.replace(".4242.", "." + QByteArray::number(i) + ".");
            bytes.replace("@odbiorca.example", "." + QByteArray::number(i) + "@odbiorca.example");
            paths.push_back(dir_.filePath(QString::number(i) + QStringLiteral(".eml")));
            QFile out(paths.back());
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
            bytes_ += bytes.size();
        }
    }

    qint64 bytes() const { return bytes_; }
    std::vector<QString> paths;

  private:
    QTemporaryDir dir_;
    qint64 bytes_ = 0;
};

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_Classify10000Reports(benchmark::State& state) {
    const StoredReports stored;
    int bounces = 0;
    for (auto _ : state) {
        bounces = 0;
        for (const QString& path : stored.paths) {
            const Finding f = classify(read_all(path));
            bounces += f.kind == FINDING_HARD_BOUNCE || f.kind == FINDING_SOFT_BOUNCE;
        }
    }
    state.counters["messages"] = double(stored.paths.size());
    state.counters["bounces"] = bounces;
    state.counters["MB"] = double(stored.bytes()) / 1e6;
    state.counters["floor_s"] = bench::median_seconds([&] {
        for (const QString& path : stored.paths)
            benchmark::DoNotOptimize(read_all(path));
    });
}
BENCHMARK(BM_Classify10000Reports)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
