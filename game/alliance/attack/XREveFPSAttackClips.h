#pragma once
// The clips of the first-person tower attack: the root and tower pane
// classes, the floor row and its dial of defenders, the weapon selector with
// its dial of attacks, the health bars (a defender's or the building's, the
// player's own), the top bar, the results pop-up and the execution menu
// with its planks, and the upgrade screen's building header.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "framework/ui/widgets/KTRotaryClip.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Value.h"

class XREveFPSFightInterface : public KTCustomType {
    XR_OBJECT(XREveFPSFightInterface, KTCustomType)
};

class XREveFPSHolderContainer : public KTCustomType {
    XR_OBJECT(XREveFPSHolderContainer, KTCustomType)
};

class XREveFPSTowerScroll : public KTCustomType {
    XR_OBJECT(XREveFPSTowerScroll, KTCustomType)
};

class XREveFPSBackgroundHolder : public KTCustomType {
    XR_OBJECT(XREveFPSBackgroundHolder, KTCustomType)
};

// A floor's dial of defenders.
class XREveFPSHolder : public KTRotaryClip {
    XR_OBJECT(XREveFPSHolder, KTRotaryClip)
};

class XREveFPSSubnavInfo : public KTCustomType {
    XR_OBJECT(XREveFPSSubnavInfo, KTCustomType)
};

// The selector's dial of attacks; its delegate is the selector.
class XREveFPSSubnavWeaponSelect : public KTRotaryClip {
    XR_OBJECT(XREveFPSSubnavWeaponSelect, KTRotaryClip)
};

// The bottom bar with the dial of attacks. Its delegate (the screen)
// answers "attackParams", "prevSkillId", "selectNewWeaponWithParams:",
// "skillPressed:withParams:", "playSelectWeaponSound" and
// "assignSkillInfoPosition:withBottom:".
class XREveFPSWeaponSelectInterface : public XRDelegatedClip, public KTRotaryClipDelegate {
    XR_OBJECT(XREveFPSWeaponSelectInterface, XRDelegatedClip)
public:
    static constexpr float kSpokeWidth = 90;

    void populateWithDictionaryLoaderAndDelegate(const Value& params, const ObjectPtr& loader, const ObjectPtr& delegate);
    // Shows the delegate's offered attacks anew, the last used in front.
    void updateWeaponsDialWithAttacks(const ObjectPtr& delegate);
    void setBattlePointsLabel(long long points);
    void skillPressedWithParams(const Value& clip, const Value& params);

    bool selectedClip(const KTMovieClipPtr& clip) override;
    void rotaryIsScrolling(KTRotaryClip& rotary, bool scrolling) override;

    std::shared_ptr<KTRotaryClip> dial() const { return dial_; }

    // The identifier the mini chat's second tab stands for: the war chat.
    static constexpr const char* kWarChat = "empire_battle_secondary_chat";

private:
    void showFront(const Value& record);
    void hookUpMiniChat(const ObjectPtr& screen);
    bool chatReady_ = false;
    std::shared_ptr<KTRotaryClip> dial_;
    std::weak_ptr<Object> loader_;
    std::vector<std::pair<std::weak_ptr<KTMovieClip>, Value>> spokes_;
    bool filling_ = false;
};

// A defender's or the building's bar over the tower.
class XREveFPSFightHealthBar : public KTCustomType {
    XR_OBJECT(XREveFPSFightHealthBar, KTCustomType)
public:
    static constexpr float kBarTime = 0.25f, kHealthDelay = 0.1f;
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
    void showClassIcon(const Value& record, const ObjectPtr& loader);
    void showRankIcon(const Value& record, const ObjectPtr& loader);
    void setupBars(const Value& record);
    void pressBarWithParams(const Value& clip, const Value& record);

private:
    std::weak_ptr<Object> loader_;
};

class XREveFPSPlayerHealthBar : public XREveFPSFightHealthBar {
    XR_OBJECT(XREveFPSPlayerHealthBar, XREveFPSFightHealthBar)
};

// The player's own bar.
class XREveHealthBar : public KTCustomType {
    XR_OBJECT(XREveHealthBar, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
};

class XREveFPSTopNav : public KTCustomType {
    XR_OBJECT(XREveFPSTopNav, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
};

class XRBattlefieldPeacefulBuildingHeader : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulBuildingHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
    // The building picture's symbol and whether its scaffolding and smoke run.
    struct Picture {
        std::string symbol;
        bool scaffolding = false, smoke = false;
    };
    static Picture pictureFor(const std::string& typeStr);
};

class XREveFPSAttackResults : public KTCustomType {
    XR_OBJECT(XREveFPSAttackResults, KTCustomType)
public:
    void populateWithDictionaryAndExecute(const Value& result, bool execute);
    // The same by name, for screens that reach the clip through its library.
    void populateWithDictionaryAndExecuteFlag(const Value& result, const Value& execute) {
        populateWithDictionaryAndExecute(result, execute.boolValue());
    }
};

class XREveFPSExecuteInterface : public KTCustomType {
    XR_OBJECT(XREveFPSExecuteInterface, KTCustomType)
public:
    static constexpr float kGap = 5;
    void populateWithDictionaryAndLoader(const Value& executions, const ObjectPtr& loader) override;
    void closeInterfaceWithParams(const Value& clip, const Value& params);
    void closed(const Value& params);
    void pressPlankWithParams(const Value& clip, const Value& record);

private:
    std::weak_ptr<Object> loader_;
};

class XREveFPSExecutePlank : public KTCustomType {
    XR_OBJECT(XREveFPSExecutePlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
};
