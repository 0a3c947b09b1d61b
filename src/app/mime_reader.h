#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tellvane {

// One leaf part as an independent MIME parser decoded it.
struct ReadPart {
    QString content_type;  // lower case, without parameters: "text/plain"
    QString charset;       // as written in the message, lower case
    QString text;          // the transfer encoding undone and the charset decoded
};

struct ReadMessage {
    QString content_type;         // of the top-level body
    std::vector<ReadPart> parts;  // the leaves of a multipart body, or the single body
};

// Parses `wire` with GMime, which shares no code with our own builder, so what it reads back
// is what a recipient's mail program would see. Throws RuntimeError when GMime finds no
// message at all.
ReadMessage read_mime(const QByteArray& wire);

}  // namespace tellvane
