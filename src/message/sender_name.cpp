/*
 * Builds the "From" value from a display name and an address, quoting the name only when it is
 * plain ASCII with a special character, and sets it on a message once the name is cleaned.
 */
#include "message/sender_name.h"

#include "core/address.h"

namespace tellvane {

namespace {

bool needs_quotes(const QString& name) {
    static const QString SPECIALS = QStringLiteral("()<>[],:;.\"@\\");
    for (const QChar c : name)
        if (SPECIALS.contains(c))
            return true;
    return false;
}

bool is_ascii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

}  // namespace

QString from_mailbox(const QString& name, const QString& address) {
    if (name.isEmpty())
        return address;
    if (!is_ascii(name) || !needs_quotes(name))
        return name + " <" + address + ">";
    QString quoted;
    for (const QChar c : name) {
        // Unescaped, either character would change where the quoted name ends: a"b, c becomes
        // "a\"b, c".
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    return "\"" + quoted + "\" <" + address + ">";
}

void set_sender_name(MimeMessage& message, const QString& name, const QString& address) {
    const QString cleaned = header(name);
    // An empty result leaves the message's existing "From" untouched.
    if (!cleaned.isEmpty())
        message.set_header("From", from_mailbox(cleaned, address));
}

}  // namespace tellvane
