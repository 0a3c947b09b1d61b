/*
 * Checks the path from a CSV row and a template to a message record: placeholders in the subject
 * and body are filled, active content and oversized bodies are refused, and headers and the send
 * date are read. A problem in the data comes back as an invalid record with a Polish reason, while
 * send_date called by itself throws. The later tests cover whole lists, where render_all has to
 * agree with row by row rendering, and released records, whose content is built again from the
 * same template and row.
 */
#include "message/render.h"
#include "core/errors.h"
#include "message/fingerprint.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <stdexcept>

namespace tellvane {
namespace {

// A zone with summer time, which gives the send date tests a skipped and a repeated hour.
const QString WARSAW = QStringLiteral("Europe/Warsaw");

// Starts from values that render without an error, so a test states just what differs. A key given
// again replaces the value in its old place, so an overridden email still comes first in the
// record's source text. A non-empty error stands for a row that already failed at import.
CsvRow row(std::initializer_list<std::pair<QString, QString>> values, QString error = {}) {
    CsvRow result;
    result.line = 7;
    result.values.set(QStringLiteral("email"), QStringLiteral("ola@example.com"));
    result.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    result.values.set(QStringLiteral("name"), QStringLiteral("Ola"));
    for (const auto& [key, value] : values)
        result.values.set(key, value);
    result.error = std::move(error);
    return result;
}

// Fixes the Warsaw zone and HTML mode. Tests of text templates call render directly, because the
// mode decides whether values are escaped.
Record render_one(const QString& tmpl, const CsvRow& r, const Fields& defaults = {},
                  bool ignore_invalid_send_date = false) {
    return render(tmpl, r, WARSAW, true, defaults, ignore_invalid_send_date);
}

TEST(Render, FillsPlaceholdersOrNamesTheFirstProblem) {
    struct Case {
        QString tmpl;
        QString html;    // when the record is pending
        QString reason;  // when it is invalid
    };
    // The price holds both a stray dollar and a placeholder. If filled values were scanned again,
    // the first would be refused and the second would turn into "Ola".
    const CsvRow r = row({{"price", "<b>$5</b> ${name}"}});
    // Line and column count from 1, and the column counts characters rather than UTF-16 units. In
    // "😀 $ąb" the emoji takes two units but one column, so the dollar stands in column 3.
    auto bad_dollar = [](int line, int column) {
        return QStringLiteral(
                   "Nieprawidłowy znak $ w szablonie (linia %1, kolumna %2). Zmienną zapisz jako "
                   "$nazwa lub ${nazwa}, a sam znak dolara jako $$.")
            .arg(line)
            .arg(column);
    };
    // A bare name runs as far as it can, so $name_x asks for the column name_x and needs braces to
    // stop earlier. In $$$name the first two dollars make one literal dollar and the third starts
    // the placeholder, which gives "$Ola". A name starts with an ASCII letter or underscore here:
    // $5 and $ąb are stray dollars.
    const Case cases[] = {
        {"Hej $name, ${name}_x $name_x", {}, "Brak kolumny w CSV: 'name_x'"},
        {"Hej $name,${name}x", "Hej Ola,Olax", {}},
        {"Cena: $price", "Cena: &lt;b&gt;$5&lt;/b&gt; ${name}", {}},  // text, never expanded
        {"Koszt $$5 i $$$name", "Koszt $5 i $Ola", {}},
        {"Cena: $5", {}, bad_dollar(1, 7)},
        {"Zł\nłódź: 5 $ netto", {}, bad_dollar(2, 9)},
        {"😀 $ąb", {}, bad_dollar(1, 3)},
        {"${name", {}, bad_dollar(1, 1)},
        {"${ name}", {}, bad_dollar(1, 1)},
        {"koniec $", {}, bad_dollar(1, 8)},
        // Reading from the start: whichever problem comes first decides.
        {"$missing $5", {}, "Brak kolumny w CSV: 'missing'"},
        {"$5 $missing", {}, bad_dollar(1, 1)},
        {"  \n\t", {}, "Wybierz szablon HTML."},
    };
    for (const Case& c : cases) {
        const Record record = render_one(c.tmpl, r);
        EXPECT_EQ(record.status, c.reason.isEmpty() ? "pending" : "invalid")
            << c.tmpl.toStdString();
        EXPECT_EQ(record.reason, c.reason) << c.tmpl.toStdString();
        // html is left empty in the invalid cases, so this also checks that a refused template
        // leaves no partly filled body behind.
        EXPECT_EQ(record.html_text(), c.html) << c.tmpl.toStdString();
        // A fingerprint belongs to a finished message, so a record refused here has none.
        EXPECT_EQ(record.fingerprint.isEmpty(), !c.reason.isEmpty());
    }
}

TEST(Render, RefusesActiveContentInTheTemplate) {
    const QString refused =
        QStringLiteral("HTML zawiera aktywne elementy. Użyj statycznego szablonu e-mail.");
    // The rule for handlers works on words, even outside a tag: "on" at the start of a word, at
    // least one more letter, then an equals sign. So "online=tak" is refused, while "bonus=5" and
    // "salon = duży" pass because their "on" does not start the word. Tag names are compared
    // whole, which lets <formularz> through. A data: target passes as PNG but not as HTML or SVG,
    // and a base element is refused for its href, not for its target.
    const std::pair<QString, bool> cases[] = {
        {"<a href=x onclick = 'go()'>", true},
        {"<p>Wpisz JavaScript : w pasku</p>", true},
        {"< SCRIPT>", true},
        {"<iframe src=x>", true},
        {"<Form action=x>", true},
        {"online=tak", true},
        {"onę=1", true},  // a Unicode letter still continues the word
        // Schemes as a browser reads them: references decoded, skipped characters removed.
        {"<a href=\"jav&#x61;script:alert(1)\">x</a>", true},
        {"<a href=\"javascript&colon;alert(1)\">x</a>", true},
        {"<a href=\"java&#9;script:alert(1)\">x</a>", true},
        {"<a href=\" &#1;JAVA\nSCRIPT:alert(1)\">x</a>", true},
        {"<a href=\"VBScript:msgbox\">x</a>", true},
        {"<a href=\"data:text/html;base64,PHA+\">x</a>", true},
        {"<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">", true},
        {"<img srcset=\"a.png 1x, javascript:x 2x\">", true},
        {"<a href=\"javascript:x\" href=\"https://example.com/\">x</a>", true},  // the first counts
        {"<frame src=x>", true},
        {"<applet code=x>", true},
        {"<base href=\"https://example.com/\">", true},
        {"<meta http-equiv=\" Refresh \" content=\"0;url=https://example.com/\">", true},
        // Content a browser reads as text up to the end tag, which our reading does not: a tag
        // hidden in an attribute value that holds that end tag.
        {"<title><b title=\"</title><a href=jav&#x61;script:alert(1)>x</a>\"></title>", true},
        {"<noscript><b title=\"</noscript><a href=jav&#x61;script:x>x</a>\"></noscript>", true},
        {"<style/><b title=\"</style><a href=jav&#x61;script:alert(1)>x</a>\">", true},
        {"<svg><style><a title=\"</style>\" href=\"jav&#x61;script:x\">x</a></svg>", true},
        // What messages ordinarily hold.
        {"<formularz>", false},
        {"bonus=5, salon = duży", false},
        {"<p>on = off</p>", false},  // "on" needs at least one more letter
        {"<a href=\"https://example.com/?a=1&amp;b=2\">Oferta</a>", false},
        {"<a href=\"mailto:biuro@example.com?subject=Pytanie\">Napisz</a>", false},
        {"<p style=\"color:#222;background:url(https://example.com/t.png)\">x</p>", false},
        {"<img src=\"https://example.com/logo.png\" alt=\"Data: 12.05\" width=80>", false},
        {"<img src=\"data:image/png;base64,iVBORw0KGgo=\">", false},
        {"<meta charset=\"utf-8\"><meta http-equiv=\"Content-Type\" content=\"text/html\">", false},
        {"<base target=\"_blank\">", false},
        {"<head><title>Oferta</title><style>p{color:#222}</style></head>", false},
        {"<style><!-- p{color:#222} --></style>", false},
        {"<svg width=\"80\"><style>.a{fill:#fff}</style><title>Logo</title></svg>", false},
    };
    for (const auto& [tmpl, active] : cases)
        EXPECT_EQ(render_one(tmpl, row({})).reason, active ? refused : QString())
            << tmpl.toStdString();
    // A text template is held to the same rule, although its body is not HTML.
    EXPECT_EQ(render(QStringLiteral("onclick=x"), row({}), WARSAW, false).reason, refused);
}

TEST(Render, RefusesActiveContentThatAValueBringsAndNamesItsColumn) {
    // Builds the reason that names the column. It differs from the template's own message, because
    // this problem is corrected in the recipients file.
    auto from = [](const QString& column) {
        return QStringLiteral(
                   "Wartość z kolumny '%1' wstawia do wiadomości aktywne elementy (np. skrypt, "
                   "formularz lub link javascript:). Popraw ją w pliku z odbiorcami.")
            .arg(column);
    };
    struct Case {
        QString tmpl;
        QString column;
        QString value;
        QString reason;
    };
    // Columns ending in _html are inserted as markup and others are escaped. Escaping does not
    // change a plain "javascript:alert(1)" in an href, so that is refused either way. With
    // "jav&#x61;script:alert(1)" it matters: escaped, the ampersand becomes &amp; and the browser
    // reads the reference as literal characters, not as a scheme. The check has to look at the
    // filled result, since the value "javascript" becomes active only next to the template's own
    // ":alert(1)".
    const Case cases[] = {
        {"<p>$note_html</p>", "note_html", "<script>alert(1)</script>", from("note_html")},
        {"<p>$name: $note_html</p>", "note_html", "<form action=https://example.com/>",
         from("note_html")},
        {"<a href=\"$link\">Oferta</a>", "link", "javascript:alert(1)", from("link")},
        {"<a href=\"$link_html\">Oferta</a>", "link_html", "jav&#x61;script:alert(1)",
         from("link_html")},
        {"<img src=x alt=\"$alt_html\">", "alt_html", "\" onerror=\"alert(1)", from("alt_html")},
        {"<a href=\"${scheme}:alert(1)\">x</a>", "scheme", "javascript", from("scheme")},
        {"<meta http-equiv=\"$h\" content=\"0;url=https://example.com/\">", "h", "refresh",
         from("h")},
        {"<${tag} src=https://example.com/>", "tag", "iframe", from("tag")},
        // The value ends a comment that hid the template's own base element.
        {"<!-- $note_html <base href=\"https://example.com/\"> -->", "note_html", "-->",
         from("note_html")},
        // As text the same values are only characters the recipient reads.
        {"<p>$note</p>", "note", "<script>alert(1)</script>", {}},
        {"<a href=\"$link\">Oferta</a>", "link", "jav&#x61;script:alert(1)", {}},
        {"<img src=x alt=\"$alt\">", "alt", "\" onerror=\"alert(1)", {}},
        {"<a href='$link'>x</a>", "link", "https://x/' onclick='alert(1)", {}},
        {"<!-- $note <base href=\"https://example.com/\"> -->", "note", "-->", {}},
        // Words, static markup and ordinary links from the data are fine.
        {"<p>$note_html</p>", "note_html", "Kurs JavaScript: onclick=, <b>od podstaw</b>", {}},
        {"<a href=\"$link\">Oferta</a>", "link", "https://example.com/o?id=7&x=1", {}},
        {"<p>$note_html</p>", "note_html", "<a href=\"mailto:a@example.com\">napisz</a>", {}},
    };
    for (const Case& c : cases) {
        const Record record = render_one(c.tmpl, row({{c.column, c.value}}));
        EXPECT_EQ(record.reason, c.reason)
            << c.tmpl.toStdString() << " / " << c.value.toStdString();
        EXPECT_EQ(record.status, c.reason.isEmpty() ? "pending" : "invalid");
    }
    // A text template inserts values as they stand, and is judged alike.
    EXPECT_EQ(render(QStringLiteral("$note"), row({{"note", "<script>x</script>"}}), WARSAW, false)
                  .reason,
              from("note"));
}

TEST(Render, ValuesGoIntoAnHtmlBodyAsTheCellHoldsThem) {
    struct Case {
        QString tmpl;
        QString value;
        bool is_html;
        QString body;
    };
    // Escaping covers the ampersand, both angle brackets and both quotes, the last two so that a
    // value cannot end the attribute it stands in. Text mode inserts the same value unchanged.
    const Case cases[] = {
        {"<p>$v</p>", "Kowalski & Syn <Sp. j.>", true, "<p>Kowalski &amp; Syn &lt;Sp. j.&gt;</p>"},
        {"<p>$v</p>", "Anna <b>Nowak</b>", true, "<p>Anna &lt;b&gt;Nowak&lt;/b&gt;</p>"},
        {"<a title=\"$v\">x</a>", "O'Neil \"Bob\"", true,
         "<a title=\"O&#39;Neil &quot;Bob&quot;\">x</a>"},
        {"<p>$v_html</p>", "Anna <b>Nowak</b> &amp; syn", true,
         "<p>Anna <b>Nowak</b> &amp; syn</p>"},
        {"$v", "Kowalski & Syn <Sp. j.>", false, "Kowalski & Syn <Sp. j.>"},
        // "subject" is the message's subject as filled, and is text like any other value.
        {"<h1>${subject}</h1>", {}, true, "<h1>Oferta dla Ola &amp; Syn</h1>"},
    };
    for (const Case& c : cases) {
        // The same value goes in under both names, so a difference between the bodies comes from
        // the _html ending alone. The subject holds a placeholder and an ampersand, which shows
        // that ${subject} is filled first and escaped afterwards.
        const CsvRow r =
            row({{"v", c.value}, {"v_html", c.value}, {"subject", "Oferta dla $name & Syn"}});
        const Record record = render(c.tmpl, r, WARSAW, c.is_html);
        EXPECT_EQ(record.reason, QString()) << c.tmpl.toStdString();
        EXPECT_EQ(record.html_text(), c.body) << c.tmpl.toStdString();
        // The fingerprint covers the subject and body as filled, so it has to be computed after
        // the placeholders are replaced.
        EXPECT_EQ(record.fingerprint,
                  compute_fingerprint(record.email, record.subject, record.html));
    }
}

TEST(Render, FillsTheSubjectLikeTheBodyButKeepsAStrayDollar) {
    struct Case {
        QString subject;
        QString filled;  // when the record is pending
        QString reason;  // when it is invalid
    };
    // A dollar that starts no valid name stays in the subject, so "Rabat $100" passes here
    // although the body would refuse it. $$ still becomes one dollar. A missing column remains an
    // error, and the reason says it was found in the subject. Blankness and line breaks are judged
    // after filling: " $pusty " is not blank as written but becomes so, and the line break of
    // $linie arrives with the value.
    const Case cases[] = {
        {"Nowości dla ${name} – ${miasto}", "Nowości dla Ola – Łódź", {}},
        {"Rabat $100", "Rabat $100", {}},
        {"Cena $$5 dla $name", "Cena $5 dla Ola", {}},
        {"${ name}, ${name i $ koniec $", "${ name}, ${name i $ koniec $", {}},
        {"<b>$name</b> & $firma", "<b>Ola</b> & A & B", {}},  // a header is text, never escaped
        {" $pusty ", {}, "Pusty temat wiadomości."},
        {"Hej $imie", {}, "Brak kolumny w CSV: 'imie' (w temacie)"},
        {"Hej $linie", {}, "Nagłówek zawiera niedozwolony znak lub nową linię."},
    };
    for (const Case& c : cases) {
        const CsvRow r = row({{"subject", c.subject},
                              {"miasto", "Łódź"},
                              {"firma", "A & B"},
                              {"pusty", ""},
                              {"linie", "a\nb"}});
        const Record record = render_one("<p>$name</p>", r);
        EXPECT_EQ(record.reason, c.reason) << c.subject.toStdString();
        // A refused record shows the subject as the row holds it, outer spaces and placeholders
        // included, so the user can find it in the file.
        EXPECT_EQ(record.subject, c.reason.isEmpty() ? c.filled : c.subject)
            << c.subject.toStdString();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(record.fingerprint, compute_fingerprint(record.email, c.filled, record.html));
        }
    }
    // The fallback subject is filled too, and only where the row has none.
    Fields defaults;
    // The fallback uses the header's spelling, "Subject", while the row's column is "subject". A
    // subject made of spaces counts as missing.
    defaults.set(QStringLiteral("Subject"), QStringLiteral("Dla $name"));
    EXPECT_EQ(render_one("x", row({{"subject", " "}}), defaults).subject, u"Dla Ola");
    EXPECT_EQ(render_one("x", row({}), defaults).subject, u"Oferta");
}

TEST(Render, RefusesABodyOverTheLimitCountedInUtf8) {
    // MAX_BODY_BYTES / 2 of these letters fill the limit to the last byte, so one more character
    // tips it over. Counting characters instead of bytes would see half the size and let the
    // larger bodies pass. The sizes work out because the limit is even.
    const QString half = QString(MAX_BODY_BYTES / 2, u'ż');  // two bytes each
    // The text may come from the value, from the template or from both, and a value counts as
    // often as it is used: half the limit in one-byte letters fits twice but not a third time.
    const struct {
        QString tmpl;
        QString value;
        bool fits;
    } cases[] = {
        {"$v", half, true},
        {"$v!", half, false},
        {half + "$v", {}, true},
        {half + "$v", "!", false},
        {"$v$v", QString(MAX_BODY_BYTES / 2, u'a'), true},
        {"$v$v$v", QString(MAX_BODY_BYTES / 2, u'a'), false},
    };
    for (const auto& c : cases) {
        const Record record = render_one(c.tmpl, row({{"v", c.value}}));
        EXPECT_EQ(record.reason, c.fits ? QString() : BODY_TOO_LARGE_MESSAGE);
        // A body that fits is exactly as long as the limit, and a refused one is not kept at all.
        EXPECT_EQ(record.html.size(), c.fits ? MAX_BODY_BYTES : 0);
    }
}

TEST(Render, KeepsTheRowAndItsFirstError) {
    // The template is empty as well, which would give a reason of its own. The import error has to
    // win, since it came first and concerns the row.
    const Record import_error =
        render_one("", row({}, QStringLiteral("Liczba pól nie zgadza się z nagłówkiem.")));
    EXPECT_EQ(import_error.status, "invalid");
    EXPECT_EQ(import_error.reason, QStringLiteral("Liczba pól nie zgadza się z nagłówkiem."));
    EXPECT_EQ(import_error.email, QStringLiteral("ola@example.com"));
    EXPECT_EQ(import_error.line, 7);

    // The address is kept as typed, with its space and name, because the user has to recognise it
    // in the list. Only an accepted address is normalised.
    const Record bad_address = render_one("x", row({{"email", " Ola <ola@example.com>"}}));
    EXPECT_EQ(bad_address.reason,
              QStringLiteral("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)."));
    EXPECT_EQ(bad_address.email, QStringLiteral(" Ola <ola@example.com>"));

    const Record no_subject = render_one("x", row({{"subject", "  "}}));
    EXPECT_EQ(no_subject.reason, QStringLiteral("Pusty temat wiadomości."));

    // Three forms of one row meet here. The record's address is in lower case and its subject is
    // filled and trimmed, while the source keeps the cells as they were, in column order, with the
    // _html flag added at the end.
    const Record text = render(
        QStringLiteral("Cześć $name"),
        row({{"email", "OLA@Example.com"}, {"subject", " Rabat ${name} $ "}}), WARSAW, false);
    EXPECT_EQ(text.status, "pending");
    EXPECT_EQ(text.email, QStringLiteral("ola@example.com"));
    EXPECT_EQ(text.subject, QStringLiteral("Rabat Ola $"));
    EXPECT_EQ(text.html_text(), QStringLiteral("Cześć Ola"));
    EXPECT_EQ(
        text.source.text(),
        R"({"email":"OLA@Example.com","subject":" Rabat ${name} $ ","name":"Ola","_html":false})");
}

TEST(Render, ReadsSendDates) {
    struct Case {
        QString value;
        double expected;  // < 0: refused
    };
    // A date without a time means midnight in the given zone: 2024-06-01 in Warsaw is 22:00 UTC
    // the day before, 1717192800. A time without an offset is local too, so 12:00 there and 10:00Z
    // are the same moment. On 27 October 02:30 occurs twice, and the first, at UTC+2, gives
    // 1729989000; the second would be 3600 seconds later. Outer spaces are accepted, but a
    // lower-case z, an offset without minutes and an hour without minutes are not.
    const Case cases[] = {
        {"", 0},
        {"2024-06-01", 1717192800},  // midnight in Warsaw
        {" 2024-06-01T10:00:00Z ", 1717236000},
        {"2024-06-01 10:00:00.25+02:00", 1717228800.25},
        {"2024-06-01T12:00", 1717236000},
        {"2024-10-27 02:30", 1729989000},  // repeated hour: the first one
        {"2024-03-31T02:30", -1},          // skipped hour
        {"2024-02-30", -1},
        {"01.06.2024", -1},
        {"2024-06-01T25:00", -1},
        {"2024-06-01T10:00+2", -1},
        {"2024-06-01T10:00:00z", -1},
        {"2024-06-01T10", -1},
    };
    for (const Case& c : cases) {
        if (c.expected >= 0) {
            EXPECT_DOUBLE_EQ(send_date(c.value, WARSAW), c.expected) << c.value.toStdString();
            continue;
        }
        // A try block is used because the message is compared too, not just the type of the
        // exception. Reaching the line after the call means the date was accepted.
        try {
            send_date(c.value, WARSAW);
            ADD_FAILURE() << "accepted " << c.value.toStdString();
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.message,
                      QStringLiteral("send_date: użyj YYYY-MM-DD lub daty ISO z godziną; godzina "
                                     "musi istnieć w tej strefie."));
        }
    }
    // A fixed offset needs no zone; a local time does.
    EXPECT_DOUBLE_EQ(send_date("2024-06-01T10:00Z", QStringLiteral("Nowhere/City")), 1717236000);
    // The zone is looked up when the time depends on it, and an unknown one is reported like a bad
    // date.
    EXPECT_THROW(send_date("2024-06-01T10:00", QStringLiteral("Nowhere/City")), ValidationError);
}

TEST(Render, InvalidSendDateFailsTheRecordUnlessIgnored) {
    const CsvRow skipped = row({{"send_date", "2024-03-31 02:30"}});
    const Record strict = render_one("$name", skipped);
    EXPECT_EQ(strict.status, "invalid");
    EXPECT_TRUE(strict.reason.startsWith(QStringLiteral("send_date: ")));
    EXPECT_EQ(strict.html_text(), QStringLiteral("Ola"));  // rendering got that far

    // With the flag set, the unreadable date is dropped and the record stays pending. A send_after
    // of 0 means that no date was given, the same value an empty cell yields.
    const Record lenient = render_one("$name", skipped, {}, true);
    EXPECT_EQ(lenient.status, "pending");
    EXPECT_EQ(lenient.send_after, 0);

    const Record dated = render_one("$name", row({{"send_date", "2024-06-01"}}));
    EXPECT_DOUBLE_EQ(dated.send_after, 1717192800);

    // The second row's date is blank and the last one's is valid, so neither may be listed: no
    // date is not a wrong date.
    std::vector<CsvRow> rows = {skipped, row({{"send_date", " "}}), row({{"send_date", "jutro"}}),
                                row({{"send_date", "2024-06-01"}})};
    rows[2].line = 9;
    const auto invalid = invalid_send_date_rows(rows, WARSAW);
    ASSERT_EQ(invalid.size(), 2u);
    EXPECT_EQ(invalid[0], std::make_pair(7, QStringLiteral("2024-03-31 02:30")));
    EXPECT_EQ(invalid[1], std::make_pair(9, QStringLiteral("jutro")));
}

TEST(Render, ChecksHeadersFromTheRowOrTheWizard) {
    Fields defaults;
    defaults.set(QStringLiteral("Reply-To"), QStringLiteral("biuro@example.com"));
    defaults.set(QStringLiteral("List-Unsubscribe"), QStringLiteral("<mailto:stop@example.com>"));
    // Starts with the colon, so a case can put the name of the header in front of it.
    const QString ids_error =
        QStringLiteral(": wymagany RFC Message-ID w nawiasach <…>, nie identyfikator Gmail API.");
    struct Case {
        const char* what;
        CsvRow row;
        QStringList headers;  // "Name: value" in order, for a valid record
        QString reason;
    };
    // The exact column name goes before its lower-case alias even when it is empty, and the
    // wizard's default then fills the gap. In-Reply-To also serves as References when the row has
    // none; a References cell of its own is kept, double space included. The 900 character limit
    // applies after encoding: 300 letters ż make a target of 320 characters as typed, but each
    // becomes six, as in %C5%BC, so it grows to 1820.
    const Case cases[] = {
        {"wizard defaults",
         row({}),
         {"Reply-To: biuro@example.com", "List-Unsubscribe: <mailto:stop@example.com>"},
         {}},
        {"empty exact column hides the alias",
         row({{"Reply-To", ""}, {"reply_to", "inny@example.com"}}),
         {"Reply-To: biuro@example.com", "List-Unsubscribe: <mailto:stop@example.com>"},
         {}},
        {"alias column",
         row({{"reply_to", "Inny@Example.com"},
              {"list_unsubscribe", "<https://example.com/u?a=1>, <mailto:u@example.com>"}}),
         {"Reply-To: inny@example.com",
          "List-Unsubscribe: <https://example.com/u?a=1>, <mailto:u@example.com>"},
         {}},
        {"References follow In-Reply-To",
         row({{"in_reply_to", "<a.b@mail.example.com>"}}),
         {"Reply-To: biuro@example.com", "List-Unsubscribe: <mailto:stop@example.com>",
          "In-Reply-To: <a.b@mail.example.com>", "References: <a.b@mail.example.com>"},
         {}},
        {"own References",
         row({{"In-Reply-To", "<b@x.example>"}, {"References", "<a@x.example>  <b@x.example>"}}),
         {"Reply-To: biuro@example.com", "List-Unsubscribe: <mailto:stop@example.com>",
          "In-Reply-To: <b@x.example>", "References: <a@x.example>  <b@x.example>"},
         {}},
        {"Reply-To with a name",
         row({{"Reply-To", "Biuro <biuro@example.com>"}}),
         {},
         "Reply-To: Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)."},
        {"bare In-Reply-To",
         row({{"In-Reply-To", "18c2f0a1b2c3d4e5"}}),
         {},
         "In-Reply-To" + ids_error},
        {"References without at sign",
         row({{"References", "<abc>"}}),
         {},
         "References" + ids_error},
        {"http unsubscribe",
         row({{"List-Unsubscribe", "<http://example.com/u>"}}),
         {},
         "List-Unsubscribe: wymagane <https://…> lub <mailto:…>."},
        {"unsubscribe without brackets",
         row({{"List-Unsubscribe", "mailto:u@example.com"}}),
         {},
         "List-Unsubscribe: wymagane <https://…> lub <mailto:…>."},
        {"quote inside an identifier",
         row({{"In-Reply-To", "<a\"b@c.example>"}}),
         {},
         "In-Reply-To" + ids_error},
        {"identifier outside ASCII",
         row({{"References", "<żółw@x.example>"}}),
         {},
         "References" + ids_error},
        {"two dots in a row",
         row({{"References", "<a..b@x.example>"}}),
         {},
         "References" + ids_error},
        {"space inside the brackets",
         row({{"References", "<a@x.example >"}}),
         {},
         "References" + ids_error},
        {"bracketed domain literal",
         row({{"In-Reply-To", "<1.2@[192.0.2.1]>"},
              {"References", "<0@x.example> <1.2@[192.0.2.1]>"}}),
         {"Reply-To: biuro@example.com", "List-Unsubscribe: <mailto:stop@example.com>",
          "In-Reply-To: <1.2@[192.0.2.1]>", "References: <0@x.example> <1.2@[192.0.2.1]>"},
         {}},
        {"identifier too long to fold",
         row({{"In-Reply-To", "<" + QString(900, u'a') + "@x>"}}),
         {},
         "In-Reply-To: pojedynczy adres lub identyfikator może mieć najwyżej 900 znaków."},
        {"unsubscribe outside ASCII, targets side by side",
         row({{"List-Unsubscribe", "<https://example.com/wypisz/żółw>,<mailto:stop@example.com>"}}),
         {"Reply-To: biuro@example.com",
          "List-Unsubscribe: <https://example.com/wypisz/%C5%BC%C3%B3%C5%82w>, "
          "<mailto:stop@example.com>"},
         {}},
        {"unsubscribe target too long once encoded",
         row({{"List-Unsubscribe", "<https://example.com/" + QString(300, u'ż') + ">"}}),
         {},
         "List-Unsubscribe: pojedynczy adres lub identyfikator może mieć najwyżej 900 znaków."},
        {"line break in a header",
         row({{"References", "<a@x.example>\n<b@x.example>"}}),
         {},
         "Nagłówek zawiera niedozwolony znak lub nową linię."},
    };
    for (const Case& c : cases) {
        const Record record = render_one("x", c.row, defaults);
        // Joined into single strings so that one comparison covers names, values and order.
        QStringList headers;
        for (const auto& [name, value] : record.headers)
            headers << name + QStringLiteral(": ") + value;
        // Headers are compared for valid records alone. What a refused record holds in them is
        // left open.
        if (c.reason.isEmpty()) {
            EXPECT_EQ(headers, c.headers) << c.what;
        }
        EXPECT_EQ(record.reason, c.reason) << c.what;
    }
    // Neither the row nor the wizard gives a header here, so the list has to be empty rather than
    // hold blank entries.
    EXPECT_TRUE(render_one("x", row({})).headers.empty());

    // The wizard's own value is named the same way, so the reason points at the field.
    defaults.set(QStringLiteral("Reply-To"), QStringLiteral("Biuro <odpowiedzi@firma.test>"));
    EXPECT_EQ(render_one("x", row({}), defaults).reason,
              "Reply-To: Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).");
}

TEST(Render, FingerprintIgnoresAddressCaseOnly) {
    // The function trims the address and puts it in lower case itself, so callers may pass it as
    // typed. The digest is written out because two computed values would still agree after a
    // change to the format; a literal shows such a change.
    EXPECT_EQ(compute_fingerprint(" OLA@example.com ", "Oferta", "Treść"),
              "b04bb890e8e5719a99c50704faca6303423bbb8f098dca1efac25560a3d15fb7");
    const Record lower = render_one("Treść", row({}));
    const Record upper = render_one("Treść", row({{"email", "Ola@Example.COM"}}));
    EXPECT_EQ(lower.fingerprint,
              "b04bb890e8e5719a99c50704faca6303423bbb8f098dca1efac25560a3d15fb7");
    EXPECT_EQ(upper.fingerprint, lower.fingerprint);
    // Body and subject count to the character: one added exclamation mark in either has to give
    // another fingerprint.
    EXPECT_NE(render_one("Treść!", row({})).fingerprint, lower.fingerprint);
    EXPECT_NE(render_one("Treść", row({{"subject", "Oferta!"}})).fingerprint, lower.fingerprint);
}

TEST(Render, RenderAllMatchesRowByRowRenderingOnLargeLists) {
    // Large lists are rendered on several threads; each record must still be its own row's.
    std::vector<CsvRow> rows;
    // Each row gets its own name and address, so a record put in the wrong place or mixed with a
    // neighbour shows up. Every seventh row, starting with the first, has a date in the skipped
    // hour, which puts invalid records between valid ones.
    for (int i = 0; i < 9001; ++i) {
        CsvRow r = row({{"name", QStringLiteral("Osoba %1").arg(i)},
                        {"send_date", i % 7 == 0 ? QStringLiteral("2024-03-31 02:30")
                                                 : QStringLiteral("2024-06-01")}});
        r.line = i + 2;
        r.values.set(QStringLiteral("email"), QStringLiteral("o%1@example.com").arg(i));
        rows.push_back(std::move(r));
    }
    const QString tmpl = QStringLiteral("<p>$name</p>");
    const std::vector<Record> all = render_all(tmpl, rows, WARSAW);
    ASSERT_EQ(all.size(), rows.size());
    // Checks the order of the whole list by line number first, and stops at the first mismatch
    // because the comparisons below rely on matching indexes.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(all[i].line, rows[i].line) << "record " << i;
    // Renders ten rows again for a full comparison. Since 997 is not a multiple of 7, the step
    // lands on both kinds of row: 0 and 6979 have the bad date, 997 and 1994 do not.
    for (std::size_t i = 0; i < rows.size(); i += 997) {
        const Record one = render_one(tmpl, rows[i]);
        EXPECT_EQ(all[i].line, one.line);
        EXPECT_EQ(all[i].html, one.html);
        EXPECT_EQ(all[i].status, one.status);
        // Exact equality is right for these doubles, because both sides compute them from the same
        // text in the same way.
        EXPECT_EQ(all[i].send_after, one.send_after);
        EXPECT_EQ(all[i].fingerprint, one.fingerprint);
    }
    EXPECT_EQ(all.back().line, 9002);
    // Index 7 is a multiple of 7 and has the date in the skipped hour; index 8 beside it does not.
    EXPECT_EQ(all[7].status, "invalid");
    EXPECT_EQ(all[8].status, "pending");
    EXPECT_EQ(all[8].html_text(), QStringLiteral("<p>Osoba 8</p>"));
    EXPECT_EQ(all[8].send_after, 1717192800);
}

TEST(Render, ReleasedContentIsMeasuredAndComesBackFromItsOwnRow) {
    std::vector<CsvRow> rows;
    for (int i = 0; i < 3; ++i) {
        // Filled again the same way: escaped, with the subject as filled.
        CsvRow r = row({{"name", QStringLiteral("Łucja & <%1>").arg(i)},
                        {"subject", QStringLiteral("Dla $name")}});
        r.line = i + 2;
        rows.push_back(std::move(r));
    }
    // One row fails at import, so the comparisons below also hold for a record that is not
    // pending.
    rows[2].error = QStringLiteral("Nieprawidłowy adres e-mail.");
    // Escaping depends on the mode, so content built again in the wrong one would differ at the
    // ampersand and brackets in the name.
    for (const bool html : {true, false}) {
        const Template tmpl(QStringLiteral("<p>Dzień dobry, $name: ${subject}</p>"));
        const std::vector<Record> kept = render_all(tmpl, rows, WARSAW, html);
        // Same inputs as above except for the last argument, so a difference between the lists
        // comes from releasing the bodies.
        const std::vector<Record> released =
            render_all(tmpl, rows, WARSAW, html, {}, false, {}, nullptr, Bodies::released);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The body and source are gone, but the mode, size, fingerprint and status remain.
            // They have to be taken before the release, because the record can no longer supply
            // them afterwards.
            EXPECT_TRUE(released[i].html.isEmpty());
            EXPECT_TRUE(released[i].source.text().empty());
            EXPECT_EQ(released[i].is_html(), html);
            EXPECT_EQ(released[i].body_size(), kept[i].html.size());
            EXPECT_EQ(released[i].fingerprint, kept[i].fingerprint);
            EXPECT_EQ(released[i].status, kept[i].status);
            // Fills the template again from the row, so the caller has to keep both for as long as
            // it holds released records. The result is compared byte for byte with the body that
            // was kept.
            const RecordContent content = content_of(tmpl, released[i], rows[i]);
            EXPECT_EQ(content.body, kept[i].html);
            EXPECT_EQ(content.source, kept[i].source);
        }
        // Another row, or another template, would hand out a message the user never saw.
        EXPECT_THROW(content_of(tmpl, released[0], rows[1]), std::logic_error);
        EXPECT_THROW(
            content_of(Template(QStringLiteral("<p>Cześć, $name</p>")), released[0], rows[0]),
            std::logic_error);
    }
}

}  // namespace
}  // namespace tellvane
