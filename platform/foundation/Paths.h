#pragma once
// The application's folders: the bundle (read-only content), Documents
// (the player's data), Caches (may be deleted) and the config folder (user
// defaults). Roots are configurable; tests use a temporary set.
//
// Defaults: bundle from $XR_BUNDLE_DIR, else the nearest "bundle" folder at
// or above the executable's folder, else ./bundle; Documents under
// $XDG_DATA_HOME (~/.local/share)/xr-client/Documents; Caches under
// $XDG_CACHE_HOME (~/.cache)/xr-client; config under $XDG_CONFIG_HOME
// (~/.config)/xr-client.

#include <string>
#include <string_view>

namespace Paths {

std::string bundle();
std::string documents();    // created on first use
std::string caches();       // created on first use
std::string config();       // created on first use

// A file in the bundle / Documents / Caches: the root joined with a
// relative name. Names that climb out of the root ("../x", "/etc/x") give
// an empty text.
std::string bundleFile(std::string_view relative);
std::string documentsFile(std::string_view relative);
std::string cachesFile(std::string_view relative);

// Replaces a root; an empty text restores the default.
void setBundleRoot(std::string path);
void setDocumentsRoot(std::string path);
void setCachesRoot(std::string path);
void setConfigRoot(std::string path);

// Joins root and a relative name, refusing names that leave the root.
std::string joinInside(std::string_view root, std::string_view relative);

}  // namespace Paths

// For tests: points every root at a fresh temporary folder (bundle/,
// Documents/, Caches/, config/ inside it) and restores the previous roots
// and removes the folder when it goes.
class TemporaryPaths {
public:
    TemporaryPaths();
    ~TemporaryPaths();
    TemporaryPaths(const TemporaryPaths&) = delete;
    TemporaryPaths& operator=(const TemporaryPaths&) = delete;
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::string saved_[4];
};
