#pragma once
// The odds of a scratch card's prizes, group by group; and the profile's
// plank of one scratch card type (count owned, description, image and the
// SCRATCH button the profile screen wires).

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRScratchOddsInterface : public KTCustomType {
    XR_OBJECT(XRScratchOddsInterface, KTCustomType)
};

class XRScratchOddsGroupPlank : public KTCustomType {
    XR_OBJECT(XRScratchOddsGroupPlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& group, const ObjectPtr& loader) override;
};

class XRScratchOddsPrizesPlank : public KTCustomType {
    XR_OBJECT(XRScratchOddsPrizesPlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& prize, const ObjectPtr& loader) override;
};

class XRScratchOddsPopup : public XRPopupBase {
    XR_OBJECT(XRScratchOddsPopup, XRPopupBase)
public:
    static constexpr float kGroupStep = 50;
    static constexpr float kPrizeStep = 12;
    static constexpr float kPrizeIndent = 10;

    std::string libraryName() const override { return "scratch/menu_scratch.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void pressClose(const Value& clip);
    void setUpDataPlanks(const Value& groups);
};

class XRProfileScratchers : public KTCustomType {
    XR_OBJECT(XRProfileScratchers, KTCustomType)
public:
    void configureWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& screen);
};
