#pragma once

#include <filesystem>

// The data folder holds the queue, the history and the consent ledger: nobody but the user may
// read them. On Linux and the like that is the files' own mode bits; on Windows the per-user
// LOCALAPPDATA already keeps other users out, so these do no more than create the folder.
namespace tellvane::private_files {

// Creates `folder` with its parents, the folder itself for its owner alone, and narrows what
// an older version left in it (the folder and the files directly inside) the same way.
// Failures are left to the first real use of the folder to report.
void make_private_folder(const std::filesystem::path& folder);

// Makes sure `file` exists and that only its owner may read or write it, before anything is
// written into it: a missing file is created empty that way, an existing one is narrowed.
// Failures are left to the caller's own open of the file to report.
void make_private_file(const std::filesystem::path& file);

}  // namespace tellvane::private_files
