/*
 * Builds the recipient list as CSV bytes and the HTML template, both in memory, for callers to
 * write to disk or render. The row count is fixed, so a requested size changes only the length of
 * the last column, note. Nothing is random: the same size gives the same bytes, which keeps runs
 * comparable.
 */
#pragma once

// The campaign the content benchmarks share: 50 000 recipients, 8 columns of Polish text, and
// a 4 KB HTML template with 6 placeholders.

#include "lists/csv_import.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace tellvane::bench {

// make_csv indexes these tables with the literal moduli 10, 10 and 6, so a shortened table would
// be read past its end.
inline const char* const FIRST[] = {"Łucja", "Bartłomiej", "Żaneta", "Grzegorz", "Małgorzata",
                                    "Kuba",  "Agnieszka",  "Paweł",  "Jolanta",  "Przemysław"};
inline const char* const LAST[] = {"Wiśniewska", "Kowalczyk", "Zięba",    "Grabowski",  "Dąbrowska",
                                   "Szczęsny",   "Wójcik",    "Kamiński", "Żółkiewska", "Pietrzak"};
inline const char* const CITY[] = {"Łódź", "Gdańsk", "Kraków", "Wrocław", "Poznań", "Białystok"};

// 50 000 rows padded so the file reaches about `bytes`.
inline QByteArray make_csv(qint64 bytes) {
    const int rows = MAX_ROWS;
    QByteArray data = "email,name,gender,subject,company,city,phone,note\n";
    const QByteArray row_head_sample =
        "przemyslaw.pietrzak.49999@example.com,Przemysław Pietrzak,m,Oferta współpracy dla "
        "Państwa firmy,Żółta Łódź sp. z o.o.,Białystok,+48 600 100 200,";
    // With 10,000,000 bytes and 50 000 rows, each row gets 200; the sample takes 155 and the
    // newline 1, leaving 44.
    const qint64 note = std::max<qint64>(16, bytes / rows - row_head_sample.size() - 1);
    // Whole words only: a cut inside a multi-byte letter would make the file invalid UTF-8.
    QByteArray filler;
    // Rounds up to whole 27-byte phrases, so a note of 44 becomes 54 bytes.
    while (filler.size() < note)
        filler += "zażółć gęślą jaźń ";
    data.reserve(bytes + bytes / 10);
    for (int i = 0; i < rows; ++i) {
        data += "osoba.";
        data += QByteArray::number(i);
        data += "@example.com,";
        data += FIRST[i % 10];
        data += ' ';
        // The surname advances once per ten rows, giving 100 distinct names: row 37 is Paweł
        // Grabowski.
        data += LAST[(i / 10) % 10];
        data += i % 3 == 0 ? ",k," : ",,";
        data += "Oferta współpracy dla Państwa firmy,";
        // Quoted because the value itself contains a comma.
        data += "\"Żółta Łódź, sp. z o.o.\",";
        data += CITY[i % 6];
        data += ",+48 600 100 ";
        data += QByteArray::number(100 + i % 900);
        data += ',';
        data += filler;
        data += '\n';
    }
    return data;
}

inline QString make_template() {
    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Oferta</title>"
        "<style>p{font-family:Arial,sans-serif;color:#222}</style></head><body>"
        "<p>${greeting}</p><p>Piszę do firmy $company z miasta ${city}.</p>");
    // Counts UTF-16 units, so the UTF-8 form is longer.
    while (html.size() < 3900)
        html += QStringLiteral(
            "<p>Nasza oferta obejmuje doradztwo, wdrożenie i opiekę powdrożeniową; "
            "ceny od 1500&nbsp;zł netto miesięcznie, bez ukrytych opłat.</p>\n");
    html += QStringLiteral("<p>Telefon: ${phone}</p><p>$closing</p><p>Pozdrawiam, $name</p>");
    return html + QStringLiteral("</body></html>");
}

}  // namespace tellvane::bench
