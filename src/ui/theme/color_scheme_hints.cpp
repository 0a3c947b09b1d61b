/*
 * Adapts Qt's style hints to ColorSchemeSource, in builds with Qt 6.5 or newer. It keeps no copy
 * of the scheme: scheme() reads the hint afresh on each call.
 */
#include "ui/theme/color_scheme_sources.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)

#include "ui/theme/color_scheme.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace tellvane {
namespace {

class HintsColorScheme : public ColorSchemeSource {
  public:
    explicit HintsColorScheme(QObject* parent) : ColorSchemeSource(parent) {
        // Signal to signal: the new scheme that Qt passes is dropped, as changed() takes no
        // argument, so listeners have to ask scheme() for it.
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                &ColorSchemeSource::changed);
    }

    SystemScheme scheme() const override {
        switch (QGuiApplication::styleHints()->colorScheme()) {
            case Qt::ColorScheme::Dark:
                return SystemScheme::dark;
            case Qt::ColorScheme::Light:
                return SystemScheme::light;
            default:
                return SystemScheme::unknown;
        }
    }
};

}  // namespace

ColorSchemeSource* make_hints_color_scheme(QObject* parent) {
    return new HintsColorScheme(parent);
}

}  // namespace tellvane

#endif
