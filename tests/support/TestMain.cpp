// The main of every test program. The program runs with data, config, cache
// and temporary folders of its own (XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME, TMPDIR in a temporary folder removed at the end), so that nothing a test leaves
// behind reaches the user's folders or the next run, and it stops the shared
// services (threads) before it returns. Mesa keeps its shader cache in the
// folder the tests' environment names (in the build folder, shared by the
// programs), else in the program's temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The foundation's, when the program links it (the sound engine's programs
// do not): a weak reference pulls nothing in.
__attribute__((weak)) void stopSharedServices();
// The graphics library's, when the program links it: a headless GL display
// left open keeps the driver's threads running while the leak check at exit
// stops every thread to scan it, which now and then crashes its tracer.
namespace gfx {
__attribute__((weak)) bool releaseHeadlessGL();
}

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

class TemporaryFolders {
public:
    TemporaryFolders() {
        // A death test's child runs this main again and ends without
        // returning: it keeps its parent's folders, which the parent removes.
        if (std::getenv("XR_TEST_FOLDER")) return;
        std::string templ = (std::filesystem::temp_directory_path() / "xr-test-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return;
        root_ = templ;
        ::setenv("XR_TEST_FOLDER", root_.c_str(), 1);
        // Temporary files of the tests (temp_directory_path) go inside too.
        for (auto [name, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                    std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"TMPDIR", "tmp"}}) {
            const std::string path = root_ + "/" + folder;
            std::filesystem::create_directories(path);
            ::setenv(name, path.c_str(), 1);
        }
        if (envOr("MESA_SHADER_CACHE_DIR", "").empty())
            ::setenv("MESA_SHADER_CACHE_DIR", (root_ + "/cache/mesa_shader_cache").c_str(), 1);
    }
    ~TemporaryFolders() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;

private:
    std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    TemporaryFolders folders;
    const int result = RUN_ALL_TESTS();
    if (stopSharedServices) stopSharedServices();
    if (gfx::releaseHeadlessGL) gfx::releaseHeadlessGL();
    return result;
}
