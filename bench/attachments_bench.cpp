// Campaigns with files: 5,000 messages sharing one 10 MB file, and 5,000 messages each with
// its own 200 KB file (a gigabyte in all). Resolving the list's column in its folder, creating
// each campaign, building one message with the 10 MB file from the store, and the peak memory
// of building message after message of that campaign as the worker sends them.
//
// Peak memory comes from a forked child doing just that work, so the figure is its own.

#include "floors.h"
#include "peak_memory.h"
#include "store_setup.h"

#include "attachments/attachment.h"
#include "lists/csv_import.h"
#include "lists/row_attachments.h"
#include "message/mime.h"
#include "message/render.h"
#include "schedule/schedule.h"
#include "sending/dispatch.h"
#include "storage/store.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <vector>

namespace tellvane {
namespace {

constexpr int MESSAGES = 5000;
constexpr qint64 SHARED_BYTES = 10'000'000;
constexpr qint64 ROW_BYTES = 200'000;
// Messages built in the memory figure: enough for any growth per message to show many times
// over, few enough for the figure to take seconds.
constexpr int BUILT_FOR_MEMORY = 300;
constexpr double NOW = 1791885600;
const QString SENDER = QStringLiteral("biuro@firma.example.pl");
const QString TEMPLATE =
    QStringLiteral("<p>Dzień dobry, ${name}!</p><p>W załączniku dokumenty na ten rok.</p>");

// Bytes that neither compress nor repeat, as a PDF's mostly do not.
QByteArray noise(qint64 size, unsigned seed) {
    std::mt19937_64 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint64*>(bytes.data());
    for (qint64 i = 0; i < size / 8; ++i)
        words[i] = random();
    return bytes;
}

void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::abort();
}

// The list, with or without an attachments column naming one file per row.
std::vector<CsvRow> rows(bool own_files) {
    QByteArray csv = own_files ? "email,name,subject,attachments\n" : "email,name,subject\n";
    for (int i = 0; i < MESSAGES; ++i) {
        csv += "osoba" + QByteArray::number(i) + "@example.com,Łucja " + QByteArray::number(i) +
               ",Faktura i certyfikat";
        if (own_files)
            csv += ",faktura-" + QByteArray::number(i) + ".pdf";
        csv += '\n';
    }
    return read_csv_data(csv, {}).rows;
}

// A folder of 5,000 invoices of 200 KB.
class RowFiles {
  public:
    QTemporaryDir dir;
    QString folder = dir.filePath("faktury");
    std::vector<CsvRow> list = rows(true);
    qint64 bytes = 0;

    RowFiles() {
        QDir().mkpath(folder);
        for (int i = 0; i < MESSAGES; ++i) {
            write_file(QDir(folder).filePath(QStringLiteral("faktura-%1.pdf").arg(i)),
                       noise(ROW_BYTES, unsigned(i)));
            bytes += ROW_BYTES;
        }
        folder = QDir(folder).canonicalPath();
    }

    // Reading every file once: what resolving them cannot do without.
    double read_floor() const {
        return bench::median_seconds([&] { read_all(nullptr); });
    }

    // Reading every file once and writing its bytes on to one file beside `database`, made
    // durable at the end: what storing them cannot do without.
    double store_floor(const QString& database) const {
        return bench::median_seconds([&] {
            QFile out(database + ".floor");
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                std::abort();
            read_all(&out);
            out.flush();
            ::fsync(out.handle());
            out.close();
            out.remove();
        });
    }

  private:
    void read_all(QFile* out) const {
        for (int i = 0; i < MESSAGES; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("faktura-%1.pdf").arg(i)));
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            const QByteArray bytes = file.readAll();
            if (out)
                out->write(bytes);
            benchmark::DoNotOptimize(bytes.size());
        }
    }
};

struct SharedFile {
    QTemporaryDir dir;
    QString path = dir.filePath("Regulamin promocji 2027.pdf");
    std::vector<Record> records;

    SharedFile() {
        write_file(path, noise(SHARED_BYTES, 7));
        records = render_all(TEMPLATE, rows(false), QStringLiteral("UTC"), true, {}, false,
                             {describe_file(path)});
    }
};

void resolve_5000_row_files(benchmark::State& state) {
    RowFiles files;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CsvRow> list = files.list;
        FileDigests digests;  // a new session of the wizard: nothing read yet
        state.ResumeTiming();
        resolve_attachments(list, files.folder, digests);
        if (list.front().attachments.size() != 1)
            state.SkipWithError(list.front().attachment_error.toStdString().c_str());
    }
    state.counters["files_MB"] = double(files.bytes) / 1e6;
    state.counters["floor_s"] = files.read_floor();
}
BENCHMARK(resolve_5000_row_files)->Unit(benchmark::kMillisecond)->Iterations(1);

void create_campaign_5000_shared_10MB(benchmark::State& state) {
    SharedFile shared;
    QTemporaryDir data;
    Store store(data.filePath("campaigns.sqlite3"));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.create_campaign("Regulamin", bench::smtp_account(SENDER),
                                                       bench::always_open(), shared.records));
    state.counters["db_MB"] = double(QFileInfo(store.path).size()) / 1e6;
    state.counters["floor_s"] = bench::read_file_seconds(shared.path);
}
BENCHMARK(create_campaign_5000_shared_10MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void create_campaign_5000_row_files_200KB(benchmark::State& state) {
    RowFiles files;
    std::vector<CsvRow> list = files.list;
    FileDigests digests;
    resolve_attachments(list, files.folder, digests);
    const std::vector<Record> records = render_all(TEMPLATE, list, QStringLiteral("UTC"));
    QTemporaryDir data;
    Store store(data.filePath("campaigns.sqlite3"));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.create_campaign("Faktury", bench::smtp_account(SENDER),
                                                       bench::always_open(), records));
    state.counters["db_MB"] = double(QFileInfo(store.path).size()) / 1e6;
    state.counters["floor_s"] = files.store_floor(store.path);
}
BENCHMARK(create_campaign_5000_row_files_200KB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stored campaign with the shared file, as the worker finds it.
struct StoredCampaign {
    SharedFile shared;
    QTemporaryDir data;
    Store store{data.filePath("campaigns.sqlite3")};
    qint64 cid = store.create_campaign("Regulamin", bench::smtp_account(SENDER),
                                       bench::always_open(), shared.records);
    std::vector<Record> queued = store.messages(cid);
};

qsizetype build(const Store& store, const Record& record) {
    return mime_message(SENDER, record, NOW, content_reader(store)).to_bytes().size();
}

void build_one_message_10MB(benchmark::State& state) {
    StoredCampaign campaign;
    const Record& record = campaign.queued.front();
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = build(campaign.store, record);
    state.counters["wire_MB"] = double(bytes) / 1e6;
    state.counters["floor_s"] = bench::devnull_write_seconds(bytes);
}
BENCHMARK(build_one_message_10MB)->Unit(benchmark::kMillisecond);

// One message after another of the 5,000 with the 10 MB file, each built from the store and
// serialised as a transport sends it; the copies of the file held at once are what the peak
// shows, the store's fixture is made before the child starts.
void send_10MB_campaign_peak_memory(benchmark::State& state) {
    StoredCampaign campaign;
    double peak = 0;
    double before = 0;
    for (auto _ : state) {
        before = bench::child_peak_mb([] {});
        peak = bench::child_peak_mb([&] {
            for (int i = 0; i < BUILT_FOR_MEMORY; ++i)
                benchmark::DoNotOptimize(build(campaign.store, campaign.queued[size_t(i)]));
        });
    }
    if (peak < 0)
        state.SkipWithError("the child failed");
    state.counters["peak_MB"] = peak;
    state.counters["fixture_MB"] = before;
    state.counters["held_MB"] = peak - before;  // what building the messages added
    state.counters["file_MB"] = double(SHARED_BYTES) / 1e6;
    state.counters["built"] = BUILT_FOR_MEMORY;
}
BENCHMARK(send_10MB_campaign_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
