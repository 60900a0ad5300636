#pragma once
// The base of screens with rows of promotion banners above and below their
// own contents (the home hub, the premium store). The subclass names its
// contents, the two rows and its own height; the base fills each row from a
// list of promotion dictionaries, cycles a row of two or more banners every
// 7 s (looping through a copy of the last banner before the first and of
// the first after the last), keeps one countdown per timed banner, and turns
// a tap on a banner into a screen request.
//
//   promo row (XRPromoContainer): display (KTSegmentedScroller), fade_left, fade_right

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/shell/XRBases.h"

class XRPromoContainer : public KTCustomType {
    XR_OBJECT(XRPromoContainer, KTCustomType)
};

class XRPromoLayer : public XRLayerBase, public KTTimerDelegate, public KTSegmentedScrollerProtocol {
    XR_OBJECT(XRPromoLayer, XRLayerBase)
public:
    static constexpr float kCycleSeconds = 7.0f;
    static constexpr float kRowWidth = 320;

    ~XRPromoLayer() override;

    // Where the subclass keeps its contents and its two rows.
    virtual float baseHeight() const { return 0; }
    virtual std::shared_ptr<KTMovieClip> topContents() const { return nullptr; }
    virtual std::shared_ptr<KTMovieClip> topPromoHolder() const { return nullptr; }
    virtual std::shared_ptr<KTMovieClip> bottomPromoHolder() const { return nullptr; }

    // Fills both rows from "promo_top" and "promo_bottom"; moves the contents
    // down by the top row; answers baseHeight plus both rows' heights.
    float setPromos(const Value& promos);
    // Fills one row; its height (0, and the row hidden, without promotions).
    float setPromosInPromoContainerWithUpdateSelectorAndDirectionSelector(const Value& promos,
                                                                          const std::shared_ptr<KTMovieClip>& container,
                                                                          const std::string& update,
                                                                          const std::string& direction);
    // Destroys the banners' countdowns and forgets them (the banners stay).
    void clearPromos();

    void updateTopSegmentScroller();
    void updateBottomSegmentScroller();
    void updateTopSegmentScrollerWithDirection(const Value& sender, const Value& direction);
    void updateBottomSegmentScrollerWithDirection(const Value& sender, const Value& direction);

    bool answersUserInteraction() const override { return true; }
    void segmentScrollerUserInteractionStarted(KTSegmentedScroller& scroller) override;
    void segmentScrollerUserInteractionEnded(KTSegmentedScroller& scroller) override;

    // A tap on a clickable banner, with its promotion.
    virtual void pressPromoWithParams(const Value& sender, const Value& promo);

    // The banners' countdowns; true when the timer was one of them (a
    // subclass with countdowns of its own goes on with its own otherwise).
    bool promoTimerSetFormattedString(KTTimer* timer, KTLabel* label, double remaining, double maxTime);
    bool promoTimerFinishedCounting(KTTimer* timer, KTLabel* label);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override {
        promoTimerSetFormattedString(timer, label, remaining, maxTime);
    }
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override { promoTimerFinishedCounting(timer, label); }

    // Index i of the three describes one timed banner.
    const std::vector<std::shared_ptr<KTMovieClip>>& promoBanners() const { return promoBanners_; }
    const std::vector<KTTimerPtr>& promoTimers() const { return promoTimers_; }
    const std::vector<Value>& promoData() const { return promoData_; }

private:
    static std::shared_ptr<KTSegmentedScroller> displayOf(const std::shared_ptr<KTMovieClip>& container);
    void scheduleRow(const std::string& update);
    void moveRow(const std::shared_ptr<KTMovieClip>& container, const Value& direction);

    std::vector<std::shared_ptr<KTMovieClip>> promoBanners_;
    std::vector<KTTimerPtr> promoTimers_;
    std::vector<Value> promoData_;
};
