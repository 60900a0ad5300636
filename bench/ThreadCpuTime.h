#pragma once
// The calling thread's CPU time in seconds: benchmarks that report a ratio
// to a peer time both sides with it, so a loaded machine skews them alike.
#include <ctime>

inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
