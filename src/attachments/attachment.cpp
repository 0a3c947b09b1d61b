/*
 * Describes a file chosen as an attachment and later proves that it is still the same file.
 * `describe_file` checks the name, then reads the content once to get its size, SHA-256 digest and
 * type. `read_file_content` reads it again in pieces, passing them to the caller while
 * `CheckedContent` counts and hashes them, and refuses if the result differs from the description.
 * Both go through `read_pieces`, so the content is not held in memory whole.
 */
#include "attachments/attachment.h"

#include "core/errors.h"
#include "core/quoted.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace tellvane {

// Completed here because the constructor creates it and the destructor deletes it; both have to
// come after this definition.
struct CheckedContent::Hash {
    EVP_MD_CTX* context = nullptr;
};

namespace {

const QString NO_DIGEST = QStringLiteral("Nie można obliczyć skrótu załącznika.");

QString unreadable(const QString& name) {
    return QStringLiteral("Nie można odczytać załącznika %1.").arg(quoted(name));
}

// Hands what is left of `in` to `take`, a piece at a time.
void read_pieces(QFile& in, const QString& name, const ContentSink& take) {
    // Left uninitialised because only the `got` bytes just read are handed on. The view points
    // into this buffer and the next read overwrites it, so a sink that needs the bytes later has
    // to copy them.
    QByteArray piece(CONTENT_PIECE_BYTES, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(piece.data(), piece.size());
        if (got < 0)
            throw FileError(unreadable(name));
        if (got == 0)
            return;
        take(QByteArrayView(piece.constData(), got));
    }
}

// The caller owns the returned context and has to free it. Freeing a null one, after a failed
// allocation, does nothing.
EVP_MD_CTX* new_sha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        throw RuntimeError(NO_DIGEST);
    }
    return context;
}

void hash_piece(EVP_MD_CTX* context, QByteArrayView piece) {
    if (EVP_DigestUpdate(context, piece.data(), static_cast<size_t>(piece.size())) != 1)
        throw RuntimeError(NO_DIGEST);
}

// Finalising ends the context: no piece can be added afterwards and the digest cannot be taken
// twice. SHA-256 gives 32 bytes, so 64 hex digits.
QString hex_digest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        throw RuntimeError(NO_DIGEST);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

// What the MIME database calls the file, if it is a plain "type/subtype" token; anything else
// would have to be quoted in the header, and octet-stream says as much to the reader.
QString content_type_of(const QString& name, const QByteArray& head) {
    static const QRegularExpression TOKEN(
        QStringLiteral("^[a-z0-9][a-z0-9!#$&^_.+-]*/[a-z0-9][a-z0-9!#$&^_.+-]*$"));
    // Lower-cased first, because the pattern admits no capitals.
    const QString type = QMimeDatabase().mimeTypeForFileNameAndData(name, head).name().toLower();
    return TOKEN.match(type).hasMatch() ? type : QStringLiteral("application/octet-stream");
}

QString too_large(const QString& name) {
    return QStringLiteral(
               "Załącznik %1 ma ponad %2; żadna skrzynka nie przyjmie takiej wiadomości.")
        .arg(quoted(name), size_text(MAX_ATTACHMENT_BYTES));
}

}  // namespace

// Returns the sentence to show, or an empty string for an acceptable name. The length limit counts
// UTF-8 bytes, not letters: 128 times "ł" is 256 bytes and is refused.
QString attachment_name_problem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("Załącznik nie ma nazwy.");
    const QString control =
        QStringLiteral("Nazwa załącznika %1 zawiera znaki sterujące.").arg(quoted(name));
    // A lone surrogate does not survive the trip to UTF-8.
    if (QString::fromUtf8(name.toUtf8()) != name)
        return control;
    // Refuses, for example, a tab (control) or U+202E (format), which would make the rest of the
    // name display in reverse order.
    for (const QChar c : name) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            c.isNonCharacter())
            return control;
    }
    // What most file systems take, and far more than a recipient's list shows.
    if (name.toUtf8().size() > 255)
        return QStringLiteral("Nazwa załącznika %1 jest za długa.").arg(quoted(name));
    return {};
}

Attachment describe_file(const QString& path, const QString& name) {
    Attachment file;
    file.path = path;
    file.name = name.isEmpty() ? QFileInfo(path).fileName() : name;
    if (const QString problem = attachment_name_problem(file.name); !problem.isEmpty())
        throw ValidationError(problem);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(unreadable(file.name));
    // Refuses a huge file before reading it. The running total below repeats the test, because the
    // file can grow while it is being read.
    if (in.size() > MAX_ATTACHMENT_BYTES)
        throw ValidationError(too_large(file.name));
    EVP_MD_CTX* context = new_sha256();
    try {
        QByteArray head;
        read_pieces(in, file.name, [&](QByteArrayView piece) {
            // The first piece is enough for recognising the type. For an empty file `head` stays
            // empty.
            if (head.isEmpty())
                head = piece.toByteArray();
            file.size += piece.size();
            if (file.size > MAX_ATTACHMENT_BYTES)
                throw ValidationError(too_large(file.name));
            hash_piece(context, piece);
        });
        file.sha256 = hex_digest(context);
        file.content_type = content_type_of(file.name, head);
    } catch (...) {
        // The context is a raw pointer, so each way out of the reading has to free it.
        EVP_MD_CTX_free(context);
        throw;
    }
    EVP_MD_CTX_free(context);
    return file;
}

CheckedContent::CheckedContent(const Attachment& file)
    : file_(file), hash_(new Hash{new_sha256()}) {}

CheckedContent::~CheckedContent() {
    EVP_MD_CTX_free(hash_->context);
    delete hash_;
}

void CheckedContent::add(QByteArrayView piece) {
    seen_ += piece.size();
    hash_piece(hash_->context, piece);
}

// Meant to be called once, after the last piece, since it finalises the hash. A wrong length
// answers false without touching the digest.
bool CheckedContent::matches() {
    return seen_ == file_.size && hex_digest(hash_->context) == file_.sha256;
}

void read_file_content(const Attachment& file, const ContentSink& sink) {
    const QString changed =
        QStringLiteral("Plik załącznika %1 zmienił się od wczytania. Dodaj go ponownie.")
            .arg(quoted(file.name));
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(unreadable(file.name));
    // A different length is caught before the sink gets anything; an edit that keeps the length
    // shows only in the digest.
    if (in.size() != file.size)
        throw ValidationError(changed);
    CheckedContent check(file);
    read_pieces(in, file.name, [&](QByteArrayView piece) {
        // The sink receives pieces before the content is proved, so when this function throws, the
        // caller has to discard what the sink has built.
        check.add(piece);
        sink(piece);
    });
    if (!check.matches())
        throw ValidationError(changed);
}

// Decimal units: 999 gives "999 B", 1001 is rounded up to "2 KB", 2,340,000 gives "2,3 MB" with
// the Polish comma, and from 10 MB on the decimals go, so 12,600,000 gives "13 MB".
QString size_text(qint64 bytes) {
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1'000'000)
        return QStringLiteral("%1 KB").arg(polish.toString((bytes + 999) / 1000));
    const double mb = static_cast<double>(bytes) / 1e6;
    return QStringLiteral("%1 MB").arg(polish.toString(mb, 'f', mb < 10 ? 1 : 0));
}

// Adds the sizes recorded when the files were described, without looking at the disk; an empty
// list gives 0.
qint64 total_size(const std::vector<Attachment>& files) {
    qint64 total = 0;
    for (const Attachment& file : files)
        total += file.size;
    return total;
}

}  // namespace tellvane
