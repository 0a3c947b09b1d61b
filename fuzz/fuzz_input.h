#pragma once

// The fuzzers' shared reading of the raw bytes: a target that needs several texts (a template
// and a row, a value and a zone) takes them as pieces separated by the byte 0x1E, so a seed
// file stays readable. Input that starts with the UTF-16LE byte-order mark is read as UTF-16,
// the only way to reach lone surrogates and other code units that valid UTF-8 cannot carry;
// anything else is read as UTF-8, broken sequences becoming U+FFFD as they do on import.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tellvane::fuzz {

inline constexpr char SEPARATOR = '\x1e';

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)) {
        utf16_ = bytes_.startsWith("\xff\xfe");
        if (utf16_)
            bytes_ = bytes_.sliced(2);
    }

    bool at_end() const { return pos_ > bytes_.size(); }

    // The next piece as bytes; empty once the input is used up.
    QByteArrayView next_bytes() {
        if (at_end())
            return {};
        qsizetype end = bytes_.indexOf(SEPARATOR, pos_);
        if (end < 0)
            end = bytes_.size();
        const QByteArrayView piece = bytes_.sliced(pos_, end - pos_);
        pos_ = end + 1;
        return piece;
    }

    QString next() { return decode(next_bytes()); }

    // Everything not read yet, separators included.
    QString rest() {
        const QByteArrayView tail = at_end() ? QByteArrayView() : bytes_.sliced(pos_);
        pos_ = bytes_.size() + 1;
        return decode(tail);
    }

  private:
    QString decode(QByteArrayView piece) const {
        if (!utf16_)
            return QString::fromUtf8(piece);
        // Copied, not cast: a piece may start at an odd address.
        QString text(piece.size() / 2, Qt::Uninitialized);
        if (text.isEmpty())
            return text;
        std::memcpy(text.data(), piece.data(), static_cast<std::size_t>(text.size()) * 2);
        return text;
    }

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
    bool utf16_ = false;
};

// A broken promise of the code under test: libFuzzer records the input that led here.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "fuzz invariant violated: %s\n", what);
    std::abort();
}

inline void expect(bool holds, const char* what) {
    if (!holds)
        violated(what);
}

}  // namespace tellvane::fuzz
