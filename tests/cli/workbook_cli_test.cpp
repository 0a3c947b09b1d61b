// tellvane-cli with workbooks: the same list saved as CSV, .xlsx and .ods by LibreOffice Calc
// must give the same output, and a workbook's sheets are chosen with --sheet.

#include "cli_process.h"
#include "core/json.h"
#include "testsupport/qt_print.h"
#include "testsupport/temp_home.h"
#include "testsupport/workbooks.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::run_cli;
using testing::workbook;

QString source_list() {
    return testing::source_dir() + QStringLiteral("/tests/peers/list.csv");
}

Json parsed(const testing::CliRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    return Json::parse(run.out.toStdString());
}

std::vector<int> lines(const Json& rows) {
    std::vector<int> out;
    for (const Json& row : rows)
        out.push_back(row.at("line").get<int>());
    return out;
}

// Everything but the line numbers, which count lines in a CSV file and rows in a sheet.
Json without_lines(Json rows) {
    for (Json& row : rows)
        row.erase("line");
    return rows;
}

// A sheet shows its numbers with the decimal comma of a Polish spreadsheet, where the CSV file
// (written with en-US settings) has a point.
// `values` names where a row keeps them: "values" in a list, "source" in a rendered record.
Json with_decimal_commas(Json rows, const char* values = "values") {
    for (Json& row : rows) {
        std::string price = row.at(values).at("price").get<std::string>();
        std::replace(price.begin(), price.end(), '.', ',');
        row[values]["price"] = price;
    }
    return rows;
}

TEST(WorkbookCli, TheSameListReadsAlikeFromCsvXlsxAndOds) {
    const Json csv = parsed(run_cli({QStringLiteral("csv"), source_list()}));
    ASSERT_EQ(csv.at("rows").size(), 5u);
    for (const char* name : {"list.xlsx", "list.ods"}) {
        SCOPED_TRACE(name);
        const testing::CliRun run =
            run_cli({QStringLiteral("csv"), workbook(QString::fromLatin1(name))});
        const Json sheet = parsed(run);
        EXPECT_EQ(run.err, QString());  // one sheet: nothing to say about the choice
        EXPECT_EQ(sheet.at("columns"), csv.at("columns"));
        EXPECT_EQ(without_lines(sheet.at("rows")),
                  with_decimal_commas(without_lines(csv.at("rows"))));
        // The quoted field over two lines and the blank line count in the CSV file only.
        EXPECT_EQ(lines(csv.at("rows")), std::vector<int>({2, 3, 5, 7, 8}));
        EXPECT_EQ(lines(sheet.at("rows")), std::vector<int>({2, 3, 4, 6, 7}));
    }

    // Rendering sees the same values, dates in send_date included.
    testing::TempHome home;
    const QString tmpl =
        testing::write_file(home, QStringLiteral("t.html"), "<p>${greeting} ${amount} ${note}</p>");
    const auto render = [&](const QString& list) {
        Json records = parsed(run_cli({QStringLiteral("render"), QStringLiteral("--csv"), list,
                                       QStringLiteral("--template"), tmpl, QStringLiteral("--zone"),
                                       QStringLiteral("Europe/Warsaw")}));
        return without_lines(records);
    };
    const Json from_csv = render(source_list());
    EXPECT_EQ(from_csv.at(0).at("send_after"), 1709593200.0);  // 2024-03-05 00:00 in Warsaw
    EXPECT_EQ(render(workbook(QStringLiteral("list.xlsx"))),
              with_decimal_commas(from_csv, "source"));
    EXPECT_EQ(render(workbook(QStringLiteral("list.ods"))),
              with_decimal_commas(from_csv, "source"));
}

TEST(WorkbookCli, SheetIsChosenByName) {
    const QString features = workbook(QStringLiteral("features.xlsx"));
    const testing::CliRun first = run_cli({QStringLiteral("csv"), features});
    EXPECT_EQ(parsed(first).at("rows").size(), 4u);
    EXPECT_EQ(first.err,
              u"Wczytano arkusz „Odbiorcy”; skoroszyt ma arkusze: Odbiorcy, Druga, "
              "Pusta. Inny wybierzesz opcją --sheet.\n");

    const testing::CliRun second = run_cli(
        {QStringLiteral("csv"), features, QStringLiteral("--sheet"), QStringLiteral("Druga")});
    EXPECT_EQ(lines(parsed(second).at("rows")), std::vector<int>({4, 6}));
    EXPECT_EQ(second.err, QString());

    const struct {
        QStringList args;
        QString message;
    } refused[] = {
        {{QStringLiteral("csv"), features, QStringLiteral("--sheet"), QStringLiteral("Trzecia")},
         QStringLiteral(
             "W skoroszycie nie ma arkusza „Trzecia”. Arkusze: Odbiorcy, Druga, Pusta.")},
        {{QStringLiteral("csv"), source_list(), QStringLiteral("--sheet=Druga")},
         QStringLiteral("--sheet dotyczy skoroszytów .xlsx i .ods, a %1 to plik CSV.")
             .arg(source_list())},
        {{QStringLiteral("csv"), workbook(QStringLiteral("old.xls"))},
         QStringLiteral("To plik w starym formacie Excela (.xls). Otwórz go w Excelu lub "
                        "LibreOffice i zapisz jako .xlsx.")},
    };
    for (const auto& c : refused) {
        const testing::CliRun run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(run.err, c.message + u'\n');
    }
}

}  // namespace
}  // namespace tellvane
