#include "inbox/auto_reply.h"

#include "core/quoted.h"
#include "inbox/text_scan.h"

#include <QStringList>

namespace tellvane {

namespace {

// The Precedence values of mail no person wrote.
const QStringList AUTOMATIC_PRECEDENCE = {"auto_reply", "bulk", "junk"};

// How automatic answers begin their subjects, folded. Only the start of the subject counts:
// a person's "Re: Urlop 2027 – oferta" is an answer to a campaign about holidays, not an
// absence notice.
const PhraseList AUTO_REPLY_SUBJECTS = {
    "out of office",
    "out of the office",
    "automatic reply",
    "auto reply",
    "auto-reply",
    "autoreply",
    "auto response",
    "auto-response",
    "autoresponse",
    "automatic response",
    "away from the office",
    "on vacation",
    "vacation reply",
    "on holiday",
    "on leave",
    "odpowiedz automatyczna",
    "automatyczna odpowiedz",
    "autoodpowiedz",
    "poza biurem",
    "nieobecnosc",
    "nieobecny",
    "nieobecna",
    "jestem na urlopie",
    "urlop",
    "abwesenheitsnotiz",
    "automatische antwort",
};

QString header_sign(const QString& name, const QString& value) {
    return name + QStringLiteral(": ") + value;
}

}  // namespace

QString auto_reply_sign(const ReceivedMail& mail) {
    const QString submitted = mail.headers.value(u"Auto-Submitted").trimmed();
    if (const QString kind = submitted.section(u';', 0, 0).trimmed().toLower();
        !kind.isEmpty() && kind != u"no")
        return header_sign(QStringLiteral("Auto-Submitted"), submitted.left(80));
    for (const char16_t* name : {u"X-Autoreply", u"X-Autorespond"})
        if (mail.headers.has(QStringView(name)))
            return header_sign(QString::fromUtf16(name),
                               mail.headers.value(QStringView(name)).left(80));
    const QString precedence = mail.headers.value(u"Precedence").trimmed().toLower();
    if (AUTOMATIC_PRECEDENCE.contains(precedence))
        return header_sign(QStringLiteral("Precedence"), precedence);
    const QString subject = fold(mail.subject.trimmed());
    if (AUTO_REPLY_SUBJECTS.first(subject).at == 0)
        return QStringLiteral("temat ") + quoted(mail.subject.trimmed().left(120));
    return {};
}

}  // namespace tellvane
