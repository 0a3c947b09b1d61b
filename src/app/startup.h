#pragma once

#include <QString>

namespace tellvane {

// Start-up's own message boxes, shown before any window exists. Tests answer them from a
// script instead of a modal loop.
class StartupPrompts {
public:
    virtual ~StartupPrompts() = default;
    virtual void critical(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
};

class QtStartupPrompts : public StartupPrompts {
public:
    void critical(const QString& title, const QString& text) override;
    void information(const QString& title, const QString& text) override;
};

// The whole life of a normal start, from the command line to the released lock; returns the
// process's exit code.
int start(int argc, char** argv, StartupPrompts& prompts);

}  // namespace tellvane
