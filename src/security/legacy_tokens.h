#pragma once

#include <filesystem>
#include <vector>

namespace tellvane {

// Where an earlier version left Google tokens in plain text, in the order they are removed;
// a location named twice appears once.
std::vector<std::filesystem::path> legacy_google_token_paths();

// Deletes every old token file without reading it; throws SecurityError(runtime) with the
// user's sentence on the first one that cannot go.
void purge_legacy_google_token_files();

inline constexpr const char* LEGACY_TOKEN_MESSAGE =
    "Nie udało się usunąć starego pliku google_token.json. Tellvane nie uruchomi się z jawnym "
    "tokenem OAuth w profilu użytkownika.";

}  // namespace tellvane
