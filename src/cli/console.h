#pragma once

#include <QStringList>

// What differs between Windows and the rest at the edges of the command-line tool; one file per
// system in posix/ and windows/.
namespace tellvane::cli {

// The arguments after the program's name, exactly as typed, whatever the code page.
QStringList command_line_arguments(int argc, char** argv);

// Standard output and error carry the same UTF-8 bytes on every system (no CR before each LF),
// and a console shows them as the text they are.
void prepare_standard_streams();

}  // namespace tellvane::cli
