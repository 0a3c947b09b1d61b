#pragma once

#include "inbox/received_mail.h"

#include <QString>
#include <QStringList>

namespace tellvane {

// What the words of a delivery notice say, read from its human text (the part before the
// returned copy of the message), whether or not a delivery-status part came with it. Mail
// systems of the last twenty years word it their own way; the phrases they use are listed in
// notice_words.h.
struct NoticeText {
    QString recipient;        // canonical; empty when no address could be told apart
    QString status;           // the first enhanced status code of class 4 or 5
    int smtp_code = 0;        // the first SMTP reply code of class 4 or 5
    QString diagnostic;       // the line holding either of them
    bool soft_words = false;  // it speaks of a delay, a full mailbox or a temporary failure
    // The Message-ID of the returned copy, when the copy is quoted in the text.
    QStringList quoted_ids;
    // It says in words that a message was not delivered.
    bool failure_words = false;
};

NoticeText read_notice_text(const ReceivedMail& mail);

// What makes `mail` a failure notice when it has no delivery-status part: its subject, its
// sender together with failure wording, or an X-Failed-Recipients header, said for the user;
// empty when nothing does. `delay` tells a notice of a delay from one of a failure.
QString notice_sign(const ReceivedMail& mail, const NoticeText& text, bool& delay);

// Whether `mail` comes from a mail system (MAILER-DAEMON, postmaster, an Exchange server's own
// mailbox, or a sender named so), whose notices may say what they are in their text alone.
bool from_mail_system(const ReceivedMail& mail);

// The address a VERP return address carries ("list+user=example.com@host" →
// "user@example.com"), canonical; empty when `address` is no such address.
QString verp_recipient(const QString& address);

// The text of `mail` written for people: its text/plain parts, or the text of its HTML when it
// has none.
QString human_text(const ReceivedMail& mail);

}  // namespace tellvane
