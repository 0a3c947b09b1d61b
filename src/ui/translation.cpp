#include "ui/translation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace tellvane {

bool install_qt_translation() {
    // One translator per application object, which owns it: a second call finds it installed,
    // a later application object (tests make several) gets its own.
    static QPointer<QTranslator> translator;
    if (translator)
        return true;
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral(":/translations/qtbase_pl.qm"))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

}  // namespace tellvane
