/*
 * Reads the help manifest and answers a failed open, a JSON error or a top level that is not an
 * object with one built-in fallback.
 */
#include "ui/help_map.h"

#include <QDir>
#include <QFile>

namespace tellvane {

Json load_help_manifest(const QString& resources) {
    const Json fallback = {{"root", "help/pdf"}, {"screens", Json::object()}};
    QFile file(QDir(resources).filePath("help_map.json"));
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    try {
        Json manifest = parse_json(file.readAll().toStdString());
        return manifest.is_object() ? manifest : fallback;
    } catch (const Json::exception&) {
        return fallback;
    }
}

}  // namespace tellvane
