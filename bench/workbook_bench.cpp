// A full-size recipient list read from a workbook against the same rows read from CSV: the
// wizard reads either on the GUI thread, and the workbook should cost at most about twice the
// CSV. Each workbook figure reads the CSV in the same run and reports it as its floor, so the
// table's "× floor" is the workbook's cost in CSV reads. The workbooks are made from the CSV
// by LibreOffice Calc, as a user's would be, once per build folder (bench-cache/), since Calc
// takes several seconds for 50 000 rows.

#include "campaign_fixture.h"

#include "lists/contact_file.h"
#include "lists/csv_import.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tellvane {
namespace {

// 50 000 rows of eight columns, numbers and dates among them, so the workbook holds numbers,
// dates and shared strings as Calc stores them.
QByteArray make_csv() {
    QByteArray data = "email,name,gender,subject,company,city,amount,send_date\n";
    for (int i = 0; i < MAX_ROWS; ++i) {
        data += "osoba." + QByteArray::number(i) + "@example.com,";
        data += bench::FIRST[i % 10];
        data += ' ';
        data += bench::LAST[(i / 10) % 10];
        data += i % 3 == 0 ? ",k," : ",,";
        data += "Oferta współpracy dla Państwa firmy,";
        data += "\"Żółta Łódź, sp. z o.o.\",";
        data += bench::CITY[i % 6];
        data += ',' + QByteArray::number(1000 + i % 977) + '.' + QByteArray::number(i % 100);
        data += ",2025-0" + QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10);
        data += '\n';
    }
    return data;
}

struct Lists {
    QString csv, xlsx, ods;
};

// The cache folder beside bin/, named by the CSV's hash so a changed generator makes anew.
const Lists& lists() {
    static const Lists made = [] {
        const QByteArray csv = make_csv();
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(csv, QCryptographicHash::Sha256).toHex().left(12));
        const QString exe = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
        const QDir dir(
            QFileInfo(exe).dir().filePath(QStringLiteral("../bench-cache/lists-") + hash));
        Lists lists{dir.filePath(QStringLiteral("lista.csv")),
                    dir.filePath(QStringLiteral("lista.xlsx")),
                    dir.filePath(QStringLiteral("lista.ods"))};
        if (QFileInfo::exists(lists.xlsx) && QFileInfo::exists(lists.ods))
            return lists;
        QDir().mkpath(dir.path());
        QFile file(lists.csv);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
            std::abort();
        file.close();
        for (const char* format : {"xlsx", "ods"}) {
            // Comma, double quote, UTF-8, numbers and dates as en-US reads them.
            const int code = QProcess::execute(
                QStringLiteral("soffice"),
                {QStringLiteral("-env:UserInstallation=file://") +
                     dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1,,1033"),
                 QStringLiteral("--convert-to"), QString::fromLatin1(format),
                 QStringLiteral("--outdir"), dir.path(), lists.csv});
            if (code != 0)
                std::abort();
        }
        QDir(dir.filePath(QStringLiteral("profile"))).removeRecursively();
        return lists;
    }();
    return made;
}

// Freeing 50 000 rows is not part of reading them, and with `against_csv` the CSV's own read
// runs untimed beside each read, for the floor.
void read(benchmark::State& state, const QString& path, bool against_csv) {
    std::vector<double> csv_seconds;
    for (auto _ : state) {
        CsvImport list = read_contacts(path, {});
        if (list.rows.size() != static_cast<std::size_t>(MAX_ROWS)) {
            state.SkipWithError("the list did not read whole");
            return;
        }
        benchmark::DoNotOptimize(list);
        state.PauseTiming();
        { [[maybe_unused]] CsvImport gone = std::move(list); }
        if (against_csv) {
            QElapsedTimer timer;
            timer.start();
            CsvImport csv = read_contacts(lists().csv, {});
            csv_seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(csv);
        }
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    if (!csv_seconds.empty()) {
        std::sort(csv_seconds.begin(), csv_seconds.end());
        state.counters["floor_s"] = csv_seconds[csv_seconds.size() / 2];
    }
}

void BM_ReadListCsv(benchmark::State& state) {
    read(state, lists().csv, false);
}
BENCHMARK(BM_ReadListCsv)->Unit(benchmark::kMillisecond);

void BM_ReadListXlsx(benchmark::State& state) {
    read(state, lists().xlsx, true);
}
BENCHMARK(BM_ReadListXlsx)->Unit(benchmark::kMillisecond);

void BM_ReadListOds(benchmark::State& state) {
    read(state, lists().ods, true);
}
BENCHMARK(BM_ReadListOds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tellvane
