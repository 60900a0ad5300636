#pragma once
// The daily login bonus calendar: ten days with their prizes, the days in a
// row and when the offer ends. The popup claims the day's reward by itself
// three seconds after it opens, or at once when closed earlier; once only.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRScratchDailyInterface : public KTCustomType {
    XR_OBJECT(XRScratchDailyInterface, KTCustomType)
};

// The calendar: texts and the ten day markers.
class XRScratchDailyContainer : public KTCustomType {
    XR_OBJECT(XRScratchDailyContainer, KTCustomType)
public:
    static constexpr int kDays = 10;
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRDailyPromoLayer : public XRPopupBase {
    XR_OBJECT(XRDailyPromoLayer, XRPopupBase)
public:
    static constexpr float kClaimDelay = 3.0f;
    static constexpr const char* kClaimKey = "claimReward";

    std::string libraryName() const override { return "scratch/menu_scratch.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void claimReward();
    void closeButtonPressed();
    bool madeClaim() const { return madeClaim_; }
    const Value& rewardInfo() const { return rewardInfo_; }

private:
    Value rewardInfo_;
    bool madeClaim_ = false;
};
