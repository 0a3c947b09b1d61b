#include "ui/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace tellvane {

namespace {

bool holds_a_value(const QObject* watched) {
    return qobject_cast<const QAbstractSpinBox*>(watched) ||
           qobject_cast<const QComboBox*>(watched);
}

class WheelGuard : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!holds_a_value(watched))
            return false;
        auto* field = static_cast<QWidget*>(watched);
        // Qt would give the field focus on the first turn of the wheel, and then the value.
        if (event->type() == QEvent::Polish && field->focusPolicy() == Qt::WheelFocus)
            field->setFocusPolicy(Qt::StrongFocus);
        if (event->type() == QEvent::Wheel && !field->hasFocus()) {
            // Not taken, so that Qt hands the wheel on to the page that scrolls.
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

void keep_wheel_for_focused_fields(QObject& owner) {
    qApp->installEventFilter(new WheelGuard(&owner));
}

}  // namespace tellvane
