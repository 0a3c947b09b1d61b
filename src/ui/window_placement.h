#pragma once

#include "core/json.h"

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

namespace tellvane {

// The window's inner size when the screen has room for it, and the least it may be made: every
// page works at the least, which leaves room for a frame and a taskbar on a 1024 × 600 screen.
inline constexpr QSize PREFERRED_WINDOW_SIZE{1260, 860};
inline constexpr QSize MINIMUM_WINDOW_SIZE{1000, 520};

// Where the window stands: its inner (frameless) geometry when not maximised, and whether it is
// maximised over it.
struct WindowPlace {
    QRect geometry;
    bool maximised = false;

    Json to_json() const;
    // None for anything but what to_json wrote, or for a size of nothing.
    static std::optional<WindowPlace> from_json(const Json& value);
    bool operator==(const WindowPlace&) const = default;
};

// The least size on a screen whose free area is `available`: MINIMUM_WINDOW_SIZE, or less where
// that and the frame would not fit.
QSize minimum_window_size(const QRect& available, const QMargins& frame);

// Where the window opens. The place the user left it, kept within the free area (`screens`,
// the available geometries) of the screen that holds its title bar, when one still does;
// otherwise centred on `primary` at the preferred size, or maximised there when the screen
// has less room than that.
WindowPlace window_place(const std::optional<WindowPlace>& left, const QList<QRect>& screens,
                         const QRect& primary, const QMargins& frame);

}  // namespace tellvane
