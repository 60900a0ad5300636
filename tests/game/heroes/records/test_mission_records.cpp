// Mission records from server dictionaries: a job's texts, mastery and
// progress, its challenge lock and boss, the area's derived states, stages
// and secret jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "RecordTests.h"

namespace {

using recordtest::json;

// Builds a job from JSON text with an absent translation table, so the keys in the text are the
// ones the record reads.
std::shared_ptr<XRJobItem> job(std::string_view text) {
    return XRJobItem::populateItemFromServerWithTranslations(json(text), Value());
}

std::shared_ptr<XRJobAreaItem> area(std::string_view text) {
    return XRJobAreaItem::populateItemFromServerWithTranslations(json(text), Value());
}

}  // namespace

TEST(MissionRecords, JobFieldsReadAndDerivedFromTheServer) {
    // Pairs a server dictionary with one field and its expected value; an empty Value means the
    // field is absent. A reward list is a range from low to high: [250,1500] gives both ends,
    // while [30,30] collapses to "+30 XP". Full progress at level 0 is raised to level 1, but
    // level 3 stays as it is. At level 1 with no progress, a job with a boss still shows a full
    // bar, and the same job without a boss shows an empty one.
    struct Case {
        const char* server;
        const char* field;
        Value expected;
    } cases[] = {
        {R"({"money_reward":[250,1500]})", "cash_txt", Value("+$250-$1,500")},
        {R"({"money_reward":2500})", "cash_txt", Value("+$2,500")},
        {R"({"money_reward":"2500"})", "cash_txt", Value("+$2,500")},
        {R"({})", "cash_txt", Value()},
        {R"({"exp_reward":[30,30]})", "xp_txt", Value("+30 XP")},
        {R"({"exp_reward":[30,45]})", "xp_txt", Value("+30-45 XP")},
        {R"({"exp_reward":30})", "xp_txt", Value("+30 XP")},
        {R"({"faction_reward":12})", "faction_txt", Value("+0")},
        {R"({"faction_reward":"lots"})", "faction_txt", Value("+0")},
        {R"({})", "faction_txt", Value()},
        {R"({"zerite_results":3})", "zerite_results", Value("+3")},
        {R"({"energy":12})", "energy_txt", Value("-12")},
        {R"({"energy":12})", "energy", Value(12)},
        {R"({})", "locked", Value(true)},
        {R"({"unlocked":0})", "locked", Value(true)},
        {R"({"unlocked":1})", "locked", Value(false)},
        {R"({"map_icon":"gun"})", "icon", Value("icon_gun")},
        {R"({"map_icon":"gun"})", "challenge", Value(false)},
        {R"({"map_icon":"boss"})", "icon", Value()},
        {R"({"map_icon":"excavation","req_items":[{"name":"Key"}]})", "icon", Value("icon_challenge")},
        {R"({"map_icon":"excavation","req_items":[{"name":"Key"}]})", "challenge", Value(true)},
        {R"({"map_icon":"excavation","req_items":[{"name":"Key"}]})", "items", Value()},
        {R"({"story":"Once","bg_ios":"jobs/bg.png","name":"Docks"})", "description_txt", Value("Once")},
        {R"({"story":"Once","bg_ios":"jobs/bg.png","name":"Docks"})", "job_image", Value("jobs/bg.png")},
        {R"({"story":"Once","bg_ios":"jobs/bg.png","name":"Docks"})", "name_txt", Value("Docks")},
        // Progress over the progress required, and the mastery corrections.
        {R"({"progress":3,"progress_req":4})", "progress_ratio", Value(0.75)},
        {R"({"progress":"3","progress_req":"4"})", "progress_ratio", Value(0.75)},
        {R"({"progress":4,"progress_req":4,"progress_level":0})", "job_level", Value(1)},
        {R"({"progress":4,"progress_req":4,"progress_level":3})", "job_level", Value(3)},
        {R"({"progress":1,"progress_req":4,"progress_level":0})", "job_level", Value(0)},
        {R"({"progress":0,"progress_req":4,"progress_level":1,"boss":{}})", "progress_ratio", Value(1.0)},
        {R"({"progress":0,"progress_req":4,"progress_level":1})", "progress_ratio", Value(0.0)},
        {R"({"progress":0,"progress_req":4,"progress_level":2,"boss":{}})", "progress_ratio", Value(0.0)},
        // Nothing required: done once there is any progress.
        {R"({"progress":0,"progress_req":0})", "progress_ratio", Value(0.0)},
        {R"({"progress":2,"progress_req":0})", "progress_ratio", Value(1.0)},
        {R"({})", "progress_ratio", Value(0.0)},
    };
    for (const Case& c : cases) {
        // The field is part of the trace because several cases share the same server text.
        SCOPED_TRACE(std::string(c.server) + " " + c.field);
        auto record = job(c.server);
        // Reads the field by its name, which lets one table cover both stored and derived fields.
        EXPECT_EQ(record->valueForProperty(c.field), c.expected);
    }
}

TEST(MissionRecords, RequiredItemsHeroAndChallengeRolls) {
    // The number needed may arrive as "amt" or as "need", and both end up in needed(). The hero
    // under "general" takes its picture from "image_large", as a hero read on its own does.
    auto plain = job(R"({"map_icon":"gun","req_items":[{"name":"Rope","amt":2},{"name":"Lamp","need":1}],
                         "general":{"name":"Vex","image_large":"vex_l.png"}})");
    auto items = plain->itemRecords();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->name(), Value("Rope"));
    EXPECT_EQ(items[0]->needed(), Value(2));
    EXPECT_EQ(items[1]->needed(), Value(1));
    ASSERT_TRUE(plain->lieutenantRecord());
    EXPECT_EQ(plain->lieutenantRecord()->image_filename(), Value("vex_l.png"));
    EXPECT_TRUE(plain->challenge_lieutenants().isAbsent());
    // Without required items the list of a job that is no challenge counts zero entries, so
    // callers can loop over it.
    EXPECT_EQ(job(R"({"map_icon":"gun"})")->items().count(), 0u);

    // A challenge's rolled heroes take their portrait from "image".
    auto challenge = job(R"({"map_icon":"excavation","lt_rolls":[{"name":"A","image":"a.png"},{"name":"B"}]})");
    auto rolls = challenge->challengeLieutenantRecords();
    ASSERT_EQ(rolls.size(), 2u);
    // The large picture is filled from "image" here, although a hero read on its own would leave
    // it absent without "image_large".
    EXPECT_EQ(rolls[0]->image_filename(), Value("a.png"));
    EXPECT_EQ(rolls[1]->info(), Value("B"));
    // The lock is derived from a required item, and with none sent there is nothing to derive it
    // from.
    EXPECT_TRUE(challenge->challenge_lock().isAbsent());
}

TEST(MissionRecords, ChallengeLockFollowsTheFirstRequiredItem) {
    // One key is owned where two are needed, so the job is locked. The icon, text and help
    // describe this first entry, and the second, with 0 of 9, does not appear in the result.
    auto lockedJob = job(R"({"map_icon":"excavation",
        "req_items":[{"owned":1,"amt":2,"image":"key.png","name":"Key","help":"Find it"},{"owned":0,"amt":9}]})");
    EXPECT_EQ(lockedJob->challenge_lock(),
              Value::dictionary({{"locked", true}, {"icon", "key.png"}, {"txt", "Key"}, {"help", "Find it"}}));
    auto withoutHelp = job(R"({"map_icon":"excavation","req_items":[{"owned":0,"amt":1,"name":"Key"}]})");
    EXPECT_EQ(withoutHelp->challenge_lock()["help"], Value(""));
    // Owning exactly the number needed is enough, 2 of 2. An open lock carries just the flag, so
    // readers must not expect an icon or a text in it.
    auto open = job(R"({"map_icon":"excavation","req_items":[{"owned":2,"amt":2,"name":"Key"}]})");
    EXPECT_EQ(open->challenge_lock(), Value::dictionary({{"locked", false}}));
}

TEST(MissionRecords, TheBossOfAJob) {
    // Locked until the job is done once; the rival's name comes with the phone call.
    auto fresh = job(R"({"progress":1,"progress_req":4,"progress_level":0,"rival_name":"Kane",
                         "compl_evt":{"text":"Meet me","image":"phone.png"},
                         "boss":{"boss_key":"k1","lvl":3,"owner_id":"7"}})");
    auto boss = fresh->bossRecord();
    ASSERT_TRUE(boss);
    EXPECT_EQ(boss->state(), Value("locked"));
    EXPECT_EQ(boss->state_txt(), Value("LOCKED"));
    EXPECT_EQ(boss->wait_time(), Value(0));
    EXPECT_EQ(boss->boss_name(), Value("Kane"));
    EXPECT_EQ(boss->boss_phone_story(), Value("Meet me"));
    EXPECT_EQ(boss->boss_phone_image(), Value("phone.png"));
    EXPECT_EQ(boss->boss_key(), Value("k1"));
    EXPECT_EQ(boss->level(), Value(3));
    // A boss that is not a dictionary reads as no boss at all.
    EXPECT_TRUE(job(R"({"boss":"none"})")->boss().isAbsent());

    // The order of the checks matters. A locked boss stays locked even with engage at 2. Next, a
    // positive collect, engage or flee means a fight to resume, even while a cooldown of 45 is
    // running. After that a positive cooldown means waiting. Zero, null and negative counters
    // count as not set, so collect at -1 gives a fresh start.
    struct Case {
        const char* counters;
        const char* state;
        const char* text;
        int wait;
    } cases[] = {
        {R"("collect":0,"cooldown":0,"engage":0,"flee":0)", "start", "START FIGHT!", 0},
        {R"("collect":null)", "start", "START FIGHT!", 0},
        {R"("cooldown":45)", "wait", "WAIT: ", 45},
        {R"("cooldown":45,"flee":-1)", "wait", "WAIT: ", 45},
        {R"("engage":2)", "resume", "RESUME FIGHT", 0},
        {R"("flee":2)", "resume", "RESUME FIGHT", 0},
        {R"("cooldown":45,"collect":1)", "resume", "RESUME FIGHT", 0},
        {R"("collect":-1)", "start", "START FIGHT!", 0},
        {R"("locked":true,"engage":2)", "locked", "LOCKED", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counters);
        // Done once at level 1: the boss is not locked by the job.
        auto record = job(std::string(R"({"progress":4,"progress_req":4,"progress_level":1,"boss":{)") + c.counters +
                          "}}")
                          ->bossRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->state(), Value(c.state));
        EXPECT_EQ(record->state_txt(), Value(c.text));
        // The wait is the cooldown just in the waiting state. With a cooldown of 45 and collect at
        // 1 the fight can be resumed and the wait reads 0.
        EXPECT_EQ(record->wait_time(), Value(c.wait));
    }
}

namespace {

// A (10: level 2, done), B (11: open, with a boss), C (12: locked),
// D (13: final, opens the way on, at the given level).
std::string fourJobs(int finalLevel, const char* extra = "") {
    // The extra text lands directly before "quests", so it has to be empty or end in a comma for
    // the JSON to stay valid. The fifth job, 14, is at level 5 with full progress and serves as
    // the one whose bar must not be reset.
    return std::string(R"({"stage":{"id":4,"image":"area4.png","area_library":"jobs/area_4.xml","new_job_model":1},
        "nextStage":{"id":5,"subway_icon":"subway_5"},"lastQuestId":"11",)") +
           extra + R"("quests":[
        {"id":10,"unlocked":1,"progress_level":2,"progress":5,"progress_req":5,"map_icon":"gun"},
        {"id":11,"unlocked":1,"progress_level":0,"progress":1,"progress_req":5,"boss":{"boss_key":"b"}},
        {"id":12,"unlocked":0,"progress_level":0},
        {"id":13,"unlocked":1,"is_final":1,"unlocks_subway":1,"progress_level":)" +
           std::to_string(finalLevel) + R"(,"progress":0,"progress_req":5},
        {"id":14,"unlocked":1,"progress_level":5,"progress":5,"progress_req":5}],
        "subjobs":[{"id":"s1","name":"Vault","worked":false,"unlocked":1}]})";
}

// Reads the ratio from the stored job dictionary instead of a job record, so it shows what the
// area itself holds.
double ratioOf(const XRJobAreaItem& a, size_t index) { return a.jobs().at(index)["progress_ratio"].doubleValue(); }

}  // namespace

TEST(MissionRecords, AnAreaDerivesItsCurrentJobAndLocks) {
    auto first = area(fourJobs(0));
    EXPECT_EQ(first->stage_id(), Value(4));
    EXPECT_EQ(first->stage_image(), Value("area4.png"));
    EXPECT_EQ(first->stage_area(), Value("jobs/area_4.xml"));
    EXPECT_EQ(first->next_stage_id(), Value(5));
    EXPECT_EQ(first->subway_icon(), Value("subway_5"));
    // Jobs 11 and 13 are both unlocked at level 0, and the later one in the list is taken as the
    // open job. Its id 13 is larger than the last worked 11, so it becomes the current job.
    EXPECT_EQ(first->current_job(), Value(13));
    EXPECT_EQ(first->stars_locked(), Value(true));
    EXPECT_EQ(first->subway_locked(), Value(true));
    // This is the id of the job that has the boss, not the boss's own key "b".
    EXPECT_EQ(first->boss_id(), Value(11));
    EXPECT_EQ(ratioOf(*first, 0), 1.0);
    ASSERT_EQ(first->jobRecords().size(), 5u);
    ASSERT_EQ(first->secretJobRecords().size(), 1u);
    EXPECT_EQ(first->secretJobRecords()[0]->attract_mode(), Value(true));

    // The final job done: stars and the way on open, levels below 5 show
    // their next level from zero, in mutable copies that still read as jobs.
    auto later = area(fourJobs(1));
    // At level 1 job 13 no longer counts as open. That leaves 11, which is also the last worked
    // job.
    EXPECT_EQ(later->current_job(), Value(11));
    EXPECT_EQ(later->stars_locked(), Value(false));
    EXPECT_EQ(later->subway_locked(), Value(false));
    // Job 10 is at level 2 with 5 of 5, so its bar went from 1.0 to 0.0 once the final job was
    // done. Job 14 is at level 5 and keeps its full bar.
    EXPECT_EQ(ratioOf(*later, 0), 0.0);
    EXPECT_EQ(ratioOf(*later, 4), 1.0);
    // The ratio is changed in a mutable copy, and the list then holds that copy in the job's
    // place. The reads below check that jobRecords() still accepts it.
    EXPECT_TRUE(std::dynamic_pointer_cast<XRMutableJobItem>(later->jobs().at(0).asDictionary()));
    auto jobs = later->jobRecords();
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0]->job_id(), Value(10));
    EXPECT_EQ(jobs[0]->progress_ratio(), Value(0.0));
}

TEST(MissionRecords, TheCurrentJobWithoutALastOrAnOpenJob) {
    // The current job is chosen from the last worked job and the last open one, by the larger id
    // when both exist. An open job is unlocked, at level 0 or without a level, and no challenge.
    // With neither, the first job in the list is used.
    struct Case {
        const char* area;
        Value current;
    } cases[] = {
        // Only the last worked job.
        {R"({"lastQuestId":21,"quests":[{"id":20,"unlocked":1,"progress_level":3},{"id":21,"progress_level":2}]})", Value(21)},
        // Only an open job (the last one in the list).
        {R"({"quests":[{"id":30,"unlocked":1},{"id":31,"unlocked":1},{"id":32}]})", Value(31)},
        // An open challenge is no open job; neither: the first job.
        {R"({"quests":[{"id":40,"unlocked":1,"progress_level":2},{"id":41,"unlocked":1,"map_icon":"excavation"}]})", Value(40)},
        // The larger of the two ids.
        {R"({"lastQuestId":12,"quests":[{"id":9,"unlocked":1},{"id":12,"progress_level":1}]})", Value(12)},
        {R"({"lastQuestId":12,"quests":[{"id":15,"unlocked":1},{"id":12,"progress_level":1}]})", Value(15)},
        // No quests: no current job.
        {R"({"stage":{"id":1}})", Value()},
        {R"({"quests":[]})", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        auto record = area(c.area);
        EXPECT_EQ(record->current_job(), c.current);
        // The list is an array even when the server sent no quests, so callers can count it
        // without a check first.
        EXPECT_TRUE(record->jobs().isArray());
    }
}

TEST(MissionRecords, AreaTranslationsReachItsJobs) {
    // The table is given to the area alone. The job finds its name under "title" only if the area
    // passes the table on to the jobs it builds.
    auto record = XRJobAreaItem::populateItemFromServerWithTranslations(
        json(R"({"quests":[{"id":1,"title":"Docks"}]})"), Value::dictionary({{"name", "title"}}));
    ASSERT_EQ(record->jobRecords().size(), 1u);
    EXPECT_EQ(record->jobRecords()[0]->name_txt(), Value("Docks"));
}

TEST(MissionRecords, StagesAndSecretJobs) {
    // The three image names are built from the stage id, here 7, and the sentence from the names
    // of the quest and the stage that unlock it.
    auto locked = XRJobStageItem::populateItemFromServerWithTranslations(
        json(R"({"id":7,"locked":true,"unlock_quest":"Docks","unlock_stage":"Harbor","name":"North"})"), Value());
    EXPECT_EQ(locked->unlockedQuestDescription(), Value("Complete the job \"Docks\" in the area \"Harbor\" to advance."));
    EXPECT_EQ(locked->on_image(), Value("dynamic_images/area_v2_7_on.png"));
    EXPECT_EQ(locked->off_image(), Value("dynamic_images/area_v2_7_off.png"));
    EXPECT_EQ(locked->locked_image(), Value("dynamic_images/area_v2_7_locked.png"));

    auto open = XRJobStageItem::populateItemFromServerWithTranslations(
        json(R"({"locked":false,"unlock_quest":"Docks","unlock_stage":"Harbor"})"), Value());
    // An open stage drops the unlock texts although the server sent them, so no hint is left over
    // for a stage that can be entered. Its images are absent as well, since this dictionary has no
    // id to build them from.
    EXPECT_TRUE(open->unlock_quest().isAbsent());
    EXPECT_TRUE(open->unlockedQuestDescription().isAbsent());
    EXPECT_TRUE(open->on_image().isAbsent());

    auto secret = XRSecretJobItem::populateItemFromServerWithTranslations(
        json(R"({"id":"s2","name":"Vault","image":"vault.png","unlocked":1,"worked":true})"), Value());
    // The attract mode is the inverse of "worked", so a secret job draws attention until it has
    // been worked. A missing "worked" counts as not worked, which the empty dictionary below
    // shows.
    EXPECT_EQ(secret->attract_mode(), Value(false));
    EXPECT_EQ(secret->locked(), Value(false));
    EXPECT_EQ(secret->secret_job_id(), Value("s2"));
    EXPECT_EQ(secret->secret_job_image(), Value("vault.png"));
    EXPECT_EQ(XRSecretJobItem::populateItemFromServerWithTranslations(json("{}"), Value())->attract_mode(), Value(true));
}
