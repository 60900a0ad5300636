// The chat cache: capped, sorted logs per channel, the duplicate rule, the
// unread count, the replay of a log and the file between runs.

#include <gtest/gtest.h>

#include <fstream>

#include "game/data/XRGameSeams.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace {

// Leaves "hash" out altogether when none is given, so a line can lack the key as well as carry a
// value. "time_txt" starts as "old" so that the replay test can tell a rebuilt age from the stored
// one.
Value line(long long time, long long player, const std::string& text, const char* hash = nullptr) {
    Value v = Value::dictionary({{"time", time}, {"player_id", player}, {"info_txt", text}, {"time_txt", "old"}});
    if (hash) v.setObjectForKey(Value("hash"), Value(hash));
    return v;
}

class ChatCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Logs of type "t" keep two lines. The table is static to KTChatCache, so it outlives each
        // cache object and TearDown has to clear it.
        KTChatCache::setCacheableChannelTypes(Value::dictionary({{"t", 2}}));
        // The callback captures this fixture. TearDown must remove the observer, or a later post
        // would write into a destroyed vector.
        observer = NotificationCenter::defaultCenter().addObserver(
            KTChatCache::kChatAddedNotification, Callback([this](const Value& info) { posted.push_back(info); }));
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(observer);
        KTChatCache::setCacheableChannelTypes(Value());
        // Drops the shared instance so that one test's logs do not reach the next.
        KTChatCache::setSharedCache(nullptr);
    }
    std::vector<long long> times(const KTChatCache& cache, const char* channel) {
        std::vector<long long> out;
        // Copies the times in stored order without sorting them, so comparing the result checks
        // the order of the log as well as its content. The channel must already have a log, since
        // the array pointer is dereferenced unchecked.
        for (const auto& l : *cache.cache()[channel].asArray()) out.push_back(l["time"].longValue());
        return out;
    }

    TemporaryPaths paths;
    ObserverId observer = 0;
    std::vector<Value> posted;
};

TEST_F(ChatCacheTest, KeepsTheNewestLinesOfACappedTypeInTimeOrder) {
    KTChatCache cache;
    cache.addChatFromDictionaryInChannelWithType(line(30, 1, "a"), Value("w1"), "t");
    EXPECT_TRUE(posted.empty()) << "the first line of a log posts nothing";
    // With a cap of 2, time 10 goes in front of 30. Then 20 lands between them and the oldest is
    // dropped, which leaves 20 and 30. Line "b" was still posted on arrival, so posts follow
    // arrival order and not what the log finally holds.
    cache.addChatFromDictionaryInChannelWithType(line(10, 1, "b"), Value("w1"), "t");
    cache.addChatFromDictionaryInChannelWithType(line(20, 1, "c"), Value("w1"), "t");
    EXPECT_EQ(times(cache, "w1"), (std::vector<long long>{20, 30}));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]["channel_name"], Value("w1"));
    EXPECT_EQ(posted[0]["chat_dict"]["info_txt"], Value("b"));
    EXPECT_EQ(posted[1]["chat_dict"]["info_txt"], Value("c"));
    EXPECT_TRUE(cache.hasChatsForChannel("w1"));
    EXPECT_FALSE(cache.hasChatsForChannel("e2"));
}

TEST_F(ChatCacheTest, StoresNothingWithoutTheTypeOrAChannelName) {
    KTChatCache::setCacheableChannelTypes(Value());
    KTChatCache cache;
    cache.addChatFromDictionaryInChannelWithType(line(30, 1, "a"), Value("w1"), "t");
    // The table is put back here, so that each call below is refused for one reason alone: a type
    // missing from the table, a null channel, and a flag on the line itself.
    KTChatCache::setCacheableChannelTypes(Value::dictionary({{"t", 2}}));
    cache.addChatFromDictionaryInChannelWithType(line(30, 1, "a"), Value("w1"), "other");
    cache.addChatFromDictionaryInChannelWithType(line(30, 1, "a"), Value(), "t");
    Value noCache = line(30, 1, "a");
    noCache.setObjectForKey(Value("no_cache"), Value(true));
    cache.addChatFromDictionaryInChannelWithType(noCache, Value("w1"), "t");
    // A count of 0 also shows that a refused line does not leave an empty log behind for "w1".
    EXPECT_EQ(cache.cache().count(), 0u);
    EXPECT_TRUE(posted.empty());
}

TEST_F(ChatCacheTest, DuplicatesByHashOrByTimePlayerAndText) {
    // Four lines have to survive here, and the usual cap of 2 would trim them and hide which ones
    // were taken as duplicates.
    KTChatCache::setCacheableChannelTypes(Value::dictionary({{"t", 10}}));
    KTChatCache cache;
    cache.addChatFromDictionaryInChannelWithType(line(5, 7, "hi", "h1"), Value("w1"), "t");
    cache.addChatFromDictionaryInChannelWithType(line(6, 7, "other text", "h1"), Value("w1"), "t");   // same hash
    cache.addChatFromDictionaryInChannelWithType(line(5, 7, "hi"), Value("w1"), "t");                 // same line, no hash
    EXPECT_EQ(cache.cache()["w1"].count(), 1u);
    // Hashes decide only when both lines have one: h2 against h1 is a new line although time,
    // player and text agree. The unhashed line above was compared by those three fields instead.
    // The log ends with h1, h2, player 8 and "ho".
    cache.addChatFromDictionaryInChannelWithType(line(5, 7, "hi", "h2"), Value("w1"), "t");           // both hashed, differ
    cache.addChatFromDictionaryInChannelWithType(line(5, 8, "hi"), Value("w1"), "t");                 // another player
    cache.addChatFromDictionaryInChannelWithType(line(5, 7, "ho"), Value("w1"), "t");                 // another text
    EXPECT_EQ(cache.cache()["w1"].count(), 4u);
}

TEST_F(ChatCacheTest, OnlyNewerLinesCountAsUnread) {
    KTChatCache cache;
    cache.setLastViewedTimestamp(100);
    // This line opens the log and leaves the count at 0 although 150 is later than the mark of
    // 100. The line at 50 is older and adds nothing. Only 200 raises the count, and it moves the
    // mark to 200 too.
    cache.addChatFromDictionaryInChannelWithType(line(150, 1, "a"), Value("w1"), "t");
    cache.addChatFromDictionaryInChannelWithType(line(50, 1, "old"), Value("w1"), "t");
    EXPECT_EQ(cache.unreadCount(), 0u);
    cache.addChatFromDictionaryInChannelWithType(line(200, 1, "new"), Value("w1"), "t");
    EXPECT_EQ(cache.unreadCount(), 1u);
    EXPECT_EQ(cache.lastViewedTimestamp(), 200u);
    EXPECT_EQ(cache.newestChat()["info_txt"], Value("new"));
}

TEST_F(ChatCacheTest, ReplayPostsEveryLineWithItsAgeMadeAnew) {
    KTChatCache cache;
    cache.addChatFromDictionaryInChannelWithType(line(30, 1, "a"), Value("w1"), "t");
    cache.addChatFromDictionaryInChannelWithType(line(40, 1, "b"), Value("w1"), "t");
    // Adding "b" has already posted once, so the list is emptied to leave only what the replay
    // sends.
    posted.clear();
    cache.notifyChatsForChannel("w1");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]["chat_dict"]["info_txt"], Value("a"));
    EXPECT_NE(posted[0]["chat_dict"]["time_txt"], Value("old"));
    EXPECT_EQ(cache.cache()["w1"][0]["time_txt"], Value("old")) << "the log itself is unchanged";
}

TEST_F(ChatCacheTest, TheFileRoundTripsAndAnUnreadableOneGivesAnEmptyCache) {
    {
        // The block destroys this cache before sharedCache() is asked for one, so the values
        // checked afterwards must come from the file and not from a live object.
        KTChatCache cache;
        Value withRecord = line(30, 4, "a");
        withRecord.setObjectForKey(Value("lt"), Value::dictionary({{"image", "g.png"}}));
        cache.addChatFromDictionaryInChannelWithType(withRecord, Value("w1"), "t");
        cache.addChatFromDictionaryInChannelWithType(line(40, 4, "b"), Value("w1"), "t");
        cache.setDefaultChannel("w1");
    }
    auto loaded = KTChatCache::sharedCache();
    EXPECT_EQ(times(*loaded, "w1"), (std::vector<long long>{30, 40}));
    EXPECT_EQ(loaded->cache()["w1"][0]["lt"]["image"], Value("g.png"));
    EXPECT_EQ(loaded->defaultChannel(), "w1");
    // No mark was set by hand; 40 is the time of the newest line.
    EXPECT_EQ(loaded->lastViewedTimestamp(), 40u);
    EXPECT_EQ(loaded->newestChat()["info_txt"], Value("b"));

    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the load. The test calls loadFromDisk() because the shared cache already holds the
    // earlier logs.
    std::ofstream(KTChatCache::cacheFilePath()) << "not a property list";
    auto empty = KTChatCache::loadFromDisk();
    EXPECT_EQ(empty->cache().count(), 0u);
    EXPECT_EQ(empty->defaultChannel(), "");
}

}  // namespace
