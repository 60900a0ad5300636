// The social side: the profile popup and screen, the wall, the inventory,
// allies and stats; the news feed, favor packs and alliance activity.

#include <unicode/timezone.h>

#include <limits>
#include <memory>

#include "ViewDataTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

using namespace datatest;

namespace {

// Dates and numbers in these views depend on the time zone and locale, so the fixture pins both to
// UTC and en_US for the length of a test. The ICU default zone is shared by the whole process and
// has to be put back afterwards.
class SocialViewDataTest : public ViewDataTest {
protected:
    void SetUp() override {
        ViewDataTest::SetUp();
        // createDefault returns a copy owned by the caller, which stays valid after the default is
        // replaced on the next line.
        zone_.reset(icu::TimeZone::createDefault());
        // adoptDefault takes ownership of the new zone, so nothing here deletes it.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        UserDefaults::standard().setObjectForKey("AppleLocale", Value("en_US"));
    }
    void TearDown() override {
        UserDefaults::standard().removeObjectForKey("AppleLocale");
        // release() hands the saved zone to ICU, which owns it from then on; passing get() instead
        // would have it deleted twice.
        icu::TimeZone::adoptDefault(zone_.release());
        ViewDataTest::TearDown();
    }

    std::unique_ptr<icu::TimeZone> zone_;
};

// A fragment without outer braces, so that a test can wrap it in "{" and "}" and append further
// entries after a comma. Some tests edit it by searching for exact text such as "level":12 and
// replacing a fixed number of characters. Changing the spacing or those values makes find fail,
// and replace then throws std::out_of_range.
constexpr const char* kStats = R"("update_player_stats":{"id":77,"name":"Ann","level":12,"army_size":30,
    "rank_name":"captain","rank_id":7,"rank_img":"r7.png","empire":"Wolves","faction":"north","class":3,
    "general":"g.png","general_rarity":"rare","general_stars":2,"general_large":"gl.png","no_rank":4,
    "experience":900,"ally":1,
    "achievementInfo":{"battle":{"wins":5,"losses":2,"kills":1,"killed":3},"quest":{"completed":40}},
    "energy_max":120,"energy_bonus":20,"stamina_max":50,"stamina_bonus":8,"attack":30,"attack_bonus":5,
    "defense":20,"defense_bonus":0,"health_max":100,"health_bonus":10,"skill_pts":6})";

}  // namespace

// ---- the profile popup ---------------------------------------------------------------------------------

TEST_F(SocialViewDataTest, ProfilePopupSummarisesThePlayer) {
    // The chat line is built from the newest post. Posts b and c share the latest time, and b,
    // listed first, wins even though its time is sent as text; "d" is not a dictionary and is
    // passed over. The melee item is sent before the gun to show that the output has its own
    // order, and the null heavy slot yields no item.
    const Value got = view("XRProfilePopup", std::string("{") + kStats + R"(,"XRProfilePopup":{"is_self":0,"id":77,
        "status":"hi","guild_id":9,"guild_name":"Wolves","guild_img":"wolf",
        "top_items":{"top_melee":{"type":500,"name":"knife"},"top_gun":{"type":500,"name":"gun"},"top_heavy":null},
        "wall":{"posts":{"a":{"time":1767614000,"player_name":"Bo","body":"old"},
                         "b":{"time":"1767614400","player_name":"Ann","body":"Hello"},
                         "c":{"time":1767614400,"player_name":"Cy","body":"tie"},
                         "d":"not a post",
                         "e":{"time":1767614200,"player_name":"Di","body":"mid"}}}}})");
    // ALLIES comes from "army_size" (30) and EXECUTIONS from "kills" (1). The rank name is put in
    // capitals, class 3 becomes "blaster", and "wolf" gains the ".png" ending. The guild fields of
    // the reply supply the empire keys.
    EXPECT_TRUE(viewMatches(got, R"({"is_self":false,"player_id":77,"name":"Ann","from_chat":false,
        "chat":"[1/5/26]Ann:Hello",
        "info":"LEVEL: 12\nALLIES: 30\nWINS: 5\nLOSSES: 2\nEXECUTIONS: 1","rank_txt":"CAPTAIN\nRank 7",
        "items":[{"@record":"XRWeaponItem","name":"gun"},{"@record":"XRWeaponItem","name":"knife"}],
        "dialogue":"hi","empire_id":9,"empire":"Wolves","empire_img":"wolf.png","faction":"north","class":"blaster",
        "lt":{"@record":"XRLieutenantItem"},"rank_id":7})"));

    // No posts and no alliance: an empty chat line, no alliance keys.
    const Value bare = view("XRProfilePopup", std::string("{") + kStats +
                                                  R"(,"XRProfilePopup":{"is_self":true,"id":1,"from_chat":true,"wall":{"posts":{}}}})");
    EXPECT_EQ(bare["chat"], Value(""));
    EXPECT_EQ(bare["from_chat"], Value(true));
    // No "top_items" was sent, yet the key must still hold an empty array rather than be absent.
    EXPECT_TRUE(bare["items"].isArray() && bare["items"].count() == 0);
    EXPECT_TRUE(bare["empire_id"].isAbsent());
    EXPECT_TRUE(bare["empire_img"].isAbsent());
}

// ---- the profile screen ----------------------------------------------------------------------------------

TEST_F(SocialViewDataTest, ProfileScreenSectionsAndInventory) {
    // The item list mixes the ways a code can be sent. "blaster" has type 500 but sub_type 2100,
    // so it lands under blaster_tech and not with the weapons. "herb" and "vest" share type 1300,
    // and only category 6 makes the herb an ingredient. Types 1400 and 4242 are unknown and
    // disappear, the second from inside a hero's "power_items".
    const Value got = view("profileStats", std::string("{") + kStats + R"(,"profileStats":{"profile_msg":"msg",
        "max_chars":140,"chat_blocked":false,"chat_block_popup_text":"blocked","energy_packs":2,"scratchers":[1]},
        "player_items":{"item_list":[
            {"type":500,"sub_type":2100,"name":"blaster"},
            {"type":1300,"item_category":6,"amount":3,"name":"herb"},
            {"type":1400,"name":"odd"},
            {"type":null,"name":"none"},
            {"type":1300,"name":"vest"},
            {"type":-100,"amount":4,"name":"dust"},
            {"type":200,"image":"s.png","image_large":"l.png","amount":1,"power":12,
             "power_items":[{"type":500,"name":"p1"},{"type":4242,"name":"unknown"}]}]}})");
    // These keys sit at the top level of the view. "ally" is sent as 1 and must arrive as a
    // boolean, "level_txt" stays a number despite its name, and the rank image gains a folder
    // prefix. Streaming the key names the failing entry.
    for (const auto& [key, want] : std::initializer_list<std::pair<const char*, Value>>{
             {"player_id", Value(77)}, {"name_txt", Value("Ann")}, {"rank_image", Value("battle_rank_2/r7.png")},
             {"empire_txt", Value("Wolves")}, {"faction", Value("north")}, {"level_txt", Value(12)},
             {"ally", Value(true)}, {"message_txt", Value("msg")}, {"max_chars", Value(140)},
             {"chat_blocked", Value(false)}, {"chat_block_popup_text", Value("blocked")}}) {
        EXPECT_EQ(got[key], want) << key;
    }
    EXPECT_EQ(classOfRecord(got["lieutenant"]), "XRLieutenantItem");
    // Unlike the level above, the counts in this section are turned into text. "jobs_txt" is the
    // number of completed quests (40), and kills and killed feed the two elimination fields.
    EXPECT_TRUE(viewMatches(got["sections"]["ranks"], R"({"rank_txt":"captain","info_txt":"Rank 7","wins_txt":"5",
        "losses_txt":"2","eliminations_txt":"1","times_eliminated_txt":"3","experience_txt":"900","jobs_txt":"40",
        "rank_image":"battle_rank_2/r7.png"})"));
    // Codes: "sub_type" before "type"; category 6 and code -100 are
    // ingredients; unknown codes and a null type are left out.
    EXPECT_TRUE(viewMatches(got["sections"]["inventory"], R"({
        "heroes":[{"@record":"XRInventoryItem","image_filename":"l.png","image_small_filename":"s.png",
                   "power":12,"items_array":[{"@record":"XRWeaponItem","name":"p1"}]}],
        "gear":[{"@record":"XRGearItem","name":"vest"}],
        "blaster_tech":[{"@record":"XRGearItem","name":"blaster"}],
        "ingredients":[{"@record":"XRInventoryItem","owned":3},{"@record":"XRInventoryItem","owned":4}],
        "packs":{"energy_packs":2,"stamina_packs":0}})"));
    // The scratchers entry is passed on in the form it was sent, here an array.
    EXPECT_EQ(got["sections"]["scratchers"], Value::array({Value(1)}));
    const Value sections = got["sections"];
    // Points are the maximum without the bonus: 50 - 8 = 42.
    EXPECT_EQ(sections["stats"]["stamina"]["points"], Value(42));
    // On this screen a stat cannot be expanded even though 6 skill points are available; the stats
    // popup below allows it.
    EXPECT_EQ(sections["stats"]["attack"]["allowExpansion"], Value(false));
    EXPECT_EQ(sections["stats"]["attack"]["availablePoints"], Value(6));
    std::vector<std::string> order;
    // Reads the keys in the dictionary's own order, since that order is part of the result: the
    // five stats alphabetically, then "points".
    for (const Value& k : sections["stats"].asDictionary()->allKeys()) order.push_back(k.asText());
    EXPECT_EQ(order, (std::vector<std::string>{"attack", "defense", "energy", "health", "stamina", "points"}));

    // Stats without "faction" end the screen after "empire_txt"; without
    // "energy_bonus" the sections carry no stats.
    std::string partial = std::string("{") + kStats + R"(,"profileStats":{"scratchers":0}})";
    // Renaming a key hides it from the view while the JSON stays well formed. The lengths 9 and 14
    // cover the key together with its quotes.
    partial.replace(partial.find("\"faction\""), 9, "\"fact\"");
    partial.replace(partial.find("\"energy_bonus\""), 14, "\"energy_plus\"");
    const Value cut = view("profileStats", partial);
    // The keys that come before the faction survive, while the level, message and later fields are
    // gone although the stats still contain a level.
    EXPECT_TRUE(viewMatches(cut, R"({"player_id":77,"name_txt":"Ann","rank_image":"battle_rank_2/r7.png",
        "empire_txt":"Wolves"})"));
}

TEST_F(SocialViewDataTest, ProfileScreenViewIsExact) {
    // An empty item list and a "profileStats" with few fields show which defaults are filled in.
    const Value got = view("profileStats", std::string("{") + kStats + R"(,"profileStats":{"scratchers":2,"profile_msg":"m"},
        "player_items":{"item_list":[]}})");
    const Value sections = got["sections"];
    // Categories without items are left out rather than sent as empty arrays, but the pack counts
    // are present as 0 even when the reply has none.
    EXPECT_TRUE(viewMatches(sections["inventory"], R"({"packs":{"energy_packs":0,"stamina_packs":0}})"));
    EXPECT_TRUE(viewMatches(sections["stats"]["stamina"], R"({"bonus":8,"points":42,"info":"Battle and Execute!",
        "longText":"Stamina is used to fight bosses and other players. It costs 2 skillpoints to increase one point of stamina.",
        "name":"Stamina","key":"stamina","allowExpansion":false,"availablePoints":6,"locked":false})"));
    // "max_chars" was not sent and falls back to 0.
    EXPECT_EQ(got["max_chars"], Value(0));
}

// ---- the wall and the new message ----------------------------------------------------------------------

TEST_F(SocialViewDataTest, WallPostsAndReplies) {
    // Times are written relative to the test clock's start, so the ages in the view are fixed: 120
    // seconds earlier gives "2m ago" and 30 seconds earlier gives "30s ago".
    const double now = TestClock::kDefaultStart;
    // The second post has neither a time nor a general, so its row must lack the time fields and
    // the lieutenant.
    const std::string wall = R"({"posts":[{"player_name":"Bo","body":"hey","time":)" + std::to_string(now - 120) +
                             R"(,"player_id":5,"general":"g.png","replies":[{"player_name":"Cy","body":"yo",
        "player_id":6,"time":)" + std::to_string(now - 30) + R"(}]},{"player_name":"Di","body":"no time"}],
        "profile_msg":"m","player_id":77,"notification_news":1,"notification_wall":2,"max_chars":99})";
    // The first entry present is read, in the order of the four identifiers.
    for (const char* identifier : {"wall_comment", "wall_post", "delete_wall_post", "profileWall"}) {
        SCOPED_TRACE(identifier);
        std::string results = std::string("{") + kStats + R"(,")" + identifier + R"(":)" + wall;
        // Adds an empty "profileWall" with player 1 beside the first three identifiers. The
        // expected player 77 and the two posts then prove that the earlier entry was read. The
        // string_view is needed because comparing the two char pointers would compare addresses,
        // not text.
        if (std::string_view(identifier) != "profileWall") results += R"(,"profileWall":{"posts":[],"player_id":1})";
        results += "}";
        const Value got = view(identifier, results);
        // The wall entry supplies the posts, message, notification counts and limit; the rank,
        // empire, faction, level, name and general come from the player stats. A reply has the
        // same fields as a post except for the timestamp.
        EXPECT_TRUE(viewMatches(got, R"({"posts":[
            {"name_txt":"Bo","info_txt":"hey","time_txt":"2m ago","timestamp":1704067080.0,"post_player_id":5,
             "replies":[{"name_txt":"Cy","info_txt":"yo","post_player_id":6,"time_txt":"30s ago",
                         "lt":{"@record":"XRLieutenantItem"}}],
             "lt":{"@record":"XRLieutenantItem"}},
            {"name_txt":"Di","info_txt":"no time"}],
            "rank_image":"battle_rank_2/r7.png","message_txt":"m","player_id":77,"empire_txt":"Wolves",
            "faction":"north","level_txt":12,"name_txt":"Ann","lieutenant":"g.png","notification_news":1,
            "notification_wall":2,"max_chars":99})"));
    }

    EXPECT_TRUE(viewMatches(view("set_message", R"({"set_message":{"msg":"new"}})"), R"({"message":"new"})"));
    // Without "msg" the view is an empty dictionary, not one holding an absent or empty message.
    EXPECT_TRUE(viewMatches(view("set_message", R"({"set_message":{}})"), R"({})"));
}

// ---- allies and stats --------------------------------------------------------------------------------------

TEST_F(SocialViewDataTest, StatsPopupLocksBelowLevel10) {
    // The two levels on either side of the limit: 9 is still locked and 10 is already open.
    struct Case {
        int level;
        bool locked;
    } cases[] = {{9, true}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Each round edits a fresh copy, since the text searched for below is gone after one
        // replacement.
        std::string stats = kStats;
        // 10 is the length of "level":12 with its quotes; the opening quote keeps the search from
        // matching inside a longer key.
        stats.replace(stats.find("\"level\":12"), 10, "\"level\":" + std::to_string(c.level));
        const Value got = view("XRStatsPopup", "{" + stats + "}");
        for (const char* stat : {"attack", "defense", "health"}) {
            EXPECT_EQ(got[stat]["locked"], Value(c.locked)) << stat;
            // While a stat is locked, its usual description gives way to the unlock text.
            if (c.locked) EXPECT_EQ(got[stat]["info"], Value("Unlock at Level 10")) << stat;
        }
        // Energy and stamina stay open at both levels, so the limit covers just the three stats
        // looped over above.
        EXPECT_EQ(got["energy"]["locked"], Value(false));
        EXPECT_EQ(got["stamina"]["locked"], Value(false));
        EXPECT_EQ(got["defense"]["allowExpansion"], Value(true));
        // 120 - 20 = 100 for energy, and 50 - 8 = 42 for stamina on the next line.
        EXPECT_EQ(got["energy"]["points"], Value(100));
        EXPECT_EQ(got["stamina"]["points"], Value(42));
        EXPECT_EQ(got["points"], Value(6));
    }
    // The unedited stats have level 12, so attack shows its normal description again.
    EXPECT_EQ(view("XRStatsPopup", "{" + std::string(kStats) + "}")["attack"]["info"], Value("Win using Attack!"));

    // Without "energy_bonus" the popup gets nothing.
    EXPECT_TRUE(view("XRStatsPopup", R"({"update_player_stats":{"level":3}})").isAbsent());
    // The absent view above has to come from a reply that was accepted, not from a parse error.
    EXPECT_TRUE(delegate->errors.empty());
    // The content of an upgrade reply is not passed on; the view is an empty dictionary whatever
    // "x" holds.
    EXPECT_TRUE(viewMatches(view("upgrade_stats", R"({"x":1})"), "{}"));
}

TEST_F(SocialViewDataTest, StatsPopupPointsAtTheEndsOfTheRange) {
    // A maximum and a bonus as large and as negative as a server may send: the points are their difference.
    std::string stats = kStats;
    // 1e300 does not fit in an integer and is limited to the largest int before the bonus is taken
    // off. The replaced lengths, 16 and 17, cover key, colon and value.
    stats.replace(stats.find("\"energy_max\":120"), 16, "\"energy_max\":1e300");
    stats.replace(stats.find("\"energy_bonus\":20"), 17, "\"energy_bonus\":-2");
    const Value got = view("XRStatsPopup", "{" + stats + "}");
    // Subtracting -2 from 2147483647 gives 2147483649, which is past the range of a 32-bit int, so
    // the difference must be formed in a wider type. The cast widens the expected value before the
    // addition for the same reason.
    EXPECT_EQ(got["energy"]["points"], Value(int64_t(std::numeric_limits<int>::max()) + 2));
}

TEST_F(SocialViewDataTest, AlliesListsAndAdding) {
    // The second ally has no class, which shows the fallback: class 1 becomes "specops" and a
    // missing one "brawler".
    const Value yours = view("alliesYours", R"({"alliesYours":{"num_allies":2,"armycode":"ABC","allies":[
        {"name":"Bo","level":9,"id":5,"symbol":"s","guild_name":"Wolves","class":1,"general":"g.png"},
        {"name":"Cy","level":3,"id":6,"symbol":"t","guild_name":"Owls"}]}})");
    EXPECT_TRUE(viewMatches(yours, R"({"allies":[
        {"@record":"XRLieutenantItem","empire_txt":"Wolves","lvl_txt":"LV9","name_txt":"Bo","id":5,"symbol":"s",
         "class":"specops"},
        {"@record":"XRLieutenantItem","empire_txt":"Owls","lvl_txt":"LV3","name_txt":"Cy","class":"brawler"}],
        "text":"2","code":"ABC","sort":"by Level"})"));
    // Without an "armycode" the view has neither "code" nor "sort", even though this reply sends a
    // "sort" of its own. The empty ally list is still present.
    const Value noCode = view("alliesYours", R"({"alliesYours":{"num_allies":0,"allies":[],"sort":"x"}})");
    EXPECT_TRUE(viewMatches(noCode, R"({"allies":[],"text":"0"})"));

    // The price is sent once, in "next_cost", and must be copied to each candidate. Fay has no
    // guild, so her row has no "empire" key.
    const Value hire = view("alliesHire", R"({"alliesHire":{"num_allies":4,"next_cost":{"cost":500},"hire_list":[
        {"name":"Ed","level":20,"id":8,"guild_name":"Bears"},{"name":"Fay","level":1,"id":9}]}})");
    EXPECT_TRUE(viewMatches(hire, R"({"allies":[
        {"name":"Ed","info":"LV20","cost":500,"id":8,"lt":{"@record":"XRLieutenantItem"},"empire":"Bears"},
        {"name":"Fay","info":"LV1","cost":500,"id":9,"lt":{"@record":"XRLieutenantItem"}}],"text":"4"})"));

    // The hire reply is passed through unchanged under its own identifier.
    EXPECT_TRUE(viewMatches(view("hire_ally", R"({"hire_ally":{"ok":1}})"), R"({"hire_ally":{"ok":1}})"));

    // The generic popup opens first; the entry itself still arrives.
    const auto all = deliveries("add_ally", R"({"action":"add_ally","results":{"add_party_member":
        {"title":"Added","msg":"Bo joined","extra":1}}})");
    // Stops the test here if the count is wrong, because the next lines index both deliveries.
    ASSERT_EQ(all.size(), 2u);
    // The popup takes just the title and the text, renaming "msg" to "message"; "extra" appears
    // only in the entry that follows.
    EXPECT_TRUE(viewMatches(all[0], R"({"XRGenericPopup":{"title":"Added","message":"Bo joined"}})"));
    EXPECT_TRUE(viewMatches(all[1], R"({"add_ally:0":{"title":"Added","msg":"Bo joined","extra":1}})"));
}

// ---- news, favor packs, activity -------------------------------------------------------------------------

TEST_F(SocialViewDataTest, NewsFeed) {
    // Sets the base address that is put in front of the portrait path, so the expected
    // "holder_filename" values depend on it.
    XRDefines::setStringsFromLoginDict(Value::dictionary({{Value("akamai_server_url_short"), Value("https://cdn.example/")}}));
    const double now = TestClock::kDefaultStart;
    // The items cover the cases for the portrait. A non-empty "gen" moves "gen", "rare" and
    // "stars" into "lt", whereas the wall item with an empty "gen" keeps all three and gets no
    // "lt". The last three entries are null, lack a time or lack a type, and are dropped.
    const std::string items = R"([{"type":"gift","time":)" + std::to_string(now - 120) +
                              R"(,"msg":"A gift","icon":"i.png","gen":"g.png","rare":"epic","stars":3,"id":1},
        {"type":"guild_invite","time":)" + std::to_string(now - 60) +
                              R"(,"msg":"Join","gen":"h.png","rare":"rare","stars":2},
        {"type":"wall","time":)" + std::to_string(now) + R"(,"msg":"Hi","gen":"","rare":"rare","stars":1},
        null,{"type":"x","msg":"no time"},{"time":1,"msg":"no type"}])";
    // The options are sent with "b" first to show that "order" is sorted: A, b, c.
    const std::string entry = R"({"news":)" + items + R"(,"sort_options":{"b":"B","A":"a","c":"C"},
        "responses":["ok"],"notification_news":4})";
    // The empty "accept_gift" entry beside it must lose to "XRNewsLayer"; if it were read, the
    // news would be missing.
    const Value got = view("XRNewsLayer", R"({"accept_gift":{"news":[]},"XRNewsLayer":)" + entry + "}");
    // The gift's 3 stars arrive as "star" inside "lt", while the guild invite's 2 stars do not
    // appear. Ages follow from the offsets above: 120, 60 and 0 seconds give "2m ago", "1m ago"
    // and "0s ago".
    EXPECT_TRUE(viewMatches(got, R"({
        "sort":{"options":{"b":"B","A":"a","c":"C"},"order":["A","b","c"],"title":"Select A Category","sort_on":"type"},
        "replies":["ok"],
        "news":[
            {"type":"gift","time":1704067080.0,"msg":"A gift","icon":"i.png","id":1,"date":"2m ago","text":"A gift",
             "lt":{"bg":"lt_common_bg","image_small_filename":"g.png","rarity":"epic",
                   "holder_filename":"https://cdn.example/lieutenant_portraits/lieutenant.xml","star":3}},
            {"type":"guild_invite","time":1704067140.0,"msg":"Join","date":"1m ago","text":"Join",
             "lt":{"bg":"lt_common_bg","image_small_filename":"h.png","rarity":"rare",
                   "holder_filename":"https://cdn.example/lieutenant_portraits/lieutenant.xml"}},
            {"type":"wall","time":1704067200.0,"msg":"Hi","gen":"","rare":"rare","stars":1,"date":"0s ago","text":"Hi"}],
        "notification_news":4})"));

    // Which entry is read: the first identifier present, else the results.
    const Value accepted = view("accept_gift", R"({"remove_newsfeed":{"news":{"force_to_dictionary":1,
        "k":{"type":"t","time":1,"msg":"m"}},"responses":1},"accept_gift":{"news":[]}})");
    // "remove_newsfeed" is read ahead of "accept_gift" even though the latter is the action asked
    // for. Its news is a dictionary, from which a list of the values is made; the
    // "force_to_dictionary" marker does not count as an item, leaving 1.
    EXPECT_EQ(accepted["news"].count(), 1u);
    EXPECT_EQ(accepted["news"][0]["msg"], Value("m"));
    // Neither identifier is present, so the results themselves serve as the entry. A "responses"
    // of 0 still counts as present and is handed on as "replies".
    const Value direct = view("accept_gift", R"({"news":[],"responses":0})");
    EXPECT_TRUE(viewMatches(direct, R"({"sort":{},"replies":0,"news":[]})"));
    // No news: the shared empty dictionary; no responses: no "news" either.
    EXPECT_TRUE(viewMatches(view("XRNewsLayer", R"({"XRNewsLayer":{"news":null}})"), "{}"));
    // The news list is there but "responses" is not, so both "replies" and "news" are missing
    // while the notification count still comes through.
    EXPECT_TRUE(viewMatches(view("XRNewsLayer", R"({"XRNewsLayer":{"news":[],"notification_wall":1}})"),
                            R"({"sort":{},"notification_wall":1})"));
}

TEST_F(SocialViewDataTest, FavorPacksAndActivity) {
    // The three parts of this popup come from separate entries of the reply: the planks from the
    // denominations, "head" from the owned favor (12) and the promotion text from "promo_txt".
    const Value packs = view("XRFavorPackPopup", R"({"favor_points_denominations":{"amounts":[{"desc":"ten"},{"desc":"x"}]},
        "player_oracle_sale_items":{"owned_favor":12},"promo_txt":{"txt":"Sale"}})");
    EXPECT_TRUE(viewMatches(packs, R"({"planks":[{"@record":"XRFavorPackItem"},{"@record":"XRFavorPackItem"}],
        "head":12,"promo_txt":"Sale"})"));
    // With no sale entry there is no "head" key, and an empty list of amounts still gives an empty
    // "planks" array.
    EXPECT_TRUE(viewMatches(view("XRFavorPackPopup", R"({"favor_points_denominations":{"amounts":[]},"promo_txt":{"txt":"S"}})"),
                            R"({"planks":[],"promo_txt":"S"})"));

    // A fragment without braces, shared by the replies below. The dollar sign in the view is not
    // tied to a true "isCurrency": donations send false and show "$1,234", while evebp sends true
    // and shows "1,234". The two amounts under donations cover both number forms, grouped digits
    // for 1234 and "$2.00M" for 2000000.
    const std::string lists = R"("data":{
        "donations":{"denominations":"cash","isCurrency":false,"list":[{"name":"Bo","pts":1234},{"name":"Cy","pts":2000000}]},
        "evebp":{"denominations":"wins","isCurrency":true,"list":[{"name":"Di","pts":1234}]},
        "bosses":{"denominations":"kills","list":[]}})";
    // Pairs the category sent with the segment expected to open: "evebp" is renamed "wars",
    // "bosses" keeps its name, and an unknown category falls back to "donations".
    struct Case {
        const char* category;
        const char* segment;
    } cases[] = {{"evebp", "wars"}, {"bosses", "bosses"}, {"other", "donations"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        const Value got = view("XREmpireActivityPopup", std::string(R"({"XREmpireActivityPopup":{"category":")") +
                                                            c.category + R"(","dropdown":["a"],)" + lists + "}}");
        EXPECT_EQ(got["defaultSegment"], Value(c.segment));
        // All three lists are delivered whichever category was asked for; the category affects the
        // default segment alone. Ranks are not sent but counted from the position in the list,
        // starting at "1.".
        EXPECT_TRUE(viewMatches(got, std::string(R"({"filter":["a"],"defaultSegment":")") + c.segment + R"(",
            "donations":{"denomination":"cash","list":[{"rank":"1.","player":"Bo","value":"$1,234"},
                                                     {"rank":"2.","player":"Cy","value":"$2.00M"}]},
            "wars":{"denomination":"wins","list":[{"rank":"1.","player":"Di","value":"1,234"}]},
            "bosses":{"denomination":"kills","list":[]}})"));
    }

    // Required values fail the reply.
    expectParseFailure("XREmpireActivityPopup", std::string(R"({"XREmpireActivityPopup":{)") + lists + "}}");
    // This reply leaves out several values at once: the category, Bo's points, and the lists of
    // evebp and bosses. It therefore shows that such a reply is refused, not which gap is noticed
    // first.
    expectParseFailure("empire_activity_filter_action", R"({"empire_activity_filter_action":{"dropdown":1,"data":{
        "donations":{"denominations":"c","list":[{"name":"Bo"}]},"evebp":{"denominations":1},"bosses":{"denominations":1}}}})");
}
