#pragma once

#include <QIODevice>
#include <QSet>
#include <QString>

#include <memory>

namespace tellvane {

// Every part of an archive counts against one budget of inflated bytes: a real workbook of the
// largest list we accept inflates to a few hundred megabytes at most (an .ods holds each cell
// several times over), a zip bomb to far more.
inline constexpr qint64 MAX_INFLATED_BYTES = 512LL * 1024 * 1024;
// A part may not promise more than this many bytes per compressed byte. Real workbooks reach
// about 200 (Calc repeats the same markup for every cell); deflate cannot go past about 1030,
// which is where bombs live.
inline constexpr qint64 MAX_INFLATE_RATIO = 400;
// The ratio is only judged for parts this large: small parts of any ratio cost nothing.
inline constexpr qint64 RATIO_CHECKED_FROM = 1024 * 1024;
inline constexpr qint64 MAX_ARCHIVE_ENTRIES = 10000;

// Read access to the parts of a workbook's zip archive. Sizes are checked against the central
// directory before anything is inflated, and again while inflating, since a directory can lie.
// Refusals are ValidationErrors with the workbook's own sentences; only one part is open at a
// time.
class ZipArchive {
  public:
    // Throws FileError when the file cannot be opened, ValidationError when it is no archive.
    explicit ZipArchive(const QString& path);
    // The same for an archive's bytes already in memory.
    explicit ZipArchive(const QByteArray& data);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const QString& name) const;
    // The size a part says it inflates to; -1 when there is no such part.
    qint64 inflated_size(const QString& name) const;

    // A part as a stream of inflated bytes, valid until the next open() or the archive's end.
    // Throws for a missing, encrypted or oversized part. A stream that hits a fault stops with
    // an error instead of ending; check() then throws its sentence.
    QIODevice& open(const QString& name);

    // A whole part, inflated and its checksum verified.
    QByteArray read(const QString& name);

    // Reads what is left of the open part, so its checksum is verified, and throws any fault.
    void finish();

    // Throws the sentence of the fault the open part's stream hit, if it hit one.
    void check() const;

  private:
    class Entry;

    void open_archive();

    std::unique_ptr<QIODevice> device_;
    void* zip_ = nullptr;
    qint64 budget_ = MAX_INFLATED_BYTES;
    QSet<QString> charged_;  // the parts counted against the budget
    std::unique_ptr<Entry> entry_;
};

}  // namespace tellvane
