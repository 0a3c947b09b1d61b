/*
 * Runs classify() over raw messages stored on disk and compares what it finds with values written
 * down by hand. The first test walks the CORPUS table, reading each named file through
 * corpus_file(), and then compares the names it used with the folder's contents, so table and
 * folder have to change together. The second test reads four of the same files again for details
 * the table has no column for. The tests share only constant data and can run in either order.
 */
#include "inbox/classify.h"
#include "inbox/received_mail.h"
#include "testsupport/qt_print.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// The trailing slash matters, because corpus_file() appends the bare file name. With
// TELLVANE_SOURCE_DIR unset the path starts at the filesystem root, and the tests fail on files
// they cannot open.
QString corpus_dir() {
    return qEnvironmentVariable("TELLVANE_SOURCE_DIR") + QStringLiteral("/tests/inbox/corpus/");
}

QByteArray corpus_file(const QString& name) {
    QFile file(corpus_dir() + name);
    // A fatal ASSERT cannot be used in a function that returns a value, so an unreadable file is
    // reported by name here and the caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// An empty string is an expectation too, not a skipped check: verp_bounce.eml must yield a
// recipient but neither a message id nor a status. Text goes through fromLatin1, so the entries
// should stay plain ASCII.
struct Expected {
    const char* file;
    QString kind;
    const char* message_id;
    const char* recipient;
    // The first digit does not settle the kind: postfix_mailbox_full.eml has 5.2.2 and is still a
    // soft bounce, while yahoo_failure.eml is a hard bounce with no status at all.
    const char* status;
};

// One message of every kind of report, notice and answer that comes back to a sender, each
// written from its format's description and the layouts its mail system is known to use.
const Expected CORPUS[] = {
    {"postfix_user_unknown.eml", FINDING_HARD_BOUNCE, "177244200000.4242.1111@firma.example",
     "ania@odbiorca.example", "5.1.1"},
    {"postfix_mailbox_full.eml", FINDING_SOFT_BOUNCE, "177244206000.4242.2222@firma.example",
     "marek@odbiorca.example", "5.2.2"},
    {"postfix_delayed.eml", FINDING_SOFT_BOUNCE, "177244200000.4242.3333@firma.example",
     "ola@wolny.example", "4.4.1"},
    {"exim_report.eml", FINDING_HARD_BOUNCE, "177244230000.4242.4444@firma.example",
     "piotr@odbiorca.example", "5.0.0"},
    {"exim_old_text.eml", FINDING_HARD_BOUNCE, "177253319700.4242.5555@firma.example",
     "gosia@odbiorca.example", "5.1.1"},
    {"exim_delay_text.eml", FINDING_SOFT_BOUNCE, "", "ewa@powolny.example", "4.7.1"},
    {"sendmail_dsn.eml", FINDING_HARD_BOUNCE, "177244200400.4242.6666@firma.example",
     "tomasz@odbiorca.example", "5.1.1"},
    {"sendmail_old_text.eml", FINDING_HARD_BOUNCE, "177260850000.4242.7777@firma.example",
     "krzysztof@stary.example", ""},
    {"gmail_dsn.eml", FINDING_HARD_BOUNCE, "177244260000.4242.8888@gmail.com",
     "brak.konta@gmail.com", "5.1.1"},
    {"m365_ndr.eml", FINDING_HARD_BOUNCE, "177244320000.4242.9999@firma.example",
     "zofia@odbiorca.example", "5.1.10"},
    {"exchange2003_ndr.eml", FINDING_HARD_BOUNCE, "177244200000.4242.1212@firma.example",
     "halina@odbiorca.example", "5.1.1"},
    {"exchange2010_ndr.eml", FINDING_HARD_BOUNCE, "177244380000.4242.1313@firma.example",
     "jerzy@odbiorca.example", "5.1.1"},
    {"exchange2016_pl_ndr.eml", FINDING_HARD_BOUNCE, "177244560000.4242.1414@firma.example",
     "wanda@odbiorca.example", "5.1.1"},
    {"qmail_failure.eml", FINDING_HARD_BOUNCE, "177244440000.4242.1515@firma.example",
     "adam@odbiorca.example", "5.1.1"},
    {"vpopmail_failure.eml", FINDING_HARD_BOUNCE, "177244446000.4242.1616@firma.example",
     "leszek@odbiorca.example", "5.1.1"},
    {"yahoo_failure.eml", FINDING_HARD_BOUNCE, "177244500000.4242.1717@firma.example",
     "nieaktywny@yahoo.com", ""},
    {"aol_returned.eml", FINDING_HARD_BOUNCE, "177244560000.4242.1818@firma.example",
     "stary.uzytkownik@aol.com", ""},
    {"gmx_failed.eml", FINDING_HARD_BOUNCE, "177244620000.4242.1919@gmx.net",
     "kasia@odbiorca.example", "5.1.1"},
    {"webde_german.eml", FINDING_HARD_BOUNCE, "177244680000.4242.2020@web.de",
     "lukas@empfaenger.example", "5.1.1"},
    {"wp_pl.eml", FINDING_HARD_BOUNCE, "177244740000.4242.2121@wp.pl", "brak.skrzynki@wp.pl",
     "5.1.1"},
    {"onet_pl.eml", FINDING_HARD_BOUNCE, "177244800000.4242.2222@onet.pl",
     "nieznany.adresat@onet.pl", "5.1.1"},
    {"interia_pl.eml", FINDING_SOFT_BOUNCE, "177244860000.4242.2323@interia.pl",
     "pelna.skrzynka@interia.pl", "5.2.2"},
    {"o2_pl.eml", FINDING_HARD_BOUNCE, "177244920000.4242.2424@o2.pl", "byly.uzytkownik@o2.pl",
     "5.1.1"},
    {"verp_bounce.eml", FINDING_HARD_BOUNCE, "", "ania.nowak@odbiorca.example", ""},
    {"unknown_recipient_notice.eml", FINDING_HARD_BOUNCE, "", "", ""},
    {"arf_complaint.eml", FINDING_COMPLAINT, "177269748000.4242.2525@firma.example",
     "skarzacy@poczta.example", ""},
    {"outlook_auto_reply_pl.eml", FINDING_AUTO_REPLY, "177244200000.4242.2626@firma.example",
     "halina@klient.example", ""},
    {"outlook_automatic_reply_en.eml", FINDING_AUTO_REPLY, "177244200000.4242.2727@firma.example",
     "john.smith@customer.example", ""},
    {"gmail_vacation.eml", FINDING_AUTO_REPLY, "177244200000.4242.2828@firma.example",
     "tomek.wakacje@gmail.com", ""},
    {"wypisz_mnie_reply.eml", FINDING_UNSUBSCRIBE, "177244200000.4242.2929@firma.example",
     "basia@klient.example", ""},
    {"reply_plain.eml", FINDING_REPLY, "177244200000.4242.3030@firma.example",
     "robert@klient.example", ""},
    {"one_click_unsubscribe.eml", FINDING_UNSUBSCRIBE, "", "ania.alias@odbiorca.example", ""},
};

TEST(Classify, TellsEveryFormatOfTheCorpusApart) {
    QSet<QString> listed;
    for (const Expected& c : CORPUS) {
        SCOPED_TRACE(c.file);
        // Noted before any check, so a file whose case fails still counts as covered in the
        // comparison at the end.
        listed << QString::fromLatin1(c.file);
        const Finding f = classify(corpus_file(QString::fromLatin1(c.file)));
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.message_id, QString::fromLatin1(c.message_id));
        EXPECT_EQ(f.recipient, QString::fromLatin1(c.recipient));
        EXPECT_EQ(f.status, QString::fromLatin1(c.status));
        // The wording is left free, but a finding of any kind in the table must give some reason.
        EXPECT_FALSE(f.why.isEmpty());
        // Only a bounce carries a status and the server's words.
        if (f.kind != FINDING_HARD_BOUNCE && f.kind != FINDING_SOFT_BOUNCE) {
            // The condition looks at the kind found, not the one expected, so a status wrongly
            // entered in the table for a reply or complaint fails here as well.
            EXPECT_TRUE(f.status.isEmpty());
        }
    }
    const QStringList files = QDir(corpus_dir()).entryList({QStringLiteral("*.eml")}, QDir::Files);
    // Sets ignore order and differ in both directions: a new .eml without a row fails, and so does
    // a row whose file was removed or renamed.
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), listed) << "a corpus file without a case";
}

TEST(Classify, ReadsTheServersWordsAndTheTokenOfOurMailto) {
    const Finding postfix = classify(corpus_file(QStringLiteral("postfix_user_unknown.eml")));
    EXPECT_EQ(postfix.diagnostic,
              QStringLiteral("550 5.1.1 <ania@odbiorca.example>: Recipient address rejected: "
                             "User unknown in virtual mailbox table"));
    // The returned copy carries our List-Unsubscribe with its token: that is no request.
    EXPECT_TRUE(postfix.unsubscribe_token.isEmpty());

    const Finding polish = classify(corpus_file(QStringLiteral("exchange2016_pl_ndr.eml")));
    // The notice's introductory words stay in the diagnostic, and the code inside the quotes,
    // 5.1.1, is the one the table expects as status.
    EXPECT_EQ(
        polish.diagnostic,
        QStringLiteral("Remote Server returned '550 5.1.1 RESOLVER.ADR.RecipNotFound; not found'"));

    const Finding request = classify(corpus_file(QStringLiteral("one_click_unsubscribe.eml")));
    // The token is expected whole, with its prefix. The table expects no message id for this same
    // file, so finding the token must not depend on having one.
    EXPECT_EQ(request.unsubscribe_token, QStringLiteral("tvu-0123456789abcdef0123456789abcdef"));

    const Finding reply = classify(corpus_file(QStringLiteral("reply_plain.eml")));
    // List comparison is ordered: the id ending in 3030, which the table expects as message_id,
    // must come first. The ids carry no angle brackets.
    EXPECT_EQ(reply.referenced_ids, QStringList({"177244200000.4242.3030@firma.example",
                                                 "177244100000.4242.3000@firma.example"}));
}

}  // namespace
}  // namespace tellvane
