#include "security/legacy_tokens.h"

#include "security/security_error.h"
#include "security/user_folders.h"

#include <algorithm>
#include <system_error>

namespace tellvane {

namespace fs = std::filesystem;

std::vector<fs::path> legacy_google_token_paths() {
    std::vector<fs::path> paths{user_folders::home() / ".tellvane" / "google_token.json"};
    if (auto local = user_folders::local_app_data()) {
        fs::path second = *local / "Tellvane" / "google_token.json";
        if (std::find(paths.begin(), paths.end(), second) == paths.end())
            paths.push_back(second);
    }
    return paths;
}

namespace {

[[noreturn]] void refuse() {
    throw SecurityError(SecurityError::Kind::runtime, LEGACY_TOKEN_MESSAGE);
}

bool permission_refused(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

void remove_token(const fs::path& path) {
    std::error_code error;
    // remove() also deletes an empty folder; a token location that is a folder is not ours
    // to delete, and refusing it keeps the start-up guard honest.
    if (fs::is_directory(fs::symlink_status(path, error)))
        refuse();
    if (fs::remove(path, error) || !error)
        return;
    if (!permission_refused(error))
        refuse();
    // A read-only file (the read-only attribute on Windows): make it writable and try again.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    if (error || !fs::remove(path, error) || error)
        refuse();
}

}  // namespace

void purge_legacy_google_token_files() {
    for (const fs::path& path : legacy_google_token_paths()) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error)))
            continue;
        remove_token(path);
    }
}

}  // namespace tellvane
