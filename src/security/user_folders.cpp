/*
 * Builds folder paths from environment variables, which are read afresh on each call; nothing is
 * cached and no folder is created or checked.
 */
#include "security/user_folders.h"

#include <cstdlib>
#include <cwctype>
#include <string>

namespace tellvane::user_folders {

namespace fs = std::filesystem;

namespace {

// Keeps unset (nullopt) apart from set but empty, and copies the value because the environment's
// own buffer may change later.
std::optional<fs::path::string_type> variable(const char* name) {
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    if (const wchar_t* value = ::_wgetenv(wide.c_str()))
        return fs::path::string_type(value);
#else
    if (const char* value = std::getenv(name))
        return fs::path::string_type(value);
#endif
    return std::nullopt;
}

// True for an empty string too, since the loop finds nothing to reject.
bool blank(const fs::path::string_type& text) {
    for (auto c : text)
        if (!std::iswspace(static_cast<wint_t>(c)))
            return false;
    return true;
}

}  // namespace

fs::path home() {
#ifdef _WIN32
    auto value = variable("USERPROFILE");
#else
    auto value = variable("HOME");
#endif
    return value ? fs::path(*value) : fs::path();
}

std::optional<fs::path> local_app_data() {
    auto value = variable("LOCALAPPDATA");
    if (!value || blank(*value))
        return std::nullopt;
    return fs::path(*value);
}

fs::path data_folder() {
    // Only an unset variable falls through to the home folder; a blank one is used as it is,
    // unlike in local_app_data().
    if (auto value = variable("LOCALAPPDATA"))
        return fs::path(*value) / "Tellvane";
    return home() / ".local" / "share" / "Tellvane";
}

}  // namespace tellvane::user_folders
