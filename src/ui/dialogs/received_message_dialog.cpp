/*
 * Turns a stored message, or a refusal recorded without one, into plain text and shows it in a
 * read-only window. The raw bytes are parsed, a few headers and one readable part are picked, and
 * the assembled text passes through a character filter as the last step. Filtering at the end
 * covers headers and body alike, so a new return path has to go through it too.
 */
#include "ui/dialogs/received_message_dialog.h"

#include "inbox/received_mail.h"
#include "ui/inbox_labels.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tellvane {

namespace {

const QString REFUSED_WHILE_SENDING = QStringLiteral(
    "Serwer odrzucił ten adres już podczas wysyłki, więc osobna wiadomość nie przyszła. "
    "Odpowiedź serwera:");
const QString ONLY_HEADERS =
    QStringLiteral("Wiadomość była zbyt duża: zachowaliśmy tylko jej nagłówki.");
const QString NO_TEXT = QStringLiteral("Wiadomość nie zawiera tekstu do pokazania.");

// Controls and the marks that turn text around or hide it: a sender could make an address or
// a code read as something else.
bool shown_as_is(QChar c) {
    // Both are control characters, so they must be let through before the category test below
    // would reject them.
    if (c == u'\n' || c == u'\t')
        return true;
    if (c.category() == QChar::Other_Control)
        return false;
    const char16_t u = c.unicode();
    // These are Unicode's direction embeddings, overrides, isolates and marks. U+202E, for
    // example, makes the characters after it display from right to left.
    return !((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
             u == 0x200F || u == 0x061C);
}

// Carriage returns vanish, so "a\r\nb" becomes "a\nb"; other rejected characters become U+FFFD,
// which shows that something stood there. Each character yields at most one, so the reserved size
// is enough.
QString visible(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (shown_as_is(c))
            out += c;
        else if (c == u'\r')
            continue;
        else
            out += u'\uFFFD';
    return out;
}

// The part a person reads: a report's explanation or a reply's text, never the original message
// a report returns (that one is ours) nor the report's fields, unless there is nothing else.
QString human_part(const ReceivedMail& mail) {
    // Holds the first non-empty report part as a fallback while the loop goes on looking. With a
    // delivery status followed by text/plain, the text is returned; with the status alone, its
    // fields are.
    QString fields;
    for (const ReceivedPart& part : mail.parts) {
        if (part.type == u"text/plain" || part.type == u"text/html")
            return part.text;
        if (fields.isEmpty() && (part.type == u"message/delivery-status" ||
                                 part.type == u"message/global-delivery-status" ||
                                 part.type == u"message/feedback-report"))
            fields = part.text;
    }
    return fields;
}

}  // namespace

QString received_message_text(const QByteArray& raw, const InboxEvent& event) {
    if (raw.isEmpty()) {
        // The server's own words are preferred; the bare status is used only when there are none.
        QString words = event.diagnostic.isEmpty() ? event.status : event.diagnostic;
        return visible(REFUSED_WHILE_SENDING + u'\n' + words);
    }
    const ReceivedMail mail = read_received(raw);
    QString text;
    const std::pair<const char*, QString> fields[] = {
        {"From", QStringLiteral("Od: ")},
        {"To", QStringLiteral("Do: ")},
        {"Date", QStringLiteral("Data: ")},
        {"Subject", QStringLiteral("Temat: ")},
    };
    for (const auto& [name, caption] : fields) {
        const QString value = mail.headers.value(QString::fromLatin1(name));
        // A missing or empty header adds no line. simplified() joins a value folded over several
        // lines into one, so a subject cannot start a new line that looks like another caption.
        if (!value.isEmpty())
            text += caption + value.simplified() + u'\n';
    }
    text += u'\n';
    // Checked before looking for a body, so the user reads that the message was too large and not
    // that it had no text.
    if (mail.headers_only)
        return visible(text + ONLY_HEADERS);
    const QString body = human_part(mail).trimmed();
    return visible(text + (body.isEmpty() ? NO_TEXT : body));
}

ReceivedMessageDialog::ReceivedMessageDialog(QWidget* parent, const InboxEvent& event,
                                             const QByteArray& raw)
    : QDialog(parent) {
    setWindowTitle("Odebrana wiadomość");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    const QString who = event.recipient.isEmpty() ? UNKNOWN_RECIPIENT : event.recipient;
    layout->addWidget(label(inbox_kind_label(event.kind) + QStringLiteral(" • ") + who, "section"));
    layout->addWidget(
        label("Pokazujemy sam tekst: bez formatowania, obrazów i aktywnych linków.", "muted"));
    // The text goes in as plain text, so markup inside the message appears as characters and is
    // not rendered.
    text = new QPlainTextEdit(received_message_text(raw, event));
    text->setReadOnly(true);
    text->setAccessibleName("Treść odebranej wiadomości");
    layout->addWidget(text, 1);
    layout->addWidget(row({nullptr, button("Zamknij", [this] { accept(); })}));
    fit_dialog(*this, QSize(720, 520));
}

}  // namespace tellvane
