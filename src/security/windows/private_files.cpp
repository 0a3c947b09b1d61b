/*
 * Creates the folder and its parents, leaving access rights as Windows inherits them from above.
 */
#include "security/private_files.h"

namespace tellvane::private_files {

void make_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

void make_private_file(const std::filesystem::path&) {}

}  // namespace tellvane::private_files
