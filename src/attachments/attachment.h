#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace tellvane {

// One file a message carries. Until the campaign is created it lies at `path`; the store then
// keeps its content by `sha256` and the queue no longer looks at the disk, so `path` is empty
// for every message read back from the store.
struct Attachment {
    QString name;          // what the recipient sees, never a path
    QString content_type;  // "application/pdf", from Qt's MIME database
    qint64 size = 0;
    QString sha256;  // 64 lower-case hex digits of the content
    QString path;

    bool operator==(const Attachment&) const = default;
};

// Hands the content of `file` to `sink` in pieces, in order, and checks that what it handed
// over has the size and hash the attachment states (throws otherwise, after the last piece at
// the latest, so a caller that built something from the pieces must throw it away too).
using ContentSink = std::function<void(QByteArrayView piece)>;
using ContentReader = std::function<void(const Attachment& file, const ContentSink& sink)>;

// No transport takes a larger message than this, so no single file beyond it is ever read in.
inline constexpr qint64 MAX_ATTACHMENT_BYTES = 35'000'000;
// Pieces of this size keep reading cheap without holding much of a file at once; a multiple of
// 57 bytes, so each piece is a whole number of 76-character base64 lines.
inline constexpr qsizetype CONTENT_PIECE_BYTES = 57 * 1024 * 16;

// Reads the file at `path` once: its size, SHA-256 and content type. `name` is what the
// recipient will see (the file's own name when empty). Throws FileError when it cannot be
// read, ValidationError when it is too large or its name cannot be sent.
Attachment describe_file(const QString& path, const QString& name = {});

// Reads `file.path` in pieces; throws ValidationError when the file is no longer the one that
// was described (another size or content), FileError when it cannot be read.
void read_file_content(const Attachment& file, const ContentSink& sink);

// Wraps `sink` so that the pieces passing through are counted and hashed; `finish` throws
// `mismatch` unless they add up to `file`.
class CheckedContent {
  public:
    explicit CheckedContent(const Attachment& file);
    ~CheckedContent();
    CheckedContent(const CheckedContent&) = delete;
    CheckedContent& operator=(const CheckedContent&) = delete;

    void add(QByteArrayView piece);
    // Whether what was added is exactly the file's content.
    bool matches();

  private:
    const Attachment& file_;
    struct Hash;
    Hash* hash_;
    qint64 seen_ = 0;
};

// Empty when `name` may go out as an attachment's name, else the sentence that says why not:
// control and format characters (a right-to-left override can make "cod.exe" read "exe.doc").
QString attachment_name_problem(const QString& name);

// "12 B", "340 KB", "1,5 MB", as the user reads sizes.
QString size_text(qint64 bytes);

qint64 total_size(const std::vector<Attachment>& files);

}  // namespace tellvane
