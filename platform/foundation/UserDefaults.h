#pragma once
// User defaults: small settings kept in a property-list file under the
// user's config folder ("defaults.plist" in Paths::config()). Every change
// is written at once and durably (DurableFile.h: a flushed temporary file
// renamed over the old one, the folder flushed after), so a crash never
// leaves a half-written file and a change that answered true is kept.

#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class UserDefaults {
public:
    // The application's defaults, in Paths::config()/defaults.plist. The
    // file is read when first asked for after the config root changes.
    static UserDefaults& standard();

    // Defaults kept in the given file (read now; a missing file is empty).
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered default, else absent.
    Value objectForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key, int64_t fallback = 0) const;
    double doubleForKey(std::string_view key, double fallback = 0.0) const;
    bool boolForKey(std::string_view key, bool fallback = false) const;
    std::string stringForKey(std::string_view key, std::string_view fallback = {}) const;

    // Stores (a copy of) the value and writes the file; an absent or null
    // value removes the key. False, with *error, if the file could not be
    // written or the value has no property-list form (the change is kept
    // in memory either way).
    bool setObjectForKey(std::string_view key, const Value& value, Error* error = nullptr);
    bool removeObjectForKey(std::string_view key, Error* error = nullptr);

    // Values answered for keys that were never stored; never written.
    void registerDefaults(const Value& dictionary);

    // Stored entries only (a deep copy).
    Value dictionaryRepresentation() const;

    // Writes the file now / reads it again.
    bool synchronize(Error* error = nullptr);
    void reload();

    const std::string& path() const { return path_; }

private:
    bool writeLocked(Error* error);
    void readLocked();

    std::string path_;
    mutable std::mutex mutex_;
    Value stored_ = Value::dictionary();
    Value registered_ = Value::dictionary();
};
