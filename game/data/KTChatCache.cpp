/*
 * Keeps chat logs by channel name and mirrors them to a property list in the caches folder. A new
 * line passes the type's cap, is reduced to storable values, checked for duplicates, merged in log
 * order and trimmed, and the whole state is then saved. Interested parties learn of lines through
 * a notification carrying the channel name and the line. The caps by channel type are shared by
 * all caches and guarded by a mutex; the logs and counters have no lock here, so callers must not
 * change one cache from several threads at once.
 */
#include <algorithm>
#include <mutex>

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRGameSeams.h"
#include "platform/foundation/DurableFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"

namespace {

std::mutex typesMutex;
Value& cacheableTypes() {
    static Value types;
    return types;
}

// The file holds plain dictionaries, lists, texts and numbers: a hero record
// is written as its dictionary, what has no stored form is left out.
Value storable(const Value& v) {
    if (v.isDictionary()) {
        Value out = Value::dictionary();
        v.asDictionary()->forEach([&](const Value& key, const Value& value) {
            Value s = storable(value);
            if (!s.isNil()) out.setObjectForKey(key, std::move(s));
            return true;
        });
        return out;
    }
    if (v.isArray()) {
        Value out = Value::array();
        for (const auto& item : *v.asArray()) {
            Value s = storable(item);
            if (!s.isNil()) out.append(std::move(s));
        }
        return out;
    }
    // Nil tells the caller to leave the entry out. In a list this closes the gap, so later items
    // move down by one index.
    if (v.isObject() || v.isClosure() || v.isNil()) return Value();
    return v;
}

// Log order: by time, then player id, both as integers.
bool earlier(const Value& a, const Value& b) {
    // Lines with the same time and player compare as equal, and the stable sorts that use this
    // keep them in arrival order.
    const int64_t ta = a["time"].longValue(), tb = b["time"].longValue();
    if (ta != tb) return ta < tb;
    return a["player_id"].longValue() < b["player_id"].longValue();
}

void post(const std::string& channel, const Value& chat) {
    NotificationCenter::defaultCenter().post(
        KTChatCache::kChatAddedNotification,
        Value::dictionary({{"channel_name", channel}, {"chat_dict", chat.isNil() ? Value::dictionary() : chat}}));
}

}  // namespace

KTChatCache::KTChatCache() = default;

KTChatCache::KTChatCache(const Value& stored) {
    const Value logs = stored["chatlogs"];
    if (logs.isDictionary()) {
        // Keep only lists, each in log order.
        logs.asDictionary()->forEach([&](const Value& key, const Value& log) {
            if (!log.isArray()) return true;
            // Sorting works on a copy, so the dictionary passed in keeps its own order.
            Value copy = log.copy();
            std::stable_sort(copy.asArray()->begin(), copy.asArray()->end(), earlier);
            cache_.setObjectForKey(key, copy);
            return true;
        });
    }
    lastViewedTimestamp_ = static_cast<uint32_t>(stored["last_update_ts"].longValue());
    defaultChannel_ = stored["default_channel"].stringValue();
    const Value newest = stored["newest_chat"];
    // An empty dictionary is what getStorageDictionary writes for "no newest chat", so it is read
    // back as nil here.
    if (newest.isDictionary() && newest.count() > 0) newestChat_ = newest;
}

KTChatCache::~KTChatCache() = default;

void KTChatCache::setCacheableChannelTypes(const Value& types) {
    std::lock_guard lock(typesMutex);
    // The copy cuts the tie to the caller's dictionary. Anything but a dictionary clears the caps,
    // after which no type has one and addChat keeps nothing.
    cacheableTypes() = types.isDictionary() ? types.copy() : Value();
}

Value KTChatCache::cacheableChannelTypes() {
    std::lock_guard lock(typesMutex);
    return cacheableTypes();
}

bool KTChatCache::channelHasChat(const Value& log, const Value& chat) {
    if (!log.isArray()) return false;
    const Value hash = chat["hash"];
    for (const auto& logged : *log.asArray()) {
        const Value loggedHash = logged["hash"];
        // When both lines have a hash, the hashes alone decide, even if time, player and text
        // agree. If either lacks one, those three fields must all match.
        if (!hash.isNil() && !loggedHash.isNil()) {
            if (hash.stringValue() == loggedHash.stringValue()) return true;
            continue;
        }
        if (logged["time"].doubleValue() == chat["time"].doubleValue() &&
            logged["player_id"].longValue() == chat["player_id"].longValue() &&
            logged["info_txt"].stringValue() == chat["info_txt"].stringValue())
            return true;
    }
    return false;
}

void KTChatCache::addChatFromDictionaryInChannelWithType(const Value& chat, const Value& channel,
                                                         const std::string& type) {
    if (chat["no_cache"].boolValue()) return;
    // The cap is the number of lines to keep for this type; a type without a cap is not cached at
    // all.
    const Value cap = cacheableChannelTypes()[type];
    if (cap.isNil()) return;
    if (!channel.isText()) {
        XR_LOG("chat cache: a line without a channel name is not kept");
        return;
    }
    // Reduced before the duplicate test and the merge, so that what is compared, announced and
    // saved is the same line.
    const Value line = storable(chat);
    Value log = cache_.objectForKey(channel);
    if (!log.isArray()) {
        cache_.setObjectForKey(channel, Value::array({line}));
        saveToDisk();
        return;
    }
    if (channelHasChat(log, line)) return;
    // The log is changed in place and not put back into cache_, so this relies on the value
    // sharing its list with the cache. Replacing it by a copy would lose the line.
    log.append(line);
    post(channel.stringValue(), line);
    const int64_t time = line["time"].longValue();
    // The sign is tested before the cast, because a negative time would turn into a huge unsigned
    // one. A line as old as the last viewed time, or older, is logged but does not count as
    // unread.
    if (time > 0 && static_cast<uint64_t>(time) > lastViewedTimestamp_) {
        ++unreadCount_;
        newestChat_ = line;
        lastViewedTimestamp_ = static_cast<uint32_t>(time);
    }
    auto& items = log.asArray()->items();
    std::stable_sort(items.begin(), items.end(), earlier);
    const size_t keep = static_cast<size_t>(std::max<int64_t>(0, cap.longValue()));
    // Trimming must follow the sort, since it cuts from the front: with a cap of 3 and 5 lines the
    // 2 earliest go. A negative cap was raised to 0 above, which empties the log.
    if (items.size() > keep) items.erase(items.begin(), items.end() - static_cast<ptrdiff_t>(keep));
    saveToDisk();
}

void KTChatCache::notifyChatsForChannel(const std::string& channel) const {
    const Value log = cache_.objectForKey(channel);
    if (!log.isArray()) return;
    for (const auto& line : *log.asArray()) {
        // The display time is put on a copy, so the formatted text does not end up in the cached
        // line or the saved file.
        Value copy = line.copy();
        copy.setObjectForKey(Value("time_txt"), Value(KTConstants::formatTimestampForChat(line["time"])));
        post(channel, copy);
    }
}

bool KTChatCache::hasChatsForChannel(const std::string& channel) const { return cache_[channel].count() > 0; }

void KTChatCache::flushCache() {
    // Just the logs go; the unread count, newest chat, last viewed time and default channel
    // survive.
    cache_ = Value::dictionary();
    saveToDisk();
}

void KTChatCache::setUnreadCount(uint32_t n) {
    unreadCount_ = n;
    saveToDisk();
}

void KTChatCache::setNewestChat(const Value& chat) {
    newestChat_ = chat.isDictionary() ? storable(chat) : Value();
    saveToDisk();
}

void KTChatCache::setDefaultChannel(const std::string& channel) {
    defaultChannel_ = channel;
    saveToDisk();
}

Value KTChatCache::getStorageDictionary() const {
    return Value::dictionary({{"chatlogs", cache_},
                              {"last_update_ts", static_cast<long long>(lastViewedTimestamp_)},
                              {"default_channel", defaultChannel_},
                              {"newest_chat", newestChat_.isNil() ? Value::dictionary() : newestChat_}});
}

std::string KTChatCache::cacheFilePath() { return Paths::cachesFile(kFileName); }

void KTChatCache::saveToDisk() const {
    Error error;
    const std::string data = writePropertyList(getStorageDictionary(), PropertyListFormat::Xml, &error);
    std::string why;
    // Failure to encode or to write is logged and not reported to the caller; the state in memory
    // stays valid and the next change tries again with the full contents.
    if (data.empty() || !writeFileDurably(cacheFilePath(), data, &why))
        XR_LOG("chat cache: not saved: %@", data.empty() ? error.description() : why);
}

std::shared_ptr<KTChatCache> KTChatCache::loadFromDisk() {
    Error error;
    const auto bytes = readFile(cacheFilePath(), &error);
    if (!bytes) {
        // A missing file is normal on a first run and stays quiet; other read errors are logged.
        // Either way, as with unreadable contents, the caller gets an empty cache and never null.
        if (!isFileReadError(error, FileReadError::Missing)) XR_LOG("chat cache: %@, starting empty", error.description());
        return std::make_shared<KTChatCache>();
    }
    const Value stored = parsePropertyList(*bytes, &error);
    if (!stored.isDictionary()) {
        XR_LOG("chat cache: %@ is unreadable, starting empty", cacheFilePath());
        return std::make_shared<KTChatCache>();
    }
    return std::make_shared<KTChatCache>(stored);
}
