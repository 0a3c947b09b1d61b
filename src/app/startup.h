#pragma once

#include <QString>

class QWidget;

namespace tellvane {

// Start-up's own message boxes, shown before any window exists, and the moment the main
// window appears. Tests answer from a script instead of a modal loop.
class StartupPrompts {
  public:
    virtual ~StartupPrompts() = default;
    virtual void critical(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void window_shown(QWidget&) {}
};

class QtStartupPrompts : public StartupPrompts {
  public:
    void critical(const QString& title, const QString& text) override;
    void information(const QString& title, const QString& text) override;
};

inline const QString STARTUP_FAILURE_MESSAGE = QStringLiteral(
    "Nie udało się uruchomić aplikacji. Sprawdź dostęp do folderu danych, wolne miejsce i "
    "kompletność plików programu. Nie usuwaj bazy kampanii.");

// The whole life of the program, from the command line to the released lock; returns the
// process's exit code.
int start(int argc, char** argv, StartupPrompts& prompts);

}  // namespace tellvane
