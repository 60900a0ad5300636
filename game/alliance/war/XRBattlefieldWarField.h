#pragma once
// The battlefield inside the war screen's scroll pane: both alliances'
// fields of nine building slots, the MVP boards and the nuke countdown on
// the background. A slot draws its building (or rubble, or a hidden one)
// with a health, shield or defender bar and reports taps; a field marks its
// destroyed buildings with explosions and keeps up to four random battle
// effects playing while the war runs; a slot plays the strike of a nuke.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTZoom.h"

class XRBattlefieldWarSlot : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarSlot, KTCustomType)
public:
    static constexpr int kStrikeEndFrame = 69;   // the strike's 70th frame
    static constexpr float kStrikeX = 45;
    static constexpr int kStrikeZ = 1000;

    void populateWithDictionaryAndLoader(const Value& slot, const ObjectPtr& loader) override;
    // Posts "xrEmpireBattleBuildingClick" with the slot's dictionary.
    void buildingClickedWithParams(const Value& clip, const Value& slot);
    void dropNuke();
    void hideNuke();

    // The building's picture symbol for a slot dictionary, before "_red".
    static std::string symbolFor(const Value& slot);
    const Value& slotDictionary() const { return slot_; }

private:
    Value slot_;
};

class XRBattlefieldWarEmpire : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarEmpire, KTCustomType)
public:
    static constexpr float kEffectRound = 2.0f;
    static constexpr int kMostEffects = 4;
    // The battle effects, repeated by weight.
    static const std::vector<std::string>& effectList();

    void populateWithDictionaryAndLoader(const Value& alliance, const ObjectPtr& loader) override;
    void startFiringAnimationsAndLoader(const Value& alliance, const ObjectPtr& loader);
    void updateFiringAnimations(bool enemy);
    void updateFriendlyAnimations() { updateFiringAnimations(false); }
    void updateEnemyAnimations() { updateFiringAnimations(true); }
    std::shared_ptr<XRBattlefieldWarSlot> slot(int n) const;
};

class XRBattlefieldWarField : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarField, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarEmpire>, empire_yours)
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarEmpire>, empire_enemy)
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
};

class XRBattlefieldWarNukeCountdown : public KTCustomType, public KTTimerDelegate {
    XR_OBJECT(XRBattlefieldWarNukeCountdown, KTCustomType)
public:
    ~XRBattlefieldWarNukeCountdown() override;
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    // What is left of a side's nuke countdown, 0 without one.
    static double remainingOf(const Value& nukeInfo);

private:
    void stopTimers();
    KTTimerPtr own_, enemy_;
};

class XRBattlefieldWarScrollContents : public KTZoomableMovieClip {
    XR_OBJECT(XRBattlefieldWarScrollContents, KTZoomableMovieClip)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, ambient_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, empire_leaderboard)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, enemy_leaderboard)
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarField>, battlefield)
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
};
