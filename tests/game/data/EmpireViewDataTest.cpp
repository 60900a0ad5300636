// Alliances: creation, settings and member lists, decisions on rows, the
// alliance screen with trophies and the boss vote, seasonal boards, the
// battle home and towers, the war battlefield, war buildings and attacks,
// rewards, and upgrades.

#include "ViewDataTestSupport.h"
#include "platform/foundation/Clock.h"

using namespace datatest;

namespace {

// Fixture that adds nothing of its own to ViewDataTest and gives this suite its name. The tests
// share one pattern: view() takes an identifier and the JSON text of a server reply, and the view
// built from it is compared with viewMatches() or read key by key. expectParseFailure() covers
// replies that lack a required value. Replies used more than once come from constants and string
// builders in the unnamed namespaces, and a test that needs a variant edits a copy of that text.
class EmpireViewDataTest : public ViewDataTest {};

// text with its one occurrence of from replaced by to.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    // The check is non-fatal and prints the text that was sought. Without it, a fixture edit that
    // no longer matches would leave the reply unchanged, and the test would go on with a variant
    // that was never made.
    EXPECT_NE(at, std::string::npos) << from;
    // replace() throws std::out_of_range when given npos, so a text that was not found is returned
    // as it came.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Collects the "name_txt" of each row in list order, so one comparison with a vector checks both
// how many rows there are and how they are sorted.
std::vector<std::string> namesOf(const Value& planks) {
    std::vector<std::string> out;
    for (size_t i = 0; i < planks.count(); ++i) out.push_back(planks[i]["name_txt"].stringValue());
    return out;
}

}  // namespace

// ---- membership and settings ---------------------------------------------------------------------------

TEST_F(EmpireViewDataTest, CreationBannersAndList) {
    // No "cost" is sent here, so the view falls back to 20, while "max_chars" and the banners come
    // straight from the reply.
    EXPECT_TRUE(viewMatches(view("XREmpireCreatePopup", R"({"XREmpireCreatePopup":{"success":true,"banners":["a"],"max_chars":30}})"),
                            R"({"cost":20,"max_chars":30,"banners":["a"]})"));
    // With "success" false the banner list comes out empty although the reply carries "a". The
    // cost that was sent, 5, replaces the default of 20, and the absent "max_chars" reads as 0.
    EXPECT_TRUE(viewMatches(view("XREmpireCreatePopup", R"({"XREmpireCreatePopup":{"success":false,"banners":["a"],"cost":5}})"),
                            R"({"cost":5,"max_chars":0,"banners":[]})"));
    // This view is the whole reply, still wrapped in its identifier key.
    // empire_battle_change_times_action further down differs: there the value under the key is
    // returned alone.
    EXPECT_TRUE(viewMatches(view("empire_create_action", R"({"empire_create_action":{"ok":1}})"),
                            R"({"empire_create_action":{"ok":1}})"));
    EXPECT_TRUE(viewMatches(view("XREmpireChangeBannerPopup", R"({"XREmpireChangeBannerPopup":{"cur_banner_index":2}})"), "{}"));
    EXPECT_TRUE(viewMatches(view("XREmpireListLayer", R"({"XREmpireListLayer":{"list":[1],"cost":9}})"),
                            R"({"empires":[1],"cost":9})"));
    // The list layer has no fallback for "cost", unlike the create popup, which uses 20. Leaving
    // it out fails the whole reply.
    expectParseFailure("XREmpireListLayer", R"({"XREmpireListLayer":{"list":[1]}})");
    // The three options are fixed text: the reply holds just an unrelated key, and the picker is
    // still built.
    EXPECT_TRUE(viewMatches(view("XREmpireDecidePopup", R"({"anything":1})"),
                            R"({"pickerOptions":["Accept","Reject","Cancel"]})"));
    EXPECT_TRUE(viewMatches(view("empire_set_description_action", R"({"empire_set_description_action":{"new_description":"d"}})"),
                            R"({"description":"d"})"));
}

TEST_F(EmpireViewDataTest, SettingsEntriesAndNews) {
    const double now = TestClock::kDefaultStart;
    // Four news rows, of which one is complete: a null, a row with both time and message, a row
    // without a time and a row without a message. The view below keeps just the complete one. Its
    // time lies 180 seconds before the test clock's start, which reads as "3m ago".
    const std::string news = R"([null,{"time":)" + std::to_string(now - 180) + R"(,"msg":"war"},{"msg":"no time"},
        {"time":1}])";
    // "num_requests" and "player_empire_rank" are sent as strings and "guild_id" as a number, so
    // that the conversions are covered: "3" becomes the notification count 3, and "2" becomes the
    // rank 2.
    const Value got = view("XREmpireSettingsPopup", R"({"XREmpireSettingsPopup":{"num_requests":"3","guild_id":4,
        "open_recruitment":true,"empire_description":"desc","player_empire_rank":"2","empire_recent_news":)" +
                                                        news + "}}");
    // The eight entries have a fixed order, which the checks on planks[0] and planks[5] below rely
    // on. Each has an authorization level: 1 for requests, invitations and news, 2 for managing
    // members, description, recruitment and banner, and 0 for quitting.
    EXPECT_TRUE(viewMatches(got, R"({"planks":[
        {"info":"Pending Requests","identifier":"requests","notifications":3,"guild_id":4,"authorizationLevel":1},
        {"info":"INVITE PLAYERS TO JOIN EMPIRE","identifier":"invitePlayers","authorizationLevel":1},
        {"info":"POST NEWS","identifier":"postNews","authorizationLevel":1},
        {"info":"Promote/Demote/Remove","identifier":"manageMembers","authorizationLevel":2},
        {"info":"ENTER DESCRIPTION","identifier":"setDescription","authorizationLevel":2},
        {"info":"OPEN RECRUITMENT","identifier":"openRecruitment","value":true,"authorizationLevel":2},
        {"info":"CHANGE BANNER","identifier":"changeBanner","authorizationLevel":2},
        {"info":"QUIT THIS EMPIRE","identifier":"quitEmpire","authorizationLevel":0}],
        "recent_news":[{"date":"3m ago","text":"war"}],"description":"desc","playerEmpireRank":2})"));
    // Pins the type as well as the value: the count was sent as the string "3" and has to arrive
    // as an integer.
    EXPECT_TRUE(got["planks"][0]["notifications"].isInteger());

    // No "guild_id": the requests entry loses its level; no description: no rank.
    const Value bare = view("XREmpireSettingsPopup", R"({"XREmpireSettingsPopup":{"empire_recent_news":null}})");
    EXPECT_TRUE(viewMatches(bare["planks"][0], R"({"info":"Pending Requests","identifier":"requests","notifications":0})"));
    // Without "open_recruitment" in the reply, the entry stays in the list but is expected with
    // neither a value nor an authorization level. The view does not read the absent flag as false.
    EXPECT_TRUE(viewMatches(bare["planks"][5], R"({"info":"OPEN RECRUITMENT","identifier":"openRecruitment"})"));
    // A null news list gives an empty list, while the description and rank checked next are left
    // out altogether. Code that shows the view has to handle both forms.
    EXPECT_TRUE(viewMatches(bare["recent_news"], "[]"));
    EXPECT_TRUE(bare["description"].isAbsent());
    EXPECT_TRUE(bare["playerEmpireRank"].isAbsent());

    // The posted news is read from "announcement_made", not from a key named after the action. The
    // row's time equals the current test clock, so its age is "0s ago".
    EXPECT_TRUE(viewMatches(view("empire_post_news_action", R"({"announcement_made":{"announcements":[{"time":)" +
                                                                std::to_string(now) + R"(,"msg":"hi"}]}})"),
                            R"({"news":[{"date":"0s ago","text":"hi"}]})"));
}

TEST_F(EmpireViewDataTest, MemberAndRequestLists) {
    // Cy and al share level 5, one sent as a number and one as a string, so the level has to be
    // converted before rows are compared. Cy has the first key and would also come first in a
    // plain byte comparison, since capitals sort before small letters; the expected order still
    // puts al ahead.
    const char* members = R"({"a":{"player_name":"Cy","player_level":5,"player_id":3,"symbol":"c","class":1},
        "b":{"player_name":"Bo","player_level":9,"player_id":1,"symbol":"b","class":"blaster"},
        "c":{"player_name":"al","player_level":"5","player_id":2,"symbol":"a","general_rarity":"epic"}})";
    // The refresh reply has the same shape as the popup's and must give the same rows. Even the
    // "pickerIdentifier" stays "XREmpireManagePopup" under both identifiers.
    for (const char* identifier : {"XREmpireManagePopup", "empireManageDataRefresh"}) {
        SCOPED_TRACE(identifier);
        const Value got = view(identifier, std::string(R"({")") + identifier + R"(":{"name":"Wolves","members":)" +
                                               members + R"(,"sort_page_data":{"page":2}}})");
        EXPECT_EQ(namesOf(got["planks"]), (std::vector<std::string>{"Bo", "al", "Cy"}));
        // "empire_txt" is the name of the alliance, copied into the row, and "lvl_txt" is the
        // level 9 with "LV" in front. "@absent" asks that a field is not there at all: these
        // members carry no hero image, so the record has no "image_filename".
        EXPECT_TRUE(viewMatches(got["planks"][0], R"({"@record":"XRLieutenantItem","name_txt":"Bo","lvl_txt":"LV9",
            "level":9,"empire_txt":"Wolves","player_id":1,"symbol":"b","class":"blaster",
            "pickerOptions":["View Stats","Promote","Demote","Remove","Cancel"],"pickerTitle":"Promote/Demote/Remove",
            "pickerIdentifier":"XREmpireManagePopup","image_filename":"@absent"})"));
        // A record is compared on the listed fields alone, so this row needs just the two of
        // interest. No "class" was sent, which gives "brawler", and the string level "5" becomes
        // the number 5.
        EXPECT_TRUE(viewMatches(got["planks"][1], R"({"@record":"XRLieutenantItem","class":"brawler","level":5})"));
        EXPECT_EQ(got["sortAndPage"], Value::dictionary({{Value("page"), Value(2)}}));
    }

    // Request rows give the player's name as "name", where member rows use "player_name". Amy has
    // no level and no class and is still accepted, with level 0 and "brawler". No alliance is
    // attached to a request, so "empire_txt" is absent.
    const Value requests = view("XREmpirePendingRequestsPopup", R"({"XREmpirePendingRequestsPopup":{"requests":{
        "x":{"name":"Zed","player_level":30,"player_id":7,"symbol":"z","class":2},
        "y":{"name":"Amy","player_id":8,"symbol":"y"}}}})");
    EXPECT_EQ(namesOf(requests["planks"]), (std::vector<std::string>{"Zed", "Amy"}));
    EXPECT_TRUE(viewMatches(requests["planks"][1], R"({"@record":"XRLieutenantItem","name_txt":"Amy",
        "level":0,"player_id":8,"symbol":"y","class":"brawler","empire_txt":"@absent",
        "pickerOptions":["View Stats","Accept","Reject","Cancel"],"pickerTitle":"Pending Requests",
        "pickerIdentifier":"XREmpirePendingRequestsPopup"})"));

    // A row without a value its record needs fails the reply.
    expectParseFailure("XREmpireManagePopup", R"({"XREmpireManagePopup":{"members":{"a":{"player_name":"Cy","player_id":3}}}})");
    expectParseFailure("XREmpirePendingRequestsPopup",
                       R"({"XREmpirePendingRequestsPopup":{"requests":{"x":{"player_id":7,"symbol":"z"}}}})");
}

TEST_F(EmpireViewDataTest, DecisionsRebuildTheirList) {
    // Here the members are an array instead of an object keyed by member, and each row has a large
    // and a small hero image. Lo, at level 2, is sent before Hi, at level 8, so the result shows
    // the rows being sorted rather than kept in reply order.
    const char* members = R"([{"player_name":"Lo","player_level":2,"player_id":1,"symbol":"l","player_lt":"L.png",
        "player_lt_small":"l.png"},{"player_name":"Hi","player_level":8,"player_id":2,"symbol":"h","player_lt":"H.png",
        "player_lt_small":"h.png","class":3}])";
    // One decision reply: the key that reports its success, and further JSON placed after it. The
    // promotion case adds an empty request list under the action's own key, to show that the
    // member list is built when both are there.
    struct Case {
        const char* key;
        const char* others;
    } cases[] = {
        {"promotion_success", R"(,"empire_decide_selected_option_action":{"requests":{}})"},
        {"demotion_success", ""},
        {"kick_success", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Value got = view("empire_decide_selected_option_action",
                               std::string(R"({")") + c.key + R"(":{"guild_info":{"name":"Wolves","members":)" + members +
                                   "}}" + c.others + "}");
        EXPECT_EQ(namesOf(got["planks"]), (std::vector<std::string>{"Hi", "Lo"}));
        // "player_lt" becomes the large image and "player_lt_small" the small one. Class 3 reads
        // as "blaster". The picker belongs to the manage popup, since these rows take the place of
        // its list.
        EXPECT_TRUE(viewMatches(got["planks"][0], R"({"@record":"XRLieutenantItem","image_filename":"H.png",
            "image_small_filename":"h.png","empire_txt":"Wolves","class":"blaster","pickerIdentifier":"XREmpireManagePopup"})"));
    }
    // Demotion is read when promotion is absent, even beside a kick.
    const Value demoted = view("empire_decide_selected_option_action",
                               R"({"demotion_success":{"guild_info":{"members":[]}},"kick_success":{"guild_info":{"name":"K",
        "members":[{"player_name":"x","player_id":1,"symbol":"s","player_lt":"a","player_lt_small":"b"}]}}})");
    // The demotion's member list is empty while the kick beside it has one member. An empty result
    // therefore shows that the kick was not used as a fallback.
    EXPECT_TRUE(viewMatches(demoted, R"({"planks":[]})"));
    const Value nameless = view("empire_decide_selected_option_action", R"({"kick_success":{"guild_info":{
        "members":[{"player_name":"x","player_id":1,"symbol":"s","player_lt":"a","player_lt_small":"b"}]}}})");
    // A guild without a name gives its rows an empty "empire_txt" rather than none. Request rows,
    // checked next, have no such field.
    EXPECT_EQ(nameless["planks"][0]["empire_txt"], Value(""));

    // With none of the three success keys present, the pending requests are rebuilt from the
    // action's own entry. The row carries "player_lt", yet no "image_filename" is expected: the
    // images are taken over for members, not for requests.
    const Value requests = view("empire_decide_selected_option_action", R"({"empire_decide_selected_option_action":{
        "requests":{"r":{"name":"Ann","player_level":4,"player_id":5,"symbol":"a","player_lt":"x"}}}})");
    EXPECT_TRUE(viewMatches(requests["planks"][0], R"({"@record":"XRLieutenantItem","name_txt":"Ann",
        "pickerIdentifier":"XREmpirePendingRequestsPopup","empire_txt":"@absent","image_filename":"@absent"})"));
    EXPECT_TRUE(viewMatches(view("empire_decide_selected_option_action", R"({"other":1})"), "{}"));

    // A member row without its hero images fails the reply.
    expectParseFailure("empire_decide_selected_option_action",
                       R"({"kick_success":{"guild_info":{"members":[{"player_name":"x","player_id":1,"symbol":"s"}]}}})");
}

// ---- the alliance screen -------------------------------------------------------------------------------

namespace {

// A full home reply. The trophies cover a banner, a battle and one with no type, and their season
// years come both as numbers and as a string. The three entries in "requests" matter by their
// count, which becomes the notification number. The image "wolf" has no extension, as the view
// adds it.
constexpr const char* kHome = R"({"guild":{"name":"Wolves","id":9,"img":"wolf","gmPost":"post","desc":"motto",
    "season_trophies":[{"type":"banner","rank_image":"b.png","rank":1,"season_year":2025},
                       {"type":"battle","rank_image":"t.png","rank":2,"season_year":2025},
                       {"rank_image":"n.png","rank":3,"season_year":"2024"}]},
    "guild_info":{"name":"Wolves","requests":[1,2,3],"members":[
        {"player_id":1,"player_name":"Bo","player_level":7,"symbol":"s","player_lt_small":"p.png"}]},
    "guild_monster":{"name":"Mole","creator_id":44},"empire_stats":{"wins":3}})";

}  // namespace

TEST_F(EmpireViewDataTest, AllianceScreenChoosesItsSegment) {
    const std::string home = kHome;
    const std::string battle = R"("empireBattleHomeData":{"empire_data_own":{"id":9,"name":"W","img":"w","count":3,
        "is_officer":1,"wins":1,"losses":0},"battle_data":{"9":{"b":1}},
        "next_battle":{"display":{"zones":{"short_name":"UTC"},"next_hour":1,"slots":[{"key":1,"text":"1am"}],"next":5}}})";
    // The smallest board used here, with no rows and no rank plate. Its selected option is named
    // BOSS, and the same text serves the battle case too, so that case shows the identifier
    // following the key the board arrives under and not the option selected in it.
    const std::string boards = R"({"leaderboard_types_options":{"1":{"name":"BOSS","selected":true}},
        "seasons_options":[{"season_year":1}],"guild_ranking_info":{},"tier_options":{"a":{"tier":1,"title":"T"}},
        "current_page":1,"num_of_pages":1})";
    // One case: a label for the trace, the complete results, and the identifier of the segment
    // expected from them.
    struct Case {
        const char* name;
        std::string results;
        const char* identifier;
    } cases[] = {
        {"battle home first", R"({"XREmpireLayer":)" + home + "," + battle + "}", "empireBattleHomeData"},
        {"boss board", R"({"XREmpireLayer":)" + home + R"(,"seasonalLeaderboardBossData":)" + boards + "}",
         "seasonalLeaderboardBossData"},
        {"battle board", R"({"XREmpireLayer":)" + home + R"(,"seasonalLeaderboardBattleData":)" + boards + "}",
         "seasonalLeaderboardBattleData"},
        {"own alliance", R"({"XREmpireLayer":)" + home + "}", "empireHomeData"},
        {"other alliance", R"({"XREmpireOtherLayer":)" + home + "}", "empireHomeData"},
        {"joined", R"({"empire_join_action":)" + home + "}", "empireHomeData"},
    };
    // Each case asks for the same "XREmpireLayer" view, so what varies is which keys the results
    // hold. A battle home or a seasonal board beside the home data is chosen over it. With home
    // data alone the home view is built, whether it arrives under the own layer, the other layer
    // or the join action.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view("XREmpireLayer", c.results)["identifier"], Value(c.identifier));
    }
    EXPECT_TRUE(view("XREmpireLayer", R"({"x":1})").isAbsent());
}

TEST_F(EmpireViewDataTest, HomeAndOtherAllianceViews) {
    const Value got = view("empireHomeData", std::string(R"({"empireHomeData":)") + kHome + "}");
    // Three requests give notifications 3, and "wolf" becomes "wolf.png". The battle trophy gets
    // the "trophy_eve_%@" linkage and the other two the banner one, with "%@" left unfilled in the
    // view. The trophy of type "banner" is expected without rank or year, while the one with no
    // type keeps both. Years come out as strings, so 2025 becomes "2025".
    EXPECT_TRUE(viewMatches(got, R"({"allies":[{"@record":"XRLieutenantItem","player_id":1,"lvl_txt":"LV7",
            "name_txt":"Bo","empire_txt":"Wolves","symbol":"s","level":7,"class":"brawler"}],
        "name":"Wolves","notifications":3,"empireId":9,"empire":"wolf.png",
        "trophies":[{"image":"b.png","linkage":"trophy_banner_%@"},
                    {"image":"t.png","rank":2,"year":"2025","linkage":"trophy_eve_%@"},
                    {"image":"n.png","rank":3,"year":"2024","linkage":"trophy_banner_%@"}],
        "news":{"info":"post"},"motto":{"info":"motto"},"stats":{"info":{"wins":3}},
        "boss":{"info":"Fight the boss all your empire members are fighting! Go to the boss tab to vote up or down for the boss you want all members to focus on.",
                "boss":{"@record":"XRBossItem","name":"Mole","ownerId":44}},
        "identifier":"empireHomeData"})"));

    // Without "creator_id" the boss has no owner; without a boss, the placeholder.
    std::string noOwner = kHome;
    noOwner = replaced(noOwner, R"("creator_id":44)", R"("x":0)");
    EXPECT_TRUE(view("empireHomeData", R"({"empireHomeData":)" + noOwner + "}")["boss"]["boss"]["ownerId"].isAbsent());
    const Value placeholder = view("empireHomeData", R"({"empireHomeData":{"guild":{"name":"N","id":1,"img":"n"},"guild_monster":{}}})");
    EXPECT_TRUE(viewMatches(placeholder["boss"]["boss"], R"({"@record":"XRBossItem","name":"Boss 1","bossKey":"boss_0"})"));
    EXPECT_EQ(placeholder["notifications"], Value(0));
    // No name, no members: only the empty list.
    EXPECT_TRUE(viewMatches(view("empireHomeData", R"({"empireHomeData":{"guild":{}}})"), R"({"allies":[]})"));

    // For another alliance the members sit inside "guild" itself, not in a separate "guild_info".
    // The row without a level gets 0. Values that were not sent still have a place in the view:
    // trophies as an empty list, news and motto as empty dictionaries.
    const Value other = view("XREmpireOtherLayer", R"({"XREmpireOtherLayer":{"guild":{"name":"Owls","id":2,"img":"o",
        "members":[{"player_id":3,"player_name":"Cy","symbol":"c"}]},"empire_stats":1}})");
    EXPECT_TRUE(viewMatches(other, R"({"allies":[{"@record":"XRLieutenantItem","empire_txt":"Owls","level":0}],
        "name":"Owls","empireId":2,"notifications":0,"empire":"o.png","trophies":[],"news":{},"motto":{},
        "stats":{"info":1},"boss":{"info":"Fight the boss all your empire members are fighting! Go to the boss tab to vote up or down for the boss you want all members to focus on.",
        "boss":{"@record":"XRBossItem","bossKey":"boss_0"}}})"));

    // This trophy has no "rank_image" and the next one no "season_year". Either gap fails the
    // whole reply, rather than dropping the one trophy.
    expectParseFailure("empireHomeData", R"({"empireHomeData":{"guild":{"season_trophies":[{"type":"boss","rank":1,"season_year":1}]}}})");
    expectParseFailure("empireHomeData", R"({"empireHomeData":{"guild":{"season_trophies":[{"type":"boss","rank_image":"a","rank":1}]}}})");
    // The Owls row above also had no level and was accepted. What this list lacks is an alliance
    // name for its rows, and here the reply fails.
    expectParseFailure("empireHomeData",
                       R"({"empireHomeData":{"guild_info":{"members":[{"player_id":1,"player_name":"x","symbol":"s"}]}}})");
}

TEST_F(EmpireViewDataTest, BossVoteOrder) {
    // A and C tie on 3 votes, so their order rests on the time left, 80 before 50. D has the
    // fewest votes and would come last if ownership did not lift it. "top" is the string "7" while
    // the owners are 7 and "7", so the two forms have to compare as equal.
    const Value got = view("empireBossData", R"({"empireBossData":{"top":"7","voting_list":{
        "a":{"name":"A","likes":3,"time_left":50,"creator_id":1},
        "b":{"name":"B","likes":9,"time_left":10,"creator_id":2},
        "c":{"name":"C","likes":3,"time_left":80,"creator_id":7},
        "d":{"name":"D","likes":1,"time_left":99,"creator_id":"7"}}}})");
    std::vector<std::string> names;
    for (size_t i = 0; i < got["bosses"].count(); ++i) names.push_back(got["bosses"][i]["name"].stringValue());
    // By votes, then time left: B, C, A, D; the two owned by "top" go first, the last met first.
    EXPECT_EQ(names, (std::vector<std::string>{"D", "C", "B", "A"}));
    EXPECT_EQ(classOfRecord(got["bosses"][0]), "XREmpireBossItem");
    EXPECT_EQ(got["info"], Value("Fight the boss all your empire members are fighting! Vote up or down for the boss "
                                 "you want all members to focus on. Add your boss to be voted."));
    // Adding a boss and voting both answer with a fresh voting list, which goes through the same
    // building step. The single boss has nothing but a name, so votes, time left and owner are all
    // optional.
    for (const char* identifier : {"empire_add_boss_action", "empire_boss_vote_action"}) {
        EXPECT_EQ(view(identifier, std::string(R"({")") + identifier + R"(":{"voting_list":{"a":{"name":"A"}}}})")["bosses"].count(), 1u);
    }
    EXPECT_EQ(view("empireBossData", R"({"empireBossData":{}})")["bosses"].count(), 0u);
}

// ---- seasonal boards ---------------------------------------------------------------------------------------

namespace {

// Builds a board reply around the given type options, which are raw JSON. Two seasons are marked
// as selected, because the battle and boss boards settle that differently. The tiers are sent with
// 2 before 1 to show them being sorted, and the second alliance has no points, wins or losses so
// that the defaults are covered.
std::string board(const char* options, const char* extra = "") {
    return std::string(R"({"leaderboard_types_options":)") + options + R"(,
        "seasons_options":[{"season_year":2024,"selected":true},{"season_year":2025,"selected":true},{"season_year":2026}],
        "guild_ranking_info":{"rank_plate_image":"plate.png","current_rank_desc":3,"tier":2},
        "tier_options":{"s":{"tier":2,"title":"Silver","selected":true},"b":{"tier":1,"title":"Bronze"}},
        "current_page":1,"num_of_pages":4,"leaderboard_data":[
            {"name":"Wolves","member_count":12,"standard_img":"w.png","guild_id":9,"rank":1,"points":1000,"wins":2,"losses":1},
            {"name":"Owls","member_count":3,"standard_img":"o.png","guild_id":8,"rank":2}])" +
           extra + "}";
}

}  // namespace

TEST_F(EmpireViewDataTest, SeasonalBoards) {
    const char* options = R"({"1":{"name":"BOSS","selected":false},"2":{"name":"BATTLE","selected":true}})";
    const Value battle = view("seasonalLeaderboardData", R"({"seasonalLeaderboardData":)" + board(options) + "}");
    // The share is wins over all battles, cut to a whole number: 2 of 3 is 66.67 and shows as 66%.
    // With no battles at all it is 0%. Of the two selected seasons the first, 2024, is the filter.
    // " League" is added to the tier titles but not to "tier_name". "list_type" is the key of the
    // option, here "2". The raw string needs its j delimiter because the text itself contains a
    // bracket followed by a quote, as in "(12)".
    EXPECT_TRUE(viewMatches(battle, R"j({
        "leaders":[{"empire":{"empirename":"Wolves","empiresize":"(12)","empireicon":"w.png","empireid":9,
                              "rankpts":"2W - 1L (66%)"},"order":1},
                   {"empire":{"empirename":"Owls","empiresize":"(3)","empireicon":"o.png","empireid":8,
                              "rankpts":"0W - 0L (0%)"},"order":2}],
        "time_filter_options":[{"season_year":2024,"selected":true},{"season_year":2025,"selected":true},{"season_year":2026}],
        "time_filter":{"season_year":2024,"selected":true},
        "filter_options":[{"tier":1,"title":"Bronze League"},{"tier":2,"title":"Silver League","selected":true}],
        "filter":{"tier":2,"title":"Silver League","selected":true},
        "list_type":"2","current_page":1,"total_pages":4,
        "rank":{"rank_plate_image":"plate.png","current_rank_desc":3,"tier":2,"tier_name":"Silver"},
        "type_options":{"1":{"name":"BOSS","selected":false},"2":{"name":"BATTLE","selected":true}},
        "identifier":"seasonalLeaderboardBattleData",
        "current_trophy":{"image":"plate.png","rank":"3","year":"2024","linkage":"trophy_eve_small"}})j"));

    // Wins and losses beyond 32 bits, or beyond 64 (1e300 reads as the
    // largest): the share from the counts as sent, the counts shown held
    // within the 32 bits the format shows.
    for (const auto& [counts, shown] : std::vector<std::pair<std::string, std::string>>{
             {R"("wins":6442450944,"losses":6)", "2147483647W - 6L (100%)"},
             {R"("wins":1e300,"losses":1e300)", "2147483647W - 2147483647L (100%)"}}) {
        SCOPED_TRACE(counts);
        std::string text = board(options);
        // The sought text must match the first alliance's row in board() exactly. If it were not
        // found, find() would return npos and replace() would throw.
        text.replace(text.find(R"("wins":2,"losses":1)"), std::string(R"("wins":2,"losses":1)").size(), counts);
        const Value wide = view("seasonalLeaderboardData", R"({"seasonalLeaderboardData":)" + text + "}");
        EXPECT_EQ(wide["leaders"][0]["empire"]["rankpts"].stringValue(), shown);
    }

    // Two options carry the board's name, and the list type checked below is "6", the key of the
    // later one. The same reply also shows the season rule of this board: the last selected
    // season, 2025, where the battle board takes 2024.
    const Value boss = view("seasonalLeaderboardBossData", R"({"seasonalLeaderboardBossData":)" +
                                                               board(R"({"5":{"name":"BOSS"},"6":{"name":"BOSS"}})") + "}");
    // The boss board ranks by points instead of wins and losses. Thousands are grouped, and an
    // alliance with no points sent shows 0.
    EXPECT_EQ(boss["leaders"][0]["empire"]["rankpts"], Value("1,000 pts"));
    EXPECT_EQ(boss["leaders"][1]["empire"]["rankpts"], Value("0 pts"));
    EXPECT_EQ(boss["time_filter"]["season_year"], Value(2025));
    EXPECT_EQ(boss["list_type"], Value("6"));
    EXPECT_EQ(boss["identifier"], Value("seasonalLeaderboardBossData"));
    EXPECT_EQ(boss["current_trophy"]["linkage"], Value("trophy_boss_small"));
    // The tiers are sent in this reply too, but the boss board has no tier filter.
    EXPECT_TRUE(boss["filter_options"].isAbsent());
    // No option of the board's name: the default list type.
    EXPECT_EQ(view("seasonalLeaderboardBattleData", R"({"seasonalLeaderboardBattleData":)" +
                                                        board(R"({"1":{"name":"BOSS"}})") + "}")["list_type"],
              Value("2"));

    // Neither selected: no view, no error.
    delegate->errors.clear();
    EXPECT_TRUE(view("seasonalLeaderboardData", board(R"({"1":{"name":"BOSS"},"2":{"name":"BATTLE"}})")).isAbsent());
    EXPECT_TRUE(delegate->errors.empty());
    // Read from the results themselves; a selected boss option builds the boss board.
    EXPECT_EQ(view("seasonalLeaderboardData", board(R"({"3":{"name":"X","selected":true},"4":{"name":"BOSS","selected":true}})"))["list_type"],
              Value("4"));
    // Of two selected boards the first listed is built.
    const Value first = view("seasonalLeaderboardData",
                             board(R"({"7":{"name":"BATTLE","selected":true},"8":{"name":"BOSS","selected":true}})"));
    EXPECT_EQ(first["identifier"], Value("seasonalLeaderboardBattleData"));
    EXPECT_EQ(first["list_type"], Value("7"));

    // No season selected: the first; no tier matching: Bronze; no plate: no trophy.
    std::string plain = board(options);
    // The first season's mark becomes false and the second's is removed. That leaves no selected
    // season, covering both a false mark and an absent one.
    plain = replaced(plain, R"("selected":true},{"season_year":2025,"selected":true})",
                     R"("selected":false},{"season_year":2025})");
    // The closing brace in the sought text matters: it ends the ranking info, while the Silver
    // option has a comma after its own tier 2. Tier 5 then matches neither of the two options.
    plain = replaced(plain, R"("tier":2})", R"("tier":5})");
    plain = replaced(plain, R"("rank_plate_image":"plate.png",)", "");
    const Value unselected = view("seasonalLeaderboardBattleData", R"({"seasonalLeaderboardBattleData":)" + plain + "}");
    EXPECT_EQ(unselected["time_filter"]["season_year"], Value(2024));
    EXPECT_EQ(unselected["rank"]["tier_name"], Value("Bronze"));
    EXPECT_TRUE(unselected["current_trophy"].isAbsent());

    std::string pages = board(options);
    // Renaming the key is enough to make "num_of_pages" absent, and a board needs it.
    pages = replaced(pages, R"("num_of_pages":4)", R"("pages":4)");
    expectParseFailure("seasonalLeaderboardBattleData", R"({"seasonalLeaderboardBattleData":)" + pages + "}");
    std::string noImage = board(options);
    // The image is taken from the second alliance while the first stays complete. One incomplete
    // row is enough to fail the whole board.
    noImage = replaced(noImage, R"("standard_img":"o.png",)", "");
    expectParseFailure("seasonalLeaderboardBossData", R"({"seasonalLeaderboardBossData":)" + noImage + "}");
}

// ---- battle home and towers --------------------------------------------------------------------------------

TEST_F(EmpireViewDataTest, BattleHomeAndTowers) {
    // Builds a battle home reply in which just the next battle hour varies. One slot key is the
    // number 9 and the other the string "6", so finding the slot for hour 6 works across the two
    // types.
    auto home = [](const char* nextHour) {
        return std::string(R"({"empire_data_own":{"id":9,"name":"Wolves","img":"w.png","count":12,"is_officer":1,
            "wins":10,"losses":2},"battle_data":{"9":{"towers":3},"8":{}},"next_battle":{"display":{
            "zones":{"short_name":"PST"},"next_hour":)") + nextHour + R"(,"slots":[{"key":9,"text":"9am"},{"key":"6","text":"6am"}],"next":300}}})";
    };
    for (const char* identifier : {"empireBattleHomeData", "empire_battle_swap_buildings_action"}) {
        SCOPED_TRACE(identifier);
        const Value got = view(identifier, std::string(R"({")") + identifier + R"(":)" + home("6") + "}");
        // "buildingInfo" is the part of "battle_data" stored under the alliance's own id, so id 9
        // picks the key "9" and "8" is ignored. Officer 1 becomes true, and 10 wins with 2 losses
        // read "(10-2)". Hour 6 finds the slot "6am". The swap action's view also carries the home
        // identifier.
        EXPECT_TRUE(viewMatches(got, R"j({"ownEmpire":{"buildingInfo":{"towers":3},"empireId":9,"empireName":"Wolves",
            "empireRecord":"(10-2)","empireBanner":"w.png","empireMemberCount":12,"isOfficer":true,
            "timeData":{"timeZone":"PST","nextBattleTime":"6am","timerCount":300,
                        "allBattleSlots":[{"key":9,"text":"9am"},{"key":"6","text":"6am"}]}},
            "identifier":"empireBattleHomeData"})j"));
    }
    // Hour 20 has no slot, so the time shown is that of the first slot in the list, 9am.
    EXPECT_EQ(view("empireBattleHomeData", R"({"empireBattleHomeData":)" + home("20") + "}")["ownEmpire"]["timeData"]["nextBattleTime"],
              Value("9am"));
    std::string noSlots = home("6");
    // With no slots there is no first one to fall back on, and the reply fails instead of showing
    // an empty time.
    noSlots = replaced(noSlots, R"([{"key":9,"text":"9am"},{"key":"6","text":"6am"}])", "[]");
    expectParseFailure("empireBattleHomeData", R"({"empireBattleHomeData":)" + noSlots + "}");
    expectParseFailure("empireBattleHomeData", R"({"empireBattleHomeData":{"next_battle":{}}})");

    // A tower row uses short keys that the view spells out: "slt" becomes "slot", "bid" becomes
    // "building_id", and "general" the small image. There is no class, so the record says
    // "brawler".
    const char* row = R"({"id":5,"level":12,"symbol":"s","slt":2,"bid":40,"general":"g.png","name":"Bo","rank_idx":3})";
    for (const char* identifier : {"XREmpireBattleTowerLayer", "empire_battle_move_player_action"}) {
        SCOPED_TRACE(identifier);
        const Value tower = view(identifier, std::string(R"({")") + identifier + R"(":{"building":{"id":40},"defense":[)" + row +
                                                 R"(],"is_officer":false}})");
        EXPECT_TRUE(viewMatches(tower, R"({"building":{"id":40},"offense":[],"isOfficer":false,
            "defense":[{"@record":"XRLieutenantItem","player_id":5,"lvl_txt":"LV12","symbol":"s","level":12,"slot":2,
                        "building_id":40,"image_small_filename":"g.png","name_txt":"Bo","class":"brawler"}]})"));
    }
    // An absent offense or defense list is read as empty, but "is_officer" is required. The reply
    // after this one does have the flag and fails on an attacker row that holds just an id.
    expectParseFailure("XREmpireBattleTowerLayer", R"({"XREmpireBattleTowerLayer":{"building":1}})");
    expectParseFailure("XREmpireBattleTowerLayer",
                       R"({"XREmpireBattleTowerLayer":{"building":1,"is_officer":1,"offense":[{"id":1}]}})");

    EXPECT_TRUE(viewMatches(view("empire_battle_change_times_action", R"({"empire_battle_change_times_action":{"t":1}})"),
                            R"({"t":1})"));
    EXPECT_TRUE(viewMatches(view("empireBattleGuildPlayersData", R"({"empireBattleGuildPlayersData":{"x":1}})"),
                            R"({"empireBattleGuildPlayersData":{"x":1}})"));
}

TEST_F(EmpireViewDataTest, AllTowersGroupMembersByBuilding) {
    // This calls the factory directly by method name and hands it the parsed results, where the
    // other tests go through view(). The building ids of A and C are 7 and "7", and B has no
    // building.
    const Value got = factory->perform("getAllTowersDictionary:", Value::dictionary({{Value("empireBattleGuildPlayersData"),
        parseJson(R"({"buildings":[1],"members":[
            {"id":1,"level":3,"symbol":"a","general":"g","name":"A","building_form_id":{"bid":7}},
            {"id":2,"level":4,"symbol":"b","general":"g","name":"B"},
            {"id":3,"level":5,"symbol":"c","general":"g","name":"C","building_form_id":{"bid":"7"}}]})")}}));
    // Building ids become string keys, so 7 and "7" fall into one group, with A before C as sent.
    // A member without a building goes under "1000". The row keeps "building_form_id" as it was
    // sent, and its slot is absent.
    EXPECT_TRUE(viewMatches(got, R"({"buildings":[1],"members":{
        "7":[{"@record":"XRLieutenantItem","name_txt":"A","building_form_id":{"bid":7},"slot":"@absent"},
             {"@record":"XRLieutenantItem","name_txt":"C"}],
        "1000":[{"@record":"XRLieutenantItem","name_txt":"B","building_form_id":"@absent","building_id":"@absent"}]}})"));
}

// ---- the war ----------------------------------------------------------------------------------------------

namespace {

// A complete war reply; extra is put before the closing brace and so has to begin with a comma.
// The five enemy buildings each stand for one targeting case: no health left, invisible, healthy,
// no health given, and health sent as a string. The own MVP list has six rows, ranging from
// complete to empty. One alliance id is a number and the other a string.
std::string warEntry(const char* extra = "") {
    return std::string(R"({"player_status":{"general":"me.png","general_rarity":"rare","general_stars":2,"hp":5},
        "empire_data_own":{"id":9,"name":"Wolves","img":"w","count":5,"wins":4,"losses":1,"is_officer":true,
            "mvp":[{"pid":1,"cat":"Top","name":"Bo","level":3,"class":2,"general":"b.png","general_rarity":"c","gstars":1,"val":50},
                   {"cat":"Healer"},{},{"pid":2,"cat":"x","name":"Cy","level":1,"class":1,"general":"c","general_rarity":"r","gstars":0},
                   {},{"cat":"y"}]},
        "empire_data_other":{"id":"8","name":"Owls","img":"o","count":6,"wins":2,"losses":3,"mvp":[]},
        "battle_data":{"9":{"k":{"building":{"health":5}}},
                       "8":{"a":{"building":{"health":0}},"b":{"building":{"invisible":true,"health":50}},
                            "c":{"building":{"health":50}},"d":{"building":{}},"e":{"building":{"health":"2"}}}},
        "points_own":100,"points_other":80,
        "battle_status":{"time_left":600,"time_left_to_collect":30,"won":false},
        "has_joined_battle":true,"join_cost":10,"can_collect":false,
        "empire_war_chat":{"channel":"war1","channel_type":3,"msg_self":"go","msg_other":"no",
            "lt_self":"s.png","lt_self_stars":1,"lt_self_rarity":"c","lt_other":"o.png","lt_other_stars":2,"lt_other_rarity":"r"},
        "nuke_battle_data":{"8":{"armed":1}})") +
           extra + "}";
}

}  // namespace

TEST_F(EmpireViewDataTest, WarBattlefield) {
    // "common" stands beside the layer's entry, not inside it. The unread count and the chat
    // preview are taken from there.
    const Value got = view("XREmpireBattleWarLayer", R"({"XREmpireBattleWarLayer":)" + warEntry() +
                                                         R"(,"common":[{"unread_messages":4,"chat_preview":{"a":1}}]})");
    // Each side's buildings are looked up in "battle_data" by its id, and the nuke info by the
    // enemy's. "targetable" lists the visible enemy buildings with health above 0: c with 50 and e
    // with "2". Each MVP board is filled up to seven rows with empty categories, so the own six
    // rows gain one and the enemy's empty list becomes seven blanks. The time left, 600, is also
    // the battle's duration, and the join cost of 10 its cost.
    EXPECT_TRUE(viewMatches(got, R"j({"battle_channel":"war1","channel_type":3,
        "player_status":{"general":"me.png","general_rarity":"rare","general_stars":2,"hp":5},
        "battleTimeRemaining":600,"timeToCollect":30,"victory":false,"canCollect":false,
        "ownEmpire":{"chatPreview":{"info_txt":"go","lt":{"@record":"XRLieutenantItem"}},"buildingInfo":{"k":{"building":{"health":5}}},
            "empireId":9,"empireName":"Wolves","empireBanner":"w","empireMemberCount":5,"isOfficer":true,
            "MVPInfo":[{"category":"Top","name":"Bo","id":1,"level":3,"class":2,"lt":{"@record":"XRLieutenantItem"},"value":50},
                       {"category":"Healer"},{"category":""},
                       {"category":"x","name":"Cy","id":2,"level":1,"class":1,"lt":{"@record":"XRLieutenantItem"}},
                       {"category":""},{"category":"y"},{"category":""}],
            "empirePoints":100},
        "enemyEmpire":{"chatPreview":{"info_txt":"no","lt":{"@record":"XRLieutenantItem"}},
            "buildingInfo":{"a":{"building":{"health":0}},"b":{"building":{"invisible":true,"health":50}},
                            "c":{"building":{"health":50}},"d":{"building":{}},"e":{"building":{"health":"2"}}},
            "empireId":"8","empireName":"Owls","empireBanner":"o","empireMemberCount":6,
            "MVPInfo":[{"category":""},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""}],
            "empirePoints":80,"nuke_info":{"armed":1}},
        "battleStatus":{"playerInBattle":true,"enemy_data":{"name":"Owls","record":"(2-3)"},
            "own_data":{"name":"Wolves","record":"(4-1)"},"start_time":1704067200.0,"duration":600,"cost":10},
        "skipAnim":false,"targetable":["c","e"],"unread_messages":4,"chat_preview_war":{},"chat_preview":{"a":1},
        "ltData":{"@record":"XRLieutenantItem"}})j"));

    // The clock at parsing is the war's start; going back skips the animation.
    loop.clock().advance(90);
    const Value later = view("empireBattleWarRefresh", R"({"empireBattleWarRefresh":)" + warEntry(R"(,"from_back":true)") + "}");
    EXPECT_EQ(later["battleStatus"]["start_time"], Value(TestClock::kDefaultStart + 90));
    EXPECT_EQ(later["skipAnim"], Value(true));
    // This reply has no "common" beside it, so the unread count falls back to 0.
    EXPECT_EQ(later["unread_messages"], Value(0));
    // The nuke data holds an entry for alliance 8 alone. The own side therefore has no "nuke_info"
    // key, rather than an empty one.
    EXPECT_TRUE(later["ownEmpire"]["nuke_info"].isAbsent());
    EXPECT_TRUE(view("empire_battle_opt_in_action", R"({"empire_battle_opt_in_action":)" + warEntry() + "}").isDictionary());

    // A board longer than seven stays whole.
    std::string nine = warEntry();
    // Just the enemy's list is empty in the fixture, so this text occurs once. Filling up to seven
    // is a lower bound: nine rows are sent, and nine are expected back.
    nine = replaced(nine, R"("mvp":[])", R"("mvp":[{},{},{},{},{},{},{},{},{"cat":"9th"}])");
    EXPECT_EQ(view("XREmpireBattleWarLayer", R"({"XREmpireBattleWarLayer":)" + nine + "}")["enemyEmpire"]["MVPInfo"].count(), 9u);

    std::string noGstars = warEntry();
    // Rows with just a category, or with nothing, are accepted as placeholders. A row that does
    // describe a player needs its star count as well, and renaming that key fails the reply.
    noGstars = replaced(noGstars, R"("gstars":1)", R"("stars":1)");
    expectParseFailure("XREmpireBattleWarLayer", R"({"XREmpireBattleWarLayer":)" + noGstars + "}");
    std::string noChannel = warEntry();
    noChannel = replaced(noChannel, R"("channel":"war1",)", "");
    expectParseFailure("XREmpireBattleWarLayer", R"({"XREmpireBattleWarLayer":)" + noChannel + "}");
}

namespace {

// A war building with two rows on each side. The first is hidden and holds little beyond an id,
// and the second has the full set of fighter values. The flags come as true and as 1, the levels
// as a string and as a number, and the optional values, such as "animated", "empty" and
// "can_execute", are present on one side and left out on the other.
constexpr const char* kBuilding = R"({"player_status":{"general":"me.png","general_stars":1},
    "defense":[{"invisible":true,"player_id":4,"empty":true,"general_image_large":"L.png"},
               {"id":5,"level":"7","symbol":"s","bid":1,"slt":0,"general":"g","empty":false,"name":"Bo","health":9,
                "health_max":10,"armor":1,"armor_max":2,"effects":[],"has_been_stunned":false,"points":3,
                "animated":"x","class_name_text":"Brawler","can_execute":true}],
    "offense":[{"invisible":1,"player_id":6},
               {"id":7,"level":2,"symbol":"t","bid":1,"slt":1,"general":"h","name":"Cy","health":1,"health_max":1,
                "armor":0,"armor_max":0,"effects":[],"has_been_stunned":true,"points":0,"class":1,"class_name_text":"Ops",
                "general_image_large":"C.png"}],
    "max_effect_animations":3,"own_empire":true,"view_empire_id":9,"num_active_defenders":1,"building":{"hp":1},
    "battle_over":false,"battle_winner":0,"empire_war_chat":{"channel":"c","channel_type":1},
    "building_backgrounds":{"core":{"anim_xml":"core.xml","anim_linkage":"core"},"off":"o","def":"d","basement":"b"}})";

}  // namespace

TEST_F(EmpireViewDataTest, WarBuildingAndTowerActions) {
    const Value got = view("XREmpireBattleTowerWarLayer", std::string(R"({"XREmpireBattleTowerWarLayer":)") + kBuilding + "}");
    // "is_defender" comes from the list a row stands in. Hidden rows pass although they have no
    // health or level. A value in "animated" turns into the flag true plus a linkage with that
    // value; without it the flag is false and the linkage absent. Class 1 reads as "specops" and
    // an absent class as "brawler". Unlike the tower layer, these rows keep "bid" and "slt" under
    // their short names. The values from "holodeck" on were not sent and show their defaults.
    EXPECT_TRUE(viewMatches(got, R"({"own_tower":true,"empire_id":9,"active_defenders":1,
        "player_status":{"general":"me.png","general_stars":1},"building":{"hp":1},"battleEnded":false,
        "offense":[{"@record":"XRLieutenantItem","player_id":6,"invisible":true,"is_defender":false,
                    "image_large_filename":"@absent","empty":"@absent","class":"@absent"},
                   {"@record":"XRLieutenantItem","player_id":7,"lvl_txt":"LV2","animated":false,"animation_linkage":"@absent",
                    "image_large_filename":"C.png","stunned":true,"class":"specops","empty":"@absent","can_execute":"@absent",
                    "maxAnimations":3,"priorityEffects":"@absent","is_defender":false}],
        "defense":[{"@record":"XRLieutenantItem","player_id":4,"invisible":true,"empty":true,"image_large_filename":"L.png",
                    "is_defender":true},
                   {"@record":"XRLieutenantItem","player_id":5,"lvl_txt":"LV7","symbol":"s","level":"7","bid":1,"slt":0,
                    "image_small_filename":"g","empty":false,"name_txt":"Bo","health":9,"health_max":10,"armor":1,
                    "armor_max":2,"effects":[],"points":3,"stunned":false,"can_execute":true,"animated":true,
                    "animation_linkage":"x","class":"brawler","class_name_text":"Brawler","is_defender":true}],
        "battle_channel":"c","channel_type":1,"battle_winner":0,"eve_fps_killswitch":false,
        "core_anim_xml":"core.xml","core_anim_linkage":"core","offense_backgrounds":"o",
        "core_background":{"anim_xml":"core.xml","anim_linkage":"core"},"defense_backgrounds":"d","basement_backgrounds":"b",
        "ltData":{"@record":"XRLieutenantItem"},"holodeck":false,"available_heroes":{},"current_hero":{},
        "level_id":"","campaign_id":"","milestone":false,"objective_complete":false,"reward_data":{}})"));

    // Healing, armor and activating a nuke answer with the building's new state. The view wraps it
    // in "building_data" and holds nothing else, which the count of 1 checks.
    for (const char* identifier : {"empire_battle_heal_action", "empire_battle_armor_action", "empire_battle_activate_nuke_action"}) {
        SCOPED_TRACE(identifier);
        const Value action = view(identifier, std::string(R"({")") + identifier + R"(":)" + kBuilding + "}");
        EXPECT_EQ(action.count(), 1u);
        EXPECT_EQ(action["building_data"]["active_defenders"], Value(1));
    }
    for (const char* identifier : {"empire_battle_attack_player_action", "empire_battle_attack_building_action"}) {
        SCOPED_TRACE(identifier);
        std::string entry = kBuilding;
        // Position 1 is just behind the opening brace, so the inserted text has to end with a
        // comma.
        entry.insert(1, R"("attack_results":{"dmg":4},)");
        const Value attack = view(identifier, std::string(R"({")") + identifier + R"(":)" + entry + "}");
        EXPECT_EQ(attack["result"], Value::dictionary({{Value("dmg"), Value(4)}}));
        EXPECT_TRUE(viewMatches(attack["updated_attacks"], "[]"));
        EXPECT_EQ(attack["building_data"]["empire_id"], Value(9));
        // The same building without "attack_results" is enough for the healing actions above, but
        // an attack has to report its result.
        expectParseFailure(identifier, std::string(R"({")") + identifier + R"(":)" + kBuilding + "}");
    }
    EXPECT_TRUE(viewMatches(view("empire_battle_launch_nuke_action", R"({"empire_battle_launch_nuke_action":{"n":1}})"), R"({"n":1})"));
    EXPECT_TRUE(viewMatches(view("XREmpireBattleSelectPopup", R"({"XREmpireBattleSelectPopup":{"s":1}})"), R"({"s":1})"));

    std::string noHealth = kBuilding;
    // Removes the health of the visible defender. The hidden rows have none either and are
    // accepted, so the requirement depends on the row being visible.
    noHealth = replaced(noHealth, R"("health":9,)", "");
    expectParseFailure("XREmpireBattleTowerWarLayer", R"({"XREmpireBattleTowerWarLayer":)" + noHealth + "}");
    std::string noBasement = kBuilding;
    // All the building backgrounds are required. The basement is the last in its object, so the
    // comma before it is removed too, to keep the JSON valid.
    noBasement = replaced(noBasement, R"(,"basement":"b")", "");
    expectParseFailure("empireBattlTowerWarRefresh", R"({"empireBattlTowerWarRefresh":)" + noBasement + "}");
}

TEST_F(EmpireViewDataTest, AttackOptionsAndRewards) {
    // The attack data arrives under a second key, while the entry named after the view holds just
    // an "original_identifier". In the skills, "current" is a position in the list: 2 points at
    // the incomplete third option. "attacks_2" is left out, and "attacks_3" has no "current".
    const Value got = view("empireBattleAttackOptionsData", R"({"empireBattleAttackOptionsData":{"original_identifier":"X"},
        "empireBattleGetPlayerAttackOptionsData":{
        "player_status":{"class":3,"general":"g","general_rarity":"r","general_stars":1},"target_status":{"class":"specops","hp":2},
        "skills":{"attacks_1":{"current":2,"list":[
            {"name":"Jab","token_cost":1,"skill_id":1,"img":"j","disabled":false,"fps":0,"type":"Melee","action":"Hit","desc":"hits"},
            {"name":"Cut","token_cost":2,"skill_id":2,"img":"c","disabled":false,"fps":0,"type":"Execution","desc":"ends","percent":10},
            {"name":"Odd"}]},
            "attacks_3":{"list":[{"name":"A","token_cost":1,"skill_id":3,"img":"a","disabled":true,"fps":1,"type":"T","action":"Go"}]}},
        "all_skills":{"k":1},"holodeck":1}})");
    // "Cut" has no action, and as an execution it gets the button "Execute"; its percent of 10 is
    // put before the description, giving "10% ends". "Odd" has just a name and keeps just that. An
    // absent "current" counts as 0, which marks the first option of "attacks_3". The
    // "original_identifier" is the fixed name, not the "X" that was sent, and a "holodeck" of 1
    // becomes the string "1".
    EXPECT_TRUE(viewMatches(got, R"({
        "player_status":{"class":"blaster","general":"g","general_rarity":"r","general_stars":1},
        "original_identifier":"empireBattleAttackOptionsData",
        "attacks":{"attacks_1":[
            {"name":"Jab","cost":1,"skill_id":1,"icon":"j","disabled":false,"fps":0,"type":"Melee","button_name":"Hit","selected":0,"info":"hits"},
            {"name":"Cut","cost":2,"skill_id":2,"icon":"c","disabled":false,"fps":0,"type":"Execution","button_name":"Execute","selected":0,"info":"10% ends"},
            {"name":"Odd"}],
            "attacks_2":[],
            "attacks_3":[{"name":"A","cost":1,"skill_id":3,"icon":"a","disabled":true,"fps":1,"type":"T","button_name":"Go","selected":1}]},
        "empire_id":"","all_players":{},"target_status":{"class":"specops","hp":2},"curr_tier_xml":"","curr_tier_linkage":"",
        "all_skills":{"k":1},"building_skills":{},"all_executions":{},"war_chat":{},
        "ltData":{"@record":"XRLieutenantItem"},"holodeck":"1"})"));
    // The option at "current" is the one marked.
    const Value marked = view("XREveFPSAttackLayer", R"({"empireBattleAttackOptionsDataRefresh":{"skills":{"attacks_2":{"current":1,
        "list":[{"name":"a"},{"name":"b"},{"name":"c"}]}}}})");
    // These options have nothing but names, so none of them gets a "selected" value, not even the
    // one at position 1.
    EXPECT_TRUE(viewMatches(marked["attacks"]["attacks_2"], R"([{"name":"a"},{"name":"b"},{"name":"c"}])"));
    EXPECT_TRUE(viewMatches(marked["player_status"], R"({"class":"brawler"})"));
    // An absent "holodeck" reads as the text "(null)" here, not as an empty string or false. Code
    // that tests this value has to expect that text.
    EXPECT_EQ(marked["holodeck"], Value("(null)"));
    EXPECT_EQ(marked["original_identifier"], Value("empireBattleAttackOptionsData"));
    // The same position with complete options: the first gets 0 and the second, at position 1,
    // gets 1.
    const Value selected = view("XREveFPSAttackLayer", R"({"empireBattleAttackOptionsData":{"skills":{"attacks_2":{"current":1,
        "list":[{"name":"a","token_cost":1,"skill_id":1,"img":"i","disabled":0,"fps":0,"type":"t","action":"x"},
                {"name":"b","token_cost":1,"skill_id":1,"img":"i","disabled":0,"fps":0,"type":"t","action":"x"}]}}}})");
    EXPECT_EQ(selected["attacks"]["attacks_2"][0]["selected"], Value(0));
    EXPECT_EQ(selected["attacks"]["attacks_2"][1]["selected"], Value(1));
    EXPECT_TRUE(selected["building"].isAbsent());
    // The attack screen's building, floors and last attack pass through.
    const Value tower = view("XREveFPSAttackLayer", R"({"empireBattleGetBuildingAttackOptionsData":{
        "building":{"formation_id":"f9","shield":40},"all_backgrounds":{"off":[{"img":"o"}],"def":[],"basement":[{"img":"b"}]},
        "prev_skill_id":"11"}})");
    EXPECT_TRUE(viewMatches(tower["building"], R"({"formation_id":"f9","shield":40})"));
    EXPECT_TRUE(viewMatches(tower["all_backgrounds"], R"({"off":[{"img":"o"}],"def":[],"basement":[{"img":"b"}]})"));
    EXPECT_EQ(tower["prev_skill_id"], Value("11"));

    // Left without the closing brace and the second MVP list, so that each use below can add the
    // list or leave it out.
    const std::string rewards = R"("victory":true,"txt_points":"P","txt_coins":"C","txt_bonus":"B","disp_1_name":"W",
        "disp_2_name":"O","disp_1_mvp":[{"cat":"a"}])";
    for (const char* identifier : {"empire_battle_collect_action", "XREmpireBattleRewardsPopup"}) {
        const Value got2 = view(identifier, "{" + rewards + R"(,"disp_2_mvp":[]})");
        // The three texts move to new keys, and both boards are filled up to seven rows as on the
        // battlefield: one row sent gains six blanks, and an empty list becomes seven.
        EXPECT_TRUE(viewMatches(got2, R"({"victory":true,"empire_txt":"P","standardClassCoinReward":"C",
            "bonusClassCoinReward":"B","empireName_1":"W","empireName_2":"O",
            "empireLeaderboard_1":[{"category":"a"},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""}],
            "empireLeaderboard_2":[{"category":""},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""},{"category":""}]})"));
    }
    // An empty second list is fine, as shown above, but leaving it out fails the reply.
    expectParseFailure("XREmpireBattleRewardsPopup", "{" + rewards + "}");
}

// ---- upgrades ------------------------------------------------------------------------------------------------

TEST_F(EmpireViewDataTest, UpgradesAndDonations) {
    // Builds one upgrade entry. The skill id is ten times the level, so the two cannot be mixed up
    // in the checks, and next is raw JSON, which lets a test pass an object, an empty object or
    // null.
    auto upgrade = [](const char* name, int level, const char* next) {
        return std::string(R"({"current_level":{"name":")") + name + R"(","cost":100},"next_level":)" + next +
               R"(,"remaining_time":0,"skill_id":)" + std::to_string(level * 10) + R"(,"level":)" + std::to_string(level) +
               R"(,"donation_level":5,"contributors":[],"multiselect_options":[1,2]})";
    };
    // The keys are sent as 100, 3 and 20. As text they would sort 100, 20, 3; the view orders them
    // as numbers, giving A, B, C.
    const Value got = view("XREmpireUpgradeLayer", R"({"XREmpireUpgradeLayer":{"player_rank":2,"player_donations_available":3,
        "building":{"formation_id":11},"upgrades":{"100":)" + upgrade("C", 7, R"({"name":"C+"})") +
                                                        R"(,"3":)" + upgrade("A", 1, "{}") + R"(,"20":)" +
                                                        upgrade("B", 2, "null") + "}}}");
    // An upgrade whose next level is empty or null has state 4 and no "next" item. C does have
    // one, with its level counted up from 7 to 8. The donation tiers are the
    // "multiselect_options", the available donations come from the layer, and the formation id 11
    // is taken from the building.
    EXPECT_TRUE(viewMatches(got, R"({"upgrades":[
        {"current":{"@record":"XREmpireUpgradeItem","name":"A","state":4,"level":1,"canBuild":true,"towerFormationID":11}},
        {"current":{"@record":"XREmpireUpgradeItem","name":"B","state":4}},
        {"current":{"@record":"XREmpireUpgradeItem","name":"C","level":7,"upgradeID":70},
         "next":{"@record":"XREmpireUpgradeItem","name":"C+","level":8,"donationTiers":[1,2],"availableDonations":3,
                 "towerFormationID":11}}],
        "building":{"formation_id":11}})"));
    EXPECT_NE(got["upgrades"][2]["current"]["state"], Value(4));

    // Actions: no rank or formation; donations only with the options.
    for (const char* identifier : {"empire_upgrade_donate", "empire_upgrade_donate_item", "empire_upgrade_build"}) {
        SCOPED_TRACE(identifier);
        std::string entry = upgrade("D", 3, R"({"name":"D+"})");
        // An action's reply is a single upgrade with no layer around it, so the number of
        // available donations has to stand inside the entry itself.
        entry.insert(1, R"("player_donations_available":4,)");
        const Value action = view(identifier, std::string(R"({")") + identifier + R"(":)" + entry + "}");
        EXPECT_TRUE(viewMatches(action, R"({"current":{"@record":"XREmpireUpgradeItem","canBuild":"@absent","towerFormationID":"@absent"},
            "next":{"@record":"XREmpireUpgradeItem","level":4,"availableDonations":4,"canBuild":"@absent","towerFormationID":"@absent"}})"));
        std::string plain = entry;
        // Just the options are removed, and the available donations are still sent. Both values
        // are then absent from the view, so the options decide whether donation details are shown
        // at all.
        plain = replaced(plain, R"(,"multiselect_options":[1,2])", "");
        const Value noOptions = view(identifier, std::string(R"({")") + identifier + R"(":)" + plain + "}");
        EXPECT_TRUE(noOptions["next"]["donationTiers"].isAbsent());
        EXPECT_TRUE(noOptions["next"]["availableDonations"].isAbsent());
    }

    std::string noLevel = upgrade("E", 1, "{}");
    // "donation_level" is required even for an upgrade with no next level.
    noLevel = replaced(noLevel, R"(,"donation_level":5)", "");
    expectParseFailure("empire_upgrade_build", R"({"empire_upgrade_build":)" + noLevel + "}");
    expectParseFailure("XREmpireUpgradeLayer", R"({"XREmpireUpgradeLayer":{"upgrades":{"x":)" + upgrade("F", 1, "{}") + "}}}");
}
