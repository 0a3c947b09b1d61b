// Where the window opens and how small it may be made: it fits the screen it stands on, and it
// opens where the user left it while that place is still on a screen.
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/window.h"
#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace tellvane {

namespace {

const QString PLACE_SETTING = QStringLiteral("window");

// Before a window manager has framed the window, its frame is unknown; a title bar and thin
// borders are a fair guess at what it will add.
constexpr QMargins GUESSED_FRAME{8, 32, 8, 8};

}  // namespace

QMargins Window::frame_margins() const {
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return frame.isNull() ? GUESSED_FRAME : frame;
}

void Window::fit_minimum_to(const QScreen* screen) {
    setMinimumSize(screen ? minimum_window_size(screen->availableGeometry(), frame_margins())
                          : MINIMUM_WINDOW_SIZE);
}

void Window::show_on_screen() {
    // The native window tells its frame once it exists.
    create();
    std::optional<WindowPlace> left;
    contain([&] { left = WindowPlace::from_json(store.get(PLACE_SETTING)); });
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    QScreen* primary = QGuiApplication::primaryScreen();
    const WindowPlace place =
        window_place(left, screens, primary->availableGeometry(), frame_margins());
    QScreen* target = QGuiApplication::screenAt(place.geometry.center());
    fit_minimum_to(target ? target : primary);
    setGeometry(place.geometry);
    if (place.maximised)
        showMaximized();
    else
        show();
    connect(windowHandle(), &QWindow::screenChanged, this,
            [this](QScreen* screen) { fit_minimum_to(screen); });
}

void Window::remember_place() {
    store.set(PLACE_SETTING, WindowPlace{normalGeometry(), isMaximized()}.to_json());
}

}  // namespace tellvane
