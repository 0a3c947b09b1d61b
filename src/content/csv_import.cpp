#include "content/csv_import.h"

#include "content/address.h"
#include "content/csv_reader.h"
#include "content/salutation.h"
#include "core/errors.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace tellvane {

namespace {

QString decode_utf8(const QByteArray& data) {
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Only the one mark we dropped ourselves: a second one is data.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ValidationError(QStringLiteral("Zapisz CSV w kodowaniu UTF-8 (Excel: CSV UTF-8)."));
    return text;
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
                       [](const QString& f) { return f.trimmed().isEmpty(); });
}

// The first failure wins; the address is checked before the subject, and a failed address
// keeps its raw value so the user can see what was wrong with it.
QString validate(Fields& values) {
    try {
        values.set(QStringLiteral("email"), address(values.value(QStringLiteral("email"))));
        if (header(values.value(QStringLiteral("subject"))).isEmpty())
            return QStringLiteral("Pusty temat wiadomości.");
    } catch (const ValidationError& error) {
        return error.message;
    }
    return {};
}

CsvRow build_row(int line, const std::shared_ptr<const FieldKeys>& columns,
                 const std::vector<QString>& fields, const QString& fallback_subject) {
    CsvRow row;
    row.line = line;
    if (fields.size() != static_cast<std::size_t>(columns->size()))
        row.error = QStringLiteral("Liczba pól nie zgadza się z nagłówkiem.");
    const std::size_t paired = std::min(fields.size(), static_cast<std::size_t>(columns->size()));
    std::vector<QString> values;
    values.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i)
        values.push_back(fields[i].trimmed());
    // The greeting, closing and honorific and the fallback subject may be added below; a list
    // of 50 000 rows would otherwise double every row's table to make room for them.
    row.values = Fields(columns, std::move(values), 4);

    const QString name = row.values.value(QStringLiteral("name"));
    if (!name.isEmpty())
        row.values.set(QStringLiteral("name"), title_case(name));
    for (const auto& [key, value] : build_salutation_and_closing(row.values))
        if (row.values.value(key).isEmpty())
            row.values.set(key, value);
    if (row.values.value(QStringLiteral("subject")).isEmpty())
        row.values.set(QStringLiteral("subject"), fallback_subject);

    const QString error = validate(row.values);
    if (!error.isEmpty())
        row.error = error;
    return row;
}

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

void ListImport::record(int line, const std::vector<QString>& fields) {
    if (all_blank(fields))
        return;
    result_.rows.push_back(build_row(line, columns_, fields, subject_));
    if (result_.rows.size() > static_cast<std::size_t>(MAX_ROWS))
        too_many_rows();
}

CsvImport ListImport::finish() {
    if (result_.rows.empty())
        throw ValidationError(texts_.no_recipients);
    return std::move(result_);
}

void ListImport::too_many_rows() {
    throw ValidationError(QStringLiteral("Maksymalnie 50 000 wierszy w jednej kampanii."));
}

CsvImport read_csv_data(const QByteArray& data, const QString& fallback_subject) {
    if (data.size() > MAX_CSV_BYTES)
        throw ValidationError(QStringLiteral("CSV przekracza 20 MB."));
    QString text = decode_utf8(data);
    if (text.contains(QChar::Null))
        throw ValidationError(QStringLiteral("Plik CSV zawiera znaki binarne."));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    // Not value_or: the fallback reads the whole first line three times, which for a file of
    // one long header line is most of the file.
    const std::optional<CsvDialect> detected = detect_csv_dialect(text);
    CsvReader reader(text, detected ? *detected : fallback_csv_dialect(text));
    ListImport list(fallback_subject,
                    {QStringLiteral("Nagłówki CSV muszą być niepuste i niepowtarzalne."),
                     QStringLiteral("CSV nie zawiera odbiorców.")});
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
    return list.finish();
}

CsvImport read_csv(const QString& path, const QString& fallback_subject) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku CSV."));
    // Refuse an oversized file before reading it; the read itself stops one byte past the
    // limit in case the file grew in between.
    if (file.size() > MAX_CSV_BYTES)
        throw ValidationError(QStringLiteral("CSV przekracza 20 MB."));
    const QByteArray data = file.read(MAX_CSV_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku CSV."));
    return read_csv_data(data, fallback_subject);
}

}  // namespace tellvane
