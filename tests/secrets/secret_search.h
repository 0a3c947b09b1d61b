#pragma once

// Looks for secrets in bytes the program left behind. A secret rarely lands as it was typed: a
// JSON column escapes its non-ASCII letters, a request body percent-encodes it, AUTH PLAIN and
// a Basic header carry it inside base64 at whatever offset the login before it leaves. So each
// secret is searched in every such form.

#include "core/json.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

#include <vector>

namespace tellvane::testing {

struct SecretForm {
    QString label;  // "the SMTP password, base64 at offset 1"
    QByteArray bytes;
};

// The parts of base64(filler + secret) that depend on the secret alone, for each of the three
// offsets the secret can start at inside a longer encoded text.
inline std::vector<QByteArray> base64_cores(const QByteArray& secret,
                                            QByteArray::Base64Options options) {
    std::vector<QByteArray> cores;
    for (int offset = 0; offset < 3; ++offset) {
        const QByteArray encoded =
            (QByteArray(offset, '\0') + secret).toBase64(options | QByteArray::OmitTrailingEquals);
        // Characters mixing filler bits lead; the last one may mix with whatever follows.
        const int lead = offset == 0 ? 0 : offset + 1;
        const int tail = (offset + secret.size()) % 3 == 0 ? 0 : 1;
        cores.push_back(encoded.mid(lead, encoded.size() - lead - tail));
    }
    return cores;
}

inline std::vector<SecretForm> secret_forms(const QString& label, const QString& secret) {
    const QByteArray utf8 = secret.toUtf8();
    std::vector<SecretForm> forms{{label, utf8}};
    const auto add = [&](const QString& how, const QByteArray& bytes) {
        for (const SecretForm& known : forms)
            if (known.bytes == bytes)
                return;
        forms.push_back({label + ", " + how, bytes});
    };
    const std::string escaped = Json(secret.toStdString()).dump(-1, ' ', true);
    add("JSON-escaped", QByteArray::fromStdString(escaped.substr(1, escaped.size() - 2)));
    add("percent-encoded", QUrl::toPercentEncoding(secret));
    add("form-encoded", QUrl::toPercentEncoding(secret, " ").replace(' ', '+'));
    add("UTF-16", QByteArray(reinterpret_cast<const char*>(secret.utf16()),
                             static_cast<qsizetype>(secret.size() * 2)));
    int offset = 0;
    for (const QByteArray& core : base64_cores(utf8, QByteArray::Base64Encoding))
        add(QString("base64 at offset %1").arg(offset++), core);
    offset = 0;
    for (const QByteArray& core : base64_cores(utf8, QByteArray::Base64UrlEncoding))
        add(QString("base64url at offset %1").arg(offset++), core);
    return forms;
}

// One line per secret form found in `haystack`, naming `where`.
inline QStringList find_secrets(const QByteArray& haystack, const std::vector<SecretForm>& forms,
                                const QString& where) {
    QStringList found;
    for (const SecretForm& form : forms)
        if (haystack.contains(form.bytes))
            found << form.label + " in " + where;
    return found;
}

inline QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every value of every row of every table, read through SQLite rather than from the pages, so
// a value kept compressed in some future format or split across overflow pages is still whole.
inline QStringList find_secrets_in_tables(const QString& database,
                                          const std::vector<SecretForm>& forms,
                                          QStringList* tables_seen = nullptr) {
    QStringList found;
    sqlite3* db = nullptr;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(database, "/") + "?mode=ro";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open " + database};
    }
    QStringList tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &list,
                       nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const QString& table : tables) {
        const QByteArray sql = "SELECT * FROM \"" + table.toUtf8().replace('"', "\"\"") + "\"";
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &rows, nullptr) != SQLITE_OK) {
            found << "cannot read table " + table;
            continue;
        }
        for (int row = 1; sqlite3_step(rows) == SQLITE_ROW; ++row)
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                const auto* data = static_cast<const char*>(sqlite3_column_blob(rows, c));
                const QByteArray value(data, sqlite3_column_bytes(rows, c));
                found << find_secrets(value, forms,
                                      QString("%1.%2, row %3")
                                          .arg(table, QString(sqlite3_column_name(rows, c)))
                                          .arg(row));
            }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    if (tables_seen)
        *tables_seen = tables;
    return found;
}

}  // namespace tellvane::testing
