/*
 * Checks, on plain rectangles and without opening a window, where the main window is placed, how
 * small it may get, and how a place survives JSON. Places are client rectangles without the frame,
 * so a window filling a free area starts at (8, 31), not (0, 0). The placement cases share one
 * table; each gives the stored place, the screens now present and the expected result.
 */
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace tellvane {
namespace {

const QMargins FRAME{8, 31, 8, 8};
// Free areas: a 1920 × 1080 screen and a 1366 × 768 laptop less a 40 px taskbar, and a screen
// to the right of the first.
const QRect WIDE(0, 0, 1920, 1040);
const QRect LAPTOP(0, 0, 1366, 728);
const QRect RIGHT(1920, 0, 1280, 984);

TEST(WindowPlacement, OpensWhereItWasLeftWhileAScreenHoldsItAndOtherwiseAsTheScreenAllows) {
    struct Case {
        const char* name;
        std::optional<WindowPlace> left;
        QList<QRect> screens;
        QRect primary;
        WindowPlace expected;
    };
    // On WIDE the default 1260 × 860 takes 1276 × 899 with its frame, so x is (1920 - 1276) / 2 +
    // 8 = 330. On LAPTOP 899 exceeds 728, so the window is maximised over 1366 - 16 by 728 - 39. A
    // stored place that is merely too large is cut to that size but stays unmaximised.
    const Case cases[] = {
        {"first start on a large screen: centred",
         std::nullopt,
         {WIDE},
         WIDE,
         {QRect(330, 102, 1260, 860), false}},
        {"first start on a laptop: maximised",
         std::nullopt,
         {LAPTOP},
         LAPTOP,
         {QRect(8, 31, 1350, 689), true}},
        {"left on the second screen",
         WindowPlace{QRect(2000, 100, 1100, 700), false},
         {WIDE, RIGHT},
         WIDE,
         {QRect(2000, 100, 1100, 700), false}},
        {"left maximised",
         WindowPlace{QRect(100, 100, 1000, 600), true},
         {WIDE},
         WIDE,
         {QRect(100, 100, 1000, 600), true}},
        {"the second screen is gone",
         WindowPlace{QRect(2000, 100, 1100, 700), false},
         {LAPTOP},
         LAPTOP,
         {QRect(8, 31, 1350, 689), true}},
        {"left larger than the screen now is",
         WindowPlace{QRect(300, 200, 1500, 900), false},
         {LAPTOP},
         LAPTOP,
         {QRect(8, 31, 1350, 689), false}},
        {"title bar above every screen",
         WindowPlace{QRect(300, -200, 1000, 600), false},
         {WIDE},
         WIDE,
         {QRect(330, 102, 1260, 860), false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_place(c.left, c.screens, c.primary, FRAME), c.expected) << c.name;
}

TEST(WindowPlacement, TheLeastSizeFitsTheScreenWithItsFrame) {
    // 1024 × 600 less its taskbar, and 1366 × 768 at 150 % (911 × 512 less the taskbar).
    EXPECT_EQ(minimum_window_size(QRect(0, 0, 1024, 560), FRAME), MINIMUM_WINDOW_SIZE);
    // The usual minimum does not fit here, so the frame is subtracted: 911 - 16 = 895 and 480 - 39
    // = 441.
    EXPECT_EQ(minimum_window_size(QRect(0, 0, 911, 480), FRAME), QSize(895, 441));
    EXPECT_EQ(minimum_window_size(LAPTOP, FRAME), MINIMUM_WINDOW_SIZE);
}

TEST(WindowPlacement, ReadsBackOnlyWhatItWrote) {
    // A negative x is valid: a screen may lie left of the primary one.
    const WindowPlace place{QRect(-1200, 40, 1100, 700), true};
    EXPECT_EQ(WindowPlace::from_json(place.to_json()), place);
    for (const char* text : {R"("x")", R"({"x":1,"y":2,"width":3})",
                             R"({"x":1,"y":2,"width":0,"height":5,"maximised":false})",
                             R"({"x":1,"y":2,"width":3,"height":4,"maximised":"no"})"})
        EXPECT_FALSE(WindowPlace::from_json(Json::parse(text))) << text;
}

}  // namespace
}  // namespace tellvane
