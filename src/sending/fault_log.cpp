/*
 * Records a caught exception as a timestamped line in a log beside the database. log_fault finds
 * the path, rotates an oversized log, narrows the file's access and only then appends the text
 * that describe_failure obtains by rethrowing the exception.
 */
#include "sending/fault_log.h"

#include "core/errors.h"
#include "security/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <typeinfo>

namespace tellvane {

namespace {

// Beyond this the log starts again, keeping one older file: faults are rare, a loop of them
// must not fill the disk.
constexpr qint64 MAX_LOG_BYTES = 1'000'000;

}  // namespace

// Needs a non-null pointer, since rethrowing a null one is undefined. Handlers run from specific
// to general, so the std::exception one must stay below the others.
QString describe_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()),
                                            error.message);
    } catch (const DatabaseError& error) {
        return QStringLiteral("DatabaseError %1: %2")
            .arg(error.code)
            .arg(QString::fromStdString(error.message));
    } catch (const std::exception& error) {
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()),
                                            QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return QStringLiteral("a failure that is no std::exception");
    }
}

void log_fault(const QString& database, const QString& what,
               const std::exception_ptr& failure) noexcept {
    try {
        const QString path = QFileInfo(database).absoluteDir().filePath(FAULT_LOG_FILENAME);
        // Checked before writing: exactly 1,000,000 bytes still gets another line, one byte more
        // rotates. The old ".1" goes first because QFile::rename does not overwrite.
        if (QFileInfo(path).size() > MAX_LOG_BYTES) {
            QFile::remove(path + QStringLiteral(".1"));
            QFile::rename(path, path + QStringLiteral(".1"));
        }
        // Runs after the rotation, so a newly started log is covered too.
        private_files::make_private_file(std::filesystem::path(path.toStdU16String()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' +
                             what + QStringLiteral(": ") + describe_failure(failure) + u'\n';
        file.write(line.toUtf8());
    } catch (...) {
    }
}

}  // namespace tellvane
