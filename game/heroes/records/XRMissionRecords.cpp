/*
 * Turns mission dictionaries from the server into display-ready records: reward texts, progress
 * ratios, lock flags, icons and boss states. Filling an area builds a job record from each quest,
 * and a job in turn builds its boss, lieutenant and item records, so data flows from the outer
 * dictionary inwards. The area then reads the finished jobs back to work out its own locks, boss
 * and current job, and so depends on the adjustments made to level and ratio while a job is
 * filled. The test factories send made-up dictionaries through the same filling code.
 */
#include "game/heroes/records/XRMissionRecords.h"

#include <algorithm>
#include <optional>

#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Format.h"
#include "game/heroes/records/XRLieutenantItem.h"

using namespace XRRecordText;

namespace {

Value negated(const Value& v) { return Value(!v.boolValue()); }

// Records of class T for each entry of a list, in order; an empty list when
// there is none.
template <class T>
Value recordList(const Value& list, const Value& translations) {
    std::vector<Value> out;
    if (auto array = list.asArray()) {
        out.reserve(array->count());
        for (const Value& entry : *array)
            out.push_back(T::populateItemFromServerWithTranslations(entry, translations)->asValue());
    }
    return Value::array(std::move(out));
}

// "+$1,000-$5,000" for a pair of amounts, "+$2,500" for one.
Value cashText(const Value& reward) {
    // A missing reward gives an absent text, which keeps it apart from a reward of zero.
    if (reward.isAbsent()) return Value();
    auto money = [](const Value& v) { return KTConstants::formatMoneyFromNumber(v); };
    // Only an array of exactly two becomes a range. Equal amounts are not merged here, unlike in
    // experienceText: 100 and 100 show both figures.
    if (reward.isArray() && reward.count() == 2) return Value("+$" + money(reward.at(0)) + "-$" + money(reward.at(1)));
    return Value("+$" + money(reward));
}

// "+30 XP" for one amount or two equal ones, "+30-45 XP" for a range.
Value experienceText(const Value& reward) {
    if (reward.isAbsent()) return Value();
    // The amounts are compared as numbers, so 30 and 30.0 count as equal. Arrays longer than two
    // use their first two entries.
    if (reward.isArray() && reward.count() >= 2 && reward.at(0).doubleValue() != reward.at(1).doubleValue())
        return Value(format("job_xp_gain_range", "+%1$@-%2$@ XP", {reward.at(0), reward.at(1)}));
    return Value(format("comm_xp_gain", "+%1$@ XP", {reward.isArray() ? reward.at(0) : reward}));
}

// Progress over the progress a level needs. Nothing needed counts as done
// once there is any progress, and as not begun without.
float progressRatio(const Value& progress, const Value& required) {
    const uint32_t done = KTConstants::parseServerUInteger(progress);
    const uint32_t needed = KTConstants::parseServerUInteger(required);
    // Checked before dividing, since a level that needs nothing would divide by zero.
    if (needed == 0) return done > 0 ? 1.0f : 0.0f;
    // Both sides become floats first, because whole-number division would turn 3 of 4 into 0
    // instead of 0.75. The result is not capped: 5 of 4 gives 1.25, so callers test for at least 1
    // rather than for equality.
    return static_cast<float>(done) / static_cast<float>(needed);
}

// A challenge job's first required item, while the player holds fewer than it needs.
Value challengeLock(const Value& entry, const Value& translations) {
    auto item = XRInventoryItem::populateItemFromServerWithTranslations(entry, translations);
    // With enough items the dictionary holds just the locked flag, so readers must check it before
    // they look for icon, txt or help. Owning 3 of 3 opens the challenge; 2 of 3 leaves it locked.
    if (item->owned().longValue() >= item->needed().longValue()) return Value::dictionary({{"locked", false}});
    // The help text comes from the server entry itself, while the icon and name come from the item
    // record. A nil help is replaced by an empty string below.
    const Value help = entry.objectForKey("help");
    return Value::dictionary({{"locked", true},
                              {"icon", item->image_filename()},
                              {"txt", item->name()},
                              {"help", help.isNil() ? Value(std::string()) : help}});
}

// The outcome of bossState: the state's code, the localisation key with its English text, and the
// time to wait. The pointers refer to string literals, which last as long as the program, so the
// struct owns nothing and can be copied freely.
struct BossState {
    const char* state;
    const char* key;
    const char* english;
    int64_t wait;
};

// Picks the state by testing in a fixed order: locked, untouched, waiting, resumable. A cooldown
// of 30 with the other counters at 0 gives "wait" with 30; the same cooldown with engage at 5
// gives "resume" with no wait.
BossState bossState(const XRServerRead& read) {
    const BossState locked{"locked", "comm_locked_caps", "LOCKED", 0};
    // The lock is tested before the counters are read, so a locked boss with a running cooldown
    // still reads as locked. Input that is not a dictionary also counts as locked.
    if (!read.server.isDictionary() || read.raw("locked").boolValue()) return locked;
    const int64_t collect = read.raw("collect").longValue();
    const int64_t cooldown = read.raw("cooldown").longValue();
    const int64_t engage = read.raw("engage").longValue();
    const int64_t flee = read.raw("flee").longValue();
    const BossState start{"start", "job_start_fight_caps", "START FIGHT!", 0};
    if (collect == 0 && cooldown == 0 && engage == 0 && flee == 0) return start;
    // Only a cooldown standing alone means waiting; when another counter is positive too, the next
    // test wins.
    if (cooldown > 0 && collect <= 0 && engage <= 0 && flee <= 0) return {"wait", "job_wait_caps", "WAIT: ", cooldown};
    if (collect > 0 || engage > 0 || flee > 0) return {"resume", "job_resume_fight_caps", "RESUME FIGHT", 0};
    // Reached when no counter is positive but at least one is negative, such as a cooldown of -1
    // alone.
    return start;
}

}  // namespace

// ---- XRJobBossItem -------------------------------------------------------------------------

void XRMutableJobBossItem::fillFromServer(XRMutableJobBossItem& r, const XRServerRead& read) {
    r.setBoss_key(read.value("boss_key"));
    r.setKey(read.value("key"));
    r.setLevel(read.value("lvl"));
    r.setOwner_id(read.value("owner_id"));
    // The rival's name is found in this event because the job filling copies it there. A boss
    // dictionary passed in directly must already carry rival_name inside compl_evt.
    const Value event = read.value("compl_evt");
    r.setBoss_name(event.objectForKey("rival_name"));
    r.setBoss_phone_story(event.objectForKey("text"));
    r.setBoss_phone_image(event.objectForKey("image"));
    const BossState s = bossState(read);
    r.setState(Value(s.state));
    r.setState_txt(Value(localized(s.key, s.english)));
    r.setWait_time(Value::integer64(s.wait));
}

// Odd indexes get a cooldown of 30 and come out waiting; even ones have no counter running and
// come out ready to start.
void XRMutableJobBossItem::fillForTestFactory(XRMutableJobBossItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"boss_key", "boss_" + std::to_string(index)},
                                                       {"lvl", index + 1},
                                                       {"cooldown", index % 2 ? 30 : 0}}),
                                   Value()});
}

// ---- XRJobItem -----------------------------------------------------------------------------

void XRMutableJobItem::fillFromServer(XRMutableJobItem& r, const XRServerRead& read) {
    r.setJob_id(read.value("id"));
    // The server sends the opposite flag, so it is inverted once here; the area filling relies on
    // this sense when it looks for open jobs.
    r.setLocked(negated(read.value("unlocked")));
    r.setName_txt(read.value("name"));
    r.setCash_txt(cashText(read.value("money_reward")));
    r.setXp_txt(experienceText(read.value("exp_reward")));
    r.setFaction_txt(read.value("faction_reward").isAbsent() ? Value() : Value("+0"));
    const Value zerite = read.value("zerite_results");
    r.setZerite_results(zerite.isAbsent() ? Value() : Value(formatValues("+%@", {zerite})));
    // Energy is a cost, so its text carries a minus: 5 reads "-5". The plain value is stored
    // beside the text.
    const Value energy = read.value("energy");
    r.setEnergy(energy);
    r.setEnergy_txt(energy.isAbsent() ? Value() : Value(formatValues("-%@", {energy})));
    r.setDescription_txt(read.value("story"));
    r.setJob_image(read.value("bg_ios"));
    // Ratio and level are held in locals because both may be adjusted further down; they are
    // stored only at the end.
    float ratio = progressRatio(read.value("progress"), read.value("progress_req"));
    Value level = read.value("progress_level");

    const Value general = read.value("general");
    if (general.isDictionary())
        r.setLieutenant(XRLieutenantItem::populateItemFromServerWithTranslations(general, read.translations)->asValue());

    const Value mapIcon = read.value("map_icon");
    const std::string iconName = of(mapIcon);
    // The map icon alone decides whether a job is a challenge, and that choice selects the fields
    // filled below: items for an ordinary job, challenge_lock and challenge_lieutenants for a
    // challenge.
    const bool challenge = iconName == "excavation";
    // "gun" becomes "icon_gun" and "excavation" becomes "icon_challenge". For "boss", or with no
    // map icon, the icon field is left unset.
    if (challenge) r.setIcon(Value("icon_challenge"));
    else if (!mapIcon.isNil() && iconName != "boss") r.setIcon(Value("icon_" + iconName));
    r.setChallenge(Value(challenge));

    const Value required = read.value("req_items");
    if (!challenge) {
        r.setItems(recordList<XRInventoryItem>(required, read.translations));
    } else {
        // The checks come before at(0), so a challenge without required items leaves
        // challenge_lock unset, and code that reads the field must allow for that.
        if (required.count() > 0 && required.isArray())
            r.setChallenge_lock(challengeLock(required.at(0), read.translations));
        // Rolled lieutenants are built with this one-entry table in place of the translations of
        // the read. It is static, so it is built on first use and shared by later calls.
        static const Value rollNames = Value::dictionary({{"image_large", "image"}});
        r.setChallenge_lieutenants(recordList<XRLieutenantItem>(read.value("lt_rolls"), rollNames));
    }
    r.setIs_final(read.value("is_final"));
    r.setUnlocks(read.value("unlocks"));
    r.setUnlocks_subway(read.value("unlocks_subway"));

    // The boss reads a copy of its dictionary: locked until the job is
    // done once, and the rival's name joins the phone call's event.
    const Value boss = read.raw("boss");
    const bool hasBoss = boss.isDictionary();
    if (hasBoss) {
        // The edits below go to a copy, so that the dictionary received from the server keeps its
        // contents.
        const Value copy = boss.copy();
        // At level 0, 3 of 4 locks the boss and 4 of 4 does not. When the lock is not forced here,
        // a "locked" flag sent by the server stays in force.
        if (ratio < 1 && level.longValue() == 0) copy.setObjectForKey(Value("locked"), Value(true));
        if (read.has("compl_evt")) {
            // The event is copied separately before the name is added, because the original
            // belongs to the job's own dictionary.
            const Value event = read.raw("compl_evt").copy();
            if (read.has("rival_name")) event.setObjectForKey(Value("rival_name"), read.raw("rival_name"));
            copy.setObjectForKey(Value("compl_evt"), event);
        }
        r.setBoss(XRJobBossItem::populateItemFromServerWithTranslations(copy, read.translations)->asValue());
    }

    // A job done once is at level 1; a boss job at level 1 shows full progress.
    if (level.longValue() == 0 && ratio >= 1) level = Value(1);
    // At level 1, a boss job with 0 of 4 gets 1.0, while 1 of 4 stays at 0.25. The area filling
    // reads this adjusted ratio and may still show it as zero once the stars are open.
    if (hasBoss && level.longValue() == 1 && ratio == 0) ratio = 1.0f;
    r.setProgress_ratio(Value::real32(ratio));
    r.setJob_level(level);
}

// Progress cycles through 0 to 3 of 4, so the ratio stays below 1 and the level is not raised;
// levels cycle through 0 to 5. No boss is given, so that field stays unset.
void XRMutableJobItem::fillForTestFactory(XRMutableJobItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"id", index + 1},
                                                       {"name", "Job " + std::to_string(index + 1)},
                                                       {"unlocked", 1},
                                                       {"money_reward", Value::array({100, 250})},
                                                       {"exp_reward", 10 + index},
                                                       {"energy", 5},
                                                       {"progress", index % 4},
                                                       {"progress_req", 4},
                                                       {"progress_level", index % 6},
                                                       {"map_icon", "gun"}}),
                                   Value()});
}

// The fields hold generic values; this accessor and the three after it turn them back into typed
// records for callers.
std::shared_ptr<XRJobBossItem> XRJobItem::bossRecord() const { return XRJobBossItem::recordFromValue(boss()); }
std::shared_ptr<XRLieutenantItem> XRJobItem::lieutenantRecord() const {
    return XRLieutenantItem::recordFromValue(lieutenant());
}
std::vector<std::shared_ptr<XRInventoryItem>> XRJobItem::itemRecords() const {
    return recordsFromList<XRInventoryItem>(items());
}
std::vector<std::shared_ptr<XRLieutenantItem>> XRJobItem::challengeLieutenantRecords() const {
    return recordsFromList<XRLieutenantItem>(challenge_lieutenants());
}

// ---- XRSecretJobItem -------------------------------------------------------------------------

void XRMutableSecretJobItem::fillFromServer(XRMutableSecretJobItem& r, const XRServerRead& read) {
    r.setName_txt(read.value("name"));
    r.setSecret_job_id(read.value("id"));
    r.setSecret_job_image(read.value("image"));
    r.setLocked(negated(read.value("unlocked")));
    // Attracts the eye until the player has worked it once.
    r.setAttract_mode(negated(read.value("worked")));
}

// Even indexes are locked and odd ones open. The jobs are unworked, so attract_mode comes out
// true.
void XRMutableSecretJobItem::fillForTestFactory(XRMutableSecretJobItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"id", 100 + index},
                                                       {"name", "Secret job " + std::to_string(index + 1)},
                                                       {"unlocked", index % 2},
                                                       {"worked", false}}),
                                   Value()});
}

// ---- XRJobStageItem ----------------------------------------------------------------------------

void XRMutableJobStageItem::fillFromServer(XRMutableJobStageItem& r, const XRServerRead& read) {
    r.setStage_id(read.value("id"));
    const Value locked = read.value("locked");
    r.setLocked(locked);
    // The unlock fields are copied only for a locked area. An open one leaves them unset even if
    // the server sent them, so unlockedQuestDescription has no quest to name.
    if (locked.boolValue()) {
        r.setUnlock_quest(read.value("unlock_quest"));
        r.setUnlock_stage(read.value("unlock_stage"));
    }
    r.setName(read.value("name"));
    r.setDescription_txt(read.value("description"));
}

// Indexes 0 and 1 are open. Index 2 is the first locked one: "Area 3", which names "Job 2" in
// "Area 2" as its condition.
void XRMutableJobStageItem::fillForTestFactory(XRMutableJobStageItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"id", index + 1},
                                                       {"name", "Area " + std::to_string(index + 1)},
                                                       {"locked", index > 1},
                                                       {"unlock_quest", "Job " + std::to_string(index)},
                                                       {"unlock_stage", "Area " + std::to_string(index)}}),
                                   Value()});
}

Value XRJobStageItem::unlockedQuestDescription() const {
    const Value quest = unlock_quest();
    if (quest.isNil()) return Value();
    // The quest decides whether there is a message at all; a missing stage only leaves its quotes
    // empty, since the text has two places to fill.
    const Value stage = unlock_stage();
    return Value(format("job_requirement_msg", "Complete the job \"%1$@\" in the area \"%2$@\" to advance.",
                        {quest, stage.isNil() ? Value(std::string()) : stage}));
}

namespace {
// Builds the path shared by the three pictures: id 3 with state "on" gives
// "dynamic_images/area_v2_3_on.png". The nil check avoids a path with a gap where the id belongs.
Value stageImage(const Value& stageId, const char* state) {
    if (stageId.isNil()) return Value();
    return Value("dynamic_images/area_v2_" + of(stageId) + "_" + state + ".png");
}
}  // namespace

Value XRJobStageItem::on_image() const { return stageImage(stage_id(), "on"); }
Value XRJobStageItem::off_image() const { return stageImage(stage_id(), "off"); }
Value XRJobStageItem::locked_image() const { return stageImage(stage_id(), "locked"); }

// ---- XRJobAreaItem -----------------------------------------------------------------------------

void XRMutableJobAreaItem::fillFromServer(XRMutableJobAreaItem& r, const XRServerRead& read) {
    // Two nested dictionaries feed the area: "stage" describes this one, while "nextStage"
    // supplies the next id and the subway icon.
    const Value stage = read.value("stage");
    const Value next = read.value("nextStage");
    r.setStage_id(stage.objectForKey("id"));
    r.setStage_image(stage.objectForKey("image"));
    r.setNext_stage_id(next.objectForKey("id"));
    r.setStage_area(stage.objectForKey("area_library"));
    r.setDetailed(stage.objectForKey("new_job_model"));
    r.setCurrentPlayerEnergy(stage.objectForKey("current_player_energy"));
    const Value lastQuestId = read.value("lastQuestId");

    std::vector<std::shared_ptr<XRJobItem>> jobs;
    // Starts locked and is opened by a finished job that unlocks the subway; an area with no such
    // job stays locked.
    bool subwayLocked = true;
    // Starts open and is locked by a final job still at level 0, so an area without a final job
    // has its stars open.
    bool starsLocked = false;
    Value bossId;
    // Optionals keep "no such job" apart from a job whose id is 0.
    std::optional<int64_t> lastJob, firstOpenJob;
    if (auto quests = read.raw("quests").asArray()) {
        jobs.reserve(quests->count());
        for (const Value& entry : *quests) {
            auto job = XRJobItem::populateItemFromServerWithTranslations(entry, read.translations);
            // These are the values after the job's own adjustments: a quest sent at level 0 with 4
            // of 4 arrives here at level 1.
            const double ratio = job->progress_ratio().doubleValue();
            const int64_t level = job->job_level().longValue();
            const int64_t id = job->job_id().longValue();
            if (job->unlocks_subway().boolValue() && (ratio >= 1 || level >= 1)) subwayLocked = false;
            // A later boss job replaces an earlier one, so the last in server order supplies
            // boss_id.
            if (!job->boss().isNil()) bossId = job->job_id();
            if (level <= 0 && job->is_final().boolValue()) starsLocked = true;
            // The last quest counts only when it is in this list; an id from another area leaves
            // lastJob empty.
            if (!lastQuestId.isNil() && id == lastQuestId.longValue()) lastJob = id;
            // Each match overwrites the one before, so this ends as the last open job at level 0
            // in server order.
            if (!job->challenge().boolValue() && level == 0 && !job->locked().boolValue()) firstOpenJob = id;
            jobs.push_back(std::move(job));
        }
    }

    // Once the stars are open, a mastery level in progress shows its
    // progress from zero.
    std::vector<Value> list;
    // This second pass has to wait for the first to finish, since a final job anywhere in the list
    // can change starsLocked.
    list.reserve(jobs.size());
    for (const auto& job : jobs) {
        // With the stars open, a level 2 job at 1.0 shows 0, while one at 0.5 keeps its 0.5. From
        // level 5 on, a full ratio stays full.
        if (!starsLocked && !job->challenge().boolValue() && job->progress_ratio().doubleValue() >= 1 &&
            job->job_level().longValue() <= 4) {
            // The reset is made on a mutable copy, so the records held in jobs keep their real
            // ratio.
            auto copy = XRMutableJobItem::dictionaryWithDictionary(job->asValue());
            copy->setProgress_ratio(Value::real32(0.0f));
            list.push_back(copy->asValue());
        } else {
            list.push_back(job->asValue());
        }
    }

    // The current job: the larger of the last worked and the last open job;
    // the first job when there is neither; none in an area without jobs.
    Value current;
    // Last worked 12 and open 14 give 14; last worked 14 and open 12 also give 14, so going back
    // to an earlier job does not move the current job back.
    if (lastJob && firstOpenJob) current = Value::integer64(std::max(*lastJob, *firstOpenJob));
    else if (lastJob) current = Value::integer64(*lastJob);
    else if (firstOpenJob) current = Value::integer64(*firstOpenJob);
    else if (!jobs.empty()) current = jobs.front()->job_id();

    r.setJobs(Value::array(std::move(list)));
    r.setSubway_locked(Value(subwayLocked));
    r.setSubway_icon(next.objectForKey("subway_icon"));
    r.setStars_locked(Value(starsLocked));
    r.setBoss_id(bossId);
    r.setCurrent_job(current);
    r.setSecret_jobs(recordList<XRSecretJobItem>(read.raw("subjobs"), read.translations));
}

// For index 0 the ids run from 1 to 5. Job 5 has 4 of 4, so it is raised to level 1, which opens
// both the stars and the subway, and its ratio is then shown as 0. Job 3 is the only unlocked job
// at level 0, so it becomes the current job.
void XRMutableJobAreaItem::fillForTestFactory(XRMutableJobAreaItem& r, int index) {
    std::vector<Value> quests;
    for (int i = 0; i < 5; ++i)
        quests.push_back(Value::dictionary({{"id", index * 10 + i + 1},
                                            {"name", "Job " + std::to_string(i + 1)},
                                            {"unlocked", i < 3},
                                            {"progress", i},
                                            {"progress_req", 4},
                                            {"progress_level", i < 2 ? 1 : 0},
                                            {"is_final", i == 4},
                                            {"unlocks_subway", i == 4},
                                            {"map_icon", "gun"}}));
    fillFromServer(r, XRServerRead{Value::dictionary({{"stage", Value::dictionary({{"id", index + 1}})},
                                                       {"nextStage", Value::dictionary({{"id", index + 2}})},
                                                       {"quests", Value::array(std::move(quests))}}),
                                   Value()});
}

std::vector<std::shared_ptr<XRJobItem>> XRJobAreaItem::jobRecords() const { return recordsFromList<XRJobItem>(jobs()); }
std::vector<std::shared_ptr<XRSecretJobItem>> XRJobAreaItem::secretJobRecords() const {
    return recordsFromList<XRSecretJobItem>(secret_jobs());
}

XR_RECORD_HANDLERS(XRJobBossItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableJobBossItem);
XR_RECORD_HANDLERS(XRJobItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableJobItem);
XR_RECORD_HANDLERS(XRSecretJobItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableSecretJobItem);
XR_RECORD_HANDLERS(XRJobStageItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableJobStageItem);
XR_RECORD_HANDLERS(XRJobAreaItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableJobAreaItem);
