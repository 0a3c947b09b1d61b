/*
 * Finds a request to be taken off a mailing list and returns the words that make it, quoted.
 * Subject and lines are folded before comparing, so case and accents do not matter. A reply is
 * searched in the writer's own lines above the quote, other mail in its subject. Phrases are tried
 * over all these places before the words that must fill a line.
 */
#include "inbox/removal_request.h"

#include "core/quoted.h"
#include "inbox/text_scan.h"

namespace tellvane {

namespace {

// Where a reply's own words end: the quoted message, or the line that introduces it.
bool quote_begins(QStringView folded_line) {
    if (folded_line.startsWith(u'>'))
        return true;
    // Compared with a folded line, so the words stand here folded too: "Wysłano:" arrives as
    // "wyslano:".
    for (const char16_t* intro :
         {u"-----original message", u"----- original message", u"-----oryginalna wiadomosc", u"od:",
          u"from:", u"wyslano:", u"sent:"})
        if (folded_line.startsWith(QStringView(intro)))
            return true;
    for (const char16_t* end : {u"wrote:", u"napisal:", u"napisal(a):", u"pisze:", u"schrieb:"})
        if (folded_line.endsWith(QStringView(end)))
            return true;
    return false;
}

// The writer's own first lines, folded, one per line.
QStringList first_lines(const QString& text) {
    QStringList lines;
    for (qsizetype at = 0; at < text.size() && lines.size() < REMOVAL_LINES_READ;) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        const QString line = fold(QStringView(text).sliced(at, end - at).trimmed());
        at = end + 1;
        // An empty line is passed over without using up one of the REMOVAL_LINES_READ.
        if (line.isEmpty())
            continue;
        if (quote_begins(line))
            break;
        lines << line;
    }
    return lines;
}

bool reply_subject(QStringView folded) {
    for (const char16_t* prefix :
         {u"re:", u"re :", u"odp:", u"odp.:", u"aw:", u"sv:", u"fw:", u"fwd:", u"pd:"})
        if (folded.startsWith(QStringView(prefix)))
            return true;
    return false;
}

// "Stop!!" reaches here as "stop!!" and becomes "stop"; marks before the word stay.
QString bare(QString line) {
    while (!line.isEmpty() && !line.back().isLetterOrNumber())
        line.chop(1);
    return line;
}

}  // namespace

QString removal_phrase(const ReceivedMail& mail, const QString& text) {
    QStringList places;
    const QString subject = fold(mail.subject.trimmed());
    // Either sign is enough: a reply without identifiers is still known by its "Re:".
    const bool reply = !mail.replied_ids.isEmpty() || reply_subject(subject);
    if (!reply)
        places << subject;
    // Above a newsletter's first lines stands its own "unsubscribe": only a reply's count.
    const QStringList lines = reply ? first_lines(text) : QStringList();
    places += lines;
    for (const QString& place : places) {
        if (const auto found = REMOVAL_PHRASES.first(place))
            return quoted(found.phrase);
    }
    // No lines are read for mail that is no reply, so a subject of just "stop" asks nothing.
    for (const QString& line : lines)
        if (REMOVAL_LINES.contains(bare(line)))
            return quoted(bare(line));
    return {};
}

}  // namespace tellvane
