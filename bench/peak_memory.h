#pragma once

// Peak memory measured in a forked child, so the figure is the work's own and not whatever the
// benchmark process reached before.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tellvane::bench {

// Peak resident memory, in MB, of a child that runs `work` once; -1 when the child fails.
inline double child_peak_mb(const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace tellvane::bench
