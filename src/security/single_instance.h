#pragma once

#include <cstdio>
#include <filesystem>

namespace tellvane {

// Keeps a second copy of the program off the same data folder: the queue and the pacing
// state assume one worker. The lock lives as long as this object (or until `close`); the
// file itself is never deleted, so a file left by a killed process blocks nothing.
class SingleInstance {
  public:
    // Takes the lock at once or throws SecurityError(runtime) with the user's sentence.
    explicit SingleInstance(const std::filesystem::path& path);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    void close();

  private:
    std::FILE* file_ = nullptr;
};

inline constexpr const char* ALREADY_RUNNING_MESSAGE =
    "Tellvane jest już uruchomiony. Zamknij poprzednie okno aplikacji (także zminimalizowane), "
    "a następnie spróbuj ponownie.";

}  // namespace tellvane
