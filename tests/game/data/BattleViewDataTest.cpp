// Player battles and the arena: battle rank, rank-up, battle list, duel and
// invasion, executions, battle results, the arena's phases; and the text
// conventions every view-data parser shares.

#include <clocale>

#include <unicode/locid.h>

#include "ViewDataTestSupport.h"
#include "game/data/XRViewData.h"

using namespace datatest;

namespace {

// Checks how server replies about player battles and the arena become the dictionaries that the
// screens show. A test hands over a reply as JSON text: view takes just the results and gives back
// one finished view, while answer takes the whole envelope with its action and gives back a
// dictionary keyed by entry name and index, such as battle_attack:0. The outcome is compared with
// expected JSON through viewMatches, and delegate->errors tells whether parsing complained. The
// ViewDataConventions tests call static helpers and need no fixture, but two of them change
// process-wide settings and have to put them back before they end.
class BattleViewDataTest : public ViewDataTest {};

}  // namespace

// ---- shared conventions ----------------------------------------------------------------------------

TEST(ViewDataConventions, TextFormsAndOptionalStrings) {
    // One value of each JSON kind. The number under "big" does not fit in 32 bits (the signed
    // limit is 2147483647), so it would come out changed if the text were made through an int. The
    // key "missing" is left out of the object on purpose.
    const Value d = parseJson(R"({"t":"a b","i":12,"r":0.5,"w":2.0,"b":true,"f":false,"n":null,"big":12345678901})");
    struct Case {
        const char* key;
        const char* text;
        // Serves both getters below, since the required one is expected to give the same text as
        // the optional one. The column differs from "text" in just one row: a null reads "<null>"
        // as a text form but "" through the getters.
        const char* optional;
    } cases[] = {
        {"t", "a b", "a b"}, {"i", "12", "12"}, {"r", "0.5", "0.5"},  {"w", "2", "2"},  {"b", "1", "1"},
        {"f", "0", "0"},     {"n", "<null>", ""}, {"big", "12345678901", "12345678901"}, {"missing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(XRViewData::textForm(d[c.key]), c.text);
        EXPECT_EQ(XRViewData::getOptionalStringForKey(d, c.key), c.optional);
        // A missing or null key yields "" here as well, so a caller cannot tell from this getter
        // that the server left a value out.
        EXPECT_EQ(XRViewData::getRequiredStringForKey(d, c.key), c.optional);
    }
    // The plain text form gives "" for a missing value, which looks the same as an empty text. The
    // OrAbsent variants keep the difference, so a view can leave the key out; for the upper-case
    // one a null counts as absent too.
    EXPECT_TRUE(XRViewData::textFormOrAbsent(d["missing"]).isAbsent());
    EXPECT_TRUE(XRViewData::upperCaseOrAbsent(d["n"]).isAbsent());
    // A number is turned into its text first, so the result is the string "12" and no longer the
    // integer 12.
    EXPECT_EQ(XRViewData::upperCaseOrAbsent(d["i"]), Value("12"));
}

TEST(ViewDataConventions, LetterCaseIsFullUnicodeAndTheSameUnderEveryLocale) {
    // The ICU default locale belongs to the whole process. It is saved here and set back on the
    // last line, otherwise later tests would run with Turkish rules.
    const icu::Locale before = icu::Locale::getDefault();
    // ICU calls do nothing when they are handed a status that already holds a failure. The
    // variable is shared by the change and the restore, so a failed change also skips the restore,
    // which then has nothing to undo.
    UErrorCode status = U_ZERO_ERROR;
    // A Turkish default would make "i" a dotted capital.
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    // A null second argument only asks for the current locale. The returned pointer may stop being
    // valid at the next setlocale call, hence the copy into a std::string before the locale is
    // changed.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string restore = previous ? previous : "C";
    // Where this locale is not installed, setlocale returns null and changes nothing; the checks
    // then still run against the Turkish ICU default set above.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    // Full case mapping may change the length: the six letters of "straße" become seven, because ß
    // turns into SS. A mapping that goes letter by letter could not produce this.
    EXPECT_EQ(XRViewData::upperCase("straße"), "STRASSE");
    EXPECT_EQ(XRViewData::upperCase("istanbul"), "ISTANBUL");
    EXPECT_EQ(XRViewData::upperCase("a lazy zebra, 9 [z]"), "A LAZY ZEBRA, 9 [Z]");
    // The first character is the single ligature ﬁ, which expands to the two letters FI. The
    // digraph ǆ is one character with one capital form, Ǆ, and a text already in that form stays
    // as it is.
    EXPECT_EQ(XRViewData::upperCase("ﬁx ǆ Ǆ"), "FIX Ǆ Ǆ");
    EXPECT_EQ(XRViewData::upperCase("Élan 3"), "ÉLAN 3");
    // Lower case and capitalised words take the same tables.
    struct Case {
        const char* text;
        const char* lower;
        // Title case is more than an upper-case first letter: the digraph ǆ has a form of its own
        // for it, ǅ, which differs from the full capital Ǆ expected further up.
        const char* capitalized;
    };
    // Lower-casing İ outside Turkish rules gives an i followed by a combining dot, not a plain i.
    // Capitalising raises the first character of each word and lowers the rest, so "RARE" becomes
    // "Rare", while the double space and the tab stay as they are. In 'élan' the first character
    // is the quote mark, so the é behind it is not raised.
    for (const Case& c : {Case{"ÉPÉE à DEUX", "épée à deux", "Épée À Deux"}, Case{"İSTANBUL ısparta", "i̇stanbul ısparta", "İstanbul Isparta"},
                          Case{"super  RARE\tépique", "super  rare\tépique", "Super  Rare\tÉpique"},
                          Case{"ǆungla 'élan'", "ǆungla 'élan'", "ǅungla 'élan'"}, Case{"ЁЖИК", "ёжик", "Ёжик"},
                          Case{"", "", ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XRViewData::lowerCase(c.text), c.lower);
        EXPECT_EQ(XRViewData::capitalized(c.text), c.capitalized);
    }
    // Uses the copy taken before the change, since the pointer in previous may no longer be valid.
    std::setlocale(LC_ALL, restore.c_str());
    icu::Locale::setDefault(before, status);
}

TEST(ViewDataConventions, LocalisedTextsFillPositionalPlaceholders) {
    XRLocalizedText::install({[](std::string_view key, std::string_view english) {
        return key == "k" ? std::string("%2$@ before %1$d%%") : std::string(english);
    }, {}, {}, {}});
    // Placeholders are filled by their number, not by where they stand. The translation asks for
    // %2$@ first, which is "x", then for %1$d, which is 3, and the doubled percent sign collapses
    // to one: "x before 3%".
    EXPECT_EQ(XRViewData::localized("k", "%1$d then %2$@", {Value(3), Value("x")}), "x before 3%");
    EXPECT_EQ(XRViewData::localized("other", "%1$d then %2$@", {Value(3), Value("x")}), "3 then x");
    // With no arguments passed, a lone percent sign has to come through unchanged instead of being
    // read as the start of a placeholder.
    EXPECT_EQ(XRViewData::localized("other", "100%"), "100%");
    // The installed translator is static state, so leaving it in place would let it answer for
    // tests that run afterwards.
    XRLocalizedText::reset();
}

// Null and absent are different things here. A null is a value and is kept in the dictionary,
// while a default-constructed Value is absent and makes the whole construction throw.
TEST(ViewDataConventions, LiteralDictionariesNeedEveryValue) {
    EXPECT_TRUE(viewMatches(XRViewData::requiredDictionary("p", {{"a", Value(1)}, {"b", Value::null()}}),
                            R"({"a":1,"b":null})"));
    EXPECT_THROW(XRViewData::requiredDictionary("p", {{"a", Value(1)}, {"b", Value()}}), KTParseFailure);
}

// The factory also offers its helpers by name, with one colon in the name for each argument that
// follows the dictionary or first operand. The results have to agree with the direct calls.
TEST_F(BattleViewDataTest, SharedOperationsAnswerByName) {
    const Value d = parseJson(R"({"n":null,"i":12})");
    EXPECT_EQ(factory->perform("getOptionalString:forKey:", d, Value("n")), Value(""));
    EXPECT_EQ(factory->perform("getRequiredString:forKey:", d, Value("i")), Value("12"));
    // Two entries carry the action "b", so the check further down shows that the first match wins:
    // the one with x equal to 2.
    const Value entries = parseJson(R"([{"action":"a","x":1},{"action":"b","x":2},{"action":"b","x":3}])");
    EXPECT_EQ(factory->perform("grabReturnArgument:withAction:", entries, Value("b")), entries[1]);
    EXPECT_TRUE(factory->perform("grabReturnArgument:withAction:", entries, Value("c")).isAbsent());
    // The rank arrives as the text "7" and the current rank as the number 7, yet they count as
    // equal and is_current_rank is 1. The rank itself is passed on as it was sent. A null
    // item_reward selects the skill-point reward line.
    EXPECT_TRUE(viewMatches(factory->perform("buildRewardPlank:withCurrentRank:",
                                             parseJson(R"({"rank":"7","points":5,"title":"x","item_reward":null})"), Value(7)),
                            R"({"reward":"+5 SP","info":"5 - X","points":5,"rank":"7","is_current_rank":1})"));
}

// ---- battle rank and rank-up ------------------------------------------------------------------------

TEST_F(BattleViewDataTest, BattleRankTiersAndPlanks) {
    // The player's rank is the text "12" while the ranks in the tier are numbers, so finding the
    // current plank depends on comparing across kinds. The tier holds four ranks, and rank 13
    // lacks item_reward altogether where rank 11 has it as null.
    const Value got = view("XRBattleRankLayer", R"({"XRBattleRankLayer":{"battle_ranks":{
        "player_info":{"rank":"12","rank_title":"Captain","points":500},
        "achievements":{"battle":{"wins":3,"losses":1,"killed":2,"kills":7}},
        "info":[{"tier_title":"gold","ranks":[
            {"rank":11,"points":400,"title":"Major","item_reward":null},
            {"rank":12,"points":500,"title":"Captain","item_reward":{"name":"axe",
                "item":{"buy_value":100,"image":"axe.png","id":9,"type":500}}},
            {"rank":13,"points":600,"title":"Colonel"},
            {"rank":14,"points":700,"title":"General","item_reward":null}]}]}}})");
    // Only three planks are built, so rank 14 does not appear. The "+5 SP" line is fixed text: it
    // is the same for 400 and 600 points. Header values become text ("500") while plank values
    // keep their kind (400). Mind the counters: killed, 2, is shown as executed, and kills, 7, as
    // enemiesExecuted.
    EXPECT_TRUE(viewMatches(got, R"({"rank":"12","text":"CAPTAIN","points":"500","wins":"3","losses":"1",
        "executed":"2","enemiesExecuted":"7","tiers":[{
            "plank1":{"reward":"+5 SP","info":"400 - MAJOR","points":400,"rank":11,"is_current_rank":0},
            "plank2":{"reward":"AXE","item":{"cost":100,"image_filename":"axe.png","item_id":9,"type":500},
                      "info":"500 - CAPTAIN","points":500,"rank":12,"is_current_rank":1},
            "plank3":{"reward":"+5 SP","info":"600 - COLONEL","points":600,"rank":13,"is_current_rank":0},
            "tier_title":{"info":"GOLD"}}]})"));
    EXPECT_TRUE(delegate->errors.empty());

    // A tier of fewer than three ranks shows the planks it has.
    const Value shortTier = view("XRBattleRankLayer", R"({"XRBattleRankLayer":{"battle_ranks":{
        "player_info":{"rank":1},"info":[{"tier_title":"x","ranks":[{"rank":1,"points":1,"title":"a"}]}]}}})");
    EXPECT_TRUE(viewMatches(shortTier["tiers"][0], R"({"plank1":{"reward":"+5 SP","info":"1 - A","points":1,
        "rank":1,"is_current_rank":1},"tier_title":{"info":"X"}})"));
}

// One reply may lead to more than one popup, which is why these checks use deliveries and look at
// the order in which the entries arrive.
TEST_F(BattleViewDataTest, RankUpWithAndWithoutAnItemReward) {
    const auto withItem = deliveries("XRRankUpPopup", R"({"action":"XRRankUpPopup","results":{"Tier_Level_Up":{
        "rank_idx":"7","rank_points":{"rewardtext":"new gear"},"header":"Rank up","msg":"Well done",
        "rank_rewards":{"reward":"skillpoints","item":{"name":"Helmet","img":"h.png"}}}}})");
    // An ASSERT, because the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(withItem.size(), 2u);
    // The item popup is delivered before the rank popup. It takes the header and the message, and
    // neither of these shows up in the second delivery.
    EXPECT_TRUE(viewMatches(withItem[0], R"({"XRRankItemRewardPopup":{"title":"Rank up","message":"Well done",
        "item":{"@record":"XRInventoryItem","name":"Helmet","image_filename":"h.png"}}})"));
    // The image path is put together from rank_idx, so 7 gives rank_7.png. The skill_pts flag
    // comes from the reward being "skillpoints"; with "money", as in the reply below, the key is
    // left out instead of being set to false.
    EXPECT_TRUE(viewMatches(withItem[1], R"({"XRRankUpPopup:0":{"name_txt":"YOU'VE ACHIEVED RANK 7!",
        "info_txt":"NEW GEAR","rank":"battle_rank_2/rank_7.png","skill_pts":true}})"));

    // Without an item in rank_rewards there is a single delivery. The rank is a number here and a
    // text above, and both read the same in the title and in the image path.
    const auto plain = deliveries("XRRankUpPopup", R"({"action":"XRRankUpPopup","results":{"Tier_Level_Up":{
        "rank_idx":8,"rank_points":{"rewardtext":"cash"},"rank_rewards":{"reward":"money"}}}})");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(viewMatches(plain[0], R"({"XRRankUpPopup:0":{"name_txt":"YOU'VE ACHIEVED RANK 8!",
        "info_txt":"CASH","rank":"battle_rank_2/rank_8.png"}})"));
}

// ---- battle list, duel, invasion --------------------------------------------------------------------

TEST_F(BattleViewDataTest, BattleListOpponentsAndSelf) {
    const Value got = view("XRBattleListLayer", R"({"XRBattleListLayer":{"rank_name":"Rookie","rank":2,
        "achievements":{"battle":{"wins":4,"losses":0,"kills":1}},
        "battle_list":[{"rank_name":"Boss","guild_name":"Wolves","symbol":3,"army_size":12,"leader_seat":1,
            "name":"Ann","id":501,"rank_idx":4,"level":30,"general":"ann.png","general_rarity":"epic",
            "general_stars":4}]}})");
    // Opponent values turn into text, so symbol 3 becomes "3", but the star count of the
    // lieutenant stays a number. In the part about the player a count of zero is kept as "0" and
    // not treated as missing.
    EXPECT_TRUE(viewMatches(got, R"({"opponents":[{"rank_txt":"Boss","empire_txt":"Wolves","symbol":"3",
        "army_size":"12","leader_seat":"1","name_txt":"Ann","id":"501","rank_id":"4","level":"30",
        "lt":{"@record":"XRLieutenantItem","image_small_filename":"ann.png","rarity":"epic","star":4}}],
        "self":{"rank_name":"Rookie","rank_id":"2","wins":"4","losses":"0","kills":"1"}})"));
}

TEST_F(BattleViewDataTest, DuelAndInvasionSides) {
    // Only the player's side carries generals_unlocked and selectedClass, so the opponent shows
    // what happens without them: chairs_unlocked and class are left out for that side alone.
    const Value duel = view("XRDuelLayer", R"({"XRDuelLayer":{"battle_eq":{
        "player":{"name":"Me","battle_units":[1],"chairs":{"chairs_constants":{"1":{}},"generals":[],"generals_unlocked":2},
                  "selectedClass":"brawler"},
        "opponent":{"name":"You","battle_units":[2],"chairs":{"chairs_constants":{},"generals":[{"id":1}]}}}}})");
    // The chairs dictionary is split up: chairs_constants becomes inner_circle and generals
    // becomes lieutenants. Empty containers are kept, so an empty list of generals still gives an
    // empty lieutenants list.
    EXPECT_TRUE(viewMatches(duel, R"({"player_1":{"self":{"@record":"XRPlayerItem","name":"Me"},"units":[1],
        "inner_circle":{"1":{}},"lieutenants":[],"class":"brawler","chairs_unlocked":2},
        "player_2":{"self":{"@record":"XRPlayerItem","name":"You"},"units":[2],"inner_circle":{},
        "lieutenants":[{"id":1}]}})"));

    const Value invasion = view("XRInvadeLayer", R"({"XRInvadeLayer":{"battle_eq":{
        "player":{"name":"Me","battle_units":[1]},"opponent":{"name":"You"}}}})");
    // Unlike in a duel, self is the side's dictionary as it was sent, battle_units included, and
    // not a player record. The opponent sent no units and therefore has no units key.
    EXPECT_TRUE(viewMatches(invasion, R"({"player_1":{"self":{"name":"Me","battle_units":[1]},"units":[1]},
        "player_2":{"self":{"name":"You"}}})"));
}

// ---- executions and battle results ---------------------------------------------------------------------

TEST_F(BattleViewDataTest, ExecutionScreenIsDelayedAndSortsItsMethods) {
    // A and A2 both have sort value 1 and keep the order in which they were sent. C has its sort
    // value as the text "3" and still lands after 2, giving A, A2, B, C. Methods without a percent
    // get no info line.
    const Value got = view("XRBattleExecutionLayer", R"({"duel":{"d":1},"opponent_id":77,"arena":true,
        "execution_skills":[{"name":"B","execution_sort":2,"percent":30},{"name":"A","execution_sort":1,"percent":20},
                            {"name":"C","execution_sort":"3"},{"name":"A2","execution_sort":1}]})");
    EXPECT_TRUE(viewMatches(got, R"({"delay":1,"duel":{"d":1},"opponent_id":77,"is_arena":true,"methods":[
        {"@record":"XRExecutionPlankItem","name":"A","info":"Efficiency:20%"},
        {"@record":"XRExecutionPlankItem","name":"A2"},
        {"@record":"XRExecutionPlankItem","name":"B","info":"Efficiency:30%"},
        {"@record":"XRExecutionPlankItem","name":"C"}]})"));
}

TEST_F(BattleViewDataTest, BattleResults) {
    // The arena flag decides where some values come from. Outside it rank_results is
    // BATTLE_RANK_POINTS, 30, stamina is shown and TOKENS is ignored. Inside it rank_results is
    // POINTS, 40, although BATTLE_RANK_POINTS is sent too, tokens are shown and stamina is not.
    // DAMAGE becomes health_results, and ENEMY_DAMAGE becomes damage_results.
    struct Case {
        const char* name;
        // Raw JSON placed after the battle_result key, so it may also be a bare number or null, as
        // in the last two rows.
        const char* battleResult;
        const char* view;  // nullptr: no entry
    } cases[] = {
        {"outside the arena",
         R"({"results":{"HEALTH":90,"HEALTH_MAX":100,"ENEMY_HEALTH":0,"ENEMY_HEALTH_MAX":80,"MONEY":250,
            "EXPERIENCE":12,"DEMI_POINT_TYPE":3,"DAMAGE":10,"ENEMY_DAMAGE":80,"BATTLE_VICTORY":true,"ZERITE":12,
            "BATTLE_RANK_POINTS":30,"STAMINA":1,"TOKENS":4}})",
         R"({"player_health":90,"player_health_max":100,"opponent_health":0,"opponent_health_max":80,
            "cash_results":250,"rank_image":"common_graphics/icon_battle.png","xp_results":12,
            "faction_image":"common_graphics/icon_cartel.png","health_results":10,"damage_results":80,
            "victory":true,"zerite_results":"12","rank_results":30,"stamina_results":1})"},
        {"in the arena",
         R"({"arena":true,"results":{"HEALTH":1,"HEALTH_MAX":2,"ENEMY_HEALTH":3,"ENEMY_HEALTH_MAX":4,"MONEY":5,
            "EXPERIENCE":6,"DEMI_POINT_TYPE":0,"DAMAGE":7,"ENEMY_DAMAGE":8,"BATTLE_VICTORY":false,"ZERITE":"z",
            "START_EXECUTE":true,"TOKENS":3,"TOKENS_MAX":5,"CRITICAL":false,"CONTRIBUTION":9,"POINTS":40,
            "BATTLE_RANK_POINTS":30,"STAMINA":1}})",
         R"({"player_health":1,"player_health_max":2,"opponent_health":3,"opponent_health_max":4,"cash_results":5,
            "rank_image":"common_graphics/icon_battle.png","xp_results":6,
            "faction_image":"common_graphics/icon_mafia.png","health_results":7,"damage_results":8,
            "victory":false,"is_arena":true,"start_execute":true,"tokens":3,"tokens_max":5,"isCritical":false,
            "contribution":9,"rank_results":40,"zerite_results":"z"})"},
        // A value the server left out leaves its key out; an unknown faction shows the first icon.
        {"short reply",
         R"({"results":{"HEALTH_MAX":100,"DEMI_POINT_TYPE":9}})",
         R"({"player_health_max":100,"rank_image":"common_graphics/icon_battle.png",
            "faction_image":"common_graphics/icon_mafia.png","zerite_results":""})"},
        {"numeric result", "3", nullptr},
        {"null result", "null", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix opens three dictionaries, which is why three closing braces follow the
        // inserted text.
        const Value got = answer("battle_attack", std::string(R"({"action":"battle_attack","results":{"battle_attack":{"battle_result":)") +
                                                      c.battleResult + "}}}");
        if (!c.view) {
            // A battle_result that is not a dictionary yields no entry at all, not an empty one,
            // so no screen would be opened for it.
            EXPECT_FALSE(got.hasKey("battle_attack:0"));
            continue;
        }
        EXPECT_TRUE(viewMatches(got["battle_attack:0"], c.view));
    }
    // Neither a short reply nor a battle_result of the wrong kind is reported as an error; such
    // input is passed over silently.
    EXPECT_TRUE(delegate->errors.empty());
}

TEST_F(BattleViewDataTest, ExecutionOutcomes) {
    // EXECUTE_RESULT picks the popup: 1 counts as success, while false and a missing value both
    // mean failure. Outside the arena the failure text is built from EXECUTE_IMPROVE 5, EXPERIENCE
    // 120 and BATTLE_RANK_POINTS 30. In the arena a success shows "+40 pts" from POINTS, and a
    // failure shows an empty text even though POINTS is sent. HIDE_RETRY is true in the success
    // row as well, yet that row expects shouldHideRetry to be false.
    struct Case {
        const char* name;
        const char* battleResult;
        const char* key;   // the popup chosen; nullptr: no entry
        // The expected texts use the raw-string delimiter j because values such as "AXE (35%)"
        // contain a closing parenthesis followed by a quote, which would end an ordinary raw
        // string early.
        const char* view;
    } cases[] = {
        {"failure",
         R"({"results":{"EXECUTE_RESULT":false,"EXECUTE_INFO":{"name":"axe","image":"axe.png"},
            "EXECUTE_SKILL_PERCENT":35,"TRIES_LEFT":2,"EXECUTE_IMPROVE":5,"EXPERIENCE":120,"BATTLE_RANK_POINTS":30,
            "HIDE_RETRY":true},"rank_info":{"battle_rank":"3","battle_rank_title":"Sergeant","rank_details":"x"}})",
         "XRExecutionFailurePopup:0",
         R"j({"name_txt":"AXE (35%)","icon":"axe.png","reward_txt":"TRIES LEFT: 2",
            "info_txt":"Finisher Chance: +5%\n+120XP & +30 Battle Points","shouldHideRetry":true,
            "rank_txt":"Rank 3: Sergeant!"})j"},
        {"success in the arena",
         R"({"arena":true,"results":{"EXECUTE_RESULT":1,"EXECUTE_INFO":{"name":"Blade","image":"b.png"},
            "EXECUTE_SKILL_PERCENT":"50","EXECUTE_REWARD":"$500","POINTS":40,"HIDE_RETRY":true},
            "rank_info":{"battle_rank":3,"battle_rank_title":"Sergeant","rank_details":"Top 10","battle_rank_image":"r3.png"}})",
         "XRExecutionSuccessPopup:0",
         R"j({"name_txt":"BLADE (50%)","icon":"b.png","reward_txt":"REWARD: $500","info_txt":"+40 pts",
            "shouldHideRetry":false,"is_arena":true,"rank_txt":"Rank 3: Sergeant!","rank_info_txt":"Top 10",
            "rank_img_url":"r3.png"})j"},
        {"failure in the arena",
         R"({"arena":true,"results":{"EXECUTE_INFO":{"name":"x","image":"x.png"},"EXECUTE_SKILL_PERCENT":1,
            "TRIES_LEFT":0,"POINTS":40}})",
         "XRExecutionFailurePopup:0",
         R"j({"name_txt":"X (1%)","icon":"x.png","reward_txt":"TRIES LEFT: 0","info_txt":"",
            "shouldHideRetry":false,"is_arena":true})j"},
        {"numeric result", "7", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value got = answer("perform_execution",
                                 std::string(R"({"action":"perform_execution","results":{"perform_execution":{"battle_result":)") +
                                     c.battleResult + "}}}");
        if (!c.key) {
            // With a battle_result that is no dictionary the answer is still present, but empty.
            EXPECT_EQ(got, Value::dictionary());
            continue;
        }
        // The chosen popup has to be the only entry, so nothing may appear under perform_execution
        // itself or under the other outcome.
        EXPECT_EQ(got.count(), 1u);
        EXPECT_TRUE(viewMatches(got[c.key], c.view));
    }
    EXPECT_TRUE(delegate->errors.empty());

    // Same rule as for the call by name: of two entries with the action "b" the first is returned,
    // and an action that is not in the list gives an absent value.
    EXPECT_EQ(XRServerDataFactory::grabReturnArgumentWithAction(parseJson(R"([{"action":"a","n":1},{"action":"b","n":2},{"action":"b","n":3}])"), "b"),
              parseJson(R"({"action":"b","n":2})"));
    EXPECT_TRUE(XRServerDataFactory::grabReturnArgumentWithAction(parseJson(R"([{"action":"a"}])"), "c").isAbsent());
}

// ---- arena --------------------------------------------------------------------------------------------

TEST_F(BattleViewDataTest, ArenaPhases) {
    // 1767571200 and 1768240800 fall on January 4 and 12, 2026 in the game's zone.
    struct Case {
        const char* name;
        // The rows show that the phase comes from the key inside the reply and not from the
        // identifier: arenaListData is used with finished, opt_in and battle alike. When opt_in
        // and battle are both present, as in the first row, opt_in wins.
        const char* identifier;
        const char* arena;
        // The finished phase is delivered under opt_in, with info as infoText, message as rules
        // and the buttons off. The dates depend on the zone: 1767571200 is midnight UTC at the
        // start of January 5, so JAN 4 is right only in a zone behind UTC. In the fight list,
        // opponent texts that were not sent become "".
        const char* view;
    } cases[] = {
        {"sign-up", "XRArenaBattleListLayer",
         R"({"opt_in":{"image":"bg.png","title_image":"t.png","start_date":1767571200,"end_date":1768240800,
            "message":"Join now","rules":"Be nice"},"battle":{"health":1}})",
         R"({"opt_in":{"bg":"bg.png","title_image":"t.png","dates":"JAN 4, 2026 - JAN 12, 2026",
            "infoText":"Join now","rules":"Be nice","showOptInButtons":true}})"},
        {"get ready", "arena_opt_in_or_cancel",
         R"({"get_ready":{"image":"bg.png","title_image":"t.png","start_date":1767571200,"end_date":1768240800,
            "message":"Soon","time_to_start":60}})",
         R"({"get_ready":{"bg":"bg.png","title_image":"t.png","dates":"JAN 4, 2026 - JAN 12, 2026",
            "infoText":"Soon","time_to_start":60,"showOptInButtons":false}})"},
        {"finished, shown on the sign-up page", "arenaListData",
         R"({"finished":{"image":"bg.png","title_image":"t.png","start_date":1767571200,"end_date":1768240800,
            "info":"It is over","message":"See you"}})",
         R"({"opt_in":{"bg":"bg.png","title_image":"t.png","dates":"JAN 4, 2026 - JAN 12, 2026",
            "infoText":"It is over","rules":"See you","showOptInButtons":false}})"},
        {"a value left out is left out alone", "arenaListData",
         R"({"opt_in":{"title_image":"t.png","start_date":1767571200,"end_date":1768240800,"message":"Join now"}})",
         R"({"opt_in":{"title_image":"t.png","dates":"JAN 4, 2026 - JAN 12, 2026","infoText":"Join now",
            "showOptInButtons":true}})"},
        {"fight list", "arenaListData",
         R"({"battle":{"health":50,"health_max":100,"tokens":2,"tokens_max":5,"rank_image":"r.png",
            "rank_details":"Top 5","points":300,"tokens_time_remaining":30,"token_recharge_rate":60,"rank":4,
            "rank_name":"Silver","position":12,"contribution":7,"achievements":{"kills":3,"killed":1},
            "battle_list":[{"name":"Ann","id":5,"rank_text":"Gold","rank_image":"g.png","general":"a.png"}],
            "start_date":1767571200,"end_date":1768240800,"time_remaining":900,"image":"bg.png",
            "title_image":"t.png","help_topic":"arena"}})",
         R"({"battle":{"currentHealth":50,"maxHealth":100,"currentTokens":2,"maxTokens":5,"rankImage":"r.png",
            "rankDetails":"Top 5","points":300,"bulletCaseImage":"arena/ico_bullet_case.png","tokenRegenTime":30,
            "tokenRechargeRate":60,"rank_id":4,"rank_name":"Silver","position":12,"contribution":7,"kills":3,
            "killed":1,"opponents":[{"rank_txt":"","empire_txt":"","symbol":"","army_size":"","leader_seat":"",
            "name_txt":"Ann","id":"5","rank_id":"","level":"","lt":{"@record":"XRLieutenantItem",
            "image_small_filename":"a.png"},"rank_text":"Gold","rank_image":"g.png"}],
            "dates":"JAN 4, 2026 - JAN 12, 2026","time_remaining":900,"bg":"bg.png","title_image":"t.png",
            "help_topic":"arena"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(viewMatches(view(c.identifier, std::string(R"({")") + c.identifier + R"(":)" + c.arena + "}"), c.view));
    }
    // Without a phase there is no view.
    EXPECT_FALSE(answer("arenaRewardData", R"({"action":"arenaRewardData","results":{"arenaRewardData":{}}})")
                     .hasKey("arenaRewardData:0"));
}

TEST_F(BattleViewDataTest, ArenaRewardTablesAndStates) {
    // A JSON fragment without outer braces, to be joined to the base below. The items cover a
    // known type, an unknown type, no type and no item at all; the tiers cover an empty list and a
    // tier without rewards.
    const std::string categories = R"("rewards":{
        "ranks":{"title":"Rank","description":"By rank","tiers":[
            {"title":"Silver","image":"s.png","item_rewards":[
                {"name":"axe","item":{"type":500,"name":"Axe"}},
                {"name":"odd","item":{"type":9999}}]}]},
        "contribution":{"title":"Help","description":"By help","tiers":[
            {"title":"Gold","image":"g.png","item_rewards":[{"name":"gem","clickable":false,"item":{"name":"Gem"}},
                                                            {"name":"coin","clickable":true}]}]},
        "position":{"title":"Bonus","description":"By position","tiers":[]},
        "lucky":{"title":"Luck","description":"By luck","tiers":[{"title":"x","image":"x.png","item_rewards":[]}]}})";
    // Left open on purpose: three dictionaries are still unclosed, so each use appends three
    // closing braces, and a state can still swap a part of the text before that.
    const std::string base = R"({"arenaRewardData":{"arena_rewards":{"image":"bg.png","rank_name":"Silver",
        "rank_image":"r.png","position":3,"points":120,"contribution":5,"message":"Sign up!","rank":2,
        "rank_details":"2nd","time_to_start":99,)" + categories;

    // Not opted in: the message, no rank values.
    const Value notIn = view("arenaRewardData", base + "}}}");
    // The unknown type 9999 drops the item but keeps the plank, which stays clickable. The coin
    // asks to be clickable but has no item, so it is not. The position category is shown under the
    // bonus names. Each tier gives one inner list, so no tiers is [] and one tier without rewards
    // is [[]]. The time_to_start that was sent is not shown.
    EXPECT_TRUE(viewMatches(notIn, R"({"rewards":{
        "rank_rewards_header":{"title_txt":"Rank","desc_txt":"By rank","tier_txt":"TIER","prize_txt":"PRIZE"},
        "contribution_rewards_header":{"title_txt":"Help","desc_txt":"By help","tier_txt":"TIER","prize_txt":"PRIZE"},
        "bonus_rewards_header":{"title_txt":"Bonus","desc_txt":"By position","tier_txt":"TIER","prize_txt":"PRIZE"},
        "lucky_rewards_header":{"title_txt":"Luck","desc_txt":"By luck","tier_txt":"TIER","prize_txt":"PRIZE"},
        "rank_rewards":[[
            {"reward":"AXE","info":"SILVER","image":"s.png","current_rank":true,
             "item":{"@record":"XRWeaponItem","name":"Axe"},"clickable":true},
            {"reward":"ODD","info":"SILVER","image":"s.png","current_rank":true,"clickable":true}]],
        "contribution_rewards":[[
            {"reward":"GEM","info":"GOLD","image":"g.png","current_rank":0,"clickable":false,
             "item":{"@record":"XRInventoryItem","name":"Gem"}},
            {"reward":"COIN","info":"GOLD","image":"g.png","current_rank":0,"clickable":false}]],
        "bonus_rewards":[],"lucky_rewards":[[]],"bg":"bg.png","info_txt":"Sign up!","rank_name":"Silver",
        "rank_img":"r.png","position":3,"points":120,"contribution":5,
        "bullet_case_img":"arena/ico_bullet_case.png"}})"));

    struct State {
        const char* name;
        // Ends in a comma because it is placed in the middle of the base text, with further keys
        // after it.
        const char* extra;
        const char* present;
        std::vector<const char*> absent;
    } states[] = {
        {"opted in before the start", R"("opted_in":true,)", "time_to_start", {"info_txt", "rank_id", "position_txt"}},
        {"opted in while it runs", R"("opted_in":1,"time_remaining":5,)", "rank_id", {"info_txt", "time_to_start"}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        std::string json = base;
        // Swaps the time_to_start part for the flags of this state. The first state gets it back,
        // so the start still lies ahead; the second goes without it and has time_remaining
        // instead. The base is copied first, so one state cannot affect the next.
        json.replace(json.find("\"time_to_start\":99,"), std::string("\"time_to_start\":99,").size(),
                     std::string(s.extra) + (std::string(s.present) == "time_to_start" ? "\"time_to_start\":99," : ""));
        const Value rewards = view("arenaRewardData", json + "}}}")["rewards"];
        EXPECT_TRUE(rewards.hasKey(s.present));
        for (const char* key : s.absent) EXPECT_FALSE(rewards.hasKey(key)) << key;
        // The text comes from rank_details, "2nd", and not from position, which is 3 in this
        // reply.
        if (std::string(s.present) == "rank_id") EXPECT_EQ(rewards["position_txt"], Value("2nd"));
    }
}
