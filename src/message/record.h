#pragma once

#include "attachments/attachment.h"
#include "core/fields.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tellvane {

// A record's source: its list row's values plus "_html", held as the compact UTF-8 JSON that
// the store saves and tellvane-cli prints. Every record of a campaign carries one, and as a
// JSON tree each took several times its row's own bytes and a dozen allocations.
class RecordSource {
  public:
    RecordSource() = default;
    // Any JSON value, written as dump_utf8 writes it.
    explicit RecordSource(const Json& value);
    // The row's values as strings in their order, then "_html" (or, should the row have an
    // "_html" column, that member in its place).
    static RecordSource of_row(const Fields& values, bool is_html);
    // No text, only whether the body is HTML: the source of a record that let its content go.
    static RecordSource released(bool is_html);

    const std::string& text() const { return text_; }
    Json json() const;
    // A body is HTML unless "_html" says false.
    bool is_html() const { return html_; }

    bool operator==(const RecordSource& other) const { return text_ == other.text_; }

  private:
    std::string text_ = "{}";
    bool html_ = true;
};

// One recipient's rendered message. The store keeps it as a row of `messages`; the optional
// members are filled once it has been stored.
struct Record {
    int line = 0;
    QString email;
    QString subject;
    // HTML, or plain text when source["_html"] is false, as UTF-8. A campaign holds tens of
    // thousands of bodies; the store, the MIME builder and the CLI read these bytes as they
    // are, and only a widget that shows one body turns it into a QString. Empty in a record
    // that let its content go.
    QByteArray html;
    // Set when the record holds neither its body nor its source's text. The wizard keeps a whole
    // list but shows one message at a time, so each body is measured and hashed as it is
    // rendered and then let go, and both are made again from the template and the row when
    // they are needed (`content_of`). `released_size` is the body's size.
    bool released = false;
    qsizetype released_size = 0;
    Fields headers;  // only the header fields that have a value, in their fixed order
    RecordSource source;
    QString fingerprint;
    double send_after = 0;
    QString status;
    QString reason;
    // In the order they go out; part of the fingerprint when there is at least one.
    std::vector<Attachment> attachments;

    std::optional<qint64> id;
    std::optional<qint64> campaign_id;
    int attempts = 0;
    QString rfc_message_id;
    QString provider_message_id;

    QString html_text() const { return QString::fromUtf8(html); }
    qsizetype body_size() const { return released ? released_size : html.size(); }
    bool is_html() const { return source.is_html(); }
};

// What a record that let its content go no longer holds.
struct RecordContent {
    QByteArray body;
    RecordSource source;
};
// The content of the record at an index of its list, for a list whose records let it go.
using ContentFill = std::function<RecordContent(std::size_t index)>;

}  // namespace tellvane
