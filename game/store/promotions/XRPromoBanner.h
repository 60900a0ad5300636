#pragma once
// The banners of the promotion rows. Each shows one promotion: its picture
// (an image file, or a symbol of a downloaded library), a coloured title, a
// date line and a countdown to the promotion's start or end with a status
// word. The row's screen drives a banner by three operations; each that
// starts a countdown answers it (1 s ticks, the screen its delegate).
//
//   XRPromoBanner: icon_holder, txt, banner_info_txt, time_txt_wrapper,
//     status_txt_wrapper (label wrappers), indicator, orange_title_txt,
//     red_title_txt, green_title_txt, blue_title_txt
//   XRLowerRightPromoBanner: icon_holder, date_txt_wrapper, indicator,
//     status_txt_wrapper, time_txt_wrapper, txt

#include <memory>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRTextHolders.h"

class XRPromoBanner : public XRLabelIconWrapper {
    XR_OBJECT(XRPromoBanner, XRLabelIconWrapper)
public:
    static constexpr double kOneDay = 86400;

    // Fills the banner from the promotion; the countdown it started, or null.
    // The loader is the row's screen: it loads the pictures and hears the
    // countdown.
    virtual KTTimerPtr populateBannerWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader);
    // One tick of the countdown, seconds left.
    virtual void updateWithDictionaryAndTime(const Value& promo, double seconds);
    // The countdown ended: the next one started, or null.
    virtual KTTimerPtr finishWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader);

    // Orange under a day, else green.
    static sg::Color3B colorForTime(double seconds);
    // The promotion ended and the server counts its results.
    void setOverState();

protected:
    // A started countdown of the seconds on the time label, the screen hearing it.
    KTTimerPtr startCountdown(double seconds, const ObjectPtr& loader);
    void setTimeText(double seconds);
};

class XRLowerRightPromoBanner : public XRPromoBanner {
    XR_OBJECT(XRLowerRightPromoBanner, XRPromoBanner)
public:
    KTTimerPtr populateBannerWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) override;
    void updateWithDictionaryAndTime(const Value& promo, double seconds) override;
    KTTimerPtr finishWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) override;

    void setTimerText(double seconds);
    // Live (time remaining), upcoming (time to start), else "Calculating results...".
    KTTimerPtr updateTimerWithTimeToStartAndTimeRemainingAndLoader(const Value& toStart, const Value& remaining,
                                                                   const ObjectPtr& loader);
};
