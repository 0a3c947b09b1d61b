#pragma once

#include <QByteArray>
#include <QStringView>

#include <string>

namespace tellvane {

// Bodies and rows are turned into UTF-8 by the tens of thousands; these size the result first
// so each conversion is one allocation of exactly the right size. A lone surrogate becomes
// U+FFFD, as QString::toUtf8 writes it.
qsizetype utf8_size(QStringView text);
// Writes the UTF-8 form of `text` at `out` (utf8_size(text) bytes) and returns the end.
char* write_utf8(char* out, QStringView text);

std::string utf8_string(QStringView text);
QByteArray utf8_bytes(QStringView text);

}  // namespace tellvane
