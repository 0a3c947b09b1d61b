/*
 * Turns the window's place into JSON and back, and works out where the window opens and how small
 * it may be made. Geometries are those of the inner window, so the frame's margins are taken off a
 * screen's area before anything is compared with it.
 */
#include "ui/window_placement.h"

namespace tellvane {

Json WindowPlace::to_json() const {
    return Json{{"x", geometry.x()},
                {"y", geometry.y()},
                {"width", geometry.width()},
                {"height", geometry.height()},
                {"maximised", maximised}};
}

std::optional<WindowPlace> WindowPlace::from_json(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    // Each key is tested before it is read: indexing a const object by a missing key is undefined.
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!value.contains(key) || !value[key].is_number_integer())
            return std::nullopt;
    }
    const auto maximised = value.find("maximised");
    if (maximised == value.end() || !maximised->is_boolean())
        return std::nullopt;
    const QRect geometry(value["x"].get<int>(), value["y"].get<int>(), value["width"].get<int>(),
                         value["height"].get<int>());
    if (geometry.width() <= 0 || geometry.height() <= 0)
        return std::nullopt;
    return WindowPlace{geometry, maximised->get<bool>()};
}

// A free area of 900 × 500 with 16 of frame across and 39 down gives 884 × 461. A frame larger
// than the area gives 0, not a negative size.
QSize minimum_window_size(const QRect& available, const QMargins& frame) {
    return MINIMUM_WINDOW_SIZE.boundedTo(available.size().shrunkBy(frame)).expandedTo({0, 0});
}

namespace {

// `inner` moved, and made smaller where it must, so that it and its frame lie within `area`.
QRect within(QRect inner, const QRect& area, const QMargins& frame) {
    const QRect room = area.marginsRemoved(frame);
    // The size is cut first, so that a move to one edge cannot push the opposite one out. In a
    // room from 0 to 1919, a window 1000 wide at 1500 ends at 2499 and is moved to 920.
    inner.setSize(inner.size().boundedTo(room.size()));
    if (inner.right() > room.right())
        inner.moveRight(room.right());
    if (inner.bottom() > room.bottom())
        inner.moveBottom(room.bottom());
    if (inner.left() < room.left())
        inner.moveLeft(room.left());
    if (inner.top() < room.top())
        inner.moveTop(room.top());
    return inner;
}

}  // namespace

WindowPlace window_place(const std::optional<WindowPlace>& left, const QList<QRect>& screens,
                         const QRect& primary, const QMargins& frame) {
    if (left) {
        // The top edge's middle, below the title bar: a window the user can take hold of.
        const QPoint handle(left->geometry.center().x(), left->geometry.top());
        for (const QRect& screen : screens) {
            if (screen.contains(handle))
                return {within(left->geometry, screen, frame), left->maximised};
        }
    }
    // Lacking one dimension is enough: 1920 × 800 opens maximised.
    const QRect room = primary.marginsRemoved(frame);
    if (room.width() < PREFERRED_WINDOW_SIZE.width() ||
        room.height() < PREFERRED_WINDOW_SIZE.height())
        return {room, true};
    QRect geometry(QPoint(), PREFERRED_WINDOW_SIZE);
    geometry.moveCenter(room.center());
    return {geometry, false};
}

}  // namespace tellvane
