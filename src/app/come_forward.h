#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace tellvane {

// A second start of the program hands over to the copy already running on the same data
// folder: it asks that copy, through a local socket only this user can reach, to bring its
// window to the front, and ends. The request carries nothing else.

// Held by the running copy for as long as its window lives: brings `window` forward whenever
// a later start asks. Without the socket (the system refused it) a later start only says
// that the program is running.
class ComeForward : public QObject {
  public:
    ComeForward(const QString& data_folder, QWidget& window);

  private:
    QLocalServer* server_ = nullptr;
};

// Asks the copy running on `data_folder` to bring its window forward; true once it says it did.
bool ask_running_copy_forward(const QString& data_folder);

}  // namespace tellvane
