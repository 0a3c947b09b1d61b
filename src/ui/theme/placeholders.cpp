/*
 * A single event filter on the application watches line edits and resets their placeholder colour
 * whenever they are polished or their palette changes. The colour is computed from the field's
 * current text and base colours, so it follows a theme switch without being told of it.
 */
#include "ui/theme/placeholders.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

namespace tellvane {

namespace {

// The share of the text colour in the mix: enough for a contrast of 4.5:1 on both themes.
constexpr double TEXT_SHARE = 0.72;

class PlaceholderKeeper : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                mend(*field);
        }
        // The event is only observed; returning true would keep it from the field.
        return false;
    }

  private:
    static void mend(QLineEdit& field) {
        QPalette palette = field.palette();
        bool changed = false;
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // Worked out per group, since disabled text can have its own colour. It depends on
            // Text and Base alone, which mend leaves untouched, so a second pass gets the same
            // result.
            const QColor wanted = readable_placeholder(palette.color(group, QPalette::Text),
                                                       palette.color(group, QPalette::Base));
            if (palette.color(group, QPalette::PlaceholderText) != wanted) {
                palette.setColor(group, QPalette::PlaceholderText, wanted);
                changed = true;
            }
        }
        // Setting it sends another palette change, which then finds nothing to do.
        if (changed)
            field.setPalette(palette);
    }
};

}  // namespace

QColor readable_placeholder(const QColor& text, const QColor& base) {
    // The cast drops the fraction: red 32 on white 255 gives 23.04 + 71.4 = 94.44, so 94.
    auto mix = [](int a, int b) { return static_cast<int>(a * TEXT_SHARE + b * (1 - TEXT_SHARE)); };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                  mix(text.blue(), base.blue()));
}

void keep_placeholders_readable() {
    // The application owns the keeper; the QPointer turns null when it is deleted, so a later
    // application object can get a new one.
    static QPointer<PlaceholderKeeper> keeper;
    if (keeper || !QCoreApplication::instance())
        return;
    keeper = new PlaceholderKeeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

}  // namespace tellvane
