#include "cli/console.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace tellvane::cli {

// From the wide command line: the narrow argv holds only what the code page can spell.
QStringList command_line_arguments(int, char**) {
    QStringList args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i)
        args << QString::fromWCharArray(wide[i]);
    ::LocalFree(wide);
    return args;
}

namespace {

UINT console_code_page = 0;

void restore_console_code_page() {
    ::SetConsoleOutputCP(console_code_page);
}

}  // namespace

void prepare_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // The console window belongs to the user's shell: its code page goes back when we end.
    if (const UINT current = ::GetConsoleOutputCP(); current != 0 && current != CP_UTF8) {
        console_code_page = current;
        if (::SetConsoleOutputCP(CP_UTF8))
            std::atexit(restore_console_code_page);
    }
}

}  // namespace tellvane::cli
