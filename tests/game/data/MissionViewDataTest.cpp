// Missions: the map, sub-missions, mastery, attempts with their results or
// missing items, purchases through the missing-items popup, the reward popup
// after collecting, and boss summons.

#include <limits>

#include "ViewDataTestSupport.h"

namespace MissionViewDataTest {

using namespace datatest;

namespace {

class MissionViewDataTest : public ViewDataTest {};

// Gives the keys as text in the dictionary's own order, and an empty list for anything else.
// Comparing with a list of one therefore proves both that the key is there and that no other is.
std::vector<std::string> keysOf(const Value& v) {
    std::vector<std::string> out;
    if (auto d = v.asDictionary()) {
        for (const Value& k : d->allKeys()) out.push_back(k.asText());
    }
    return out;
}

}  // namespace

// The map, the sub-missions and the chosen stage all end in the same area record, whose "stage_id"
// is lifted out of the nested "stage".
TEST_F(MissionViewDataTest, MapAreasAndMastery) {
    EXPECT_TRUE(viewMatches(view("XRJobsLayer", R"({"stage_list":{"stages":[{"id":1},{"id":2}],
        "selected_stage":2,"coming_soon":[{"id":9}]},"XRJobsLayer":{"stage":{"id":2},"quests":[]}})"),
                            R"({"stages":{"stages":[{"@record":"XRJobStageItem","stage_id":1},{"@record":"XRJobStageItem","stage_id":2}],
            "selected_stage":2,"coming_soon":[{"@record":"XRJobStageItem","stage_id":9}]},
        "jobs":{"@record":"XRJobAreaItem","stage_id":2,"jobs":[]}})"));
    // Empty results are no error: the lists are there but empty and the area record has no stage,
    // so the layer can still be built.
    EXPECT_TRUE(viewMatches(view("XRJobsLayer", R"({})"),
                            R"({"stages":{"stages":[],"coming_soon":[]},"jobs":{"@record":"XRJobAreaItem"}})"));
    EXPECT_TRUE(viewMatches(view("XRSubJobsLayer", R"({"XRSubJobsLayer":{"stage":{"id":4}}})"),
                            R"({"@record":"XRJobAreaItem","stage_id":4})"));
    EXPECT_TRUE(viewMatches(view("set_stage", R"({"set_stage":{"stage":{"id":5}}})"),
                            R"({"@record":"XRJobAreaItem","stage_id":5})"));
    EXPECT_TRUE(viewMatches(view("XRJobAreaPopup", R"({"area":{"x":1}})"), R"({"area":{"x":1}})"));

    // The fields depend on one another. Without a level nothing is shown, and without a name the
    // image is left out too, so the third case keeps only the level.
    struct Case {
        const char* results;
        const char* view;
    } mastery[] = {
        {R"({"level":3,"name":"Docks","image":"d.png"})", R"({"job_level":3,"name_txt":"Docks","job_image":"d.png"})"},
        {R"({"name":"Docks","image":"d.png"})", R"({})"},
        {R"({"level":3,"image":"d.png"})", R"({"job_level":3})"},
    };
    for (const auto& c : mastery) {
        SCOPED_TRACE(c.results);
        EXPECT_TRUE(viewMatches(view("XRJobMasteredPopup", c.results), c.view));
    }
}

// An attempt may arrive under any of three keys, and all must give the same mission record.
TEST_F(MissionViewDataTest, SuccessfulAttempts) {
    const char* attempt = R"({"success":true,"questId":5,"progress_level":2,"goldGain":100,"expGain":10,
        "energySpent":3,"progress":4,"progress_req":10,"story":"Done","affiliation_bonus":{"map_icon":"m","points_rewarded":7},
        "zerite_results":1,"boss":{"boss_key":"b","locked":true},"quest_rewards":[1]})";
    // The key serves as identifier, as key in the reply and as key in the expected view.
    for (const char* key : {"do_job", "do_sub_job", "do_job_animated"}) {
        SCOPED_TRACE(key);
        const Value got = view(key, std::string(R"({")") + key + R"(":)" + attempt + R"(,
            "stage_list":{"stages":[{"id":1}],"selected_stage":1,"coming_soon":[{"id":2}]},"quests_done":[5]})");
        // Unlike in the map view, "coming_soon" comes out empty although a stage was sent. The
        // boss was sent as locked, but there are quest rewards, so its state is "start". Members
        // beside the attempt, such as "quests_done", are passed on.
        EXPECT_TRUE(viewMatches(got, std::string(R"({"stage_list":{"stages":[{"@record":"XRJobStageItem","stage_id":1}],
            "selected_stage":1,"coming_soon":[]},"quests_done":[5],")") + key + R"(":{"@record":"XRJobItem","job_id":5,
            "energy":3,"description_txt":"Done","zerite_results":"+1","faction_txt":"+0",
            "icon":"icon_m","boss":{"@record":"XRJobBossItem","boss_key":"b","state":"start"}}})"));
    }
    // The attempt key found first names the entry.
    const Value both = answer("do_job", std::string(R"({"action":"do_job","results":{"do_sub_job":)") + attempt +
                                            R"(,"do_job_animated":{"success":true}}})");
    // Asked for as "do_job", yet the entry holds "do_sub_job", the key that was in the reply. The
    // second attempt is not delivered.
    EXPECT_EQ(keysOf(both["do_job:0"]), std::vector<std::string>{"do_sub_job"});

    // Without rewards to win the boss stays as sent; the reply keeps its own boss either way.
    const Value results = parseJson(std::string(R"({"do_job":)") + attempt + "}");
    // Calls the factory directly, to look at the boss alone: with an empty reward list the lock
    // stays, where the attempt above gave "start".
    const Value locked = factory->getJobsResultsDictionary(
        parseJson(R"({"do_job":{"success":true,"progress_level":1,"boss":{"boss_key":"b","locked":true},"quest_rewards":[]}})"));
    EXPECT_EQ(locked["do_job"]["boss"]["state"], Value("locked"));
    // The return value is dropped on purpose, for only the effect on the input matters. The next
    // line proves that the state was set on a copy and the reply's own boss was not changed.
    factory->getJobsResultsDictionary(results);
    EXPECT_EQ(results["do_job"]["boss"]["locked"], Value(true));
    EXPECT_TRUE(delegate->errors.empty());
}

// A failed attempt with missing items gives two deliveries, and the popup has to come before the
// rest of the reply.
TEST_F(MissionViewDataTest, MissingItemsOpenThePopupFirst) {
    const auto got = deliveries("do_job", R"({"action":"do_job","results":{"do_job":{"success":false,"questId":9,
        "missing_items":[
            {"is_general":false,"name":"Rifle","amt":5,"owned":2,"cost":300},
            {"is_general":true,"name":"Zed","amt":2,"owned":1,"cost":1000,"img":"z.png"},
            {"name":"Extra","amt":1,"owned":4,"cost":50}]},"quests_done":[1]}})");
    // Ends the test before either delivery is indexed.
    ASSERT_EQ(got.size(), 2u);
    // What is missing is the amount less what is owned, but never below zero: 5 - 2 = 3 rifles, 2
    // - 1 = 1 hero, and 1 - 4 counts as 0. The cost is 3 * 300 + 1 * 1000 + 0 * 50 = 1900.
    // "is_general" decides the list, and an item without it counts as equipment.
    EXPECT_TRUE(viewMatches(got[0], R"({"XRMissingPopup":{
        "assets":[{"item":{"@record":"XREquipItem","name":"Rifle","needed":5,"owned":2,"cost":300},"missing":3},
                  {"item":{"@record":"XREquipItem","name":"Extra"},"missing":0}],
        "lieutenants":[{"item":{"@record":"XRLieutenantItem","info":"Zed","image_filename":"z.png"},"missing":1}],
        "cost":1900,"job_id":9}})"));
    // The attempt itself is left out here because the popup has taken its place; the other members
    // still arrive.
    EXPECT_TRUE(viewMatches(got[1], R"({"do_job:0":{"quests_done":[1]}})"));

    // The cost is summed past 32 bits.
    const auto large = deliveries("do_job", R"({"action":"do_job","results":{"do_job":{"questId":1,
        "missing_items":[{"amt":100000,"owned":0,"cost":100000},{"amt":3,"owned":0,"cost":2147483647}]}}})");
    ASSERT_EQ(large.size(), 2u);
    // 100000 * 100000 is already 10000000000, beyond 32 bits before the second item is added. The
    // suffix makes the expected sum 64 bits wide too.
    EXPECT_EQ(large[0]["XRMissingPopup"]["cost"], Value(10000000000LL + 3LL * 2147483647LL));
    // Counts and costs beyond the 64-bit range (1e300 reads as the largest)
    // give a cost held at its end.
    for (const char* items : {R"([{"amt":3,"owned":0,"cost":1e300}])", R"([{"amt":1e300,"owned":-5,"cost":1}])",
                              R"([{"amt":6442450944,"owned":0,"cost":6442450944},{"amt":1,"owned":0,"cost":1}])"}) {
        SCOPED_TRACE(items);
        const auto huge = deliveries("do_job", std::string(R"({"action":"do_job","results":{"do_job":{"questId":1,"missing_items":)") +
                                                   items + "}}}");
        ASSERT_EQ(huge.size(), 2u);
        // Each case reaches the limit at another step: the product with a huge cost, the
        // subtraction of a negative "owned", and the product 6442450944 * 6442450944, which is
        // above the range and must stay at its end when one more is added.
        EXPECT_EQ(huge[0]["XRMissingPopup"]["cost"], Value(std::numeric_limits<int64_t>::max()));
    }

    // Nothing missing and no success: no popup and no attempt key.
    const auto nothing = deliveries("do_job", R"({"action":"do_job","results":{"do_job":{"missing_items":[]}}})");
    // An empty list is not a reason for the popup, so there is a single delivery.
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_TRUE(viewMatches(nothing[0], R"({"do_job:0":{}})"));
}

TEST_F(MissionViewDataTest, PurchasesCollectsAndSummons) {
    // A key counts if "purchase_success" stands anywhere in it, at the end or at the start;
    // "other" is dropped. The values are gathered into one list.
    EXPECT_TRUE(viewMatches(view("missing_purchase", R"({"a_purchase_success":{"id":1},"other":{"id":2},
        "purchase_success_b":{"id":3}})"),
                            R"({"items":[{"id":1},{"id":3}]})"));

    // The collect chooser names the reward popup only for a monster reward (its parser passes the data on).
    const char* withMonster = R"({"action":"collect_job","results":{"collect_job":{"rewards":{"results":{
        "a":{"monster_reward":[]},"b":{"monster_reward":[{"x":1}]}}}}}})";
    const char* without = R"({"action":"collect_job","results":{"collect_job":{"rewards":{"results":{
        "a":{"monster_reward":[]},"b":{"cash":5}}}}}})";
    // The empty list under "a" is not a monster reward; it is the filled one under "b" that
    // decides, so the search must go past the first result.
    EXPECT_EQ(factory->translateActionWithData(Value("collect_job"), parseJson(withMonster)), Value("XRRewardPopup"));
    EXPECT_EQ(factory->translateActionWithData(Value("collect_job"), parseJson(without)), Value("emptyRewardData"));
    // Checks the same choice through the whole path, where the chosen name becomes the key of the
    // entry.
    EXPECT_EQ(keysOf(answer("collect_job", withMonster)), std::vector<std::string>{"XRRewardPopup:0"});

    for (const char* identifier : {"highlight_jobs", "boss_summon_component_request_action"}) {
        // These identifiers ignore their data and return the factory's one shared empty
        // dictionary, which is why identity is compared and not just content.
        EXPECT_TRUE(view(identifier, R"({"x":1})").sameReference(factory->emptyDictionary())) << identifier;
    }
    // The members of "info" are lifted beside "success". An absent "fps_enabled" is filled in as
    // 0.
    EXPECT_TRUE(viewMatches(view("boss_summon_action", R"({"boss_summon_action":{"success":true,"info":{"boss_key":"k",
        "owner_id":4}}})"),
                            R"({"success":true,"boss_key":"k","owner_id":4,"fps_enabled":0})"));
    // A value that was sent is kept as it came: true stays true, and the success stays the number
    // 1.
    EXPECT_TRUE(viewMatches(view("boss_summon_action", R"({"boss_summon_action":{"success":1,"info":{"boss_key":"k",
        "owner_id":4,"fps_enabled":true}}})"),
                            R"({"success":1,"boss_key":"k","owner_id":4,"fps_enabled":true})"));
}

}  // namespace MissionViewDataTest
