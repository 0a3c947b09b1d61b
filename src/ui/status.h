#pragma once

#include <QHash>
#include <QString>

namespace tellvane {

// The Polish label of every campaign state, message status and attempt outcome.
extern const QHash<QString, QString> STATUS;

// The label of `word`, or the word itself when it has none.
QString status_label(const QString& word);

}  // namespace tellvane
