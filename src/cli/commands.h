#pragma once

#include <QStringList>

namespace tellvane::cli {

// One function per command. Each gets the arguments after the command's name, prints its own
// --help, and returns the process's exit code. A new command is a new command_<name>.cpp,
// one line here and one line in the table in main.cpp.
int command_csv(const QStringList& args);
int command_render(const QStringList& args);
int command_address(const QStringList& args);
int command_plain_text(const QStringList& args);
int command_eml(const QStringList& args);
int command_inbox(const QStringList& args);

}  // namespace tellvane::cli
