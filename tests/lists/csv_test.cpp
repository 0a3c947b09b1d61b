/*
 * Feeds CSV bytes to the importer and checks the columns, rows and messages that come out. Failure
 * has two levels: an unusable file throws ValidationError, while a faulty row stays in the result
 * with its own error text, so the rest of the list survives. Expected messages are compared word
 * for word, so a change of wording has to be made here too. The size test goes through a file on
 * disk; the others pass their bytes straight from memory through the import helper.
 */
#include "core/errors.h"
#include "lists/csv_import.h"
#include "lists/salutation.h"
#include "testsupport/qt_print.h"
#include "testsupport/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace tellvane {
namespace {

// An empty fallback means that no fallback subject was given, so a list without a subject column
// is refused.
CsvImport import(const QByteArray& data, const QString& fallback = {}) {
    return read_csv_data(data, fallback);
}

// The message of the file-level failure, or "" when the file was accepted.
QString import_failure(const QByteArray& data, const QString& fallback = {}) {
    // Just ValidationError is turned into text. Another exception type escapes and fails the test,
    // so it cannot pass for a refusal of the file.
    try {
        import(data, fallback);
    } catch (const ValidationError& error) {
        return error.message;
    }
    return {};
}

// The values of one row as "key=value" in their order, so a failure shows the whole map.
QStringList listed(const Fields& values) {
    QStringList out;
    for (const auto& [key, value] : values)
        out << key + u'=' + value;
    return out;
}

TEST(CsvImport, FileSizeLimitIsExactAndChecksTheFileOnDisk) {
    testing::TempHome home;
    // The padding goes into the note column, so the one huge row has a good address and a subject
    // and nothing but the size can get it refused.
    const QByteArray head = "email,subject,note\nola@example.com,Oferta,";
    for (qint64 size : {MAX_CSV_BYTES, MAX_CSV_BYTES + 1}) {
        const QString path = home.file(QStringLiteral("big.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Filling up to size minus the head makes the file exactly as long as the case asks, to
        // the byte.
        file.write(head + QByteArray(size - head.size(), 'x'));
        file.close();
        // The result of the write is not looked at, so the size on disk is confirmed here. A short
        // file would slip under the limit and make the second case test nothing.
        ASSERT_EQ(QFile(path).size(), size);
        if (size == MAX_CSV_BYTES) {
            EXPECT_EQ(read_csv(path, {}).rows.size(), 1u);
        } else {
            // EXPECT_THROW would check the type alone; the message matters here as well, hence the
            // try block with its own failure when nothing is thrown.
            try {
                read_csv(path, {});
                ADD_FAILURE() << "a file one byte over the limit was read";
            } catch (const ValidationError& error) {
                EXPECT_EQ(error.message, QStringLiteral("CSV przekracza 20 MB."));
            }
        }
    }
    // A file that cannot be read is a FileError, kept apart from ValidationError, which is about
    // the contents.
    EXPECT_THROW(read_csv(home.file(QStringLiteral("missing.csv")), {}), FileError);
}

// UTF-8, or else Windows-1250 as Polish Excel saves "CSV (rozdzielany przecinkami)".
TEST(CsvImport, ReadsUtf8OrPolishExcelsCodePageAndDropsOneByteOrderMark) {
    const QString text =
        QStringLiteral("name,email,subject\nŁucja Żółć,lucja@example.com,Zażółć\n");
    const CsvImport utf8 = import(text.toUtf8());
    EXPECT_FALSE(utf8.windows_1250);

    // The same list as Polish Excel writes it: Windows-1250, semicolons, CRLF.
    const QByteArray excel =
        "name;email;subject\r\n\xA3ucja \xAF\xF3\xB3\xE6;lucja@example.com;"
        "Za\xBF\xF3\xB3\xE6 \x84\x9Cwi\xEAta\x94 \x80\r\n";
    // In Windows-1250 the byte A3 is Ł, but in UTF-8 it can only continue a character, not begin
    // one. The bytes are therefore not valid UTF-8 and the code page gets its turn. The quotation
    // marks 84 and 94 and the euro sign 80 show that it is Windows-1250 and not ISO 8859-2.
    const CsvImport legacy = import(excel);
    EXPECT_TRUE(legacy.windows_1250);
    EXPECT_EQ(legacy.columns, QStringList({"name", "email", "subject"}));
    ASSERT_EQ(legacy.rows.size(), 1u);
    EXPECT_EQ(legacy.rows[0].values.value(QStringLiteral("name")), u"Łucja Żółć");
    EXPECT_EQ(legacy.rows[0].values.value(QStringLiteral("subject")), u"Zażółć „święta” €");
    EXPECT_EQ(windows_1250_note(),
              u"Plik zapisano w kodowaniu Windows-1250 — sprawdź polskie litery w podglądzie.");
    // Neither: a byte the code page has no character for, or UTF-8's mark before bytes that
    // are not UTF-8.
    for (const QByteArray& neither :
         {QByteArray("email,subject\na@example.com,\x81\n"), "\xEF\xBB\xBF" + excel})
        EXPECT_EQ(import_failure(neither),
                  QStringLiteral("Zapisz CSV w kodowaniu UTF-8 (Excel: CSV UTF-8)."));

    const CsvImport with_bom = import("\xEF\xBB\xBF" + text.toUtf8());
    EXPECT_EQ(with_bom.columns, QStringList({"name", "email", "subject"}));
    EXPECT_EQ(with_bom.rows.at(0).values.value(QStringLiteral("name")),
              QStringLiteral("Łucja Żółć"));

    // Only one mark is ours to drop; a second one is part of the first name.
    EXPECT_EQ(import("\xEF\xBB\xBF\xEF\xBB\xBF" + text.toUtf8()).columns.front(),
              QStringLiteral("\uFEFFname"));
}

TEST(CsvImport, RefusesUnusableFilesWithTheirOwnMessage) {
    struct Case {
        const char* what;
        QByteArray data;
        QString fallback;
        QString message;
    };
    // This message covers both a missing email column and a missing subject without a usable
    // fallback. A fallback of blanks counts as none.
    const QString needs = QStringLiteral("Wymagana kolumna email oraz subject lub temat awaryjny.");
    // Names are compared after trimming, so "email" and " email" are duplicates, and a blank first
    // line is read as a header with an empty name, not skipped.
    const QString headers = QStringLiteral("Nagłówki CSV muszą być niepuste i niepowtarzalne.");
    // The binary case gives its length because the text holds a NUL, at which a plain conversion
    // from a C string would stop. The 30 bytes are 14 for the header line, 14 for the address and
    // its comma, then T and the NUL. A syntax error in the header makes the whole file unusable
    // and names no line, unlike one in the rows.
    const Case cases[] = {
        {"empty file", "", {}, QStringLiteral("Plik CSV jest pusty lub nieprawidłowy.")},
        {"broken header",
         "\"email\"x,subject\n",
         {},
         QStringLiteral("Plik CSV jest pusty lub nieprawidłowy.")},
        {"binary",
         QByteArray("email,subject\na@example.com,T\0\n", 30),
         {},
         QStringLiteral("Plik CSV zawiera znaki binarne.")},
        {"blank first line", "\nemail,subject\n", {}, headers},
        {"empty name", "email,,subject\n", {}, headers},
        {"blank name", "email, ,subject\n", {}, headers},
        {"duplicate after trim", "email, email,subject\n", {}, headers},
        {"EMAIL is not email", "EMAIL,subject\na@example.com,T\n", {}, needs},
        {"no subject, no fallback", "email\na@example.com\n", {}, needs},
        {"no subject, blank fallback", "email\na@example.com\n", QStringLiteral("  "), needs},
        {"only blank rows",
         "email,subject\n\n , \n,,\n",
         {},
         QStringLiteral("CSV nie zawiera odbiorców.")},
        {"quote left open",
         "email,subject\na@example.com,\"Oferta\n\nciąg dalszy\n",
         {},
         QStringLiteral("Błąd składni CSV w okolicy linii 4: cudzysłów otwarty w polu nie został "
                        "zamknięty do końca pliku.")},
        {"text after closing quote",
         "email,subject\n\na@example.com,\"Oferta\" x\n",
         {},
         QStringLiteral("Błąd składni CSV w okolicy linii 3: po zamykającym cudzysłowie "
                        "oczekiwano separatora lub końca wiersza.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_failure(c.data, c.fallback), c.message) << c.what;
}

TEST(CsvImport, DetectsTheDelimiter) {
    struct Case {
        const char* what;
        QByteArray data;
        QStringList columns;
        QString second_value;  // of the first row
    };
    // In the first case the header has two semicolons and no comma, while the rows have two of
    // both, so counting separators in the rows alone could not settle it. The quoted case needs
    // the space before the quote to be skipped; otherwise the comma inside "Nowak, Jan" would
    // split the name.
    const Case cases[] = {
        {"semicolons, decimal commas in the rows",
         "email;price;qty\na@example.com;12,50;3,5\nb@example.com;1,00;2,5\n",
         {"email", "price", "qty"},
         "12,50"},
        {"tabs", "email\tname\na@example.com\tKowalski, Jan\n", {"email", "name"}, "Kowalski, Jan"},
        {"commas with semicolons in a value",
         "email,name\na@example.com,Nowak; Jan\n",
         {"email", "name"},
         "Nowak; Jan"},
        {"a quoted delimiter after a space",
         "email, name\na@example.com, \"Nowak, Jan\"\n",
         {"email", "name"},
         "Nowak, Jan"},
        {"one column falls back to comma", "email\na@example.com;x\n", {"email"}, {}},
        // Rows too ragged for detection: the first line decides, semicolon beating comma.
        {"fallback to the first line",
         "email;name;x,y\na@example.com\nb@example.com;B;1;2;3\n",
         {"email", "name", "x,y"},
         {}},
    };
    for (const Case& c : cases) {
        // These lists have no subject column, so without a fallback they would be refused before
        // their columns could be compared.
        const CsvImport result = import(c.data, QStringLiteral("Temat"));
        EXPECT_EQ(result.columns, c.columns) << c.what;
        // A single column has no second value to look up. In the ragged case the first row stops
        // after the address, so its name is expected to be empty.
        if (c.columns.size() > 1) {
            EXPECT_EQ(result.rows.at(0).values.value(c.columns.at(1)), c.second_value) << c.what;
        }
    }
}

TEST(CsvImport, CountsPhysicalLinesAndSkipsBlankRows) {
    const CsvImport result = import(
        "email,subject,note\r\n"
        "\r\n"
        " , ,\r\n"
        "a@example.com,\"Dwie\r\nlinie\",x\r"
        "b@example.com,Temat,\"a \"\"cytat\"\"\"\n"
        "\n");
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[0].line, 4);
    // The CRLF inside the quotes arrives as a single \n.
    EXPECT_EQ(result.rows[0].values.value(QStringLiteral("subject")),
              QStringLiteral("Dwie\nlinie"));
    EXPECT_EQ(result.rows[1].line, 6);
    // Inside a quoted field a doubled quote stands for one quote character.
    EXPECT_EQ(result.rows[1].values.value(QStringLiteral("note")), QStringLiteral("a \"cytat\""));
}

TEST(CsvImport, RowErrorsNameTheFirstProblem) {
    struct Case {
        const char* line;
        QString error;
    };
    const QString count = QStringLiteral("Liczba pól nie zgadza się z nagłówkiem.");
    const Case cases[] = {
        {"a@example.com,Temat,x", {}},
        {"a@example.com,Temat", count},
        {"a@example.com,Temat,x,surplus", count},
        {"Jan <a@example.com>,Temat",
         QStringLiteral("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).")},
        {",Temat,x,y", QStringLiteral("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez "
                                      "nazwy) — adres jest pusty.")},
        {"a@example.com,\"Te\tmat\"",
         QStringLiteral("Nagłówek zawiera niedozwolony znak lub nową linię.")},
        // Judged when the message is made, which may give it the fallback subject.
        {"a@example.com,,x", {}},
    };
    for (const Case& c : cases) {
        const CsvImport result = import(QByteArray("email,subject,note\n") + c.line);
        EXPECT_EQ(result.rows.at(0).error, c.error) << c.line;
    }
    // A failed address keeps its raw value; a good one becomes canonical.
    const CsvImport result =
        import("Email,subject\n  Jan <a@example.com> ,T\n OLA@Example.COM ,T\n");
    // The header was written "Email" and is accepted as email, although EMAIL in capitals is
    // refused as a missing column.
    EXPECT_EQ(result.columns.front(), QStringLiteral("email"));
    // The raw value still loses the blanks around it; what stays untouched is the text between
    // them.
    EXPECT_EQ(result.rows[0].values.value(QStringLiteral("email")),
              QStringLiteral("Jan <a@example.com>"));
    // Canonical here means trimmed and in lower case, so the same address typed in two ways
    // compares equal.
    EXPECT_EQ(result.rows[1].values.value(QStringLiteral("email")),
              QStringLiteral("ola@example.com"));
}

// The fallback subject lets a list without a subject column in; rows keep what their file says,
// since the fallback may still change before the messages are made.
TEST(CsvImport, RowsKeepTheirOwnSubjectAndKeysFollowTheColumns) {
    const CsvImport without =
        import("email,name\na@example.com,ANNA NOWAK\n", QStringLiteral("  Oferta  "));
    // The file's columns come first in their own order, followed by the computed greeting, closing
    // and honorific. The subject key is added last and left empty: the fallback let the file in
    // but is not copied into the row.
    EXPECT_EQ(
        listed(without.rows.at(0).values),
        QStringList(
            {"email=a@example.com", "name=Anna Nowak", "greeting=Dzień dobry Pani Anna Nowak,",
             "closing=Woli Pani kontakt mailowy czy telefoniczny?", "honorific=Pani", "subject="}));

    const CsvImport with =
        import("subject,email\n,a@example.com\nWłasny,b@example.com\n", QStringLiteral("Oferta"));
    EXPECT_EQ(with.rows.at(0).values.value(QStringLiteral("subject")), QString());
    EXPECT_EQ(with.rows.at(1).values.value(QStringLiteral("subject")), QStringLiteral("Własny"));
    // A subject column that the file does have keeps its place, here the first, and is not moved
    // behind the computed keys.
    EXPECT_EQ(with.rows.at(0).values.items().front().first, QStringLiteral("subject"));
}

TEST(CsvImport, TitleCasesNames) {
    // A capital follows a space, a hyphen or an apostrophe. In the decomposed case the combining
    // accent must not count as a break between words, or the f after it would be raised and give
    // "ZóFia".
    const std::pair<QString, QString> cases[] = {
        {"JAN KOWALSKI", "Jan Kowalski"},
        {"anna-maria nowak-jeziorańska", "Anna-Maria Nowak-Jeziorańska"},
        {"o'BRIEN", "O'Brien"},
        {"ŁUCJA ŻAK", "Łucja Żak"},
        {QStringLiteral("zo\u0301fia"), QStringLiteral("Zo\u0301fia")},  // decomposed ó
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(title_case(name), expected);
    const CsvImport result = import("email,subject,name\na@example.com,T,jAN kOWALSKI\n");
    EXPECT_EQ(result.rows.at(0).values.value(QStringLiteral("name")),
              QStringLiteral("Jan Kowalski"));
}

TEST(CsvImport, ComputesSalutationsUnlessAColumnIsFilled) {
    struct Case {
        const char* row;  // name,gender,honorific,greeting
        QString greeting;
        QString closing;
        QString honorific;
    };
    // The closing follows the form of address alone and never carries the name; the Państwo form
    // is for rows where neither name, gender nor honorific tells.
    const QString pani = QStringLiteral("Woli Pani kontakt mailowy czy telefoniczny?");
    const QString pan = QStringLiteral("Woli Pan kontakt mailowy czy telefoniczny?");
    const QString panstwo = QStringLiteral("Czy wolą Państwo kontakt mailowy czy telefoniczny?");
    // The user's honorific beats the gender column, which beats the guess from the name:
    // "Anna,m,Panie," is addressed as a man, and so is "Ola,Mężczyzna,,". A gender that is not
    // understood, such as "inna", falls back to the name. Kuba and Barnaba end in -a like Anna but
    // are men, so the ending alone cannot decide. A filled greeting replaces just the greeting;
    // closing and honorific are still computed.
    const Case cases[] = {
        {"Anna Kowalska,,,", "Dzień dobry Pani Anna Kowalska,", pani, "Pani"},
        {"Kuba,,,", "Dzień dobry Panie Kuba,", pan, "Panie"},
        {"BARNABA Nowak,,,", "Dzień dobry Panie Barnaba Nowak,", pan, "Panie"},
        {"Jan,,,", "Dzień dobry Panie Jan,", pan, "Panie"},
        {",,,", "Dzień dobry,", panstwo, ""},
        {",kobieta,,", "Dzień dobry,", pani, "Pani"},
        {"Karmen,kobieta,,", "Dzień dobry Pani Karmen,", pani, "Pani"},
        {"Ola,Mężczyzna,,", "Dzień dobry Panie Ola,", pan, "Panie"},
        {"Ola,inna,,", "Dzień dobry Pani Ola,", pani, "Pani"},
        // The user's own word stays in the variable; the greeting uses the vocative.
        {"Anna,,pan,", "Dzień dobry Panie Anna,", pan, "pan"},
        {"Jan,,PANI,", "Dzień dobry Pani Jan,", pani, "PANI"},
        {"Anna,m,Panie,", "Dzień dobry Panie Anna,", pan, "Panie"},
        {"Anna,,,Witaj Aniu!", "Witaj Aniu!", pani, "Pani"},
    };
    for (const Case& c : cases) {
        // The row text supplies exactly the four fields after the subject, so an edited case must
        // keep its three commas.
        const CsvImport result = import(
            QByteArray("email,subject,name,gender,honorific,greeting\na@example.com,T,") + c.row);
        const Fields& values = result.rows.at(0).values;
        EXPECT_EQ(values.value(QStringLiteral("greeting")), c.greeting) << c.row;
        EXPECT_EQ(values.value(QStringLiteral("closing")), c.closing) << c.row;
        EXPECT_EQ(values.value(QStringLiteral("honorific")), c.honorific) << c.row;
    }
}

TEST(CsvImport, AcceptsAtMostMaxRows) {
    QByteArray data = "email,subject\n";
    for (int i = 0; i < MAX_ROWS; ++i)
        data += "r" + QByteArray::number(i) + "@example.com,T\n";
    const CsvImport full = import(data + "\n\n");
    // The blank lines added at the end do not count towards the limit.
    ASSERT_EQ(full.rows.size(), static_cast<std::size_t>(MAX_ROWS));
    EXPECT_EQ(full.rows.back().line, MAX_ROWS + 1);
    // One row too many refuses the whole file; the list is not cut to the limit.
    EXPECT_EQ(import_failure(data + "\nlast@example.com,T\n"),
              QStringLiteral("Maksymalnie 50 000 wierszy w jednej kampanii."));
}

TEST(CsvImport, LargeListGivesEachRowWhatItGivesAlone) {
    // Enough rows to be shared out over several threads; the varied rows, blank lines and
    // multi-line cells make a row that lands in the wrong place, or a part that starts on the
    // wrong line, show.
    const QByteArray header = "email,name,subject,note\n";
    // The variants cover a sloppy but good row, a multi-line cell, a bad address, a tab in the
    // subject and a missing field. The last one is a blank line and a row of blanks, which must
    // produce nothing. The number put in for %1 makes the addresses differ, so swapped rows are
    // noticed.
    const char* const variants[] = {
        "OSOBA.%1@Example.com, jan kowalski ,,x",
        "osoba.%1@example.com,ANNA NOWAK,Temat %1,\"dwie\nlinie\"",
        "zły adres %1,Kuba,T,",
        "osoba.%1@example.com,,\"Te\tmat\",y",
        "osoba.%1@example.com,Ola,T",
        "\n , , , ",
    };
    QByteArray data = header;
    std::vector<std::pair<int, QByteArray>> expected;  // line, the row's own text
    int line = 2;
    for (int i = 0; i < 9000; ++i) {
        const QByteArray row =
            QString::fromUtf8(variants[i % std::size(variants)]).arg(i).toUtf8() + '\n';
        // Trimming strips the leading line break of the blank variant, leaving a comma in front,
        // and no other variant starts with one. Of the 9000 pieces 1500 are blank, so 7500 rows
        // are expected.
        if (!row.trimmed().startsWith(','))
            expected.emplace_back(line, row);
        data += row;
        line += static_cast<int>(row.count('\n'));
    }
    const CsvImport whole = import(data, QStringLiteral("Zapas"));
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(whole.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Copied, not bound by reference, because the import it comes from is a temporary that is
        // gone after this statement.
        const CsvRow alone =
            import(header + expected[i].second, QStringLiteral("Zapas")).rows.at(0);
        const CsvRow& row = whole.rows[i];
        // The line is checked against the running count and not against the row read alone, which
        // is near the top of its own small file. ASSERT stops at the first row that differs, since
        // one shifted row would make thousands after it fail too.
        ASSERT_EQ(row.line, expected[i].first) << i;
        ASSERT_EQ(listed(row.values), listed(alone.values)) << i;
        ASSERT_EQ(row.error, alone.error) << i;
    }
}

}  // namespace
}  // namespace tellvane
