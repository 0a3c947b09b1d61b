#include "ui/zone_box.h"

#include <QComboBox>
#include <QCompleter>
#include <QTimeZone>

#include <algorithm>

namespace tellvane {

const QStringList& known_zone_names() {
    static const QStringList names = [] {
        QStringList list;
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            const QString name = QString::fromLatin1(id);
            // Offsets such as "UTC+01:00" are Qt's own names, not zones a schedule can keep.
            if (name.contains(u'/') || name == u"UTC")
                list << name;
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }();
    return names;
}

QComboBox* zone_box(const QString& zone) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Enter must not add what was typed to the list: only real zones belong there.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(known_zone_names());
    box->setMaxVisibleItems(15);
    auto* completer = new QCompleter(known_zone_names(), box);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(completer);
    box->setCurrentText(zone);
    return box;
}

}  // namespace tellvane
