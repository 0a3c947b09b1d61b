/*
 * Checks how addresses, header values and suppression patterns are cleaned or refused, with exact
 * texts on both sides. A row of a table passes through run_table to outcome, which turns a return
 * or a thrown ValidationError into one pair, and both halves are compared with the row. A reworded
 * message therefore fails here as surely as a changed rule. The last test calls suppressed and
 * suppression_keys directly, since they answer with a bool and a list.
 */
#include "core/address.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// Holds its own full stop, so not_single cannot be built on it: there a dash and the reason come
// before the stop.
const QString NOT_SINGLE =
    QString::fromUtf8("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).");
// The same sentence with what is wrong said after it.
QString not_single(const char* what) {
    // The stop is added here, so callers pass the reason without one: "brak znaku @" ends the
    // message as "— brak znaku @.". Reasons may quote non-ASCII letters, hence fromUtf8 for them
    // too.
    return QString::fromUtf8(
               "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy) — ") +
           QString::fromUtf8(what) + u'.';
}
// Expected for a local part over 64 characters or with misplaced dots, and for a double dot even
// in the domain. Other faults of a label before the last one give BAD_DOMAIN.
const QString BAD_ADDRESS = QString::fromUtf8("Nieprawidłowy adres e-mail.");
const QString BAD_DOMAIN = QString::fromUtf8("Nieprawidłowa domena e-mail.");
const QString BAD_HEADER = QString::fromUtf8("Nagłówek zawiera niedozwolony znak lub nową linię.");

struct Case {
    // Printed when a row fails, the only way to tell which one it was.
    const char* name;
    QString input;
    QString expected;  // the result, or the error message when `fails`
    // The default lets rows that succeed stop after `expected`; a row that expects an error must
    // end in true.
    bool fails = false;
};

// Returns the result, or the message of the ValidationError it threw, marked as such.
template <typename F>
std::pair<QString, bool> outcome(F&& f, const QString& input) {
    // Only ValidationError counts as a refusal. Another exception type passes through and fails
    // the whole test instead of one row.
    try {
        return {f(input), false};
    } catch (const ValidationError& e) {
        // The flag keeps an error message apart from a result that happens to have the same text.
        return {e.message, true};
    }
}

QString repeat(char c, int n) {
    return QString(n, QChar::fromLatin1(c));
}

// A syntactically valid address of exactly `length` characters with short labels.
QString address_of_length(int length) {
    // Starts from 64 + 1 + 11 = 76 characters, with the local part already at its limit, so only
    // the domain can grow.
    QString domain = QStringLiteral("example.com");
    QString local = repeat('a', 64);
    // Each turn prepends a label of at most 62 letters and its dot; the -1 leaves room for that
    // dot. For 254 the missing 178 characters come as 63 + 63 + 52, the last being 51 letters and
    // a dot.
    while (local.size() + 1 + domain.size() < length) {
        domain.prepend(
            repeat('d', std::min<qsizetype>(62, length - (local.size() + 1 + domain.size()) - 1)) +
            u'.');
    }
    return local + u'@' + domain;
}

// Takes a plain function pointer, so a function under test must have exactly this signature.
void run_table(const std::vector<Case>& cases, QString (*f)(const QString&)) {
    for (const Case& c : cases) {
        const auto [text, failed] = outcome(f, c.input);
        // EXPECT, not ASSERT, so one bad row does not hide those after it. The text is printed
        // because a wrong outcome is best explained by the message or result that came instead.
        EXPECT_EQ(failed, c.fails) << c.name << ": " << text.toStdString();
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// Rows that break several rules fix which one is reported. The 249 letters before "@x..pl" make
// 255 characters, and length wins over the long local part and the double dot; "łukasz@" lacks a
// domain before its letter matters. The Kelvin sign lower-cases to a plain k, so it has to be
// refused as typed.
TEST(Address, CanonicalFormAndTheOrderOfTheChecks) {
    const QString longest = address_of_length(254);
    // Without this a slip in address_of_length would leave the rows for 254 and 255 testing some
    // other length.
    ASSERT_EQ(longest.size(), 254);
    const QString too_long = address_of_length(255);
    ASSERT_EQ(too_long.size(), 255);

    run_table(
        {
            {"trimmed and lower-cased, local part too", "  Jan.Kowalski@Example.COM \t",
             "jan.kowalski@example.com"},
            {"every allowed local character", "a`.!#$%&'*+/=?^_{|}~-z@x.pl",
             "a`.!#$%&'*+/=?^_{|}~-z@x.pl"},
            {"hyphenated labels", "a@mail-1.my-host.example", "a@mail-1.my-host.example"},
            {"254 characters", longest, longest.toLower()},
            {"255 characters", too_long, not_single("adres ma ponad 254 znaki"), true},
            {"255 characters of another form", repeat('a', 249) + "@x..pl",
             not_single("adres ma ponad 254 znaki"), true},
            // The sentence itself says what is wrong with a name or brackets.
            {"display name", "Jan <jan@example.com>", NOT_SINGLE, true},
            {"angle brackets only", "<jan@example.com>", NOT_SINGLE, true},
            {"empty", " ", not_single("adres jest pusty"), true},
            {"no at sign", "jan.kowalski.example.com", not_single("brak znaku @"), true},
            {"two at signs", "anna@@", not_single("więcej niż jeden znak @"), true},
            {"at sign inside the domain", "a@b@example.com", not_single("więcej niż jeden znak @"),
             true},
            {"two addresses", "ala@example.com, ola@example.com",
             not_single("dwa adresy w jednej komórce"), true},
            {"two addresses by a semicolon", "ala@example.com;ola@example.com",
             not_single("dwa adresy w jednej komórce"), true},
            {"nothing before the at sign", "@example.com", not_single("brak nazwy przed znakiem @"),
             true},
            {"nothing after the at sign, Polish letter too", QString::fromUtf8("łukasz@"),
             not_single("brak domeny po znaku @"), true},
            {"inner space", "jan kowalski@example.com", not_single("odstęp w adresie"), true},
            {"non-ASCII letter", QString::fromUtf8("żaneta@example.com"),
             not_single("niedozwolony znak „ż”"), true},
            {"Kelvin sign", QString::fromUtf8("\u212A@example.com"),
             not_single("niedozwolony znak „\u212A”"), true},
            {"letter outside the BMP", QString::fromUtf8("a\U0001D400@example.com"),
             not_single("niedozwolony znak „\U0001D400”"), true},
            {"comma", "jan,kowalski@example.com", not_single("niedozwolony znak „,”"), true},
            {"non-ASCII domain", QString::fromUtf8("a@łódź.pl"),
             not_single("niedozwolony znak „ł”"), true},
            {"no domain dot", "kasia@firma", not_single("domena bez kropki"), true},
            {"one-letter top-level domain", "a@example.c",
             not_single("domena musi kończyć się kropką i od 2 do 63 liter"), true},
            {"numeric top-level domain", "a@example.123",
             not_single("domena musi kończyć się kropką i od 2 do 63 liter"), true},
            {"last label of 64 letters", "a@example." + repeat('c', 64),
             not_single("domena musi kończyć się kropką i od 2 do 63 liter"), true},
            {"local part of 64", repeat('l', 64) + "@x.pl", repeat('l', 64) + "@x.pl"},
            {"local part of 65", repeat('l', 65) + "@x.pl", BAD_ADDRESS, true},
            {"leading dot", ".jan@example.com", BAD_ADDRESS, true},
            {"trailing dot", "jan.@example.com", BAD_ADDRESS, true},
            {"double dot in local part", "ja..n@example.com", BAD_ADDRESS, true},
            {"double dot in domain wins over the domain rule", "jan@example..com", BAD_ADDRESS,
             true},
            {"empty first label", "jan@.example.com", BAD_DOMAIN, true},
            {"label starting with a hyphen", "jan@-example.com", BAD_DOMAIN, true},
            {"label ending with a hyphen", "jan@example-.com", BAD_DOMAIN, true},
            {"inner label of 64", "jan@" + repeat('d', 64) + ".com", BAD_DOMAIN, true},
            {"inner label of 63", "jan@" + repeat('d', 63) + ".com",
             "jan@" + repeat('d', 63) + ".com"},
        },
        address);
}

// The trailing line feed shows that control characters are looked for before trimming, which would
// otherwise drop it. The NUL row is joined from a QChar because a C string would end at that
// character.
TEST(Header, RejectsControlCharactersAndTrims) {
    run_table(
        {
            {"surrounding spaces", "  Newsletter  ", "Newsletter"},
            {"only spaces", "   ", ""},
            {"empty", "", ""},
            {"non-ASCII is fine", QString::fromUtf8(" Zażółć gęślą jaźń "),
             QString::fromUtf8("Zażółć gęślą jaźń")},
            {"line feed", "a\nBcc: x@example.com", BAD_HEADER, true},
            {"carriage return", "a\rb", BAD_HEADER, true},
            {"trailing line feed is not trimmed away", "Subject\n", BAD_HEADER, true},
            {"tab", "a\tb", BAD_HEADER, true},
            {"NUL", QString(QChar(0)) + "a", BAD_HEADER, true},
            {"DEL", QString("a") + QChar(127), BAD_HEADER, true},
        },
        header);
}

// A bare domain gains "*@" only if it is valid as a domain. "-bad.example" is not, so it is judged
// as an address and the error speaks of the missing at sign, while "*@-bad.example" gets the
// domain error.
TEST(SuppressionPattern, DomainAndAddressPatterns) {
    run_table(
        {
            {"domain in capitals", "  *@Example.COM ", "*@example.com"},
            {"address", " Jan@Example.com", "jan@example.com"},
            {"domain without a dot", "*@localhost", not_single("domena bez kropki"), true},
            {"domain with a bad label", "*@-bad.example", BAD_DOMAIN, true},
            {"domain holding an address", "*@a@example.com", not_single("więcej niż jeden znak @"),
             true},
            // A domain alone cannot be an address, so it is the domain.
            {"bare domain", " Example.COM ", "*@example.com"},
            {"bare domain with a bad label", "-bad.example", not_single("brak znaku @"), true},
            {"bare at sign is not a pattern by itself", "@example.com",
             not_single("brak nazwy przed znakiem @"), true},
            {"bad address", "not an address", not_single("brak znaku @"), true},
            {"empty", "", not_single("adres jest pusty"), true},
        },
        suppression_pattern);
}

TEST(Suppressed, MatchesTheAddressOrExactlyItsDomain) {
    // Patterns are given in the canonical form that suppression_pattern returns; the addresses
    // below vary in case to show that they are folded before the comparison.
    const QSet<QString> patterns = {"*@example.com", "jan@other.pl"};
    EXPECT_TRUE(suppressed("anna@example.com", patterns));
    EXPECT_TRUE(suppressed("Anna@EXAMPLE.com", patterns));
    EXPECT_TRUE(suppressed("JAN@other.pl", patterns));
    // The domain must be equal as a whole: neither a subdomain nor a longer name that begins with
    // it matches.
    EXPECT_FALSE(suppressed("anna@mail.example.com", patterns));
    EXPECT_FALSE(suppressed("anna@example.com.pl", patterns));
    EXPECT_FALSE(suppressed("ewa@other.pl", patterns));
    // The address comes first, then its domain pattern, both in lower case.
    EXPECT_EQ(suppression_keys("Jan@Other.PL"), QStringList({"jan@other.pl", "*@other.pl"}));
}

}  // namespace
}  // namespace tellvane
