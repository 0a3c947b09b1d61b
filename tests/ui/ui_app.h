#pragma once

#include "testsupport/qt_print.h"
#include "ui/translation.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace tellvane::testing {

// Widgets need one application object per process, and the test main does not make one.
inline QApplication& ui_app() {
    static int argc = 1;
    static char name[] = "tellvane-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        // As start-up does: Qt's own buttons in the pictures read as the user sees them.
        install_qt_translation();
        return created;
    }();
    return *app;
}

// Lets Qt work until `done` holds or `limit` passes; returns whether it held.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// Saves a picture of `widget` as test-output/ui/NAME.png in the build folder, for a person to
// look at; a picture that cannot be written fails the test.
inline void save_grab(QWidget& widget, const QString& name) {
    const QString folder = QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR", QDir::currentPath()))
                               .filePath("test-output/ui");
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + ".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace tellvane::testing
