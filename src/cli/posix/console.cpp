/*
 * Passes the arguments on as QStrings and leaves the output streams as they are.
 */
#include "cli/console.h"

namespace tellvane::cli {

QStringList command_line_arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void prepare_standard_streams() {}

}  // namespace tellvane::cli
