#include "app/startup.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace tellvane {

void QtStartupPrompts::critical(const QString& title, const QString& text) {
    QMessageBox::critical(nullptr, title, text);
}

void QtStartupPrompts::information(const QString& title, const QString& text) {
    QMessageBox::information(nullptr, title, text);
}

int start(int argc, char** argv, StartupPrompts&) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Tellvane");
    window.show();
    return app.exec();
}

}  // namespace tellvane
