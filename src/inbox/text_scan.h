#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <initializer_list>
#include <vector>

namespace tellvane {

// Small readers of the human text of received mail. Each one walks its text once; none uses
// a pattern that could backtrack on a stranger's text.

// Lower case with the accents of Latin letters taken off ("Usuń" → "usun", "ł" → "l"), so that
// a phrase matches however the writer typed it. One character for one, so positions agree.
QString fold(QStringView text);

// Phrases (folded, each beginning with an ASCII character) looked for as whole words in a
// folded text, all of them in one pass over it.
class PhraseList {
  public:
    PhraseList(std::initializer_list<const char*> phrases);

    struct Match {
        qsizetype at = -1;  // -1 when nothing matched
        qsizetype end = -1;
        QString phrase;
        explicit operator bool() const { return at >= 0; }
    };
    // The earliest phrase in `folded` from `from` on; of several starting there, the longest.
    Match first(QStringView folded, qsizetype from = 0) const;

  private:
    QStringList phrases_;
    std::array<std::vector<int>, 128> by_first_char_;
};

// Every address in `text` that passes `address`, canonical, in order, each once.
QStringList addresses_in(QStringView text);

// The first enhanced status code of class 4 or 5 ("5.1.1") in `text`, empty when none.
// Where it starts goes to `at`.
QString enhanced_status_in(QStringView text, qsizetype* at = nullptr);
// The first three-digit SMTP reply code of class 4 or 5 that begins a word, followed by a
// space, a hyphen or a colon; 0 when none. Where it starts goes to `at`.
int smtp_code_in(QStringView text, qsizetype* at = nullptr);

// The line of `text` around `at`, its white space collapsed and at most 300 characters: the
// server's words as shown to the user.
QString line_at(QStringView text, qsizetype at);
QString collapsed(QStringView text);

// The values of header lines "NAME: …" quoted in `text` (`name` with its colon, any case, a
// quoting "> " allowed), in order; a value folded onto the next line is read there.
QStringList quoted_fields(QStringView text, QStringView name);
// The identifiers of quoted "Message-ID: <…>" lines, without angle brackets, each once.
QStringList quoted_message_ids(QStringView text);

}  // namespace tellvane
