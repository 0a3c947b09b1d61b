#include "app/runtime_check.h"

#include "core/json.h"

#include <QFile>

namespace tellvane {

int run_runtime_check(const QString& report_path) {
    // The synthetic render-and-reread pass joins once the window and the MIME reader exist;
    // until then the check reports honestly that it proved nothing.
    Json report = Json::object();
    report["ok"] = false;
    report["frozen"] = false;
    report["sending_performed"] = false;
    report["error"] = "The self-check is not part of this build yet.";
    QFile file(report_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(report.dump(2, ' ', true) + "\n"));
    return 1;
}

}  // namespace tellvane
