#pragma once

#include "content/attachment.h"
#include "core/fields.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tellvane {

// One recipient's rendered message. The store keeps it as a row of `messages`; the optional
// members are filled once it has been stored.
struct Record {
    int line = 0;
    QString email;
    QString subject;
    // HTML, or plain text when source["_html"] is false, as UTF-8. A campaign holds tens of
    // thousands of bodies; the store, the MIME builder and the CLI read these bytes as they
    // are, and only a widget that shows one body turns it into a QString.
    QByteArray html;
    Fields headers;                // only the header fields that have a value, in their fixed order
    Json source = Json::object();  // the CSV row's values plus "_html"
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
    bool is_html() const { return !source.contains("_html") || source["_html"] != false; }
};

}  // namespace tellvane
