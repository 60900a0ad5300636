#pragma once
// The older boss fight's battlefield: one layout library per fight in
// which every tier is a stretch of the timeline and every boss a named
// child. It shows the current tier, greys dead bosses, passes boss taps to
// its delegate, finds the boss nearest the view's centre, tells on which
// side of the centre a boss stands, and shakes a hit boss. It never talks
// to the server.

#include <memory>
#include <string>

#include "framework/display/render/KTVisit.h"
#include "game/shell/XRBases.h"

class XRBossBattle;

class XRBossBattleDelegate {
public:
    virtual ~XRBossBattleDelegate() = default;
    virtual void startBattleWithParams(XRBossBattle* battle, const Value& params) = 0;
    virtual void centerUIWithParams(XRBossBattle* battle, const Value& state) = 0;
    virtual bool selectBossWithParams(const std::shared_ptr<KTMovieClip>& boss, const Value& entry) = 0;
    virtual void centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(const std::shared_ptr<KTMovieClip>& boss,
                                                                             XRBossBattle* battle, bool doAttack,
                                                                             bool onlyIfAtBoss, bool forceChange,
                                                                             const Value& entry) = 0;
};

class XRBossBattle : public XRLayerBase {
    XR_OBJECT(XRBossBattle, XRLayerBase)
public:
    static constexpr float kCentre = 160;
    static constexpr float kTierMargin = 160;
    static constexpr float kSideDeadZone = 5;

    bool initWithDictionary(const Value& dictionary) override;
    std::string libraryName() const override { return bossLibraryName_; }
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;

    void setBossBattleDelegate(XRBossBattleDelegate* delegate) { delegate_ = delegate; }
    XRBossBattleDelegate* bossBattleDelegate() const { return delegate_; }
    const Value& drawDictionary() const { return drawDictionary_; }
    const Value& bossReturnPositions() const { return bossReturnPositions_; }

    void drawWithDictionaryQuickReloadFromConfiguration(const Value& state, const Value& quick, bool fromConfiguration);
    void pressBossWithParams(const Value& clip, const Value& params);
    void uiSelectorCallbackWithParams(const Value& clip, const Value& params);
    CGBBox getTierBounds() const;
    void selectClosestBoss(float offset, bool scrollTo, bool andAttack, bool forceChange, bool allowDead = false);
    int getBossPositionWithID(float offset, const Value& bossId) const;
    void animateBossHitWithIDWithStrength(const Value& bossId, unsigned strength);

private:
    Value tierEntries() const;
    std::shared_ptr<KTMovieClip> bossClip(const Value& bossId) const;

    XRBossBattleDelegate* delegate_ = nullptr;
    Value drawDictionary_;
    Value bossReturnPositions_ = Value::dictionary();
    std::string bossLibraryName_;
};

// The older fight's small damage label.
class XRBossFightSmallResult : public XRPlank {
    XR_OBJECT(XRBossFightSmallResult, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};
