// What the checks on a rendered message cost. BM_RenderChecked renders 50 000 rows with a 4 KB
// template: "shape" 0 has its placeholders in plain text, where the body's markup is the
// template's own and nothing is read again; 1 puts one of them in a link's address, whose value
// alone is judged; 2 gives every row a greeting with markup in it, so that every body is read
// again for active content. BM_PlainText* convert bodies
// built to make a careless converter quadratic: links nested 100 000 deep, and one tag of
// 10 000 and 100 000 attributes, closed and left unclosed. BM_TemplateManyFilledAttributes reads
// a template of 10 000 and 100 000 placeholders in attribute values and judges one row.

#include "message/plain_text.h"
#include "message/render.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace tellvane {
namespace {

std::vector<CsvRow> rows(bool markup_in_values) {
    std::vector<CsvRow> list;
    list.reserve(MAX_ROWS);
    for (int i = 0; i < MAX_ROWS; ++i) {
        CsvRow row;
        row.line = i + 2;
        row.values.set(QStringLiteral("email"), QStringLiteral("osoba.%1@example.com").arg(i));
        row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
        row.values.set(QStringLiteral("name"), QStringLiteral("Łucja Wiśniewska"));
        row.values.set(QStringLiteral("greeting"),
                       markup_in_values ? QStringLiteral("Dzień dobry <b>Pani Łucjo</b>,")
                                        : QStringLiteral("Dzień dobry Pani Łucjo,"));
        list.push_back(std::move(row));
    }
    return list;
}

QString make_template(bool link_placeholder) {
    QString html = QStringLiteral("<html><body><p>$greeting</p>");
    html +=
        link_placeholder
            ? QStringLiteral(
                  "<p><a href=\"https://example.com/oferta?dla=${email}\">Oferta</a></p>")
            : QStringLiteral("<p><a href=\"https://example.com/oferta\">Oferta</a> dla $email</p>");
    while (html.size() < 4000)
        html += QStringLiteral(
            "<p>Nasza oferta obejmuje <b>doradztwo</b>, wdrożenie i opiekę; ceny od "
            "1500&nbsp;zł netto, <a href=\"https://example.com/cennik\">cennik</a>.</p>\n");
    return html + QStringLiteral("<p>Pozdrawiam, $name</p></body></html>");
}

void BM_RenderChecked(benchmark::State& state) {
    static const std::vector<CsvRow> plain = rows(false);
    static const std::vector<CsvRow> marked = rows(true);
    const std::vector<CsvRow>& list = state.range(0) == 2 ? marked : plain;
    const QString tmpl = make_template(state.range(0) == 1);
    for (auto _ : state) {
        auto records = render_all(tmpl, list, QStringLiteral("Europe/Warsaw"));
        if (records.back().status != u"pending")
            state.SkipWithError("a record was refused");
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_RenderChecked)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

void BM_PlainTextNestedLinks(benchmark::State& state) {
    const QString html = QStringLiteral("<a href=x>").repeated(state.range(0)) + u'y';
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_text(html));
}
BENCHMARK(BM_PlainTextNestedLinks)->Arg(2'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PlainTextManyAttributes(benchmark::State& state) {
    QString html = QStringLiteral("<p");
    for (int i = 0; i < state.range(1); ++i)
        html += QStringLiteral(" a%1=1").arg(i);
    if (state.range(0) == 1)
        html += QStringLiteral(">x</p>");
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_text(html));
}
BENCHMARK(BM_PlainTextManyAttributes)
    ->ArgNames({"closed", "attributes"})
    ->Args({1, 10'000})
    ->Args({1, 100'000})
    ->Args({0, 10'000})
    ->Args({0, 100'000})
    ->Unit(benchmark::kMillisecond);

// A template of nothing but placeholders in quoted attribute values, each read once for its
// place in the markup, and a row whose values fill them all.
void BM_TemplateManyFilledAttributes(benchmark::State& state) {
    const QString html = QStringLiteral("<b title=\"$a\">x</b>").repeated(int(state.range(0)));
    CsvRow row;
    row.values.set(QStringLiteral("email"), QStringLiteral("osoba@example.com"));
    row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    row.values.set(QStringLiteral("a"), QStringLiteral("https://example.com/"));
    for (auto _ : state) {
        const Template tmpl(html);
        benchmark::DoNotOptimize(tmpl.active_column(row.values));
    }
}
BENCHMARK(BM_TemplateManyFilledAttributes)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tellvane
