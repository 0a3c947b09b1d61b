#pragma once

#include <filesystem>
#include <optional>

namespace tellvane::user_folders {

// The user's home folder (USERPROFILE on Windows, HOME elsewhere).
std::filesystem::path home();
// LOCALAPPDATA when it is set and not blank after trimming.
std::optional<std::filesystem::path> local_app_data();
// Where the program keeps its data: LOCALAPPDATA (when set at all), else ~/.local/share;
// then "Tellvane".
std::filesystem::path data_folder();

}  // namespace tellvane::user_folders
