#pragma once

#include <QString>

namespace tellvane {

// The packaged self-check: proves a build works without touching the user's data, writes a
// JSON report to `report_path` and returns the exit code (0 when every check passed).
int run_runtime_check(const QString& report_path);

}  // namespace tellvane
