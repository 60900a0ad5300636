#pragma once
// The boss fights' bars and lists: the older fight's health bar with its
// countdown, the targeted sub-boss's bar and its sliding fill, the
// leaderboard row and its table delegate, and the battle log's entries
// with their markup tags taken out.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTTableView.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

namespace bossfight {

constexpr int kLogTagsStripped = 6;

// {"info": the message without up to six markup tags, "time": its age};
// empty without a message.
Value stripLogEntry(const Value& entry);
// The message with up to that many "<...>" tags removed, first to last.
std::string stripTags(std::string message, int count = kLogTagsStripped);
// The attacker rows sorted by "leader_rank" (stable).
std::vector<Value> sortedByRank(const Value& rows);

}  // namespace bossfight

class XRBossFightHealthBar : public KTCustomType, public KTTimerDelegate {
    XR_OBJECT(XRBossFightHealthBar, KTCustomType)
public:
    std::shared_ptr<KTTimer> populateWithDictionaryAndTimer(const Value& boss, std::shared_ptr<KTTimer> timer);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    // The title: "NAME' BOSS" after a final s or S, "NAME's BOSS" otherwise,
    // the boss's name alone without a creator.
    static std::string titleFor(const Value& boss);
    // Health over maximum of every sub-boss of every tier; 0 without any.
    static float healthFraction(const Value& tierData);
};

class XRBossSubProgressBar : public KTCustomType {
    XR_OBJECT(XRBossSubProgressBar, KTCustomType)
public:
    static constexpr float kPauseSeconds = 0.25f, kSlideSeconds = 0.25f, kRestX = -1.55f;
    void setProgress(float progress);
    // The x the bar slides to for a progress and a width.
    static float targetX(float progress, float width);
};

class XRBossFightHealthSubBar : public KTCustomType {
    XR_OBJECT(XRBossFightHealthSubBar, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& subBoss, const ObjectPtr& loader) override;
};

class XRBossFightHealthSubBarContainer : public KTCustomType {
    XR_OBJECT(XRBossFightHealthSubBarContainer, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& subBoss, const ObjectPtr& loader) override;
    void close();
    static const char* iconFor(const Value& subBoss);
};

class XRBossFightLeaderboardLogPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRBossFightLeaderboardLogPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) override;
    static const char* classIconFor(int64_t classId);
};

class XRBossFightLeaderboardTableDelegate : public KTPlankTableDelegate {
    XR_OBJECT(XRBossFightLeaderboardTableDelegate, KTPlankTableDelegate)
public:
    static constexpr float kRowHeight = 55;
    bool initWithPlanksAndLayer(Value rows, const std::shared_ptr<KTLayerBase>& layer);
    static std::shared_ptr<XRBossFightLeaderboardTableDelegate> tableDelegateWithRowsAndLayer(
        Value rows, const std::shared_ptr<KTLayerBase>& layer);
    void populatePlankWithDictionaryAndLoader(const KTMovieClipPtr& plank, const Value& row,
                                              const std::shared_ptr<KTLayerBase>& loader) override;
    bool KTTableViewShouldAnimatePlanksNow(KTTableView*) override { return true; }
};
