#pragma once

#include <cstdio>
#include <filesystem>

// The few file calls that differ between Windows and the rest; one file per system in
// posix/ and windows/.
namespace tellvane::platform_lock {

std::FILE* open_for_append(const std::filesystem::path& path);
void sync(std::FILE* file);
// Forces what was written through a C runtime file descriptor (QFile::handle()) to the disk.
bool sync_descriptor(int descriptor);
// Non-blocking exclusive lock: one byte at offset 0 on Windows, the whole file elsewhere.
bool try_lock(std::FILE* file);

}  // namespace tellvane::platform_lock
