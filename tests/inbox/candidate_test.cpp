// A web mailbox lists its messages with their headers, and only those the header does not rule
// out are fetched whole: the header alone must never rule out a message the classifier would
// act on.

#include "inbox/candidate.h"

#include "inbox/classify.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

QByteArray header_of(const QByteArray& raw) {
    for (const char* end : {"\r\n\r\n", "\n\n"})
        if (const qsizetype at = raw.indexOf(end); at >= 0)
            return raw.left(at + qsizetype(qstrlen(end)));
    return raw;
}

TEST(WorthFetching, NoMessageTheClassifierActsOnIsRuledOutByItsHeader) {
    const QDir corpus(qEnvironmentVariable("TELLVANE_SOURCE_DIR") + "/tests/inbox/corpus");
    const QStringList files = corpus.entryList({"*.eml"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray raw = file.readAll();
        const bool acted_on = classify(raw).kind != FINDING_NONE;
        EXPECT_TRUE(!acted_on || worth_fetching(header_of(raw))) << name.toStdString();
    }
}

TEST(WorthFetching, OrdinaryMailIsRuledOutAndAnUnreadableHeaderIsNot) {
    const std::pair<const char*, bool> cases[] = {
        {"From: Sklep <oferty@sklep.test>\r\nTo: jan@firma.pl\r\nSubject: Nowości tygodnia\r\n"
         "Message-ID: <n1@sklep.test>\r\n\r\n",
         false},
        {"From: anna@klient.pl\r\nTo: jan@firma.pl\r\nSubject: Pytanie o ofertę\r\n\r\n", false},
        {"From: anna@klient.pl\r\nSubject: Proszę mnie wypisać\r\n\r\n", true},
        // A mail system's notice may say what it is in its text alone.
        {"From: MAILER-DAEMON@mx.klient.pl\r\nSubject: Informacja\r\n\r\n", true},
        {"From: anna@klient.pl\r\nSubject: Pytanie\r\nReferences: <a@firma.pl>\r\n\r\n", true},
        {"", true},
    };
    for (const auto& [header, worth] : cases)
        EXPECT_EQ(worth_fetching(QByteArray(header)), worth) << header;
}

}  // namespace
}  // namespace tellvane
