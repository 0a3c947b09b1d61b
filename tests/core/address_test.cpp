#include "core/address.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

const QString NOT_SINGLE =
    QString::fromUtf8("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).");
const QString BAD_ADDRESS = QString::fromUtf8("Nieprawidłowy adres e-mail.");
const QString BAD_DOMAIN = QString::fromUtf8("Nieprawidłowa domena e-mail.");
const QString BAD_HEADER = QString::fromUtf8("Nagłówek zawiera niedozwolony znak lub nową linię.");

struct Case {
    const char* name;
    QString input;
    QString expected;  // the result, or the error message when `fails`
    bool fails = false;
};

// Returns the result, or the message of the ValidationError it threw, marked as such.
template <typename F>
std::pair<QString, bool> outcome(F&& f, const QString& input) {
    try {
        return {f(input), false};
    } catch (const ValidationError& e) {
        return {e.message, true};
    }
}

QString repeat(char c, int n) {
    return QString(n, QChar::fromLatin1(c));
}

// A syntactically valid address of exactly `length` characters with short labels.
QString address_of_length(int length) {
    QString domain = QStringLiteral("example.com");
    QString local = repeat('a', 64);
    while (local.size() + 1 + domain.size() < length) {
        domain.prepend(
            repeat('d', std::min<qsizetype>(62, length - (local.size() + 1 + domain.size()) - 1)) +
            u'.');
    }
    return local + u'@' + domain;
}

void run_table(const std::vector<Case>& cases, QString (*f)(const QString&)) {
    for (const Case& c : cases) {
        const auto [text, failed] = outcome(f, c.input);
        EXPECT_EQ(failed, c.fails) << c.name << ": " << text.toStdString();
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(Address, CanonicalFormAndTheOrderOfTheChecks) {
    const QString longest = address_of_length(254);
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
            {"255 characters", too_long, NOT_SINGLE, true},
            {"255 characters of another form", repeat('a', 249) + "@x..pl", NOT_SINGLE, true},
            {"display name", "Jan <jan@example.com>", NOT_SINGLE, true},
            {"angle brackets only", "<jan@example.com>", NOT_SINGLE, true},
            {"two at signs", "a@b@example.com", NOT_SINGLE, true},
            {"inner space", "jan kowalski@example.com", NOT_SINGLE, true},
            {"non-ASCII letter", QString::fromUtf8("żaneta@example.com"), NOT_SINGLE, true},
            {"Kelvin sign", QString::fromUtf8("\u212A@example.com"), NOT_SINGLE, true},
            {"non-ASCII domain", QString::fromUtf8("a@łódź.pl"), NOT_SINGLE, true},
            {"one-letter top-level domain", "a@example.c", NOT_SINGLE, true},
            {"numeric top-level domain", "a@example.123", NOT_SINGLE, true},
            {"last label of 64 letters", "a@example." + repeat('c', 64), NOT_SINGLE, true},
            {"no domain dot", "a@localhost", NOT_SINGLE, true},
            {"empty", "", NOT_SINGLE, true},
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

TEST(SuppressionPattern, DomainAndAddressPatterns) {
    run_table(
        {
            {"domain in capitals", "  *@Example.COM ", "*@example.com"},
            {"address", " Jan@Example.com", "jan@example.com"},
            {"domain without a dot", "*@localhost", NOT_SINGLE, true},
            {"domain with a bad label", "*@-bad.example", BAD_DOMAIN, true},
            {"domain holding an address", "*@a@example.com", NOT_SINGLE, true},
            {"bare at sign is not a pattern by itself", "@example.com", NOT_SINGLE, true},
            {"bad address", "not an address", NOT_SINGLE, true},
        },
        suppression_pattern);
}

TEST(Suppressed, MatchesTheAddressOrExactlyItsDomain) {
    const QSet<QString> patterns = {"*@example.com", "jan@other.pl"};
    EXPECT_TRUE(suppressed("anna@example.com", patterns));
    EXPECT_TRUE(suppressed("Anna@EXAMPLE.com", patterns));
    EXPECT_TRUE(suppressed("JAN@other.pl", patterns));
    EXPECT_FALSE(suppressed("anna@mail.example.com", patterns));
    EXPECT_FALSE(suppressed("anna@example.com.pl", patterns));
    EXPECT_FALSE(suppressed("ewa@other.pl", patterns));
    EXPECT_EQ(suppression_keys("Jan@Other.PL"), QStringList({"jan@other.pl", "*@other.pl"}));
}

}  // namespace
}  // namespace tellvane
