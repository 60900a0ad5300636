/*
 * Keeps settings in memory as two dictionaries, the stored values and the registered fallbacks,
 * and saves the stored ones as an XML property list. Reads look in the stored values first and
 * then in the registered ones. Each change made through a setter rewrites the whole file before
 * returning. One mutex per instance guards both dictionaries, and the methods ending in Locked
 * expect the caller to hold it.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/foundation/DurableFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"

namespace fs = std::filesystem;

UserDefaults& UserDefaults::standard() {
    // One instance per config folder, so that tests pointing the folder
    // elsewhere get their own file; earlier instances stay valid.
    static std::mutex mutex;
    // Held by pointer so that the references handed out stay valid when the vector grows.
    static std::vector<std::unique_ptr<UserDefaults>> instances;
    const std::string path = Paths::config() + "/defaults.plist";
    std::lock_guard<std::mutex> lock(mutex);
    // Lookup and creation share one lock, so two threads asking at once can't make two instances
    // for the same file.
    for (auto& d : instances)
        if (d->path() == path) return *d;
    instances.push_back(std::make_unique<UserDefaults>(path));
    return *instances.back();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    readLocked();
}

void UserDefaults::readLocked() {
    // Emptied first, so every early return below leaves an empty dictionary rather than old
    // values. registered_ is not touched and outlives a reload.
    stored_ = Value::dictionary();
    Error error;
    const auto bytes = readFile(path_, &error);
    if (!bytes) {
        // No file yet is the first start; anything else is worth a line.
        if (!isFileReadError(error, FileReadError::Missing))
            XR_LOG_WARNING("%@; starting with empty defaults", error.description());
        return;
    }
    const std::string& data = *bytes;
    // An empty file counts as empty defaults and is not moved aside as unreadable.
    if (data.empty()) return;
    Value v = parsePropertyList(data, &error);
    if (!v.isDictionary()) {
        // Keep the unreadable file for inspection rather than overwrite it.
        std::error_code ec;
        fs::rename(path_, path_ + ".unreadable", ec);
        XR_LOG_WARNING("%@ is unreadable (%@); starting with empty defaults", path_, error.text());
        return;
    }
    stored_ = v.deepCopy();
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    readLocked();
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Value v = stored_.objectForKey(key);
    // Only an absent key falls through to the registered values.
    if (v.isAbsent()) v = registered_.objectForKey(key);
    return v;
}

int64_t UserDefaults::integerForKey(std::string_view key, int64_t fallback) const {
    // No lock here: objectForKey() takes the mutex, and locking it twice on one thread would
    // deadlock. A registered value wins over the fallback argument, which serves only when neither
    // dictionary has one.
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.longValue(fallback);
}

double UserDefaults::doubleForKey(std::string_view key, double fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.doubleValue(fallback);
}

bool UserDefaults::boolForKey(std::string_view key, bool fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? fallback : v.boolValue(fallback);
}

std::string UserDefaults::stringForKey(std::string_view key, std::string_view fallback) const {
    Value v = objectForKey(key);
    return v.isNil() ? std::string(fallback) : v.stringValue(fallback);
}

bool UserDefaults::setObjectForKey(std::string_view key, const Value& value, Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNil()) {
        // Removing the stored value lets a registered one for the same key show through again.
        stored_.asDictionary()->removeObjectForKey(Value(key));
    } else {
        Error check;
        // A trial write of the value alone. One that can't be written must not enter stored_,
        // where it would make every later save fail.
        if (writePropertyList(value, PropertyListFormat::Xml, &check).empty()) {
            if (error) *error = check;
            return false;
        }
        stored_.setObjectForKey(Value(key), value.deepCopy());
    }
    // If saving fails, the change still stays in memory, and the next setter call or synchronize()
    // tries to write it again.
    return writeLocked(error);
}

bool UserDefaults::removeObjectForKey(std::string_view key, Error* error) {
    return setObjectForKey(key, Value(), error);
}

void UserDefaults::registerDefaults(const Value& dictionary) {
    auto d = dictionary.asDictionary();
    if (!d) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Registered values go to their own dictionary and never to the file, so they must be
    // registered again in each process.
    for (size_t i = 0; i < d->count(); ++i) registered_.setObjectForKey(d->keyAt(i), d->valueAt(i).deepCopy());
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holds the stored values only, without the registered ones.
    return stored_.deepCopy();
}

bool UserDefaults::synchronize(Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeLocked(error);
}

bool UserDefaults::writeLocked(Error* error) {
    Error e;
    const std::string data = writePropertyList(stored_, PropertyListFormat::Xml, &e);
    // Empty output means failure, since even an empty dictionary yields some XML; stopping here
    // keeps the existing file from being replaced by nothing.
    if (data.empty()) {
        if (error) *error = e;
        return false;
    }
    std::string why;
    if (!writeFileDurably(path_, data, &why)) {
        XR_LOG_ERROR("cannot write %@: %@", path_, why);
        if (error) *error = Error(kFileErrorDomain, 1, "The settings could not be saved.", why);
        return false;
    }
    return true;
}
