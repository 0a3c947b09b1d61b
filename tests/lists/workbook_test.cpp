// Recipient lists read from workbooks: the files LibreOffice Calc makes (.xlsx and .ods of the
// same sheets, which must read alike), the ways other programs write, and the files that must
// be refused before anything of them is loaded.

#include "core/errors.h"
#include "lists/contact_file.h"
#include "lists/ods_reader.h"
#include "lists/sheet_table.h"
#include "lists/workbook_errors.h"
#include "lists/xlsx_sheet.h"
#include "lists/xml_split.h"
#include "lists/zip_archive.h"
#include "testsupport/qt_print.h"
#include "testsupport/temp_home.h"
#include "testsupport/workbooks.h"

#include <QFile>

#include <future>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::workbook;

// Turns a row's fields into "key=value" strings so that a whole row can be compared with one
// literal list. The order is the one Fields iterates in, so the expected lists check field order
// as well as content. An empty value still gives an entry, such as "phone=".
QStringList listed(const Fields& values) {
    QStringList out;
    for (const auto& [key, value] : values)
        out << key + u'=' + value;
    return out;
}

// The sentence the whole file is refused with, or "" when it was read.
QString refusal(const QString& path, const QString& sheet = {}) {
    // The list that is read is thrown away, because here the sentence matters and not the rows. An
    // exception outside AppError is not caught, so it fails the calling test instead of passing
    // for a refusal.
    try {
        read_contacts(path, {}, sheet);
    } catch (const AppError& error) {
        return error.message;
    }
    return {};
}

// Both files hold the same sheets, so a test loops over the names and holds each file to one set
// of expectations. A difference between the two readers shows up as a failure under one name.
const char* const FORMATS[] = {"features.xlsx", "features.ods"};

// Reads the default sheet of both files and compares columns, sheet names, line numbers and
// complete rows with one table. The greeting, closing and honorific values are expected in the
// rows but not among the columns, since the import adds them and the sheet has no such headers.
TEST(Workbook, CellsReadAsTheUserSeesThem) {
    const QStringList columns = {"email", "name",   "subject", "amount", "price",
                                 "phone", "joined", "meeting", "at",     "active",
                                 "total", "note",   "company"};
    // name is title-cased and the salutation added, as for any list. Rows 3 and 4 share a
    // merged subject; row 5 is hidden, column "company" too; "total" holds formulas. Numbers
    // have the decimal comma a Polish spreadsheet shows them with, dates their ISO form.
    const QStringList expected[] = {
        {"email=anna@example.com", "name=Anna Nowak", "subject=Oferta", "amount=1200", "price=99,5",
         "phone=48600100200", "joined=2024-03-05", "meeting=2024-03-05 14:30:00", "at=09:15:00",
         "active=PRAWDA", "total=2400", "note=Pilne i ważne", "company=Ukryta Sp. z o.o.",
         "greeting=Dzień dobry Pani Anna Nowak,",
         "closing=Woli Pani kontakt mailowy czy telefoniczny?", "honorific=Pani"},
        {"email=jan@example.com", "name=Jan Kowalski", "subject=Wspólny temat", "amount=-3",
         "price=0,125", "phone=", "joined=2024-12-31", "meeting=2024-12-31 08:05:45",
         "at=", "active=FAŁSZ", "total=0,3", "note=linia 1\nlinia 2",
         "company=", "greeting=Dzień dobry Panie Jan Kowalski,",
         "closing=Woli Pan kontakt mailowy czy telefoniczny?", "honorific=Panie"},
        {"email=ola@example.com", "name=Ola", "subject=Wspólny temat", "amount=1E-07",
         "price=", "phone=", "joined=2025-01-02", "meeting=", "at=", "active=", "total=ab",
         "note=", "company=", "greeting=Dzień dobry Pani Ola,",
         "closing=Woli Pani kontakt mailowy czy telefoniczny?", "honorific=Pani"},
        {"email=ukryty@example.com", "name=", "subject=Temat",
         "amount=", "price=", "phone=", "joined=", "meeting=", "at=", "active=", "total=#DIV/0!",
         "note=", "company=", "greeting=Dzień dobry,",
         "closing=Czy wolą Państwo kontakt mailowy czy telefoniczny?", "honorific="},
    };
    for (const char* name : FORMATS) {
        SCOPED_TRACE(name);
        // No sheet is named in this call, so it also checks which one is taken by default:
        // "Odbiorcy", the first of the three.
        const CsvImport list = read_contacts(workbook(QString::fromLatin1(name)), {});
        EXPECT_EQ(list.columns, columns);
        // The empty sheet "Pusta" is still listed. It is refused only when someone chooses it, as
        // the next test shows.
        EXPECT_EQ(list.sheets, QStringList({"Odbiorcy", "Druga", "Pusta"}));
        EXPECT_EQ(list.sheet, u"Odbiorcy");
        // This has to be an ASSERT, because the loop below uses the index of a read row in the
        // expected array. With one row too many, the loop would read past the end of that array.
        ASSERT_EQ(list.rows.size(), std::size(expected));
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
            EXPECT_EQ(list.rows[i].line, static_cast<int>(i) + 2);
            EXPECT_EQ(list.rows[i].error, QString());
            EXPECT_EQ(listed(list.rows[i].values), expected[i]);
        }
    }
}

// Chooses sheets by name in both formats: one that starts away from the top left corner, one that
// is empty, and one whose name differs only in case.
TEST(Workbook, AnySheetCanBeChosen) {
    for (const char* name : FORMATS) {
        SCOPED_TRACE(name);
        const QString path = workbook(QString::fromLatin1(name));
        // Two blank rows and a blank column before the header; a cell past the header's
        // columns is the row's error, as a surplus field is in CSV.
        const CsvImport second = read_contacts(path, {}, QStringLiteral("Druga"));
        EXPECT_EQ(second.sheet, u"Druga");
        EXPECT_EQ(second.columns, QStringList({"email", "subject"}));
        ASSERT_EQ(second.rows.size(), 2u);
        EXPECT_EQ(second.rows[0].line, 4);
        EXPECT_EQ(second.rows[0].error, QString());
        EXPECT_EQ(second.rows[1].line, 6);
        // A row with an error keeps the values that were read, so the address is still there
        // beside the message.
        EXPECT_EQ(second.rows[1].values.value(QStringLiteral("email")), u"trzecia@example.com");
        EXPECT_EQ(second.rows[1].error, u"Liczba pól nie zgadza się z nagłówkiem.");

        EXPECT_EQ(refusal(path, QStringLiteral("Pusta")), workbook_errors::empty_sheet("Pusta"));
        // Sheet names are matched with regard to case: "odbiorcy" does not find "Odbiorcy". The
        // sentence names the sheets in workbook order, and the test holds it to that exact
        // wording.
        EXPECT_EQ(refusal(path, QStringLiteral("odbiorcy")),
                  u"W skoroszycie nie ma arkusza „odbiorcy”. Arkusze: Odbiorcy, Druga, Pusta.");
    }
}

TEST(Workbook, ReadsWhatOtherProgramsWrite) {
    // Inline strings, rich text with a phonetic guide, Excel's _xHHHH_ escapes (a carriage
    // return read as the CSV reader reads one), an ISO date cell, the 1904 date system, and
    // neither rows nor cells giving their positions.
    const CsvImport inline_list = read_contacts(workbook(QStringLiteral("inline.xlsx")), {});
    // ASSERT, since the checks below index the first row and would read outside an empty vector.
    ASSERT_EQ(inline_list.rows.size(), 1u);
    EXPECT_EQ(inline_list.rows[0].line, 2);
    // The note must end in the literal characters _x0041_, not in the letter A that such an escape
    // would stand for. There is no name column here, so the greeting and closing are the neutral
    // ones and the honorific is empty.
    EXPECT_EQ(
        listed(inline_list.rows[0].values),
        QStringList({"email=ala@example.com", "subject=Ważna sprawa", "note=a\nb_x0041_",
                     "when=2024-03-05 14:30:00", "day=1904-01-01", "greeting=Dzień dobry,",
                     "closing=Czy wolą Państwo kontakt mailowy czy telefoniczny?", "honorific="}));

    // A row stored once for three, blank rows between: each counts as the sheet numbers it.
    const CsvImport repeated = read_contacts(workbook(QStringLiteral("repeated.ods")), {});
    std::vector<int> lines;
    for (const CsvRow& row : repeated.rows)
        lines.push_back(row.line);
    EXPECT_EQ(lines, std::vector<int>({2, 3, 4, 7}));
}

// The format is chosen from the content, and this is checked in both directions: a workbook named
// as CSV, then CSV text named as a workbook.
TEST(Workbook, TheFileDecidesNotItsName) {
    testing::TempHome home;
    const QString disguised = home.file(QStringLiteral("lista.csv"));
    ASSERT_TRUE(QFile::copy(workbook(QStringLiteral("features.ods")), disguised));
    // A sheet name can come only from the workbook path. Had the .csv ending decided, there would
    // be no "Odbiorcy" here.
    EXPECT_EQ(read_contacts(disguised, {}).sheet, u"Odbiorcy");

    const QString text = home.file(QStringLiteral("lista.xlsx"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("email,subject\nola@example.com,Temat\n");
    // The file must be closed before it is read: QFile buffers what is written, and read_contacts
    // opens the path for itself.
    file.close();
    const CsvImport csv = read_contacts(text, {});
    // An empty sheet list marks a list read as CSV. The one row shows that the text was parsed and
    // not merely let through.
    EXPECT_TRUE(csv.sheets.isEmpty());
    EXPECT_EQ(csv.rows.size(), 1u);
}

// Checks the accepted side of both limits, with files that are exactly at them. The refused side,
// one row or one sheet more, is in the next test, so an off-by-one error in either direction fails
// one of the two.
TEST(Workbook, RowAndSheetLimitsHoldToTheLast) {
    const CsvImport list = read_contacts(workbook(QStringLiteral("rows_50000.xlsx")), {});
    ASSERT_EQ(list.rows.size(), static_cast<std::size_t>(MAX_ROWS));
    EXPECT_EQ(list.rows.back().line, MAX_ROWS + 1);
    EXPECT_EQ(read_contacts(workbook(QStringLiteral("sheets_1000.xlsx")), {}).sheets.size(),
              static_cast<qsizetype>(MAX_SHEETS));
}

// Pairs each bad file with the exact sentence it must be refused with. Comparing whole sentences
// also fixes which check speaks first when a file could be refused for more than one reason.
TEST(Workbook, RefusesBadWorkbooksBeforeLoadingAnything) {
    testing::TempHome home;
    // A real workbook cut short, as an interrupted download leaves it.
    const QString truncated = home.file(QStringLiteral("cut.xlsx"));
    {
        // The inner block closes both files at its end. Without it, the second half of the write
        // could still be in the buffer when the cases below open the path.
        QFile source(workbook(QStringLiteral("features.xlsx")));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // A ZIP archive keeps its central directory at the end, so the first half of the file has
        // real entries but no directory to find them by.
        cut.write(bytes.first(bytes.size() / 2));
    }
    // One sentence serves both formats, and also both rows that are stored one by one and rows
    // that a repeat count stands for.
    const QString too_many = QStringLiteral("Maksymalnie 50 000 wierszy w jednej kampanii.");
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {workbook(QStringLiteral("old.xls")), workbook_errors::xls()},
        {workbook(QStringLiteral("encrypted.ods")), workbook_errors::encrypted()},
        {workbook(QStringLiteral("encrypted.xlsx")), workbook_errors::encrypted()},
        {workbook(QStringLiteral("zipcrypto.xlsx")), workbook_errors::encrypted()},
        {truncated, workbook_errors::corrupt()},
        {workbook(QStringLiteral("broken_xml.xlsx")), workbook_errors::corrupt()},
        {workbook(QStringLiteral("short_size.xlsx")), workbook_errors::corrupt()},
        {workbook(QStringLiteral("ratio_bomb.xlsx")), workbook_errors::bomb()},
        {workbook(QStringLiteral("size_bomb.xlsx")), workbook_errors::bomb()},
        {workbook(QStringLiteral("xxe.xlsx")), workbook_errors::entities()},
        {workbook(QStringLiteral("laughs.xlsx")), workbook_errors::entities()},
        {workbook(QStringLiteral("bzip2.xlsx")), workbook_errors::compression()},
        {workbook(QStringLiteral("xlsb.xlsx")), workbook_errors::xlsb()},
        {workbook(QStringLiteral("text.odt")), workbook_errors::not_a_sheet()},
        {workbook(QStringLiteral("plain.zip")), workbook_errors::not_a_sheet()},
        {workbook(QStringLiteral("rows_50001.xlsx")), too_many},
        // 50 001 rows of real Calc markup, which compresses about 200 to 1: the row limit
        // speaks, not the bomb check.
        {workbook(QStringLiteral("many_rows.ods")), too_many},
        {workbook(QStringLiteral("repeated_many.ods")), too_many},
        {workbook(QStringLiteral("text_limit.xlsx")), workbook_errors::text_limit()},
        // A few kilobytes that stand for more text than the limit, counted as it comes: a cell
        // of "x" and 16 million spaces 16 384 times over, and cells of nothing but spaces.
        {workbook(QStringLiteral("spaces_repeated.ods")), workbook_errors::text_limit()},
        {workbook(QStringLiteral("blank_cells.ods")), workbook_errors::text_limit()},
        // Longer than any format code or tag a spreadsheet program writes.
        {workbook(QStringLiteral("long_format.xlsx")), workbook_errors::corrupt()},
        {workbook(QStringLiteral("attributes.xlsx")), workbook_errors::corrupt()},
        {workbook(QStringLiteral("null_char.xlsx")), workbook_errors::binary()},
        {workbook(QStringLiteral("sheets_1001.xlsx")), workbook_errors::too_many_sheets(1000)},
        {workbook(QStringLiteral("sheets_1001.ods")), workbook_errors::too_many_sheets(1000)},
        {home.file(QStringLiteral("missing.xlsx")), workbook_errors::cannot_open()},
    };
    // A file that is read after all gives an empty string here, which matches none of the
    // messages, so wrongly accepting a file fails as surely as giving the wrong reason.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.path), c.message) << c.path.toStdString();
}

// The outcome of reading one sheet part: its rows, or the sentence it was refused with.
struct SheetOutcome {
    // Filled only when the sheet was read to its end. After a refusal it stays empty, so outcomes
    // never hold half a list.
    std::vector<CsvRow> rows;
    QString refusal;
    // Compares the rows and the sentence together, so two ways of reading agree only if they give
    // equal rows or refuse in the same words.
    bool operator==(const SheetOutcome&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of SheetOutcome. It prints the row count and the sentence instead of the raw bytes of the
// object.
void PrintTo(const SheetOutcome& outcome, std::ostream* out) {
    *out << outcome.rows.size() << " rows, refusal \"" << outcome.refusal.toStdString() << '"';
}

// Runs one sheet part through read_xlsx_sheet and SheetTable without a workbook around it.
// `strings` takes the place of the shared strings, and by default the part is parsed by
// QXmlStreamReader, which is what the tests use as their reference.
SheetOutcome read_sheet(const QByteArray& xml, const std::vector<QString>& strings, int readers,
                        XlsxParsing parsing = XlsxParsing::xml_reader) {
    XlsxCellContext context;
    // The cell context takes its shared strings as a future. The promise is fulfilled before the
    // reading starts, so a reader that asks for a string finds it ready and cannot wait forever.
    std::promise<std::vector<QString>> promise;
    promise.set_value(strings);
    context.strings = promise.get_future().share();
    SheetOutcome outcome;
    try {
        SheetTable table(QStringLiteral("Lista"));
        read_xlsx_sheet(xml, context, table, readers, 0, parsing);
        // finish is called inside the try because it too may refuse the list. The assignment
        // happens only once it has returned, which keeps the rows empty after a refusal.
        outcome.rows = table.finish(QStringLiteral("Temat")).rows;
    } catch (const ValidationError& error) {
        outcome.refusal = error.message;
    }
    return outcome;
}

// Gives the unpacked bytes of one part of a workbook. EXPECT is used because GoogleTest's ASSERT
// macros return without a value and do not compile in a function that returns one.
QByteArray sheet_part(const QString& path, const QString& part) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    ZipArchive archive(file.readAll());
    return archive.read(part);
}

// The quick reader, QXmlStreamReader in one piece and QXmlStreamReader in pieces on several
// threads: one outcome, whatever the part holds.
TEST(Workbook, EveryWayOfParsingASheetReadsAlike) {
    const QByteArray row1 =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)";
    const QByteArray row2 = R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)";
    const QByteArray row3 =
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>jan@example.com</t></is></c></row>)";
    // `after` lands between the end of the row data and the end of the worksheet, where merged
    // cells are declared. The prefix x is declared on the root, so rows may use it, while y is
    // not, and a case that uses y has an undeclared prefix.
    const auto sheet = [](const QByteArray& data, const QByteArray& after = {}) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:x="urn:x"><sheetData>)" +
               data + "</sheetData>" + after + "</worksheet>";
    };
    // Row 2 as a cell of `count` attributes in all, or with `count` namespace declarations.
    const auto many_attributes = [](int count) {
        QByteArray attributes;
        // Starts at 2 because r and t are attributes already. A count of 64 adds a2 to a63, which
        // is 62 more, and so makes 64 in all.
        for (int i = 2; i < count; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        return R"(<row r="2"><c r="A2" t="s")" + attributes + "><v>2</v></c></row>";
    };
    const auto many_declarations = [](int count) {
        QByteArray declarations;
        // Starts at 0 because the count is of declarations alone: 64 gives p0 to p63, and the
        // row's own r comes on top. Different prefixes may share one namespace, so the only thing
        // on trial here is their number.
        for (int i = 0; i < count; ++i)
            declarations += " xmlns:p" + QByteArray::number(i) + "=\"urn:p\"";
        return R"(<row r="2")" + declarations + R"(><c r="A2" t="s"><v>2</v></c></row>)";
    };
    const QString features = workbook(QStringLiteral("features.xlsx"));
    const std::vector<QString> strings = {QStringLiteral("email"), QStringLiteral("subject"),
                                          QStringLiteral("ola@example.com")};
    // The real sheet refers to its own shared strings by index, so they are read from the same
    // workbook. The three made-up strings above would give wrong texts.
    const std::vector<QString> feature_strings =
        read_xlsx_shared_strings(sheet_part(features, QStringLiteral("xl/sharedStrings.xml")), 1);
    const QByteArray feature_sheet =
        sheet_part(features, QStringLiteral("xl/worksheets/sheet1.xml"));
    const SheetOutcome real = read_sheet(feature_sheet, feature_strings, 1);
    // Guards the comparisons below: if the reference were a refusal, the other ways could match it
    // by refusing too.
    EXPECT_EQ(real.rows.size(), 4u);
    // Counts of 2 and 3 divide the rows unevenly, and 8 asks for more readers than the list has
    // rows, so pieces that cannot all be filled are covered as well.
    for (int readers : {1, 2, 3, 8}) {
        EXPECT_EQ(read_sheet(feature_sheet, feature_strings, readers), real);
        EXPECT_EQ(read_sheet(feature_sheet, feature_strings, readers, XlsxParsing::quick), real);
    }
    const QByteArray inline_sheet = sheet_part(workbook(QStringLiteral("inline.xlsx")),
                                               QStringLiteral("xl/worksheets/sheet1.xml"));
    // The string table is empty because this sheet has its texts inline.
    EXPECT_EQ(read_sheet(inline_sheet, {}, 1, XlsxParsing::quick), read_sheet(inline_sheet, {}, 1));

    const QByteArray cases[] = {
        sheet(row1 + row2 + row3, R"(<mergeCells><mergeCell ref="A2:A3"/></mergeCells>)"),
        // Rows that do not say their numbers, a comment, and a row element nested where rows
        // do not belong.
        sheet(row1 + "<row><c><v>5</v></c></row>" + row3),
        sheet(row1 + "<!-- <row r=\"9\"><c><v>9</v></c></row> -->" + row2 + row3),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\"><extLst><row r=\"7\"/></extLst><v>1</v></c></row>" +
              row3),
        sheet(row1 + row3 + row2),  // out of order
        // A row without cells still takes its number, and an empty cell its column.
        sheet(row1 + "<row r=\"3\"/>" + row2 + row3),
        sheet(row1 + "<row r=\"2\"><c r=\"XFD2\"/><c/></row>" + row3),
        sheet(row1 + row2).replace("</sheetData>", ""),
        // References, line ends and characters in every form XML allows them, and prefixes.
        sheet(row1 +
              "<x:row r='2' x:spans=\"1:2\"><c r=\"A2\" "
              "t=\"inlineStr\"><is><t>a&amp;b&#x41;&#66;&lt;\r\nc\rd\u00e9\u20ac\U0001F600</t>"
              "</is></c><c t=\"str\"><v>&quot;ok&apos;</v></c></x:row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v> 2 </v></c><c><v>0012</v></c><c "
                     "s=\"x\"><v>1.50</v></c></row>"),
        // A fault before the rows speaks before the table's refusal of a row.
        QByteArray(sheet(row1 + R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a_x0000_</t></is>)"
                                "</c></row>"))
            .replace("<sheetData>", "<x>&#0;</x><sheetData>"),
        // What stands before the first row is read too, in pieces as in one.
        sheet("&#1;" + row1 + row2 + row3), sheet(" \n" + row1 + row2 + row3),
        // Attributes and namespace declarations up to the most a tag may have, and one more.
        sheet(row1 + many_attributes(64) + row3), sheet(row1 + many_attributes(65) + row3),
        sheet(row1 + many_declarations(64) + row3), sheet(row1 + many_declarations(65) + row3),
        // What the quick reader leaves to QXmlStreamReader: each reads as it says.
        sheet(row1 + "<row r=\"\"><c><v>1</v></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"\"><v>1</v></c></row>"),
        sheet(row1 + "<row r=\"2\" xmlns:y=\"urn:y\"><c r=\"A2\" t=\"s\"><v>2</v></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\" y:t=\"n\"><v>2</v></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\" x:t=\"n\"><v>2</v></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\" t=\"s\"><v>2</v></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"),
        sheet(row1 +
              "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t><![CDATA[a]]></t></is></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a]]>b</t></is></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a\xff\xfe"
                     "b</t></is></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a&#0;b</t></is></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a\x01"
                     "b</t></is></c></row>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c></rows>"),
        sheet(row1 + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c></row>") + "<after/>",
        sheet(row1) + "</c>",  // what follows the root is read as well
    };
    // The header is not counted, so a sheet of three rows that is read gives two. This pins the
    // limit of 64 as accepted; without it, refusing 64 in every way would pass the loop below.
    EXPECT_EQ(read_sheet(sheet(row1 + many_attributes(64) + row3), strings, 1).rows.size(), 2u);
    EXPECT_EQ(read_sheet(sheet(row1 + many_declarations(64) + row3), strings, 1).rows.size(), 2u);
    // These must be refused, and as corrupt. The first has its fault before any row, and the other
    // two are one past the limit.
    for (const QByteArray& refused :
         {sheet("&#1;" + row1 + row2 + row3), sheet(row1 + many_attributes(65) + row3),
          sheet(row1 + many_declarations(65) + row3)})
        EXPECT_EQ(read_sheet(refused, strings, 1).refusal, workbook_errors::corrupt());
    // Four reader counts and two parsers make eight comparisons for each case. The one with a
    // single reader and QXmlStreamReader repeats the reference, so it also shows that reading
    // twice gives the same outcome.
    for (const QByteArray& xml : cases) {
        const SheetOutcome whole = read_sheet(xml, strings, 1);
        for (int readers : {1, 2, 3, 8})
            for (XlsxParsing parsing : {XlsxParsing::xml_reader, XlsxParsing::quick})
                EXPECT_EQ(read_sheet(xml, strings, readers, parsing), whole)
                    << readers << " readers, " << (parsing == XlsxParsing::quick ? "quick" : "")
                    << '\n'
                    << xml.toStdString();
    }
}

TEST(Workbook, SharedStringsReadAlikeEitherWay) {
    // Wraps the items in the root element of a shared strings part, so that a case shows only what
    // is special about it. The last case leaves an item open, and the closing root tag then makes
    // it not well-formed.
    const auto part = [](const QByteArray& items) {
        return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
               items + "</sst>";
    };
    const QString features = workbook(QStringLiteral("features.xlsx"));
    const QByteArray cases[] = {
        sheet_part(features, QStringLiteral("xl/sharedStrings.xml")),
        part("<si><t xml:space=\"preserve\"> a &amp; b </t></si><si><r><rPr><b/></rPr><t>x</t></r>"
             "<r><t>y_x000D_</t></r><rPh><t>z</t></rPh></si><si/><si><t>line\r\nline</t></si>"),
        part("<si><t>a</t></si><!-- --><si><t>b</t></si>"),
        part("<si><t>a</t></si><si><t>b</t>"),
    };
    for (const QByteArray& xml : cases) {
        const auto read = [&](XlsxParsing parsing) {
            try {
                return read_xlsx_shared_strings(xml, 1, parsing);
            } catch (const ValidationError& error) {
                // A refusal is returned as a list of one string, so one comparison covers both
                // outcomes. The "refused: " in front keeps the sentence from being taken for a
                // text that was read.
                return std::vector<QString>{QStringLiteral("refused: ") + error.message};
            }
        };
        EXPECT_EQ(read(XlsxParsing::quick), read(XlsxParsing::xml_reader)) << xml.toStdString();
    }
}

// An .ods read by the quick reader and by QXmlStreamReader: the same list or the same refusal.
TEST(Workbook, AnOdsReadsAlikeEitherWay) {
    struct Outcome {
        CsvImport list;
        QString refusal;
        // Written by hand, so only the fields named here are compared. A field added to CsvImport
        // has to be added here too, or a difference in it goes unnoticed.
        bool operator==(const Outcome& other) const {
            return list.columns == other.list.columns && list.rows == other.list.rows &&
                   list.sheets == other.list.sheets && list.sheet == other.list.sheet &&
                   refusal == other.refusal;
        }
    };
    // Takes a callable and not a list, because the reading has to happen inside the try. If it
    // throws, the assignment is not made and the list stays as constructed, next to the sentence.
    const auto outcome = [](const auto& read) {
        Outcome out;
        try {
            out.list = read();
        } catch (const ValidationError& error) {
            out.refusal = error.message;
        }
        return out;
    };
    // Five files by four sheet choices. The empty name leaves the choice to the reader, and "Brak"
    // is not a sheet of features.ods, so the refusal for an unknown sheet is compared too.
    for (const char* name :
         {"features.ods", "list.ods", "repeated.ods", "many_rows.ods", "repeated_many.ods"})
        for (const char* sheet : {"", "Druga", "Pusta", "Brak"}) {
            // The file is opened and the archive built anew on each call, so the second reader
            // starts from the same state and not from an archive the first has already used.
            const auto read = [&](OdsParsing parsing) {
                return outcome([&] {
                    QFile file(workbook(QString::fromLatin1(name)));
                    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                    ZipArchive archive(file.readAll());
                    return read_ods(archive, QString::fromLatin1(sheet), QStringLiteral("Temat"),
                                    parsing);
                });
            };
            const Outcome quick = read(OdsParsing::quick);
            EXPECT_EQ(quick, read(OdsParsing::xml_reader)) << name << ' ' << sheet;
            // The two files with "many" in their names go over the row limit and are refused, so
            // the check for an empty refusal must leave them out.
            const bool too_many = std::string_view(name).find("many") != std::string_view::npos;
            // Equal outcomes could be two equal refusals. For the other three files on their
            // default sheet, this makes sure that a list was read.
            if (std::string_view(sheet).empty() && !too_many) {
                EXPECT_EQ(quick.refusal, QString()) << name;
            }
        }

    // Builds a whole content part around the rows. `around` is a pattern in which %1 becomes the
    // table, so a case can place other tables before or after it. The prefix o2 stands for the
    // same namespace as office, which makes o2:value and office:value the same attribute to a
    // reader that goes by namespace.
    const auto content = [](const QByteArray& rows, const QByteArray& around = "%1") {
        const QByteArray table = R"(<table:table table:name="Lista">)" + rows + "</table:table>";
        return R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
               R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
               R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
               R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
               R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" )"
               R"(xmlns:o2="urn:oasis:names:tc:opendocument:xmlns:office:1.0">)"
               R"(<office:body><office:spreadsheet>)" +
               QByteArray(around).replace("%1", table) +
               "</office:spreadsheet></office:body></office:document-content>";
    };
    const QByteArray header =
        "<table:table-row><table:table-cell><text:p>email</text:p></table:table-cell>"
        "<table:table-cell><text:p>note</text:p></table:table-cell>"
        "<table:table-cell><text:p>subject</text:p></table:table-cell></table:table-row>";
    // `note` is the markup of the middle cell, not its text. An empty `note` leaves the cell out
    // altogether, and then "Temat" moves from the third column, subject, to the second, note.
    const auto row = [](const QByteArray& note) {
        return "<table:table-row><table:table-cell><text:p>ola@example.com</text:p>"
               "</table:table-cell>" +
               note +
               "<table:table-cell><text:p>Temat</text:p></table:table-cell>"
               "</table:table-row>";
    };
    // The first case puts many kinds of cell on one sheet, and the later ones mostly hold one
    // oddity each, since a refusal replaces the whole list and would hide the rest. The table does
    // not say what a case should give, only that both readers must give the same.
    const QByteArray cases[] = {
        content(
            header +
            row(R"(<table:table-cell><text:p> a  <text:span>b</text:span><text:s text:c="3"/>c)"
                R"(<text:tab/>d<text:line-break/>e&amp;&#x141;<office:annotation><text:p>x)"
                R"(</text:p></office:annotation></text:p><text:p>drugi</text:p></table:table-cell>)") +
            row(R"(<table:table-cell office:value-type="float" office:value="1172.99"><text:p>1 172,99 zł</text:p></table:table-cell>)") +
            row(R"(<table:table-cell office:value-type="percentage" o2:value="0.15"/>)") +
            row(R"(<table:table-cell office:value-type="date" office:date-value="2025-05-19T14:30:00"/>)") +
            row(R"(<table:table-cell office:value-type="time" office:time-value="PT09H15M00S"/>)") +
            row(R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)") +
            row(R"(<table:table-cell office:value-type="string" office:string-value="ukryty"><text:p>widać</text:p></table:table-cell>)") +
            row(R"(<table:table-cell office:value-type="float" office:value="1" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)") +
            row(R"(<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2"><text:p>scalona</text:p></table:table-cell>)") +
            row(R"(<table:covered-table-cell><text:p>pod spodem</text:p></table:covered-table-cell>)") +
            "<table:table-row-group><table:table-rows>" + row("<table:table-cell/>") +
            "</table:table-rows></table:table-row-group>" +
            R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="2"><text:p>x@example.com</text:p></table:table-cell></table:table-row>)"),
        content(header + row("<table:table-cell/>"),
                R"(<table:table table:name="Pierwsza"/>%1<table:table table:name="Lista"/>)"),
        // What the quick reader leaves to QXmlStreamReader.
        content(header + row("<!-- c --><table:table-cell/>")),
        content(
            header +
            row(R"(<table:table-cell office:value-type="string" office:string-value=""><text:p>a</text:p></table:table-cell>)")),
        content(header +
                row(R"(<table:table-cell xmlns:x="urn:x"><text:p>a</text:p></table:table-cell>)")),
        content(header + R"(<table:table-row table:number-rows-repeated=""/>)" + row("")),
        content(header + R"(<table:table-row table:number-rows-repeated="0"/>)" + row("")),
        content(header +
                row("<table:table-cell><text:p><![CDATA[a]]></text:p></table:table-cell>")),
        content(header + row("")) + "</x>",
        // Refused for its root by one reader, for a broken encoding further on by the other.
        "<?xml version=\"1.0\"?><worksheet><a>\xC4\xD0</a></worksheet>",
        content(header + row("")).replace("office:body>", "office:bodyx>"),
    };
    // No sheet is named, so where a case has more than one table the default choice is compared as
    // well.
    for (const QByteArray& xml : cases)
        EXPECT_EQ(outcome([&] {
                      return read_ods_content(xml, {}, QStringLiteral("Temat"), OdsParsing::quick);
                  }),
                  outcome([&] {
                      return read_ods_content(xml, {}, QStringLiteral("Temat"),
                                              OdsParsing::xml_reader);
                  }))
            << xml.toStdString();
}

// Checks the cutting by itself, without reading any sheet: the bytes of the pieces, the bytes of
// what is left, and the inputs that must not be cut.
TEST(Workbook, PiecesAreCutOnlyBetweenTheContainersOwnChildren) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                           R"(<w xmlns="urn:x"><a/><d><r n="1"><c>x</c></r><r n="2" q="a>b"/>)"
                           R"(<r n="3"><r/></r></d><m/></w>)";
    // A piece is a series of views that own no bytes. Joining them copies the bytes, which has to
    // happen while the XML and the split are still alive.
    const auto joined = [](const XmlRuns& runs) {
        QByteArray out;
        for (QByteArrayView run : runs)
            out += run;
        return out;
    };
    // Three pieces are asked for and d has three children, so each piece gets one of them.
    const std::optional<XmlSplit> split = split_xml(xml, "d", 3);
    ASSERT_TRUE(split);
    std::vector<QByteArray> pieces;
    for (const XmlRuns& piece : split->pieces)
        pieces.push_back(joined(piece));
    // Each piece repeats the opening tags of the root and the container, so it is a document by
    // itself and the root's namespace still holds in it. The second child shows that a > inside an
    // attribute value does not end a tag, and the third that a nested r is no place to cut.
    EXPECT_EQ(pieces,
              std::vector<QByteArray>({R"(<w xmlns="urn:x"><d><r n="1"><c>x</c></r></d></w>)",
                                       R"(<w xmlns="urn:x"><d><r n="2" q="a>b"/></d></w>)",
                                       R"(<w xmlns="urn:x"><d><r n="3"><r/></r></d></w>)"}));
    // The rest is a document too: the XML declaration, the root and its other children, with the
    // container gone together with its rows.
    EXPECT_EQ(joined(split->rest),
              R"(<?xml version="1.0" encoding="UTF-8"?><w xmlns="urn:x"><a/><m/></w>)");
    EXPECT_EQ(split_xml(xml, {}, 2)->pieces.size(), 2u);  // the root's own children
    // What stands before the container's first child is the first piece's.
    EXPECT_EQ(joined(split_xml(R"(<w><d>&#1;<r/><r/></d></w>)", "d", 2)->pieces.front()),
              R"(<w><d>&#1;<r/></d></w>)");

    // Nothing where walking by tags is not exact, or there is nothing to cut.
    for (const QByteArray& refused : {
             // Inside a comment or a CDATA section, text can look like a tag without being one, so
             // a walk by tags could cut in the wrong place. The last two inputs have a container
             // without children and one that is never closed.
             QByteArray(R"(<w><d><!-- <r/> --><r/></d></w>)"),
             QByteArray(R"(<w><d><![CDATA[<r/>]]><r/></d></w>)"),
             QByteArray(R"(<?xml version="1.0" encoding="UTF-16"?><w><d><r/></d></w>)"),
             QByteArray(R"(<!DOCTYPE w><w><d><r/></d></w>)"),
             QByteArray(R"(<w><x><d><r/></d></x></w>)"),  // not directly under the root
             QByteArray(R"(<w><d/></w>)"),
             QByteArray(R"(<w><d><r/></w>)"),
         })
        EXPECT_FALSE(split_xml(refused, "d", 2)) << refused.toStdString();
}

}  // namespace
}  // namespace tellvane
