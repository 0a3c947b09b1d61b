#pragma once

#include "storage/inbox.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace tellvane {

// What came back to the mailbox as the user reads it: the sender, recipient, date and subject,
// then the part a person wrote (a report's explanation, a reply's text), as plain text only.
// The message is a stranger's, perhaps written to mislead: nothing in it is laid out as HTML,
// fetched or followed, and characters that could hide or reorder what is shown are left out.
// `raw` is the message as the history kept it; a refusal the server gave while sending has
// none, and shows what the server said.
QString received_message_text(const QByteArray& raw, const InboxEvent& event);

class ReceivedMessageDialog : public QDialog {
  public:
    ReceivedMessageDialog(QWidget* parent, const InboxEvent& event, const QByteArray& raw);

    QPlainTextEdit* text = nullptr;
};

}  // namespace tellvane
