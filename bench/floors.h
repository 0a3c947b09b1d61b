#pragma once

// The floors figures are set against, measured in the same run: the least the work could take
// on this machine, whatever the program does.

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace tellvane::bench {

// The median of five timings of `work`, in seconds.
inline double median_seconds(const std::function<void()>& work) {
    std::vector<double> seconds;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[2];
}

// Writing `bytes` bytes to /dev/null, a megabyte at a time.
inline double devnull_write_seconds(long long bytes) {
    const std::vector<char> chunk(1 << 20, 'x');
    return median_seconds([&] {
        std::FILE* null = std::fopen("/dev/null", "wb");
        for (long long left = bytes; left > 0;) {
            const auto n = static_cast<size_t>(std::min<long long>(left, chunk.size()));
            std::fwrite(chunk.data(), 1, n, null);
            left -= static_cast<long long>(n);
        }
        std::fclose(null);
    });
}

// Reading a file's bytes into memory.
inline double read_file_seconds(const QString& path) {
    return median_seconds([&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            static_cast<void>(file.readAll());
    });
}

}  // namespace tellvane::bench
