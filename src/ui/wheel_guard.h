#pragma once

class QObject;

namespace tellvane {

// Spin boxes and combo boxes take the mouse wheel only once the user has chosen them: a wheel
// turned over one while the page scrolls goes on scrolling the page and changes no value. The
// guard watches the whole application for as long as `owner` lives.
void keep_wheel_for_focused_fields(QObject& owner);

}  // namespace tellvane
