#pragma once
// The source tree, for the tests and benchmarks that read its files (the
// bundle's fonts and settings, layout descriptions, the sample script).
//
// CTest hands every test program the tree in XR_SOURCE_DIR. A program
// started by hand without it (a benchmark, `test_LABEL --gtest_filter=...`)
// takes the nearest folder above its own that holds this build's CMake
// helpers. The path is read at run time, never built in, so that objects
// compiled in one checkout are the same as in any other and a compiler
// cache serves them to both.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace xrtest {

inline std::filesystem::path findSourceTree() {
    namespace fs = std::filesystem;
    if (const char* d = std::getenv("XR_SOURCE_DIR"); d && *d) return fs::path(d);
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::error_code ec;
        for (fs::path p = fs::path(exe).parent_path(); !p.empty(); p = p.parent_path()) {
            if (fs::is_regular_file(p / "cmake" / "XrHelpers.cmake", ec)) return p;
            if (p == p.parent_path()) break;
        }
    }
    std::fprintf(stderr,
                 "XR_SOURCE_DIR is not set and no source tree lies above this program: "
                 "set XR_SOURCE_DIR to the checkout\n");
    return fs::path();
}

inline const std::filesystem::path& sourceTree() {
    static const std::filesystem::path tree = findSourceTree();
    return tree;
}

}  // namespace xrtest
