#include "lists/zip_archive.h"

#include "core/errors.h"
#include "lists/workbook_errors.h"

#include <QBuffer>
#include <QFile>

#include <unzip.h>

#include <algorithm>

namespace tellvane {

namespace {

// minizip reaches the file through these, so the archive is read through Qt: a file name in
// any script opens the same way on every system, which fopen does not promise on Windows.
voidpf ZCALLBACK open_file(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK read_file(voidpf, voidpf stream, void* buffer, uLong size) {
    const qint64 read = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buffer), size);
    return read < 0 ? 0 : static_cast<uLong>(read);
}

uLong ZCALLBACK write_file(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<QIODevice*>(stream)->pos());
}

long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* device = static_cast<QIODevice*>(stream);
    const qint64 base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? device->pos()
                        : origin == ZLIB_FILEFUNC_SEEK_END ? device->size()
                                                           : 0;
    const qint64 target = base + static_cast<qint64>(offset);
    // A broken directory points anywhere; asking the device would only make it complain.
    if (target < 0 || target > device->size())
        return -1;
    return device->seek(target) ? 0 : -1;
}

int ZCALLBACK close_file(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK file_error(voidpf, voidpf stream) {
    const auto* file = qobject_cast<const QFile*>(static_cast<QIODevice*>(stream));
    return file && file->error() != QFileDevice::NoError ? 1 : 0;
}

constexpr int CASE_INSENSITIVE = 2;  // part names compare without case in both formats
constexpr uLong ENCRYPTED_FLAG = 1;
constexpr uLong STORED = 0;
constexpr int CHUNK = 1 << 16;

}  // namespace

// One part being inflated. It never yields more than the directory declared (minizip stops
// there) and fails instead of ending when the stream is broken.
class ZipArchive::Entry : public QIODevice {
  public:
    explicit Entry(unzFile zip) : zip_(zip) { open(QIODevice::ReadOnly); }
    ~Entry() override {
        if (!closed_)
            unzCloseCurrentFile(zip_);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_ && QIODevice::atEnd(); }

    // Reads to the end so the checksum is verified, then throws any fault met.
    void finish() {
        char sink[CHUNK];
        while (!ended_ && failure_.isEmpty())
            readData(sink, sizeof sink);
        check();
    }

    void check() const {
        if (!failure_.isEmpty())
            throw ValidationError(failure_);
    }

  protected:
    qint64 readData(char* data, qint64 max) override {
        if (!failure_.isEmpty())
            return -1;
        // QIODevice asks for nothing at times; minizip's answer to that, 0, means the end.
        if (ended_ || max <= 0)
            return 0;
        const int read =
            unzReadCurrentFile(zip_, data, static_cast<unsigned>(std::min<qint64>(max, CHUNK)));
        if (read < 0)
            return fail(workbook_errors::corrupt());
        if (read == 0) {
            ended_ = true;
            closed_ = true;
            if (unzCloseCurrentFile(zip_) != UNZ_OK)
                return fail(workbook_errors::corrupt());
        }
        return read;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    qint64 fail(const QString& failure) {
        failure_ = failure;
        setErrorString(failure);
        return -1;
    }

    unzFile zip_;
    bool ended_ = false;
    bool closed_ = false;
    QString failure_;
};

ZipArchive::ZipArchive(const QString& path) : device_(std::make_unique<QFile>(path)) {
    if (!device_->open(QIODevice::ReadOnly))
        throw FileError(workbook_errors::cannot_open());
    open_archive();
}

ZipArchive::ZipArchive(const QByteArray& data) : device_(std::make_unique<QBuffer>()) {
    static_cast<QBuffer&>(*device_).setData(data);
    device_->open(QIODevice::ReadOnly);
    open_archive();
}

void ZipArchive::open_archive() {
    zlib_filefunc64_def functions{open_file, read_file,  write_file, tell_file,
                                  seek_file, close_file, file_error, device_.get()};
    zip_ = unzOpen2_64("", &functions);
    if (!zip_) {
        const auto* file = qobject_cast<const QFile*>(device_.get());
        throw ValidationError(file && file->error() != QFileDevice::NoError
                                  ? workbook_errors::cannot_read()
                                  : workbook_errors::corrupt());
    }
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(zip_, &info) != UNZ_OK || info.number_entry > MAX_ARCHIVE_ENTRIES) {
        unzClose(zip_);
        throw ValidationError(workbook_errors::corrupt());
    }
}

ZipArchive::~ZipArchive() {
    entry_.reset();
    unzClose(zip_);
}

bool ZipArchive::contains(const QString& name) const {
    return unzLocateFile(zip_, name.toUtf8().constData(), CASE_INSENSITIVE) == UNZ_OK;
}

qint64 ZipArchive::inflated_size(const QString& name) const {
    unz_file_info64 info{};
    if (unzLocateFile(zip_, name.toUtf8().constData(), CASE_INSENSITIVE) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return -1;
    return static_cast<qint64>(std::min<ZPOS64_T>(info.uncompressed_size, 1ULL << 62));
}

QIODevice& ZipArchive::open(const QString& name) {
    entry_.reset();
    if (unzLocateFile(zip_, name.toUtf8().constData(), CASE_INSENSITIVE) != UNZ_OK)
        throw ValidationError(workbook_errors::corrupt());
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw ValidationError(workbook_errors::corrupt());
    if (info.flag & ENCRYPTED_FLAG)
        throw ValidationError(workbook_errors::encrypted());
    if (info.compression_method != STORED && info.compression_method != Z_DEFLATED)
        throw ValidationError(workbook_errors::compression());
    if (info.compression_method == STORED && info.compressed_size != info.uncompressed_size)
        throw ValidationError(workbook_errors::corrupt());

    // Judged on the directory's word, before a byte is inflated; minizip then holds the
    // stream to that word.
    const auto declared =
        static_cast<qint64>(std::min<ZPOS64_T>(info.uncompressed_size, 1ULL << 62));
    const auto compressed =
        static_cast<qint64>(std::min<ZPOS64_T>(info.compressed_size, 1ULL << 62));
    if (declared > RATIO_CHECKED_FROM && declared / MAX_INFLATE_RATIO > compressed)
        throw ValidationError(workbook_errors::bomb());
    // A part read again, as a stream after reading it whole failed, is counted once.
    const QString key = name.toLower();
    if (!charged_.contains(key)) {
        if (declared > budget_)
            throw ValidationError(workbook_errors::bomb());
        budget_ -= declared;
        charged_.insert(key);
    }

    if (unzOpenCurrentFile(zip_) != UNZ_OK)
        throw ValidationError(workbook_errors::corrupt());
    entry_ = std::make_unique<Entry>(zip_);
    return *entry_;
}

QByteArray ZipArchive::read(const QString& name) {
    QIODevice& part = open(name);
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = part.read(CHUNK);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    finish();
    return bytes;
}

void ZipArchive::finish() {
    if (entry_)
        entry_->finish();
}

void ZipArchive::check() const {
    if (entry_)
        entry_->check();
}

}  // namespace tellvane
