#pragma once
// The base of screens with a row of promotion banners above and below their
// contents. The subclass names its contents, the two banner holders and its
// own height; the base fills the rows and answers the content height.
//
// This copy lays out no banners yet: the rows stay empty (height 0), and the
// timer calls it hears first find no banner timer of its own.

#include <memory>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"

class XRPromoLayer : public XRLayerBase, public KTTimerDelegate {
    XR_OBJECT(XRPromoLayer, XRLayerBase)
public:
    virtual float baseHeight() const { return 0; }
    virtual std::shared_ptr<KTMovieClip> topContents() const { return nullptr; }
    virtual std::shared_ptr<KTMovieClip> topPromoHolder() const { return nullptr; }
    virtual std::shared_ptr<KTMovieClip> bottomPromoHolder() const { return nullptr; }

    // Fills both rows; the content height: baseHeight plus the rows'
    // heights. With banners on top the contents move down by that row.
    float setPromotionsTopBottom(const Value& top, const Value& bottom);

    // Banner timers; true when the timer was one of them.
    virtual bool promoTimerSetFormattedString(KTTimer* timer, KTLabel* label, double remaining, double maxTime);
    virtual bool promoTimerFinishedCounting(KTTimer* timer, KTLabel* label);

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override {
        promoTimerSetFormattedString(timer, label, remaining, maxTime);
    }
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override { promoTimerFinishedCounting(timer, label); }
};
