#pragma once

#include "lists/csv_import.h"

#include <QString>
#include <QStringList>

namespace tellvane {

// What the self-check renders: nothing here belongs to a real person or a real mailbox. The
// template exercises what most often breaks on a new machine — a hidden head, a style rule,
// non-ASCII text, an entity inside a link and a placeholder inside an address.
inline const QString SYNTHETIC_DOMAIN = QStringLiteral("example.com");
inline const QString SYNTHETIC_SENDER = QStringLiteral("demo@example.com");
inline const QString SYNTHETIC_ZONE = QStringLiteral("UTC");
inline const QStringList SYNTHETIC_NAMES = {QStringLiteral("Alice"), QStringLiteral("Bogdan")};
// 13 October 2026, 10:00:00 UTC: the messages' Date never depends on the machine's clock.
inline constexpr double SYNTHETIC_BUILD_TIME = 1791885600;

inline const QString SYNTHETIC_DIACRITICS = QStringLiteral("Łucja Różałkowić");
inline const QString SYNTHETIC_DIGITS = QStringLiteral("+48 512 345 678");
inline const QString SYNTHETIC_LINK_BASE =
    QStringLiteral("https://example.com/rooms?utm_source=email&utm_content=");

inline const QString SYNTHETIC_TEMPLATE = QStringLiteral(
    "<!DOCTYPE html>\n"
    "<html><head><title>Metadata</title><style>p{color:red}</style></head>\n"
    "<body>\n"
    "<p>Hello ${name},</p>\n"
    "<p>Your room costs £80 — booked by Łucja Różałkowić.<br>Call +48 512 345 678.</p>\n"
    "<p><a href=\"https://example.com/rooms?utm_source=email&amp;utm_content=${name}\">"
    "Rooms</a></p>\n"
    "<p>To opt out, reply STOP.</p>\n"
    "</body></html>");

// The CSV row for one synthetic name, as the import would have produced it.
CsvRow synthetic_row(const QString& name);

}  // namespace tellvane
