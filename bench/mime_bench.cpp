// The plain-text alternative of a large newsletter, and building and serialising a whole
// campaign's messages: 50 000 records with a 4 KB HTML body each, one message at a time as the
// worker sends them, and on every core as the eml dry run builds them.
//
// Peak memory comes from a forked child doing just that work, so the figure is its own and
// not whatever the benchmark process reached before.

#include "floors.h"
#include "peak_memory.h"

#include "core/in_parts.h"
#include "message/mime.h"
#include "message/plain_text.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace tellvane {
namespace {

constexpr double NOW = 1791885600;
const QString SENDER = QStringLiteral("biuro@firma.example.pl");

// A newsletter as mail tools write them: nested layout tables, inline styles, a hidden
// preheader, images with alt texts and many tracked links with entities in their queries.
QString newsletter(qsizetype bytes) {
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nowości</title>"
        "<style>td{font-family:Arial}.btn{color:#fff}</style></head><body>"
        "<div style=\"display:none;max-height:0\">Zobacz nowości tego tygodnia</div>"
        "<table width=\"100%\" cellpadding=\"0\">");
    int item = 0;
    while (html.size() < bytes) {
        const QString n = QString::number(item++);
        html += QStringLiteral(
                    "<tr><td style=\"padding:12px\"><img src=\"https://cdn.example.com/i/%1.png\" "
                    "alt=\"Produkt %1\" width=\"120\"></td><td><h2>Oferta nr %1 – zniżka "
                    "20&nbsp;%</h2><p>Zażółć gęślą jaźń, czyli krótki opis produktu z "
                    "<b>pogrubieniem</b> i <i>kursywą</i>; cena od 99&nbsp;zł.</p>"
                    "<p><a class=\"btn\" href=\"https://example.com/p/%1?utm_source=email&amp;"
                    "utm_medium=newsletter&amp;utm_content=%1\">Zobacz ofertę</a></p>"
                    "<ul><li>Dostawa w 24&nbsp;h</li><li>Zwrot do 30 dni</li></ul>"
                    "</td></tr>\n")
                    .arg(n);
    }
    return html + QStringLiteral("</table><p>Aby się wypisać, odpowiedz STOP.</p></body></html>");
}

std::vector<Record> campaign(int count) {
    const QByteArray body = newsletter(4096).toUtf8();
    std::vector<Record> records(count);
    for (int i = 0; i < count; ++i) {
        Record& r = records[i];
        r.line = i + 2;
        r.email = QStringLiteral("osoba.%1@example.com").arg(i);
        r.subject = QString::fromUtf8("Nowości tygodnia dla Pani Łucji – zniżka 20%");
        r.html = body;
        r.headers.set(QStringLiteral("List-Unsubscribe"),
                      QStringLiteral("<mailto:wypisz@firma.example.pl?subject=%1>").arg(i));
        r.rfc_message_id = QStringLiteral("<179188560000.4242.%1@firma.example.pl>").arg(i);
    }
    return records;
}

qsizetype send_all(const std::vector<Record>& records) {
    qsizetype bytes = 0;
    for (const Record& r : records)
        bytes += mime_message(SENDER, r, NOW).to_bytes().size();
    return bytes;
}

void BM_PlainText1MB(benchmark::State& state) {
    const QString html = newsletter(1'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_text(html));
    state.counters["html_MB"] = double(html.toUtf8().size()) / 1e6;
}
BENCHMARK(BM_PlainText1MB)->Unit(benchmark::kMillisecond);

void BM_PlainText1MBPeakMemory(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state)
        peak = bench::child_peak_mb(
            [] { benchmark::DoNotOptimize(plain_text(newsletter(1'000'000))); });
    if (peak < 0)
        state.SkipWithError("the child failed");
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_PlainText1MBPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildAndSerialise50k(benchmark::State& state) {
    const std::vector<Record> records = campaign(50'000);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = send_all(records);
    state.counters["wire_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_BuildAndSerialise50k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The eml dry run without its files: the records shared out over the cores in the parts the
// command uses, each part's messages built and serialised on its own thread.
qsizetype build_on_every_core(const std::vector<Record>& records) {
    qsizetype bytes = 0;
    in_parts<qsizetype>(
        records.size(), 128,
        [&](std::size_t begin, std::size_t end) {
            qsizetype part = 0;
            for (std::size_t i = begin; i < end; ++i)
                part += mime_message(SENDER, records[i], NOW).to_bytes().size();
            return part;
        },
        [&](qsizetype& part) { bytes += part; });
    return bytes;
}

void BM_DryRun50k(benchmark::State& state) {
    const std::vector<Record> records = campaign(50'000);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = build_on_every_core(records);
    state.counters["wire_MB"] = double(bytes) / 1e6;
    state.counters["floor_s"] = bench::devnull_write_seconds(bytes);
}
BENCHMARK(BM_DryRun50k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildAndSerialise50kPeakMemory(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state)
        peak = bench::child_peak_mb([] { benchmark::DoNotOptimize(send_all(campaign(50'000))); });
    if (peak < 0)
        state.SkipWithError("the child failed");
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_BuildAndSerialise50kPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
