#pragma once
// The secret store: small secrets (device ids, tokens) kept one file per item under the
// user's data folder. Files are private to the user (mode 0600, folder 0700) and written
// atomically. Values never reach a log: errors name the item and the failing step only.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sec {

class SecretStore {
public:
    // A store rooted at `root` (created on the first write).
    explicit SecretStore(std::filesystem::path root);

    // $XDG_DATA_HOME/xr/secrets, else $HOME/.local/share/xr/secrets.
    static std::filesystem::path defaultRoot();

    // The process-wide store, rooted at defaultRoot() unless setSharedRoot was called.
    static SecretStore& shared();
    // Moves the process-wide store (tests point it at a temporary folder).
    static void setSharedRoot(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }

    // The stored value, or nothing when the item is absent or unreadable.
    std::optional<std::string> get(std::string_view item) const;
    // Stores the value, replacing any earlier one atomically. On failure returns false and
    // writes a description without the value to `error` when given.
    bool set(std::string_view item, std::string_view value, std::string* error = nullptr);
    // Removes the item; true when it is gone afterwards (also when it never existed).
    bool remove(std::string_view item, std::string* error = nullptr);

    // The file that holds an item; empty for a name that cannot name an item (empty).
    std::filesystem::path pathFor(std::string_view item) const;

private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
};

}  // namespace sec
