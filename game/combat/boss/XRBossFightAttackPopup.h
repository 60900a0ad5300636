#pragma once
// The older boss fight's attack popup: one row per attack type of the
// player's class and a stamina wheel (1, 5, 10, 20, 40) that keeps only the
// amounts the class has attacks for, their buttons closed up in wheel order
// so that each position of the wheel stands for the amount it shows.
// Choosing a row sends the attack of that type at the chosen stamina (or
// asks for the finisher for an execution on an executable target), hands
// the attack back to the fight so it can repeat it, and closes.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/widgets/KTPaging.h"
#include "game/shell/XRBases.h"

class XRBossFightAttackPopupStaminaDial : public KTSegmentedScroller {
    XR_OBJECT(XRBossFightAttackPopupStaminaDial, KTSegmentedScroller)
};

class XRBossFightAttackPopupStaminaWheel : public KTCustomType {
    XR_OBJECT(XRBossFightAttackPopupStaminaWheel, KTCustomType)
};

class XRBossFightAttackPopupHeader : public KTCustomType {
    XR_OBJECT(XRBossFightAttackPopupHeader, KTCustomType)
};

class XRBossFightAttackPopupInterface : public KTCustomType {
    XR_OBJECT(XRBossFightAttackPopupInterface, KTCustomType)
};

// An attack row: the name in capitals, the description and the icon.
class XRBossFightAttackPopupPlank : public XRPlank {
    XR_OBJECT(XRBossFightAttackPopupPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& attack, const ObjectPtr& loader) override;
};

class XRBossFightAttackPopup : public XRPopupBase, public KTSegmentedScrollerProtocol {
    XR_OBJECT(XRBossFightAttackPopup, XRPopupBase)
public:
    static constexpr int kWheelSlots = 5;
    static constexpr float kRowStep = 50;
    static constexpr float kWheelInsets = 27;

    std::string libraryName() const override { return "boss_fps/menu_boss_fight_fps.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_attack_select", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;

    void closeClickedWithParams(const Value& clip, const Value& params);
    void pressStaminaWheel();
    void plankAttackButtonClickWithParams(const Value& clip, const Value& params);
    void segmentScrollerSelectSegment(KTSegmentedScroller& scroller, unsigned segment) override;
    // Sends an attack, or asks for the finisher when the parameters name a
    // sub-boss to execute.
    void bossFightAttackPopupPlankAttackWithOriginal(const Value& params, const Value& original);

    // The row's name and description for an attack type.
    static Value getAttackDescriptionsWithType(const Value& dictionary, const Value& type);

    int currentStaminaScrollIndex() const { return currentIndex_; }
    // The amount each position of the wheel stands for, in wheel order.
    const std::vector<std::string>& wheelStamina() const { return wheelStamina_; }
    int maximumStaminaScrollIndex() const { return maximumIndex_; }
    int staminaWheelDirection() const { return direction_; }
    const Value& attackMap() const { return attackMap_; }
    const std::string& playerClass() const { return playerClass_; }
    std::shared_ptr<KTSegmentedScroller> dial() const;
    std::shared_ptr<KTMovieClip> wheel() const;

private:
    void close();

    Value attackMap_ = Value::dictionary();
    Value subBoss_, ownerId_, bossKey_;
    std::string playerClass_;
    std::vector<std::string> wheelStamina_;
    int currentIndex_ = 0, maximumIndex_ = 0, direction_ = 1;
};
