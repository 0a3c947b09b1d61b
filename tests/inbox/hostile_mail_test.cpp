/*
 * Feeds the classifier raw mail built in memory and checks the finding that comes back: its kind,
 * the Message-ID it names and, in the table of odd messages, the recipient. Two builders write the
 * basic messages, a delivery report with boundary R and a plain letter from a person, and the
 * table pairs variations of them with the expected findings. Further builders pile nested or
 * repeated parts on a report or on a bare header block to reach the reading bounds. No mailbox,
 * store or network takes part, and the tests share nothing but constant text, so they may run in
 * any order.
 */
#include "inbox/classify.h"
#include "inbox/received_mail.h"
#include "testsupport/qt_print.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// A delivery report about `recipient`, its returned headers `returned` (none when empty).
QByteArray report(const QByteArray& status_fields, const QByteArray& returned = {}) {
    // `status_fields` has to end in its own newline: the one added after it then makes the blank
    // line that closes the recipient's group of fields. The blank line after Reporting-MTA parts
    // the fields about the whole report from that group.
    QByteArray m =
        "From: MAILER-DAEMON@mx.firma.example\n"
        "To: biuro@firma.example\n"
        "Subject: Undelivered Mail Returned to Sender\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"R\"\n\n"
        "--R\nContent-Type: text/plain\n\nThe mail system.\n\n"
        "--R\nContent-Type: message/delivery-status\n\n"
        "Reporting-MTA: dns; mx.firma.example\n\n" +
        status_fields + "\n";
    // A Message-ID given here is the original's; the report's own headers carry none, so an
    // identifier in the finding can come from this part alone.
    if (!returned.isEmpty())
        m += "--R\nContent-Type: text/rfc822-headers\n\n" + returned + "\n";
    // Callers that append parts rely on this exact ending: they chop the six bytes of the closing
    // delimiter and write it again after their own parts.
    return m + "--R--\n";
}

const QByteArray FAILED =
    "Final-Recipient: rfc822; ania@odbiorca.example\n"
    "Action: failed\nStatus: 5.1.1\n";

// `extra` is either empty or whole header lines ending in a newline, since Content-Type follows it
// directly; without that newline the two fields would run into one.
QByteArray person(const QByteArray& subject, const QByteArray& extra, const QByteArray& body) {
    return "From: Jan Kowal <jan@klient.example>\nTo: biuro@firma.example\nSubject: " + subject +
           "\n" + extra + "Content-Type: text/plain; charset=utf-8\n\n" + body;
}

// An empty `message_id` or `recipient` is an expectation too: the finding must then name none.
struct Case {
    const char* what;
    QByteArray raw;
    QString kind;
    const char* message_id;
    const char* recipient;
};

// Forged, broken and odd messages: each is judged for what it really is, names only the
// original it really names, and none makes the classifier stumble.
std::vector<Case> odd_cases() {
    // The rows that use this expect the identifier back without its angle brackets.
    const QByteArray reply_to_us = "In-Reply-To: <177244200000.4242.1@firma.example>\n";
    // For reports the action and the status decide together: failed with 5.1.1 is a hard bounce,
    // failed with 4.4.7 a soft one, and delivered with 2.0.0 no finding, though the recipient is
    // still named. For replies the expected recipient is the sender in From, while the newsletter
    // from the same sender must name nobody.
    return {
        {"a report without the returned message's headers", report(FAILED), FINDING_HARD_BOUNCE, "",
         "ania@odbiorca.example"},
        {"a report whose returned Message-ID is no identifier",
         report(FAILED, "To: ania@odbiorca.example\nMessage-ID: nie-identyfikator\n"),
         FINDING_HARD_BOUNCE, "", "ania@odbiorca.example"},
        {"a report whose recipient is no address",
         report("Final-Recipient: rfc822; <>\nAction: failed\nStatus: 5.1.1\n",
                "Message-ID: <x1@firma.example>\n"),
         FINDING_HARD_BOUNCE, "x1@firma.example", ""},
        {"a report of a delivery",
         report("Final-Recipient: rfc822; ania@odbiorca.example\n"
                "Action: delivered\nStatus: 2.0.0\n"),
         FINDING_NONE, "", "ania@odbiorca.example"},
        {"a report that gives up with a temporary status",
         report("Final-Recipient: rfc822; ania@odbiorca.example\nAction: failed\n"
                "Status: 4.4.7\n"),
         FINDING_SOFT_BOUNCE, "", "ania@odbiorca.example"},
        {"a feedback report saying the message was no spam",
         "From: fbl@poczta.example\nSubject: FW\nMIME-Version: 1.0\n"
         "Content-Type: multipart/report; report-type=feedback-report; boundary=F\n\n"
         "--F\nContent-Type: message/feedback-report\n\nFeedback-Type: not-spam\n"
         "--F--\n",
         FINDING_NONE, "", ""},
        {"a vacation reply that speaks of undelivered mail",
         person("Out of Office: Wiosenna oferta", reply_to_us,
                "Your message could not be delivered to me until I return.\n"),
         FINDING_AUTO_REPLY, "177244200000.4242.1@firma.example", "jan@klient.example"},
        {"a person's reply about a message that could not be delivered",
         person("Re: Wiosenna oferta", reply_to_us,
                "My last message could not be delivered to you, so I write again.\n"),
         FINDING_REPLY, "177244200000.4242.1@firma.example", "jan@klient.example"},
        {"a person's reply on a subject about holidays",
         person("Re: Urlop 2027 - oferta", reply_to_us, "Ile kosztuje tydzień?\n"), FINDING_REPLY,
         "177244200000.4242.1@firma.example", "jan@klient.example"},
        {"a newsletter whose first line offers to unsubscribe",
         person("Nowości tygodnia", "", "Unsubscribe | View online\n\nNowości...\n"), FINDING_NONE,
         "", ""},
        {"a fresh message asking to be removed",
         person("Proszę usuńcie mnie z listy", "", "Dziękuję.\n"), FINDING_UNSUBSCRIBE, "",
         "jan@klient.example"},
        {"a token cut short", person("Re: tvu-0123456789abcdef", reply_to_us, "Dzień dobry\n"),
         FINDING_REPLY, "177244200000.4242.1@firma.example", "jan@klient.example"},
        {"bytes that are no message", QByteArray("\x01\x02\x03\xff\xfe", 5), FINDING_NONE, "", ""},
        {"an empty message", QByteArray(), FINDING_NONE, "", ""},
    };
}

TEST(HostileMail, JudgesForgedAndOddMessagesForWhatTheyAre) {
    for (const Case& c : odd_cases()) {
        SCOPED_TRACE(c.what);
        const Finding f = classify(c.raw);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.message_id, QString::fromLatin1(c.message_id));
        EXPECT_EQ(f.recipient, QString::fromLatin1(c.recipient));
    }
}

// With depth 2 the last part reads as a message whose body is a message whose body starts at
// "Subject: inside": the blank line after each Content-Type ends one header block, and the next
// line opens the one within.
QByteArray nested_messages(int depth) {
    QByteArray m = report(FAILED, "Message-ID: <x2@firma.example>\n");
    m.chop(QByteArray("--R--\n").size());
    m += "--R\n";
    for (int i = 0; i < depth; ++i)
        m += "Content-Type: message/rfc822\n\n";
    return m + "Subject: inside\n\nx\n--R--\n";
}

// Siblings instead of nesting: the added parts all stand at the top level, behind the complete
// report, so it is their number and not their depth that grows.
QByteArray many_parts(int count) {
    QByteArray m = report(FAILED, "Message-ID: <x3@firma.example>\n");
    m.chop(QByteArray("--R--\n").size());
    for (int i = 0; i < count; ++i)
        m += "--R\nContent-Type: text/plain\n\n.\n";
    return m + "--R--\n";
}

// The first Content-Type still belongs to the message's own headers, as no blank line precedes it.
// From then on each opening delimiter is followed by the headers of the next level, so depth 2
// gives b0 holding b1 holding the text. The numbered boundaries keep the levels apart, and none is
// ever closed.
QByteArray nested_multiparts(int depth) {
    QByteArray m = "From: MAILER-DAEMON@mx.firma.example\nSubject: failure notice\n";
    for (int i = 0; i < depth; ++i)
        m += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\n\n--b" +
             QByteArray::number(i) + "\n";
    return m + "Content-Type: text/plain\n\n<ania@odbiorca.example>: 550 5.1.1 unknown\n";
}

// A bomb is read as far as the bounds go and no further: what stands in front is still found.
// (What it costs is measured by bench/inbox_bench.cpp; here it only has to end.)
TEST(HostileMail, BombsAreReadWithinBounds) {
    struct Bomb {
        const char* what;
        QByteArray raw;
        QString kind;
        const char* message_id;
    };
    // In the first two the identifier stands in the returned headers, ahead of the piled-up parts,
    // so finding it shows that the report was read before a bound stopped the walk. The third has
    // no returned headers and can name no original.
    const Bomb bombs[] = {
        {"messages nested 20,000 deep", nested_messages(20000), FINDING_HARD_BOUNCE,
         "x2@firma.example"},
        {"100,000 parts after the report", many_parts(100000), FINDING_HARD_BOUNCE,
         "x3@firma.example"},
        {"multiparts nested 20,000 deep", nested_multiparts(20000), FINDING_HARD_BOUNCE, ""},
    };
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.what);
        const Finding f = classify(b.raw);
        EXPECT_EQ(f.kind, b.kind);
        EXPECT_EQ(f.message_id, QString::fromLatin1(b.message_id));
    }
}

TEST(HostileMail, HugeHeadersAndHugeMessagesAreJudgedOnTheirHeaders) {
    QByteArray references = "References:";
    // Numbered in thread order, oldest first, so r19999 is the newest.
    for (int i = 0; i < 20000; ++i)
        references += " <r" + QByteArray::number(i) + "@klient.example>";
    const Finding long_thread =
        classify(person("Re: Wiosenna oferta",
                        "In-Reply-To: <ours@firma.example>\n" + references + "\n", "Tak.\n"));
    EXPECT_EQ(long_thread.kind, FINDING_REPLY);
    EXPECT_EQ(long_thread.message_id, QStringLiteral("ours@firma.example"));
    // The newest of References come next, up to the bound.
    EXPECT_EQ(long_thread.referenced_ids.size(), MAX_REFERENCED_IDS);
    // Taken from the end backwards; a list filled from the front would have r0 here.
    EXPECT_EQ(long_thread.referenced_ids.value(1), QStringLiteral("r19999@klient.example"));

    // A header block that never ends is cut at its bound, the body never reached.
    QByteArray endless = "Subject: failure notice\nFrom: MAILER-DAEMON@x.example\n";
    // No blank line is ever written, so all of this is header. Subject and From stand first and
    // survive the cut.
    while (endless.size() < 3 * MAX_HEADER_BYTES)
        endless += "X-Filler: 0123456789012345678901234567\n";
    const Finding endless_finding = classify(endless);
    EXPECT_EQ(endless_finding.kind, FINDING_HARD_BOUNCE);

    // Over the size bound the report itself is not read: the headers still tell a bounce,
    // and only the headers can name its recipient.
    QByteArray large = report(FAILED, "Message-ID: <x4@firma.example>\n");
    // The first "Subject:" is in the report's own headers, so the new field lands there and not in
    // a part.
    large.insert(large.indexOf("Subject:"), "X-Failed-Recipients: ania@odbiorca.example\n");
    large.chop(QByteArray("--R--\n").size());
    // The filler alone is as long as the bound, so the report around it takes the whole message
    // over.
    large += "--R\nContent-Type: application/octet-stream\n\n" +
             QByteArray(MAX_RECEIVED_BYTES, 'A') + "\n--R--\n";
    const Finding f = classify(large);
    EXPECT_EQ(f.kind, FINDING_HARD_BOUNCE);
    EXPECT_EQ(f.recipient, QStringLiteral("ania@odbiorca.example"));
    // The identifier x4 and the status 5.1.1 are written in the parts alone; both coming back
    // empty shows that the body was not read.
    EXPECT_TRUE(f.message_id.isEmpty());
    EXPECT_TRUE(f.status.isEmpty());
}

}  // namespace
}  // namespace tellvane
