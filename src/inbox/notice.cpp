/*
 * Reads delivery notices by their wording. read_notice_text() folds the human text, cuts it where
 * the returned copy begins and searches the part before the cut for codes, phrases and the failed
 * address, so that the sender's own message is not taken for the server's words. notice_sign()
 * takes that result together with the mail and names what gives the notice away. Offsets found in
 * the folded text are applied to the unfolded one, so fold() has to keep every character at its
 * position.
 */
#include "inbox/notice.h"

#include "core/address.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "inbox/notice_words.h"
#include "inbox/text_scan.h"

namespace tellvane {

namespace {

// How far after its introduction a failed address may stand.
constexpr int INTRO_REACH_LINES = 8;

// The guard matters at 0: lastIndexOf() takes a start of -1 as the last character and would search
// the whole text.
qsizetype line_start(QStringView text, qsizetype at) {
    return at <= 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
}

// Where the returned copy begins in the folded text; its size when there is no copy.
qsizetype copy_start(QStringView folded) {
    // The earlier of two signs wins: the line holding a marker phrase, or a line that starts with
    // a quoted header name. The loop stops at the marker's line, since a header after it could not
    // move the cut forward.
    qsizetype best = folded.size();
    if (const auto marker = COPY_MARKERS.first(folded))
        best = line_start(folded, marker.at);
    for (qsizetype line = 0; line < best;) {
        QStringView rest = folded.sliced(line, best - line);
        // Quoting is skipped before the comparison, so "> > Received: from" counts as a header
        // line, yet the returned offset is that of the line with its quote marks.
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'>'))
            rest = rest.sliced(1);
        for (const QString& name : COPY_HEADER_LINES)
            if (rest.startsWith(name))
                return line;
        const qsizetype next = folded.indexOf(u'\n', line);
        if (next < 0)
            break;
        line = next + 1;
    }
    return best;
}

// The position of the `lines`-th newline after `from`, or the text's end when there are fewer. A
// newline exactly at `from` is not counted: with 8 lines, an introduction that ends its line is
// followed by eight whole lines, any other by the rest of its own line and seven more.
qsizetype lines_ahead(QStringView text, qsizetype from, int lines) {
    qsizetype at = from;
    for (int i = 0; i < lines; ++i) {
        at = text.indexOf(u'\n', at + 1);
        if (at < 0)
            return text.size();
    }
    return at;
}

// The comparison is case-sensitive against lower-case words, so `email` has to come in lower case.
bool daemon_address(const QString& email) {
    const QString local = email.section(u'@', 0, 0);
    return DAEMON_LOCAL_PARTS.contains(local) || local.startsWith(EXCHANGE_MAILBOX_PREFIX);
}

// An address that does not validate becomes an empty string, which callers test for instead of
// catching.
QString canonical(const QString& value) {
    try {
        return address(value);
    } catch (const ValidationError&) {
        return {};
    }
}

// The addresses the notice was delivered to: ours, never the failed one.
QStringList own_addresses(const ReceivedMail& mail) {
    QStringList own;
    for (const char16_t* name :
         {u"To", u"Delivered-To", u"X-Original-To", u"Envelope-To", u"Return-Path"})
        for (const QString& value : mail.headers.values(QStringView(name)))
            own += addresses_in(value);
    // The notice's sender is excluded as well, or its address repeated in the text could pass for
    // the failed one.
    if (const QString from = canonical(mail.from); !from.isEmpty())
        own << from;
    return own;
}

// Picks failed addresses out of text, passing over our own and those of mail systems, which
// notices often mention too.
class RecipientSearch {
  public:
    explicit RecipientSearch(QStringList own) : own_(std::move(own)) {}

    QString first_in(QStringView text) const {
        for (const QString& found : addresses_in(text))
            if (!own_.contains(found) && !daemon_address(found))
                return found;
        return {};
    }

    // The first address within a few lines after any introduction, earliest introduction
    // first.
    QString after_intros(QStringView text, QStringView folded) const {
        // Searching again from one character past the last match moves the loop on and still finds
        // introductions that overlap, such as "following recipient" inside "to the following
        // recipient".
        for (auto intro = RECIPIENT_INTROS.first(folded); intro;
             intro = RECIPIENT_INTROS.first(folded, intro.at + 1)) {
            const qsizetype stop = lines_ahead(text, intro.end, INTRO_REACH_LINES);
            if (QString found = first_in(text.sliced(intro.end, stop - intro.end));
                !found.isEmpty())
                return found;
        }
        return {};
    }

  private:
    QStringList own_;
};

// The first To address of the returned message, from an attached copy's headers if there is one,
// otherwise from header lines quoted in the text.
QString returned_to(const ReceivedMail& mail, QStringView copy) {
    for (const ReceivedPart& part : mail.parts)
        if (!part.headers.empty())
            if (const QStringList found = addresses_in(part.headers.value(u"To")); !found.isEmpty())
                return found.front();
    for (const QString& value : quoted_fields(copy, u"to:"))
        if (const QStringList found = addresses_in(value); !found.isEmpty())
            return found.front();
    return {};
}

// Goes from the strongest evidence to the weakest and stops at the first hit: the header that
// names the failed recipient, a VERP address the notice came back to, an address after an
// introduction, any foreign address in the explanation, and last the To of the returned copy.
QString find_recipient(const ReceivedMail& mail, QStringView explanation, QStringView folded,
                       QStringView copy) {
    const QStringList own = own_addresses(mail);
    const RecipientSearch search(own);
    for (const QString& value : mail.headers.values(u"X-Failed-Recipients"))
        if (QString found = search.first_in(value); !found.isEmpty())
            return found;
    for (const char16_t* name : {u"To", u"Delivered-To", u"X-Original-To", u"Envelope-To"})
        for (const QString& value : mail.headers.values(QStringView(name)))
            for (const QString& own_address : addresses_in(value))
                if (QString found = verp_recipient(own_address); !found.isEmpty())
                    return found;
    if (QString found = search.after_intros(explanation, folded); !found.isEmpty())
        return found;
    if (QString found = search.first_in(explanation); !found.isEmpty())
        return found;
    return returned_to(mail, copy);
}

}  // namespace

QString human_text(const ReceivedMail& mail) {
    QString plain;
    QString html;
    for (const ReceivedPart& part : mail.parts) {
        QString* into = part.type == u"text/plain"  ? &plain
                        : part.type == u"text/html" ? &html
                                                    : nullptr;
        // The size is checked before a part is added, so the last one may pass the limit. As
        // read_received() caps each part's text at MAX_PART_TEXT, the sum stays within twice that.
        if (!into || into->size() >= MAX_PART_TEXT)
            continue;
        if (!into->isEmpty())
            *into += u'\n';
        *into += part.text;
    }
    return plain.isEmpty() ? html : plain;
}

QString verp_recipient(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    // Without an "@" the local part is empty, and the search for "=" below ends in an empty
    // result.
    const QString local = address.first(std::max<qsizetype>(at, 0));
    const qsizetype equals = local.lastIndexOf(u'=');
    if (equals < 0)
        return {};
    // "+" where the sender uses it, otherwise the first "-" (the user's own may hold more).
    qsizetype separator = local.lastIndexOf(u'+', equals);
    if (separator < 0)
        separator = local.indexOf(u'-');
    // A "-" after the "=" belongs to the domain, as in "user=my-host.com", and separates nothing.
    if (separator < 0 || separator > equals)
        return {};
    const QString domain = local.sliced(equals + 1);
    // A domain without a dot suggests an ordinary tag with "=" in it, not a carried address.
    if (!domain.contains(u'.'))
        return {};
    return canonical(local.sliced(separator + 1, equals - separator - 1) + u'@' + domain);
}

NoticeText read_notice_text(const ReceivedMail& mail) {
    NoticeText result;
    const QString text = human_text(mail);
    const QString folded = fold(text);
    const qsizetype cut = copy_start(folded);
    const QStringView explanation = QStringView(text).first(cut);
    const QStringView folded_explanation = QStringView(folded).first(cut);
    const QStringView copy = QStringView(text).sliced(cut);

    // When no copy was recognised the whole text is searched, as the identifiers may be quoted
    // without a marker.
    result.quoted_ids = quoted_message_ids(copy.isEmpty() ? QStringView(text) : copy);
    qsizetype at = -1;
    result.status = enhanced_status_in(explanation, &at);
    if (at >= 0)
        result.diagnostic = line_at(explanation, at);
    qsizetype code_at = -1;
    result.smtp_code = smtp_code_in(explanation, &code_at);
    // The line of the enhanced status is preferred; the SMTP code's line serves when the first
    // gave nothing.
    if (result.diagnostic.isEmpty() && code_at >= 0)
        result.diagnostic = line_at(explanation, code_at);
    result.soft_words = bool(SOFT_WORDS.first(folded_explanation));
    // An introduction to a failed address counts as failure wording too.
    result.failure_words =
        FAILURE_WORDS.first(folded_explanation) || RECIPIENT_INTROS.first(folded_explanation);
    result.recipient = find_recipient(mail, explanation, folded_explanation, copy);
    return result;
}

// Either sign is enough, so a sender whose address does not validate can still be known by its
// display name.
bool from_mail_system(const ReceivedMail& mail) {
    const QString from = canonical(mail.from);
    return (!from.isEmpty() && daemon_address(from)) || DAEMON_NAMES.first(fold(mail.from_name));
}

// Signs that hold for any sender come first; the weaker ones count only from a mail system.
// `delay` is reset at the start, so it is false on every path that does not find a delay.
QString notice_sign(const ReceivedMail& mail, const NoticeText& text, bool& delay) {
    delay = false;
    const QString subject = fold(mail.subject);
    // Tested before the failure subjects, so a subject that matches both lists is a delay.
    if (DELAY_SUBJECTS.first(subject)) {
        delay = true;
        return QStringLiteral("temat ") + quoted(mail.subject);
    }
    if (FAILURE_SUBJECTS.first(subject))
        return QStringLiteral("temat ") + quoted(mail.subject);
    if (mail.headers.has(u"X-Failed-Recipients"))
        return QStringLiteral("nagłówek X-Failed-Recipients");
    if (!from_mail_system(mail))
        return {};
    const QString sender = QStringLiteral("nadawca ") + quoted(mail.from);
    // "Warning: message 1abc delayed 24 hours" gets here because the number keeps "message
    // delayed" from matching as a phrase.
    if (SYSTEM_DELAY_WORDS.first(subject)) {
        delay = true;
        return sender;
    }
    if (text.failure_words || !text.status.isEmpty())
        return sender;
    return {};
}

}  // namespace tellvane
