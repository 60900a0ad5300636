/*
 * Works out the bundle, documents, caches and config directories and joins relative names to them.
 * Each root is an override string behind one mutex; while it is empty, the default is worked out
 * afresh from the environment at every call. TemporaryPaths swaps all four overrides for a scratch
 * directory and puts them back when destroyed.
 */
#include "platform/foundation/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct Roots {
    std::mutex mutex;
    std::string bundle, documents, caches, config;  // empty: default
};

Roots& roots() {
    static Roots r;
    return r;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? std::string(v) : fallback;
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? std::string(h) : std::string("/tmp");
}

// A non-empty XR_BUNDLE_DIR wins without a check that it exists. Otherwise up to five directories
// are tried, starting beside the executable: for /opt/app/bin/client these are
// /opt/app/bin/bundle, /opt/app/bundle, /opt/bundle and /bundle. The working directory is the last
// resort.
std::string defaultBundle() {
    if (const char* e = std::getenv("XR_BUNDLE_DIR"); e && *e) return e;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path dir = exe.parent_path();
        for (int i = 0; i < 5 && !dir.empty(); ++i) {
            if (fs::is_directory(dir / "bundle", ec)) return (dir / "bundle").string();
            // The file system root is its own parent, so climbing ends here.
            if (dir == dir.parent_path()) break;
            dir = dir.parent_path();
        }
    }
    return (fs::current_path(ec) / "bundle").string();
}

std::string ensure(const std::string& path) {
    std::error_code ec;
    // The error code keeps a failure from throwing; the path is returned either way, so a caller
    // learns of the failure only when it uses the directory.
    fs::create_directories(path, ec);
    return path;
}

std::string current(std::string Roots::*member) {
    std::lock_guard<std::mutex> lock(roots().mutex);
    // Returns a copy made under the lock, so a setter on another thread cannot change the string
    // while it is being read.
    return roots().*member;
}

void set(std::string Roots::*member, std::string value) {
    std::lock_guard<std::mutex> lock(roots().mutex);
    roots().*member = std::move(value);
}

}  // namespace

namespace Paths {

std::string bundle() {
    std::string r = current(&Roots::bundle);
    return r.empty() ? defaultBundle() : r;
}

std::string documents() {
    std::string r = current(&Roots::documents);
    return ensure(r.empty() ? envOr("XDG_DATA_HOME", home() + "/.local/share") + "/xr-client/Documents" : r);
}

std::string caches() {
    std::string r = current(&Roots::caches);
    return ensure(r.empty() ? envOr("XDG_CACHE_HOME", home() + "/.cache") + "/xr-client" : r);
}

std::string config() {
    std::string r = current(&Roots::config);
    return ensure(r.empty() ? envOr("XDG_CONFIG_HOME", home() + "/.config") + "/xr-client" : r);
}

std::string joinInside(std::string_view root, std::string_view relative) {
    fs::path rel(relative);
    if (rel.is_absolute()) return {};
    // Normalising first exposes a climb hidden in the middle: "a/../../b" becomes "../b" and gives
    // an empty result, while "a/../b" becomes "b" and is accepted.
    fs::path norm = rel.lexically_normal();
    if (!norm.empty() && (*norm.begin() == ".." )) return {};
    // "a/.." normalises to ".", which stands for the root itself; joining the cleared path gives
    // the root with a trailing separator.
    if (norm == ".") norm.clear();
    return (fs::path(root) / norm).string();
}

std::string bundleFile(std::string_view relative) { return joinInside(bundle(), relative); }
std::string documentsFile(std::string_view relative) { return joinInside(documents(), relative); }
std::string cachesFile(std::string_view relative) { return joinInside(caches(), relative); }

// Setting an empty path brings the default back, for this root and the three below.
void setBundleRoot(std::string path) { set(&Roots::bundle, std::move(path)); }
void setDocumentsRoot(std::string path) { set(&Roots::documents, std::move(path)); }
void setCachesRoot(std::string path) { set(&Roots::caches, std::move(path)); }
void setConfigRoot(std::string path) { set(&Roots::config, std::move(path)); }

}  // namespace Paths

TemporaryPaths::TemporaryPaths() {
    std::string templ = (fs::temp_directory_path() / "xr-paths-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs the string's writable buffer.
    if (char* made = mkdtemp(templ.data())) root_ = made;
    // Saves the raw overrides, not the resolved paths: an empty one must come back as empty for
    // the default to apply again.
    saved_[0] = current(&Roots::bundle);
    saved_[1] = current(&Roots::documents);
    saved_[2] = current(&Roots::caches);
    saved_[3] = current(&Roots::config);
    // Created here because Paths::bundle() does not create its directory, as the other three
    // getters do.
    Paths::setBundleRoot(ensure(root_ + "/bundle"));
    Paths::setDocumentsRoot(root_ + "/Documents");
    Paths::setCachesRoot(root_ + "/Caches");
    Paths::setConfigRoot(root_ + "/config");
}

TemporaryPaths::~TemporaryPaths() {
    // Nested instances must be destroyed in reverse order, or an older one's saved roots would be
    // overwritten by a newer one's.
    Paths::setBundleRoot(saved_[0]);
    Paths::setDocumentsRoot(saved_[1]);
    Paths::setCachesRoot(saved_[2]);
    Paths::setConfigRoot(saved_[3]);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}
