// The same 20 MiB of recipient data in three shapes: 50 000 rows of 8 columns, a few hundred
// rows of 9 000 columns, and one row of a million columns. Reading (and rendering) any of them
// should take about as long as the 8-column file, since the work is the same number of fields; a
// reader that looks each column up among the ones before it needs minutes for the wide ones.
//
// BM_LoadStoredSource reads back a stored row of 50 000 columns, as the queue does for every
// message it sends, with our parser and (for comparison) nlohmann's own ordered parser.

#include "core/json.h"
#include "lists/csv_import.h"
#include "message/render.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

namespace tellvane {
namespace {

constexpr qint64 FILE_BYTES = MAX_CSV_BYTES - 100'000;

// A file of about FILE_BYTES with `columns` columns (email and subject among them), its rows
// as many as the size allows, at most MAX_ROWS.
QByteArray make_csv(int columns) {
    QByteArray header = "email,subject";
    for (int c = 2; c < columns; ++c)
        header += ",kolumna_" + QByteArray::number(c);
    header += '\n';
    const qint64 room = FILE_BYTES - header.size();
    const qint64 rows = std::clamp<qint64>(room / (columns * 8), 1, MAX_ROWS);
    // Each field as long as the room allows.
    const qint64 row_start = 30;  // "osoba.N@example.com,Oferta"
    const QByteArray value(std::max<qint64>(2, (room / rows - row_start) / (columns - 2) - 1), 'x');
    QByteArray data = header;
    data.reserve(FILE_BYTES + 200'000);
    for (qint64 r = 0; r < rows; ++r) {
        data += "osoba." + QByteArray::number(r) + "@example.com,Oferta";
        for (int c = 2; c < columns; ++c) {
            data += ',';
            data += value;
        }
        data += '\n';
    }
    return data;
}

const QByteArray& csv_of(int columns) {
    static std::map<int, QByteArray> files;
    auto [it, added] = files.try_emplace(columns);
    if (added)
        it->second = make_csv(columns);
    return it->second;
}

void BM_ReadCsvShape(benchmark::State& state) {
    const QByteArray& data = csv_of(static_cast<int>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        CsvImport contacts = read_csv_data(data, {});
        rows = contacts.rows.size();
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["rows"] = double(rows);
    state.counters["file_MB"] = double(data.size()) / 1e6;
}
BENCHMARK(BM_ReadCsvShape)
    ->ArgName("columns")
    ->Arg(8)
    ->Arg(9000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_RenderShape(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    const CsvImport contacts = read_csv_data(csv_of(columns), {});
    // The last column, the one a linear search reaches last.
    const QString tmpl = QStringLiteral("<p>$greeting</p><p>${kolumna_%1}</p>").arg(columns - 1);
    for (auto _ : state) {
        auto records = render_all(tmpl, contacts.rows, QStringLiteral("Europe/Warsaw"));
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_RenderShape)
    ->ArgName("columns")
    ->Arg(8)
    ->Arg(9000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

std::string stored_source(int keys) {
    Json source = Json::object();
    auto& entries = source.get_ref<Json::object_t&>();
    for (int k = 0; k < keys; ++k)
        entries.emplace_back("kolumna_" + std::to_string(k), "wartość " + std::to_string(k));
    entries.emplace_back("_html", true);
    return dump_utf8(source);
}

void BM_LoadStoredSource(benchmark::State& state) {
    const std::string text = stored_source(50'000);
    const bool ours = state.range(0) == 1;
    for (auto _ : state) {
        Json value = ours ? *try_parse_json(text) : Json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(ours ? "try_parse_json" : "Json::parse");
}
BENCHMARK(BM_LoadStoredSource)->ArgName("ours")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tellvane
