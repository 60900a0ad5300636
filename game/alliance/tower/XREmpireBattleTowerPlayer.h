#pragma once
// A defender or attacker on a tower floor: hero picture, name, level and
// points, health or armor as numbers and bars, rank and class icons and the
// defender badge. A repopulate with lower values slides the bars: the main
// pair after a short delay, the "loss" pair later and slower.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "game/heroes/XRLieutenantPlanks.h"

class XREmpireBattleTowerPlayer : public KTCustomType {
    XR_OBJECT(XREmpireBattleTowerPlayer, KTCustomType)
public:
    static constexpr double kMainDelay = 0.25, kMainRate = 2.5, kLossDelay = 1.5, kLossRate = 1.75;
    // Below this health a player looks beaten.
    static constexpr long long kBeatenBelow = 200;

    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    void updateHealth(float dt);
    // Moves the bar one step towards the target: true while it still moves.
    static bool changeScaleOfBarTargetScaleScaleChangeRate(const std::shared_ptr<KTMovieClip>& bar, double target,
                                                           double step);
    // value / maximum; 0 for a maximum that is not positive (an empty bar).
    static double fraction(const Value& value, const Value& maximum);
    void onExit() override;
    bool animating() const { return animating_; }

private:
    std::shared_ptr<KTMovieClip> part(const char* name) const;
    bool animating_ = false;
};

// The hero picture of a slot: picture, armor animation and status effects.
class XREveLTHolder : public KTCustomType {
    XR_OBJECT(XREveLTHolder, KTCustomType)
public:
    static constexpr const char* kStatusLibrary = "empire_battle/status_animations.xml";
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    void addEffectWithDataWithEffectMapWithLoader(const std::string& id, const Value& data, const Value& map,
                                                  const ObjectPtr& loader);
    static const Value& defaultEffectMap();
};

// A hero card of the war: health and armor bars, points, up to eight small
// status icons, one big status icon and a darker look for disabled heroes.
class XREmpireBattleLieutenant : public KTCustomType {
    XR_OBJECT(XREmpireBattleLieutenant, KTCustomType)
public:
    static constexpr int kStatusIcons = 8;
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
};

// The hero row of the alliance war lists, and its blue variant.
class XRLieutenantEmpireWarPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRLieutenantEmpireWarPlank, XRLieutenantCommonPlank)
public:
    std::string plankLinkage() const override { return "lieutenant_empire_battle"; }
    float plankWidth() const override { return 114; }
    float plankHeight() const override { return 270; }
};

class XRLieutenantEmpireWarBluePlank : public XRLieutenantEmpireWarPlank {
    XR_OBJECT(XRLieutenantEmpireWarBluePlank, XRLieutenantEmpireWarPlank)
public:
    std::string plankLinkage() const override { return "lieutenant_empire_battle_blue"; }
};
