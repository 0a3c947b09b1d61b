#include "inbox/classify.h"
#include "inbox/unsubscribe_key.h"
#include "message/mime.h"
#include "message/render.h"
#include "message/unsubscribe_token.h"
#include "storage/store.h"
#include "testsupport/qt_print.h"
#include "testsupport/temp_home.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

TEST(UnsubscribeKey, IsMadeOnceAndKeptInTheSettings) {
    testing::TempHome home;
    const Store store(home.file("campaigns.sqlite3"));
    store.recover();
    const QByteArray key = unsubscribe_key(store);
    EXPECT_EQ(key.size(), UNSUBSCRIBE_KEY_BYTES);
    EXPECT_EQ(unsubscribe_key(Store(store.path)), key);
    EXPECT_EQ(QByteArray::fromHex(json_text(store.get(UNSUBSCRIBE_KEY_SETTING)).toLatin1()), key);

    // One that is no key could never have verified a token: a new one takes its place.
    store.set(UNSUBSCRIBE_KEY_SETTING, "zepsuty");
    const QByteArray replaced = unsubscribe_key(store);
    EXPECT_EQ(replaced.size(), UNSUBSCRIBE_KEY_BYTES);
    EXPECT_NE(replaced, key);
    EXPECT_EQ(unsubscribe_key(store), replaced);
}

// What a mail program does with our header: it writes to the mailto's address with its
// subject, from whichever address the recipient reads the list at.
QByteArray request_for(const MimeMessage& sent, const QString& from) {
    const QString target = sent.header(u"List-Unsubscribe").mid(1).chopped(1);
    const QUrl url(target);
    const QString subject =
        QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    return ("From: " + from + "\r\nTo: " + url.path() + "\r\nSubject: " + subject +
            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nWypisz.\r\n")
        .toUtf8();
}

TEST(UnsubscribeLoop, TheRequestThatComesBackNamesExactlyItsRecipient) {
    testing::TempHome home;
    const Store store(home.file("campaigns.sqlite3"));
    store.recover();
    const UnsubscribeLink link{QStringLiteral("biuro@firma.example"), unsubscribe_key(store), true,
                               new_list_label()};
    CsvRow row;
    row.line = 2;
    row.values.set(QStringLiteral("email"), QStringLiteral("Ania@Odbiorca.example"));
    row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    const Record record = render(QStringLiteral("<p>Oferta</p>"), row, QStringLiteral("UTC"), true,
                                 {}, false, {}, link);
    const MimeMessage sent = mime_message(link.sender, record, 1791885600);

    // Sent from an alias: the token, not the sender, says whom to take off the list.
    const Finding f = classify(request_for(sent, QStringLiteral("ania.alias@gmail.com")));
    EXPECT_EQ(f.kind, FINDING_UNSUBSCRIBE);
    EXPECT_EQ(f.recipient, QStringLiteral("ania.alias@gmail.com"));
    const QStringList mailed = {"bartek@odbiorca.example", "ania@odbiorca.example"};
    EXPECT_EQ(token_owner(unsubscribe_key(store), f.unsubscribe_token, mailed),
              QStringLiteral("ania@odbiorca.example"));

    // A token made for another address, or with another key, names nobody we mailed.
    const QString forged =
        unsubscribe_token(QByteArray(UNSUBSCRIBE_KEY_BYTES, 'x'), "bartek@odbiorca.example");
    EXPECT_TRUE(token_owner(unsubscribe_key(store), forged, mailed).isEmpty());
}

}  // namespace
}  // namespace tellvane
