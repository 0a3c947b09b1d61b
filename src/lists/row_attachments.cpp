/*
 * Turns the attachments cell of each row into described files, or into one error message for that
 * row. A first pass splits the cells, checks the names against the chosen folder and gives each
 * distinct path one slot; a second describes those slots, on several threads when there are
 * enough; a third hands the results back to the rows. The passes are tied together by index:
 * `wanted` runs parallel to `rows` and points into `files`, and `described` runs parallel to
 * `files`.
 */
#include "lists/row_attachments.h"

#include "attachments/final_path.h"
#include "core/errors.h"
#include "core/quoted.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>
#include <thread>

namespace tellvane {

namespace {

// The outcome of one distinct file, shared by every row that names it.
struct Described {
    std::optional<Attachment> file;
    QString problem;
};

}  // namespace

// Repeated names stay: "a.pdf; ;a.pdf" gives two entries, and the row then gets that file twice.
QStringList attachment_names(const QString& cell) {
    QStringList names;
    for (const QString& part : cell.split(u';')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

void resolve_attachments(std::vector<CsvRow>& rows, const QString& folder, FileDigests& digests) {
    const QString root = folder.isEmpty() ? QString() : final_path(folder);
    // Each distinct file with the name its first row gave it, in the order first met.
    QHash<QString, std::size_t> index;
    std::vector<std::pair<QString, QString>> files;
    std::vector<std::vector<std::pair<std::size_t, QString>>> wanted(rows.size());

    for (std::size_t r = 0; r < rows.size(); ++r) {
        CsvRow& row = rows[r];
        row.attachments.clear();
        row.attachment_error.clear();
        const QString cell = row.values.value(ATTACHMENTS_COLUMN);
        const QStringList names = attachment_names(cell);
        if (names.isEmpty())
            continue;
        // Caught per row, so a bad name marks its own row and the loop goes on with the next.
        try {
            if (folder.isEmpty())
                throw ValidationError(
                    QStringLiteral("Wiersz ma załączniki (%1); wybierz folder załączników.")
                        .arg(quoted(cell)));
            if (root.isEmpty() || !QFileInfo(root).isDir())
                throw ValidationError(
                    QStringLiteral("Nie ma folderu załączników %1.").arg(quoted(folder)));
            for (const QString& name : names) {
                if (const QString problem = attachment_path_problem(name); !problem.isEmpty())
                    throw ValidationError(problem);
                // The recipient sees the file's name as the list wrote it, not where a link
                // led. Judged before the disk is asked: a control character (a NUL above all)
                // must not reach a file system call, which would read a shorter name.
                const QString shown = shown_name(name);
                if (const QString problem = attachment_name_problem(shown); !problem.isEmpty())
                    throw ValidationError(problem);
                const QString path = resolve_in_folder(root, name);
                auto at = index.constFind(path);
                if (at == index.constEnd()) {
                    // The slot number is taken before the push, so it is the index the new entry
                    // is about to get.
                    at = index.insert(path, files.size());
                    files.emplace_back(path, shown);
                }
                wanted[r].emplace_back(*at, shown);
            }
        } catch (const ValidationError& e) {
            row.attachment_error = QStringLiteral("Wiersz %1: %2").arg(row.line).arg(e.message);
            // A row gets all its files or none. Paths it already added to `files` stay there,
            // since later rows may hold their indices.
            wanted[r].clear();
        }
    }

    std::vector<Described> described(files.size());
    auto describe_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                // Each thread writes only the slots of its own range, so `described` needs no
                // lock; `digests` is shared by all of them at once.
                described[i].file = digests.describe(files[i].first, files[i].second);
            } catch (const AppError& e) {
                described[i].problem = e.message;
            }
        }
    };
    // One worker per 16 files, from 1 to 8; the lower bound also covers hardware_concurrency()
    // returning 0. With 40 files and enough cores, 2 workers take [0, 20) and [20, 40).
    const std::size_t workers = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), files.size() / 16), 1, 8);
    {
        std::vector<std::jthread> threads;
        const std::size_t share = (files.size() + workers - 1) / workers;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(describe_range, w * share,
                                 std::min(files.size(), (w + 1) * share));
        // The calling thread takes the first share. The block's end joins the others, so
        // `described` is complete before it is read below.
        describe_range(0, std::min(files.size(), share));
    }

    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& [at, shown] : wanted[r]) {
            const Described& d = described[at];
            if (!d.file) {
                rows[r].attachments.clear();
                rows[r].attachment_error =
                    QStringLiteral("Wiersz %1: %2").arg(rows[r].line).arg(d.problem);
                break;
            }
            // A copy, because other rows may share this slot under another name.
            Attachment file = *d.file;
            file.name = shown;
            rows[r].attachments.push_back(std::move(file));
        }
    }
}

}  // namespace tellvane
