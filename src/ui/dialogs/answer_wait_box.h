#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace tellvane {

inline const QString ANSWER_WAIT_TEXT = QStringLiteral("Czekam na odpowiedź serwera…");
inline const QString ANSWER_WAIT_CANCELLING = QStringLiteral("Przerywam oczekiwanie…");

// Shown beside a test send whose server takes long to answer, so that the user sees why nothing
// happens and can stop waiting. It does not block the window; whoever started the send closes it
// when the send ends.
class AnswerWaitBox : public QDialog {
  public:
    AnswerWaitBox(QWidget* parent, std::function<void()> cancel);

    QLabel* text = nullptr;
    QPushButton* cancel_button = nullptr;
};

}  // namespace tellvane
