#pragma once

// The one QApplication of a benchmark process that shows widgets, off screen.

#include <QApplication>

namespace tellvane::bench {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "tellvane-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace tellvane::bench
