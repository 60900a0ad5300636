#pragma once
// Mission records: an area of the mission map with its jobs, one job with its
// rewards, mastery, requirements and boss, a secret sub-job, and an entry of
// the area selector. Each is a read-only record with its XRMutable twin.
//
//   XRJobAreaItem      the area: its jobs (XRJobItem) and secret jobs
//                      (XRSecretJobItem), and what the map derives from
//                      them: the current job, whether the stars and the way
//                      to the next area are locked, the job with the boss
//   XRJobItem          one job; its boss is an XRJobBossItem
//   XRJobStageItem     one entry of the area selector
//
// The translations given to an area reach every record built inside it.
// An area's jobs may hold mutable copies (a job whose next mastery level
// starts from zero); read them with XRJobItem::recordFromValue, or
// jobRecords().

#include <memory>
#include <string>
#include <vector>

#include "game/heroes/records/XRRecordPair.h"

#define XR_JOB_BOSS_FIELDS(F)                                                                          \
    F(boss_key, Boss_key) F(key, Key) F(level, Level) F(owner_id, Owner_id) F(boss_name, Boss_name)   \
    F(boss_phone_story, Boss_phone_story) F(boss_phone_image, Boss_phone_image) F(state, State)       \
    F(state_txt, State_txt) F(wait_time, Wait_time)
#define XR_JOB_FIELDS(F)                                                                               \
    F(job_id, Job_id) F(locked, Locked) F(name_txt, Name_txt) F(cash_txt, Cash_txt) F(xp_txt, Xp_txt)  \
    F(faction_txt, Faction_txt) F(zerite_results, Zerite_results) F(energy, Energy)                   \
    F(energy_txt, Energy_txt) F(description_txt, Description_txt) F(job_image, Job_image)             \
    F(progress_ratio, Progress_ratio) F(job_level, Job_level) F(lieutenant, Lieutenant) F(icon, Icon) \
    F(challenge, Challenge) F(items, Items) F(challenge_lock, Challenge_lock)                         \
    F(challenge_lieutenants, Challenge_lieutenants) F(is_final, Is_final) F(unlocks, Unlocks)         \
    F(unlocks_subway, Unlocks_subway) F(boss, Boss) F(challenge_recombinator, Challenge_recombinator)
#define XR_SECRET_JOB_FIELDS(F)                                                                        \
    F(name_txt, Name_txt) F(secret_job_id, Secret_job_id) F(secret_job_image, Secret_job_image)       \
    F(locked, Locked) F(attract_mode, Attract_mode)
#define XR_JOB_STAGE_FIELDS(F)                                                                         \
    F(stage_id, Stage_id) F(locked, Locked) F(unlock_quest, Unlock_quest) F(unlock_stage, Unlock_stage) \
    F(name, Name) F(description_txt, Description_txt)
#define XR_JOB_AREA_FIELDS(F)                                                                          \
    F(stage_id, Stage_id) F(stage_image, Stage_image) F(next_stage_id, Next_stage_id)                 \
    F(stage_area, Stage_area) F(detailed, Detailed) F(currentPlayerEnergy, CurrentPlayerEnergy)       \
    F(jobs, Jobs) F(subway_locked, Subway_locked) F(subway_icon, Subway_icon)                         \
    F(stars_locked, Stars_locked) F(boss_id, Boss_id) F(current_job, Current_job)                     \
    F(secret_jobs, Secret_jobs) F(highlight_zone_ids, Highlight_zone_ids)

class XRInventoryItem;
class XRLieutenantItem;

// ---- mutable twins -------------------------------------------------------------------------

class XRMutableJobBossItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableJobBossItem, KTMutableItem)
    XR_JOB_BOSS_FIELDS(XR_RECORD_FIELD)
    // The boss dictionary of a job (its "compl_evt" carrying the rival's
    // name); the state follows its "locked" flag and its four counters.
    static void fillFromServer(XRMutableJobBossItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableJobBossItem& r, int index);
};

class XRMutableJobItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableJobItem, KTMutableItem)
    XR_JOB_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableJobItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableJobItem& r, int index);
};

class XRMutableSecretJobItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableSecretJobItem, KTMutableItem)
    XR_SECRET_JOB_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableSecretJobItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableSecretJobItem& r, int index);
};

class XRMutableJobStageItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableJobStageItem, KTMutableItem)
    XR_JOB_STAGE_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableJobStageItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableJobStageItem& r, int index);
};

class XRMutableJobAreaItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableJobAreaItem, KTMutableItem)
    XR_JOB_AREA_FIELDS(XR_RECORD_FIELD)
    // {"stage", "nextStage", "lastQuestId", "quests", "subjobs"}.
    static void fillFromServer(XRMutableJobAreaItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableJobAreaItem& r, int index);
};

// ---- read-only records -----------------------------------------------------------------

// The boss of a job. state is "locked", "start", "wait" or "resume";
// state_txt is its localised button text; wait_time the cooldown in
// seconds while waiting, else 0.
class XRJobBossItem : public KTItem {
    XR_RECORD(XRJobBossItem, KTItem, XRMutableJobBossItem)
    XR_JOB_BOSS_FIELDS(XR_RECORD_FIELD)
};

class XRJobItem : public KTItem {
    XR_RECORD(XRJobItem, KTItem, XRMutableJobItem)
    XR_JOB_FIELDS(XR_RECORD_FIELD)
    std::shared_ptr<XRJobBossItem> bossRecord() const;
    std::shared_ptr<XRLieutenantItem> lieutenantRecord() const;
    std::vector<std::shared_ptr<XRInventoryItem>> itemRecords() const;
    std::vector<std::shared_ptr<XRLieutenantItem>> challengeLieutenantRecords() const;
};

class XRSecretJobItem : public KTItem {
    XR_RECORD(XRSecretJobItem, KTItem, XRMutableSecretJobItem)
    XR_SECRET_JOB_FIELDS(XR_RECORD_FIELD)
};

class XRJobStageItem : public KTItem {
    XR_RECORD(XRJobStageItem, KTItem, XRMutableJobStageItem)
    XR_JOB_STAGE_FIELDS(XR_RECORD_FIELD)
    // What opens a locked area: Complete the job "QUEST" in the area
    // "STAGE" to advance. Absent without a quest to name.
    Value unlockedQuestDescription() const;
    // The selector's pictures of the area: "dynamic_images/area_v2_ID_on.png",
    // "_off", "_locked". Absent without a stage id.
    Value on_image() const;
    Value off_image() const;
    Value locked_image() const;
};

class XRJobAreaItem : public KTItem {
    XR_RECORD(XRJobAreaItem, KTItem, XRMutableJobAreaItem)
    XR_JOB_AREA_FIELDS(XR_RECORD_FIELD)
    // The jobs in server order (mutable copies read as records too).
    std::vector<std::shared_ptr<XRJobItem>> jobRecords() const;
    std::vector<std::shared_ptr<XRSecretJobItem>> secretJobRecords() const;
};
