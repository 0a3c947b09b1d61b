#pragma once

#include <QByteArray>
#include <QString>

namespace tellvane {

class Store;

// The setting that keeps the key of the unsubscribe tokens, as hexadecimal text.
inline const QString UNSUBSCRIBE_KEY_SETTING = QStringLiteral("unsubscribe_key");

// The key the tokens of our List-Unsubscribe mailto are made with: made once, from the
// operating system's secure random source, the first time it is asked for, and kept in the
// store's settings from then on, so that a request answering a message sent months ago still
// names its recipient. Two callers asking at the same moment get the same key.
QByteArray unsubscribe_key(const Store& store);

}  // namespace tellvane
