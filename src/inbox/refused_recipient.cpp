#include "inbox/refused_recipient.h"

#include <QRegularExpression>

namespace tellvane {

std::optional<QString> nonexistent_recipient_status(const SendError& error) {
    if (error.kind != QLatin1String("failed") || !error.about_recipient)
        return std::nullopt;
    // X.1.1 bad mailbox, X.1.2 bad host, X.1.3 bad syntax, X.1.6 moved, X.1.10 null MX: the
    // address leads nowhere. X.1.7 and X.1.8 are about the sender.
    static const QRegularExpression status("\\b5\\.1\\.(1|2|3|6|10)\\b");
    const auto match = status.match(error.reply);
    if (match.hasMatch())
        return match.captured(0);
    return std::nullopt;
}

}  // namespace tellvane
