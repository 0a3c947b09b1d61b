#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

namespace tellvane {

// The IANA zone names this system knows, sorted, for choosing a campaign's time zone.
const QStringList& known_zone_names();

// An editable choice of the known zones showing `zone`, completing what is typed anywhere in a
// name ("wars" finds Europe/Warsaw). Any text may still be typed: an unknown name is left for
// the schedule's own check to refuse with its message.
QComboBox* zone_box(const QString& zone);

}  // namespace tellvane
