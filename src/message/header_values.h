#pragma once

#include <QString>
#include <QStringView>

namespace tellvane {

// The per-message headers a recipient row may set are free text from a spreadsheet; these
// checks are what stands between such a cell and the header block of a real message. They are
// hand-written scanners rather than regular expressions so that a hostile cell of any length
// is judged in one pass: the wizard runs them on the GUI thread after every change.

// A URI or message identifier cannot be folded, so each one must fit a header line with room
// to spare for the header's name.
inline constexpr int MAX_HEADER_TOKEN = 900;

// One or more message identifiers ("<left@right>", the left side a dot-atom, the right side a
// dot-atom or a bracketed literal), separated by one or more spaces: what In-Reply-To and
// References may hold. No identifier may be longer than MAX_HEADER_TOKEN.
bool message_id_list(QStringView value);

// The List-Unsubscribe value in the form it is sent: every angle-bracketed target, which must
// begin with "https://" or "mailto:", with characters outside ASCII percent-encoded as UTF-8
// (an encoded word there would break the link), the targets joined by ", " so the header can be
// folded between them. Empty when the value does not have that shape or a target is longer than
// MAX_HEADER_TOKEN once encoded.
QString list_unsubscribe(QStringView value);

// A per-message header value after `header` (trimmed, no control character), checked for its
// field and in the form it is stored and sent. Throws ValidationError with the reason the record
// is refused for.
QString checked_header_value(const QString& name, const QString& value);

}  // namespace tellvane
