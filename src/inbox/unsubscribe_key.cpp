/*
 * Finds the key that unsubscribe tokens are hashed with, or makes and stores one when the settings
 * hold none that is usable. The lookup, the check of the stored text and the write all run inside
 * a single connect call on the store.
 */
#include "inbox/unsubscribe_key.h"

#include "core/json.h"
#include "message/message_id.h"
#include "message/unsubscribe_token.h"
#include "storage/store.h"

namespace tellvane {

namespace {

QByteArray key_of(const QString& stored) {
    const std::optional<Json> value = try_parse_json(stored.toStdString());
    if (!value)
        return {};
    // fromHex skips characters that are no hex digits, so the size decides: 64 digits give the 32
    // bytes wanted.
    const QByteArray key = QByteArray::fromHex(json_text(*value).toLatin1());
    return key.size() == UNSUBSCRIBE_KEY_BYTES ? key : QByteArray();
}

}  // namespace

QByteArray unsubscribe_key(const Store& store) {
    return store.connect(true, [](sqlite::Connection& c) {
        auto read = c.prepare("SELECT value FROM settings WHERE key = ?");
        read.bind(1, UNSUBSCRIBE_KEY_SETTING);
        if (read.step())
            if (QByteArray key = key_of(read.text(0)); !key.isEmpty())
                return key;
        // None yet, or one that is no key (a hand-edited file): tokens made with it could not
        // have been verified either.
        const QByteArray key = secure_random_bytes(UNSUBSCRIBE_KEY_BYTES);
        // The row may already exist with an unusable value, which the conflict clause replaces.
        c.prepare(
             "INSERT INTO settings(key, value) VALUES(?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind(1, UNSUBSCRIBE_KEY_SETTING)
            .bind(2, dump_utf8(Json(key.toHex().toStdString())))
            .run();
        return key;
    });
}

}  // namespace tellvane
