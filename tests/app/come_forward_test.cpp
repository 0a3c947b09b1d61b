#include "app/come_forward.h"

#include "testsupport/temp_home.h"
#include "ui/ui_app.h"

#include <gtest/gtest.h>
#include <QWidget>

#include <atomic>
#include <thread>

namespace tellvane {
namespace {

// A second start, on its own thread as it would be in its own process, asks the copy that
// runs on the same data folder to bring its minimised window forward; one on another folder
// finds nobody to ask.
TEST(ComeForward, ASecondStartBringsTheRunningWindowForward) {
    testing::ui_app();
    testing::TempHome home;
    QWidget window;
    window.showMinimized();
    new ComeForward(home.file("Tellvane"), window);

    std::atomic<int> answered{-1};
    std::thread second([&] { answered = ask_running_copy_forward(home.file("Tellvane")); });
    ASSERT_TRUE(testing::wait_until([&] { return answered != -1; }));
    second.join();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    EXPECT_FALSE(ask_running_copy_forward(home.file("Inny")));
}

}  // namespace
}  // namespace tellvane
