#include "ui/theme/color_scheme_sources.h"

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)

#include "ui/theme/color_scheme.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QTimer>

namespace tellvane {
namespace {

// Without a colour-scheme hint the platform's palette is the only word the system gives.
// The application palette cannot be read for it: the theme always puts its own palette there
// explicitly, and Qt no longer lets the platform's colours through. So the platform palette is
// probed by briefly handing the application a palette with no roles of its own, which Qt fills
// entirely from the platform, and then putting ours back.
class PaletteColorScheme : public ColorSchemeSource {
  public:
    explicit PaletteColorScheme(QObject* parent) : ColorSchemeSource(parent) {
        last_ = judge();
        qApp->installEventFilter(this);
    }

    SystemScheme scheme() const override { return last_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An explicit application palette means a system switch reaches us only as
        // ThemeChange, once per window; one re-judgement after the burst is enough.
        if (event->type() == QEvent::ThemeChange && !probing_ && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                const SystemScheme now = judge();
                if (now != last_) {
                    last_ = now;
                    emit changed();
                }
            });
        }
        return ColorSchemeSource::eventFilter(watched, event);
    }

  private:
    SystemScheme judge() {
        probing_ = true;
        const QPalette ours = QApplication::palette();
        QPalette blank(Qt::black);
        blank.setResolveMask(0);
        QApplication::setPalette(blank);
        const QColor window = QApplication::palette().color(QPalette::Window);
        QApplication::setPalette(ours);
        probing_ = false;
        return window.lightness() < 128 ? SystemScheme::dark : SystemScheme::light;
    }

    SystemScheme last_ = SystemScheme::unknown;
    bool probing_ = false;
    bool pending_ = false;
};

}  // namespace

ColorSchemeSource* make_palette_color_scheme(QObject* parent) {
    return new PaletteColorScheme(parent);
}

}  // namespace tellvane

#endif
