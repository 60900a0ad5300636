#pragma once
// The end of a program: every thread it started has ended and been joined
// before main returns, so that nothing runs beside the C runtime's clean-up
// and the sanitizers' checks at exit. finishMain() looks, after everything
// has stopped:
//
//   int main(int argc, char** argv) { return finishMain("xr-tool", run(argc, argv)); }
//
// A thread still running is named on standard error; with XR_EXIT_CHECK set
// (the test scripts set it) the program then exits with kExitThreadsLeft
// instead of its own status. Header only, with nothing but the C and C++
// libraries, so that the sound engine's programs use it as the client's do.

#include <dirent.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

constexpr int kExitThreadsLeft = 70;

#if defined(__SANITIZE_THREAD__)
constexpr bool kExitCheckUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kExitCheckUnderThreadSanitizer = true;
#else
constexpr bool kExitCheckUnderThreadSanitizer = false;
#endif
#else
constexpr bool kExitCheckUnderThreadSanitizer = false;
#endif

// The threads of the process beside the calling one that have not ended,
// as "name (id)", read from /proc/self/task. A thread that has ended and is
// only still listed does not count. Empty where /proc cannot be read.
inline std::vector<std::string> threadsBesideCaller() {
    std::vector<std::string> found;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return found;
    const long self = static_cast<long>(syscall(SYS_gettid));
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long tid = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || tid == self) continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        // "tid (name) state ...": the name may hold spaces and parentheses.
        std::ifstream statFile(base + "/stat");
        std::string stat;
        if (!std::getline(statFile, stat)) continue;  // gone meanwhile
        const size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        if (state == 'Z' || state == 'X') continue;
        const size_t open = stat.find('(');
        const std::string name =
            open != std::string::npos && close > open ? stat.substr(open + 1, close - open - 1) : std::string("?");
        found.push_back(name + " (" + entry->d_name + ")");
    }
    closedir(dir);
    return found;
}

// The status main returns: `status`, or kExitThreadsLeft when threads still
// run and XR_EXIT_CHECK asks for the check. A thread joined a moment ago may
// still be listed while the kernel finishes it, so the census is taken again
// for a little while before anything counts as left running.
inline int finishMain(const char* program, int status) {
    // The thread sanitizer runs a thread of its own beside the program's.
    if (kExitCheckUnderThreadSanitizer) return status;
    std::vector<std::string> left = threadsBesideCaller();
    for (int attempt = 0; !left.empty() && attempt < 200; ++attempt) {
        const timespec pause{0, 1000000};  // 1 ms
        nanosleep(&pause, nullptr);
        left = threadsBesideCaller();
    }
    if (left.empty()) return status;
    std::string names;
    for (const auto& t : left) names += (names.empty() ? "" : ", ") + t;
    fprintf(stderr, "%s: %zu thread%s still running at exit: %s\n", program, left.size(), left.size() == 1 ? "" : "s",
            names.c_str());
    const char* check = getenv("XR_EXIT_CHECK");
    return check && *check && *check != '0' ? kExitThreadsLeft : status;
}
