#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tellvane {

// What comes back to the mailbox is written by strangers, sometimes on purpose to hurt the
// reader, so it is read within fixed bounds and nothing in it is ever shown as HTML:

// A message larger than this is judged on its header block alone.
inline constexpr qsizetype MAX_RECEIVED_BYTES = 10 * 1024 * 1024;
// The header block read of such a message (or of any message), at most.
inline constexpr qsizetype MAX_HEADER_BYTES = 1024 * 1024;
// The parts read of one message; a report has four or five, a bomb thousands.
inline constexpr int MAX_RECEIVED_PARTS = 100;
// How deep parts inside parts (and messages inside messages) are followed.
inline constexpr int MAX_RECEIVED_DEPTH = 8;
// The text kept of one part and of one header value.
inline constexpr qsizetype MAX_PART_TEXT = 64 * 1024;
// The message identifiers kept from References and In-Reply-To.
inline constexpr int MAX_REFERENCED_IDS = 20;

// A block of header fields: names as written, values unfolded and decoded.
class MailHeaders {
  public:
    void add(QString name, QString value);
    // The first value of that name (ASCII case ignored), empty when there is none.
    QString value(QStringView name) const;
    bool has(QStringView name) const;
    QStringList values(QStringView name) const;
    bool empty() const { return fields_.empty(); }

  private:
    std::vector<std::pair<QString, QString>> fields_;
};

// One part of a received message, in the order met walking it depth first.
struct ReceivedPart {
    QString type;  // lower case, "message/delivery-status"
    // The report-type of the multipart/report this part belongs to, lower case; empty outside
    // a report.
    QString report_type;
    // A text part's decoded text (text/html already made plain), or a report part's fields;
    // at most MAX_PART_TEXT characters.
    QString text;
    // The message a message/rfc822 or text/rfc822-headers part holds: its header fields and
    // its Message-ID without angle brackets.
    MailHeaders headers;
    QString message_id;
    int depth = 0;
};

struct ReceivedMail {
    MailHeaders headers;
    QString subject;     // decoded
    QString from;        // the first address of From, as written
    QString from_name;   // its display name, decoded
    QString message_id;  // without angle brackets
    // In-Reply-To's identifiers, then References' from the newest back, without angle
    // brackets, each once, at most MAX_REFERENCED_IDS.
    QStringList replied_ids;
    QString content_type;  // of the top-level body, lower case
    std::vector<ReceivedPart> parts;
    // Only the header block was read: the message was too large, or had no body.
    bool headers_only = false;
};

// Reads `raw` with GMime within the bounds above. Never throws for what the message holds:
// bytes that are no message at all give an empty ReceivedMail.
ReceivedMail read_received(QByteArrayView raw);

}  // namespace tellvane
