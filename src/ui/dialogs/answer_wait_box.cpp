/*
 * Builds a small non-modal notice with one button, which runs the caller's callback and then shows
 * that the wait is being stopped. The box stays open after that, because stopping only asks; its
 * owner removes it once the work has ended.
 */
#include "ui/dialogs/answer_wait_box.h"

#include "ui/widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tellvane {

AnswerWaitBox::AnswerWaitBox(QWidget* parent, std::function<void()> cancel) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Wiadomość testowa"));
    setModal(false);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    text = label(ANSWER_WAIT_TEXT, {}, false);
    // The box keeps its own copy of the callback. Disabling the button afterwards means one box
    // asks for the stop only once.
    cancel_button = button(QStringLiteral("Anuluj"), [this, cancel = std::move(cancel)] {
        cancel();
        text->setText(ANSWER_WAIT_CANCELLING);
        cancel_button->setEnabled(false);
    });
    layout->addWidget(text);
    layout->addWidget(row({nullptr, cancel_button}));
    // Closing the box is no answer to the server: only Anuluj stops the wait.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

}  // namespace tellvane
