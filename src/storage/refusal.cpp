/*
 * Reduces a server's refusal to text that can be compared between recipients. mailbox_refusal
 * first drops replies that are blank or concern the recipient, then hands the rest to
 * masked_refusal. Neither keeps state beyond its patterns, which are compiled once, on first use.
 */
#include "storage/refusal.h"

#include <QRegularExpression>
#include <QStringList>

namespace tellvane {

namespace {

bool is_reply_code(const QString& word) {
    static const QRegularExpression CODE(QStringLiteral("^[2-5][0-9][0-9][- ]?$"));
    return CODE.match(word).hasMatch();
}

bool is_enhanced_status(const QString& word) {
    static const QRegularExpression STATUS(QStringLiteral("^[245]\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    return STATUS.match(word).hasMatch();
}

}  // namespace

QString masked_refusal(const QString& reply) {
    static const QRegularExpression ADDRESS(
        QStringLiteral("[^\\s<>\"'(),;:\\[\\]]+@[^\\s<>\"'(),;:\\[\\]]+"));
    static const QRegularExpression SPACE(QStringLiteral("\\s+"));
    static const QRegularExpression DIGIT(QStringLiteral("[0-9]"));
    QString text = reply.toLower();
    // Addresses go before digits are looked at; otherwise an address containing a digit would end
    // as "#" and one without as "@", and equal refusals would get different masks.
    text.replace(ADDRESS, QStringLiteral("@"));
    QStringList words = text.split(SPACE, Qt::SkipEmptyParts);
    for (QString& word : words) {
        // Codes are the verdict itself; any other number is this message's own.
        if (word.contains(DIGIT) && !is_reply_code(word) && !is_enhanced_status(word))
            word = QStringLiteral("#");
    }
    // "550 5.7.1 Blocked,  id 8F3" comes out as "550 5.7.1 blocked, id #".
    return words.join(u' ');
}

QString mailbox_refusal(const QString& reply, bool about_recipient) {
    static const QRegularExpression RECIPIENT_STATUS(
        QStringLiteral("^\\s*[45][0-9][0-9][ -][45]\\.(?:1\\.[0-69]|2\\.[12])(?:\\s|$)"));
    if (about_recipient || reply.trimmed().isEmpty() || RECIPIENT_STATUS.match(reply).hasMatch())
        return {};
    return masked_refusal(reply);
}

}  // namespace tellvane
