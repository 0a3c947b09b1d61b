#include "lists/csv_import.h"

#include "core/address.h"
#include "core/errors.h"
#include "core/workers.h"
#include "lists/csv_reader.h"
#include "lists/salutation.h"
#include "lists/windows_1250.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace tellvane {

namespace {

struct Decoded {
    QString text;
    bool windows_1250 = false;
};

// UTF-8, or else Windows-1250, as Polish Excel saves "CSV (rozdzielany przecinkami)". A file
// that starts with UTF-8's byte-order mark said what it is and is not read as anything else.
Decoded decode(const QByteArray& data) {
    QByteArrayView bytes(data);
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    if (marked)
        bytes = bytes.sliced(3);
    // Only the one mark we dropped ourselves: a second one is data.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return {std::move(text), false};
    if (!marked)
        if (std::optional<QString> legacy = from_windows_1250(bytes))
            return {std::move(*legacy), true};
    throw ValidationError(QStringLiteral("Zapisz CSV w kodowaniu UTF-8 (Excel: CSV UTF-8)."));
}

std::vector<QString> read_header(CsvReader& reader) {
    std::vector<QString> fields;
    try {
        if (!reader.next(fields))
            throw ValidationError(QStringLiteral("Plik CSV jest pusty lub nieprawidłowy."));
    } catch (const CsvSyntaxError&) {
        throw ValidationError(QStringLiteral("Plik CSV jest pusty lub nieprawidłowy."));
    }
    return fields;
}

bool all_blank(const std::vector<QString>& fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [](const QString& f) { return QStringView(f).trimmed().isEmpty(); });
}

// A failed address keeps its raw value so the user can see what was wrong with it. The subject
// is judged when the message is made: an empty one may still take the fallback subject, which
// the user can type after the list is read.
QString validate(Fields& values) {
    try {
        values.set(QStringLiteral("email"), address(values.value(QStringLiteral("email"))));
        header(values.value(QStringLiteral("subject")));
    } catch (const ValidationError& error) {
        return error.message;
    }
    return {};
}

void set_if_empty(Fields& values, const QString& key, const QString& value) {
    if (values.value(key).isEmpty())
        values.set(key, value);
}

// What every row of one thread's part shares. Each thread has copies of its own: strings and
// tables shared by all threads would have their reference counts raced for at every row.
struct RowContext {
    std::shared_ptr<const FieldKeys> columns;
};

QString own_copy(const QString& text) {
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

RowContext own_copy(const RowContext& shared) {
    QStringList keys;
    keys.reserve(shared.columns->size());
    for (const QString& key : shared.columns->keys())
        keys.append(own_copy(key));
    return {std::make_shared<const FieldKeys>(keys)};
}

// A record of `count` fields, of which `fields` holds at least those the header names.
CsvRow build_row(int line, std::span<QString> fields, std::size_t count,
                 const RowContext& context) {
    const FieldKeys& columns = *context.columns;
    CsvRow row;
    row.line = line;
    if (count != static_cast<std::size_t>(columns.size()))
        row.error = QStringLiteral("Liczba pól nie zgadza się z nagłówkiem.");
    const std::size_t paired = std::min(fields.size(), static_cast<std::size_t>(columns.size()));
    std::vector<QString> values;
    values.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i)
        values.push_back(std::move(fields[i]).trimmed());
    // The greeting, closing, honorific and subject may be added below; a list
    // of 50 000 rows would otherwise double every row's table to make room for them.
    row.values = Fields(context.columns, std::move(values), 4);

    const QString name = row.values.value(QStringLiteral("name"));
    // A name already in title case keeps its cell: the cells were made on the reading thread,
    // and threads freeing another thread's memory queue for its allocator.
    if (!name.isEmpty()) {
        QString titled = title_case(name);
        if (titled != name)
            row.values.set(QStringLiteral("name"), titled);
    }
    const Salutation computed = salutation(row.values);
    set_if_empty(row.values, QStringLiteral("greeting"), computed.greeting);
    set_if_empty(row.values, QStringLiteral("closing"), computed.closing);
    set_if_empty(row.values, QStringLiteral("honorific"), computed.honorific);
    if (!row.values.contains(QStringLiteral("subject")))
        row.values.set(QStringLiteral("subject"), {});

    const QString error = validate(row.values);
    if (!error.isEmpty())
        row.error = error;
    return row;
}

// Below this many rows a part is not worth a thread of its own.
constexpr std::size_t ROWS_PER_THREAD = 2000;

}  // namespace

ListImport::ListImport(const QString& fallback_subject, Texts texts)
    : subject_(fallback_subject.trimmed()), texts_(std::move(texts)) {}

// The names go into one table shared by every row, which also finds a repeated name.
void ListImport::header(const std::vector<QString>& fields) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(fields.size()));
    for (const QString& field : fields) {
        names.append(field.trimmed());
        if (names.back().isEmpty())
            throw ValidationError(texts_.headers);
    }
    auto columns = std::make_shared<const FieldKeys>(names);
    if (names.isEmpty() || columns->distinct() != names.size())
        throw ValidationError(texts_.headers);
    if (const qsizetype at = columns->position(QStringLiteral("Email"));
        at >= 0 && columns->position(QStringLiteral("email")) < 0) {
        names[at] = QStringLiteral("email");
        columns = std::make_shared<const FieldKeys>(names);
    }
    if (columns->position(QStringLiteral("email")) < 0 ||
        (columns->position(QStringLiteral("subject")) < 0 && subject_.isEmpty()))
        throw ValidationError(
            QStringLiteral("Wymagana kolumna email oraz subject lub temat awaryjny."));
    columns_ = std::move(columns);
    result_.columns = names;
}

void ListImport::record(int line, std::vector<QString>& fields) {
    if (all_blank(fields)) {
        fields.clear();
        return;
    }
    // A list too short to share out is built as it is read, which keeps no table of its cells:
    // for a file of a few very wide rows that table would be most of its memory.
    if (pending_.empty() && result_.rows.size() < ROWS_PER_THREAD) {
        result_.rows.push_back(
            build_row(line, std::span(fields), fields.size(), RowContext{columns_}));
    } else {
        const auto kept = std::min(fields.size(), static_cast<std::size_t>(columns_->size()));
        pending_.push_back({line, cells_.size(), fields.size()});
        std::move(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(kept),
                  std::back_inserter(cells_));
    }
    fields.clear();
    if (result_.rows.size() + pending_.size() > static_cast<std::size_t>(MAX_ROWS))
        too_many_rows();
}

CsvImport ListImport::finish() {
    if (result_.rows.empty())
        throw ValidationError(texts_.no_recipients);
    // Every row is built from its own cells alone, so the parts may be built in any order.
    const std::size_t built = result_.rows.size();
    result_.rows.resize(built + pending_.size());
    CsvRow* const rows = result_.rows.data() + built;
    const auto width = static_cast<std::size_t>(columns_->size());
    const auto build = [&](std::size_t begin, std::size_t end, const RowContext& context) {
        for (std::size_t i = begin; i < end; ++i) {
            const Pending& p = pending_[i];
            rows[i] =
                build_row(p.line, std::span(cells_).subspan(p.first, std::min(p.count, width)),
                          p.count, context);
        }
    };
    const RowContext shared{columns_};
    // On the threads that render the list too, so its rows lie in the heaps the last list's
    // rows and records left; each range with its own copy of what the rows share.
    in_ranges(pending_.size(), ROWS_PER_THREAD,
              [&](std::size_t begin, std::size_t end) { build(begin, end, own_copy(shared)); });
    // Here rather than in the parts, for the same reason as the names above.
    pending_.clear();
    pending_.shrink_to_fit();
    cells_.clear();
    cells_.shrink_to_fit();
    return std::move(result_);
}

void ListImport::too_many_rows() {
    throw ValidationError(QStringLiteral("Maksymalnie 50 000 wierszy w jednej kampanii."));
}

namespace {

CsvImport import_text(QString text, const QString& fallback_subject) {
    if (text.contains(QChar::Null))
        throw ValidationError(QStringLiteral("Plik CSV zawiera znaki binarne."));
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }

    ListImport list(fallback_subject,
                    {QStringLiteral("Nagłówki CSV muszą być niepuste i niepowtarzalne."),
                     QStringLiteral("CSV nie zawiera odbiorców.")});
    {
        // Not value_or: the fallback reads the whole first line three times, which for a file
        // of one long header line is most of the file.
        const std::optional<CsvDialect> detected = detect_csv_dialect(text);
        CsvReader reader(text, detected ? *detected : fallback_csv_dialect(text));
        list.header(read_header(reader));

        std::vector<QString> fields;
        try {
            for (;;) {
                const int line = reader.lines() + 1;
                if (!reader.next(fields))
                    break;
                list.record(line, fields);
            }
        } catch (const CsvSyntaxError& error) {
            throw ValidationError(QStringLiteral("Błąd składni CSV w okolicy linii %1: %2")
                                      .arg(error.lines)
                                      .arg(error.description));
        }
    }
    // The cells hold their own copies now; the text need not wait for the rows to be built.
    text = QString();
    return list.finish();
}

CsvImport import_decoded(Decoded decoded, const QString& fallback_subject) {
    CsvImport list = import_text(std::move(decoded.text), fallback_subject);
    list.windows_1250 = decoded.windows_1250;
    return list;
}

}  // namespace

QString windows_1250_note() {
    return QStringLiteral(
        "Plik zapisano w kodowaniu Windows-1250 — sprawdź polskie litery w podglądzie.");
}

CsvImport read_csv_data(const QByteArray& data, const QString& fallback_subject) {
    if (data.size() > MAX_CSV_BYTES)
        throw ValidationError(QStringLiteral("CSV przekracza 20 MB."));
    return import_decoded(decode(data), fallback_subject);
}

CsvImport read_csv(const QString& path, const QString& fallback_subject) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku CSV."));
    // Refuse an oversized file before reading it; the read itself stops one byte past the
    // limit in case the file grew in between.
    if (file.size() > MAX_CSV_BYTES)
        throw ValidationError(QStringLiteral("CSV przekracza 20 MB."));
    QByteArray data = file.read(MAX_CSV_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku CSV."));
    if (data.size() > MAX_CSV_BYTES)
        throw ValidationError(QStringLiteral("CSV przekracza 20 MB."));
    Decoded decoded = decode(data);
    // The bytes are not needed once decoded, and a list near the size limit is many megabytes.
    data = QByteArray();
    return import_decoded(std::move(decoded), fallback_subject);
}

}  // namespace tellvane
