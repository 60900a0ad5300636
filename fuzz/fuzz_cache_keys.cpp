// Key formation of the asset cache: whatever the URL, a key that is accepted
// stays inside its folder once joined below it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/display/cache/KTDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool useFolders = (data[0] & 1) != 0;
    std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::vector<KTDatabase::URLFolder> folders{
        {"https://assets.example/graphics", "graphics", 0},
        {"https://assets.example/particles/", "particles", 1},
        {"/", "root", 0},
    };
    auto keys = KTDatabase::keyAndSourceFor(url, folders, useFolders);
    if (!keys.key) return 0;
    if (!keys.source) std::abort();  // a key always comes with its folder
    namespace fs = std::filesystem;
    fs::path root = fs::path("/cache") / *keys.source;
    fs::path joined = (root / *keys.key).lexically_normal();
    auto rel = joined.lexically_relative(root);
    if (rel.empty() || *rel.begin() == ".." || keys.key->find('\0') != std::string::npos) std::abort();
    return 0;
}
