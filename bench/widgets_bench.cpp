// fill_table is how every list of the program gets its rows: the wizard's contact table (at
// most 5 000 lines), the monitor's messages, the campaigns and the history. A list is filled
// once when it appears and refilled every 2 s while it is shown, so both are measured on a
// visible 5 000-line table with the monitor's five columns.

#include "application.h"

#include "ui/widgets.h"

#include <QTableWidget>

#include <benchmark/benchmark.h>

namespace tellvane {
namespace {

constexpr int ROWS = 5000;

QList<QStringList> monitor_rows() {
    QList<QStringList> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i)
        rows.push_back({QString::number(i + 2), QStringLiteral("odbiorca%1@example.com").arg(i),
                        QStringLiteral("Zaproszenie na wiosenne spotkanie"),
                        i % 5 ? QStringLiteral("Oczekuje") : QStringLiteral("Wysłano"),
                        i % 7 ? QString() : QStringLiteral("Serwer odrzucił adres odbiorcy.")});
    return rows;
}

struct ShownTable {
    ShownTable() {
        bench::application();
        widget = table({"Wiersz", "Odbiorca", "Temat", "Stan", "Uwagi"});
        widget->resize(900, 600);
        widget->show();
    }
    ~ShownTable() { delete widget; }

    QTableWidget* widget = nullptr;
    const QList<QStringList> rows = monitor_rows();
};

// Into an empty table: every item is made.
void fill_table_5000(benchmark::State& state) {
    ShownTable shown;
    for (auto _ : state) {
        state.PauseTiming();
        shown.widget->setRowCount(0);
        state.ResumeTiming();
        fill_table(shown.widget, shown.rows);
    }
}
BENCHMARK(fill_table_5000)->Unit(benchmark::kMillisecond);

// Over a full table with a selected row, as the two-second refresh does.
void refill_table_5000(benchmark::State& state) {
    ShownTable shown;
    fill_table(shown.widget, shown.rows);
    shown.widget->selectRow(ROWS / 2);
    for (auto _ : state)
        fill_table(shown.widget, shown.rows);
}
BENCHMARK(refill_table_5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tellvane
