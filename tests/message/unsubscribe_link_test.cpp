/*
 * Checks the unsubscribe link from token to finished message. A token is derived from a key and an
 * address, travels in the subject of a mailto link, and is later found in a reply's subject and
 * matched against the mailed addresses. Rendering puts that mailto into the List-Unsubscribe
 * header and, where the template asks for it, into the body. The tests share one key, sender and
 * link, so an expected value can be computed with the same functions that rendering relies on.
 */
#include "core/errors.h"
#include "message/header_values.h"
#include "message/mime.h"
#include "message/render.h"
#include "message/unsubscribe_token.h"
#include "testsupport/qt_print.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

const QByteArray KEY(32, '\x07');
const QString SENDER = QStringLiteral("biuro@firma.example");

TEST(UnsubscribeToken, NamesOneAddressUnderOneKey) {
    const QString token = unsubscribe_token(KEY, QStringLiteral("ania@odbiorca.example"));
    EXPECT_TRUE(token.startsWith(UNSUBSCRIBE_TOKEN_PREFIX));
    // The prefix is followed by exactly 32 characters, a length the subject search below depends
    // on.
    EXPECT_EQ(token.size(), UNSUBSCRIBE_TOKEN_PREFIX.size() + 32);
    // The canonical address is what is hashed: how the list wrote it does not matter.
    EXPECT_EQ(unsubscribe_token(KEY, QStringLiteral("  Ania@Odbiorca.EXAMPLE ")), token);
    EXPECT_NE(unsubscribe_token(KEY, QStringLiteral("ania2@odbiorca.example")), token);
    EXPECT_NE(unsubscribe_token(QByteArray(32, '\x08'), QStringLiteral("ania@odbiorca.example")),
              token);
    // Without a valid address or a key there is no token, and the result is an empty string rather
    // than an error.
    EXPECT_TRUE(unsubscribe_token(KEY, QStringLiteral("nie adres")).isEmpty());
    EXPECT_TRUE(unsubscribe_token({}, QStringLiteral("ania@odbiorca.example")).isEmpty());

    // Matching ignores the case of the token, since a reply may come back with its subject in
    // capitals.
    EXPECT_TRUE(token_matches(KEY, token.toUpper(), QStringLiteral("ania@odbiorca.example")));
    EXPECT_FALSE(token_matches(KEY, token, QStringLiteral("bartek@odbiorca.example")));
    EXPECT_FALSE(token_matches(KEY, token.chopped(1), QStringLiteral("ania@odbiorca.example")));
    const QStringList mailed = {"bartek@odbiorca.example", "Ania@odbiorca.example"};
    // The owner is returned in canonical form: the list holds "Ania@", the answer is "ania@". The
    // address before it does not match and is passed over.
    EXPECT_EQ(token_owner(KEY, token, mailed), QStringLiteral("ania@odbiorca.example"));
    EXPECT_EQ(token_owner(QByteArray(32, '\x08'), token, mailed), QString());
}

TEST(UnsubscribeToken, IsFoundInWhatAMailProgramMakesOfTheSubject) {
    const QString token = unsubscribe_token(KEY, QStringLiteral("ania@odbiorca.example"));
    const QString hex = token.sliced(UNSUBSCRIBE_TOKEN_PREFIX.size());
    EXPECT_EQ(unsubscribe_token_in(QStringLiteral("Re: Wypisz mnie ") + token.toUpper()), token);
    // The first "tvu-" is followed by "x]" and is no token, so the search has to go on to the next
    // prefix instead of giving up.
    EXPECT_EQ(
        unsubscribe_token_in(QStringLiteral("[tvu-x] tvu-") + hex + QStringLiteral(" (auto)")),
        token);
    // With 31 characters after the prefix the token is incomplete and nothing is found.
    EXPECT_EQ(unsubscribe_token_in(QStringLiteral("Wypisz mnie tvu-") + hex.chopped(1)), QString());
    // With 33 characters the run is too long. It is rejected whole, not cut to its first 32, which
    // would yield a token the subject never held.
    EXPECT_EQ(unsubscribe_token_in(QStringLiteral("Wypisz mnie tvu-") + hex + QStringLiteral("0")),
              QString());
}

TEST(UnsubscribeToken, MailtoPassesTheHeaderRulesAndCarriesTheToken) {
    const QString mailto = unsubscribe_mailto(KEY, SENDER, QStringLiteral("ania@odbiorca.example"));
    const QUrl url(mailto);
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), SENDER);
    // The subject is compared after percent-decoding, so the test fixes what a mail program will
    // show and not how the link is escaped.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              UNSUBSCRIBE_SUBJECT + u' ' +
                  unsubscribe_token(KEY, QStringLiteral("ania@odbiorca.example")));
    const QString header = u'<' + mailto + u'>';
    // The value must come back unchanged, which shows that the mailto in angle brackets needs no
    // alteration to serve as a header.
    EXPECT_EQ(checked_header_value(QStringLiteral("List-Unsubscribe"), header), header);
    // A sender that is not an address gives an empty link, even though the recipient here is
    // valid.
    EXPECT_TRUE(unsubscribe_mailto(KEY, QStringLiteral("nie adres"), SENDER).isEmpty());
}

// The List-Unsubscribe column is set only when a value is given, so by default the row has no such
// column at all.
CsvRow row(const QString& email, const QString& own_unsubscribe = {}) {
    CsvRow r;
    r.line = 2;
    r.values.set(QStringLiteral("email"), email);
    r.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    if (!own_unsubscribe.isEmpty())
        r.values.set(QStringLiteral("List-Unsubscribe"), own_unsubscribe);
    return r;
}

// Built from SENDER and KEY, so it must stay below them: constants at this level are initialised
// in the order they are written.
const UnsubscribeLink LINK{SENDER, KEY, true, QStringLiteral("kampania-0011223344556677")};

// Holds the remaining render arguments fixed, so records differ only through the template, the row
// or the link.
Record render_with(const QString& tmpl, const CsvRow& r, const UnsubscribeLink& link = LINK) {
    return render(tmpl, r, QStringLiteral("Europe/Warsaw"), true, {}, false, {}, link);
}

// The header is ours only where the message has none, and never touches the body, so the
// fingerprint of the same message to the same person is the one it always was.
TEST(UnsubscribeLink, GivesMessagesWithoutTheirOwnOurHeaderAndTheCampaignsListId) {
    // The expected link uses the lower-case address while the row below writes it in mixed case;
    // both must lead to the same token.
    const QString ours = u'<' + LINK.mailto(QStringLiteral("ania@odbiorca.example")) + u'>';
    const Record plain =
        render_with(QStringLiteral("<p>Oferta</p>"), row(QStringLiteral("Ania@Odbiorca.example")));
    ASSERT_EQ(plain.status, QStringLiteral("pending")) << plain.reason.toStdString();
    EXPECT_EQ(plain.headers.value(QStringLiteral("List-Unsubscribe")), ours);
    EXPECT_EQ(plain.headers.value(LIST_ID),
              QStringLiteral("<kampania-0011223344556677.firma.example>"));
    // The same link with its flag off adds neither header. The equal fingerprints then show that
    // the headers are not part of it, nor is the case in which the address was written.
    const Record without =
        render_with(QStringLiteral("<p>Oferta</p>"), row(QStringLiteral("ania@odbiorca.example")),
                    UnsubscribeLink{SENDER, KEY, false, LINK.list_label});
    EXPECT_TRUE(without.headers.empty());
    EXPECT_EQ(plain.fingerprint, without.fingerprint);

    const Record own = render_with(QStringLiteral("<p>Oferta</p>"),
                                   row(QStringLiteral("ania@odbiorca.example"),
                                       QStringLiteral("<https://firma.example/wypisz>")));
    EXPECT_EQ(own.headers.value(QStringLiteral("List-Unsubscribe")),
              QStringLiteral("<https://firma.example/wypisz>"));
    // A message with its own List-Unsubscribe gets no List-Id either: the two are added together
    // or not at all.
    EXPECT_FALSE(own.headers.contains(LIST_ID));

    // Built and read back: List-Id follows List-Unsubscribe, both on the wire.
    const MimeMessage message = mime_message(SENDER, plain, 1791885600);
    QStringList names;
    for (const MimeHeader& h : message.headers())
        names << h.name;
    EXPECT_EQ(names.indexOf(LIST_ID), names.indexOf(QStringLiteral("List-Unsubscribe")) + 1);
    EXPECT_TRUE(message.to_bytes().contains("List-Id: <kampania-0011223344556677.firma.example>"));
}

TEST(UnsubscribeLink, WypiszPutsTheSameMailtoInTheBody) {
    const QString tmpl = QStringLiteral("<a href=\"${wypisz}\">Wypisz się</a>");
    const Record r = render_with(tmpl, row(QStringLiteral("ania@odbiorca.example")));
    ASSERT_EQ(r.status, QStringLiteral("pending")) << r.reason.toStdString();
    EXPECT_EQ(r.html_text(), QStringLiteral("<a href=\"%1\">Wypisz się</a>")
                                 .arg(LINK.mailto(QStringLiteral("ania@odbiorca.example"))));

    // A list's own column of that name is the user's.
    CsvRow own = row(QStringLiteral("ania@odbiorca.example"));
    // The row's value takes precedence over the generated mailto when the template is filled in.
    own.values.set(UNSUBSCRIBE_VARIABLE, QStringLiteral("https://firma.example/w"));
    EXPECT_EQ(render_with(tmpl, own).html_text(),
              QStringLiteral("<a href=\"https://firma.example/w\">Wypisz się</a>"));

    // With an empty sender no mailto can be built, and a template that uses the variable would
    // carry a dead link. The record therefore becomes invalid, with a reason that names the cause.
    const Record no_mailbox = render_with(tmpl, row(QStringLiteral("ania@odbiorca.example")),
                                          UnsubscribeLink{{}, KEY, true, LINK.list_label});
    EXPECT_EQ(no_mailbox.status, QStringLiteral("invalid"));
    EXPECT_EQ(no_mailbox.reason, UNSUBSCRIBE_NEEDS_SENDER);

    // A record that let its body go gets the same body back.
    const std::vector<CsvRow> rows = {row(QStringLiteral("ania@odbiorca.example"))};
    const Template compiled(tmpl);
    // The time zone differs from the one in render_with, yet this template's body and fingerprint
    // must come out the same.
    const std::vector<Record> released = render_all(compiled, rows, QStringLiteral("UTC"), true, {},
                                                    false, {}, nullptr, Bodies::released, LINK);
    // The body is rebuilt from the template, row and link, so the caller has to keep all three and
    // pass the ones used for rendering. Another link would put a different mailto in the body.
    EXPECT_EQ(content_of(compiled, released[0], rows[0], LINK).body, r.html);
    EXPECT_EQ(released[0].fingerprint, r.fingerprint);
}

}  // namespace
}  // namespace tellvane
