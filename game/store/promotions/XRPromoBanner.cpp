/*
 * Draws a promotion's state on two kinds of banner: event running, about to start, finished, or
 * just a fixed text. Populating picks the texts from the promo dictionary, where overrides win
 * over computed dates and times, and starts a countdown if there is time to count. The countdown
 * is returned to the caller, and null means that none runs. The update methods refresh a banner
 * for a given number of seconds, and the finish methods choose the next state from the dictionary
 * they receive.
 */
#include "game/store/promotions/XRPromoBanner.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"

using namespace storeclips;
using XRViewData::localized;
using XRViewData::textForm;
using XRViewData::upperCase;

namespace {

constexpr sg::Color3B kMuted{46, 169, 239};
constexpr sg::Color3B kLiveCountdown{255, 0, 0};
constexpr sg::Color3B kUnderADay{252, 164, 38};
constexpr sg::Color3B kOverADay{119, 250, 34};
constexpr sg::Color3B kCornerLive{72, 235, 0};
constexpr sg::Color3B kCornerLiveCountdown{250, 30, 0};
constexpr sg::Color3B kCornerSoon{254, 150, 1};
constexpr sg::Color3B kCornerLater{100, 204, 238};
// Each name serves twice: as a value of banner_title_type and, with "_title_txt" added, as the
// name of a child clip. A new colour needs both.
constexpr const char* kTitleColours[] = {"orange", "red", "green", "blue"};

bool nonEmpty(const Value& v) { return !v.isNil() && !textForm(v).empty(); }
bool bothDates(const Value& promo) { return !promo["start_time"].isNil() && !promo["end_time"].isNil(); }

// Accepts either the label itself or a wrapper clip holding it as "txt". Returns null for anything
// else, and the helpers below then do nothing.
std::shared_ptr<KTLabel> labelOf(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) return label;
    auto clip = clipOf(node);
    return clip ? std::dynamic_pointer_cast<KTLabel>(clip->getChildByName("txt")) : nullptr;
}

void alignVertically(const sg::NodePtr& wrapper) {
    if (auto label = labelOf(wrapper)) label->setVerticalAlignment(1);
}

void setFontSize(const sg::NodePtr& wrapper, float size) {
    if (auto label = labelOf(wrapper)) label->setFontSize(size);
}

void loadPicture(const ObjectPtr& loader, const std::shared_ptr<KTMovieClip>& holder, const Value& file) {
    if (nonEmpty(file)) loadImage(loader, holder, file, false);
}

// "MM/dd ha" and "MM/dd ha z" in US English and the game's time zone, made once.
std::string cornerDate(double timestamp, bool withZone) {
    // Two formatters, kept for the life of the program: index 0 without the zone, index 1 with it.
    static icu::SimpleDateFormat* formats[2] = {};
    auto*& format = formats[withZone ? 1 : 0];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format = new icu::SimpleDateFormat(icu::UnicodeString::fromUTF8(withZone ? "MM/dd ha z" : "MM/dd ha"),
                                           icu::Locale("en_US"), status);
        // setTimeZone copies the zone, so the formatter does not take ownership of the one it is
        // given.
        format->setTimeZone(KTConstants::getTimeZone());
    }
    icu::UnicodeString out;
    // ICU dates are in milliseconds and the promo's timestamps in seconds, so 1700000000 becomes
    // 1700000000000.
    format->format(static_cast<UDate>(timestamp * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace

// ---- the row banner ------------------------------------------------------------------------

sg::Color3B XRPromoBanner::colorForTime(double seconds) { return seconds < kOneDay ? kUnderADay : kOverADay; }

// Needs the time label and returns null without it. The loader becomes the timer's delegate only
// if it implements KTTimerDelegate; otherwise the timer is created with a null one. Time left and
// maximum both start at the given seconds, with an interval of one second.
KTTimerPtr XRPromoBanner::startCountdown(double seconds, const ObjectPtr& loader) {
    auto label = labelOf(getChildByName("time_txt_wrapper"));
    auto* delegate = dynamic_cast<KTTimerDelegate*>(loader.get());
    if (!label) return nullptr;
    auto timer = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(label, delegate, seconds, seconds, 1.0);
    if (timer) timer->start();
    return timer;
}

void XRPromoBanner::setTimeText(double seconds) {
    setText(getChildByName("time_txt_wrapper"), KTConstants::returnFormattedTimeHMMSS(seconds));
}

KTTimerPtr XRPromoBanner::populateBannerWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) {
    const Value titleType = promo["banner_title_type"];
    // Shows the one title whose colour equals banner_title_type and hides the other three. If the
    // type is not text or names no listed colour, all four are hidden.
    for (const char* colour : kTitleColours) {
        auto title = getChildByName(std::string(colour) + "_title_txt");
        const bool chosen = titleType.isText() && titleType.stringValue() == colour;
        show(title, chosen);
        if (chosen) setText(title, textForm(promo["banner_title"]));
    }

    auto info = getChildByName("banner_info_txt");
    auto time = getChildByName("time_txt_wrapper");
    auto status = getChildByName("status_txt_wrapper");
    auto indicator = getChildByName("indicator");
    // These turn false only where the info or the time is hidden for lack of data. They decide at
    // the end whether promo_duration may be shown.
    bool hasInfo = true, hasCountdown = true;
    // The info line takes the first source that exists: subtitle, then date_override, then the
    // date range. The time and status labels are realigned only when there is no subtitle.
    if (nonEmpty(promo["banner_subtitle"])) {
        setText(info, textForm(promo["banner_subtitle"]));
    } else {
        alignVertically(time);
        alignVertically(status);
        if (!promo["date_override"].isNil()) {
            setText(info, textForm(promo["date_override"]));
        } else if (bothDates(promo)) {
            setText(info, upperCase(KTConstants::returnFormattedDateMMM_d_y(promo["start_time"].doubleValue()) + " - " +
                                    KTConstants::returnFormattedDateMMM_d_y_zzz(promo["end_time"].doubleValue()) + "!"));
        } else {
            show(info, false);
            hasInfo = false;
        }
    }

    KTTimerPtr countdown;
    if (!promo["time_override"].isNil()) {
        setText(time, textForm(promo["time_override"]));
        show(indicator, false);
        show(status, false);
    } else if (bothDates(promo)) {
        // With both dates known, one of the two times is enough to count. A positive
        // time_remaining wins: 3600 counts down 3600 seconds as live, while 0 with a time_to_start
        // of 7200 counts 7200 to the start. If both are nil the event is over.
        if (!promo["time_remaining"].isNil() || !promo["time_to_start"].isNil()) {
            const double remaining = promo["time_remaining"].doubleValue();
            const double seconds = remaining > 0 ? remaining : promo["time_to_start"].doubleValue();
            updateWithDictionaryAndTime(promo, seconds);
            countdown = startCountdown(seconds, loader);
        } else {
            setOverState();
        }
    } else {
        show(time, false);
        show(status, false);
        show(indicator, false);
        hasCountdown = false;
    }

    auto holder = clipOf(getChildByName("icon_holder"));
    if (nonEmpty(promo["banner_xml"]) && nonEmpty(promo["banner_linkage"])) {
        // The library may finish loading after the banner or its screen has gone. Weak pointers
        // let both be freed meanwhile, and the callback then adds nothing. The linkage is copied
        // into a string so the callback does not depend on the promo. A loader that is not a
        // KTLayerBase also leaves the holder without art.
        std::weak_ptr<KTMovieClip> weakHolder = holder;
        std::weak_ptr<KTLayerBase> weakScreen = std::dynamic_pointer_cast<KTLayerBase>(loader);
        const std::string linkage = textForm(promo["banner_linkage"]);
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
            textForm(promo["banner_xml"]), [weakHolder, weakScreen, linkage](const KTLibraryPtr& library) {
                auto target = weakHolder.lock();
                auto screen = weakScreen.lock();
                if (!library || !target || !screen) return;
                if (auto art = screen->getAssetForLinkNameInLibrary(linkage, library))
                    target->addChildWithName(art, "banner_clip");
            });
    } else {
        const Value localizedImage = promo["banner_localized_img"];
        loadPicture(loader, holder, nonEmpty(localizedImage) ? localizedImage : promo["banner_img"]);
    }

    // The duration is a last resort, used when neither the info line nor the time has anything to
    // show. In all other cases the text is cleared, so nothing left in the clip shows through.
    const bool duration = !hasInfo && !hasCountdown && !promo["promo_duration"].isAbsent();
    setText(getChildByName("txt"), duration ? textForm(promo["promo_duration"]) : std::string());
    return countdown;
}

void XRPromoBanner::updateWithDictionaryAndTime(const Value& promo, double seconds) {
    auto time = getChildByName("time_txt_wrapper");
    auto status = getChildByName("status_txt_wrapper");
    auto indicator = getChildByName("indicator");
    // Live or upcoming is decided by the promo's time_remaining, not by the seconds argument,
    // which supplies the text and, when live, the colour of the status and indicator. Below
    // kOneDay that colour is kUnderADay, from kOneDay up kOverADay; the countdown itself stays
    // red.
    if (promo["time_remaining"].doubleValue() > 0) {
        const sg::Color3B colour = colorForTime(seconds);
        show(indicator, true);
        if (indicator) indicator->setColor(colour);
        setTextColor(status, colour);
        setText(status, localized("home_live_now_caps", "LIVE NOW!"));
        setTextColor(time, kLiveCountdown);
    } else {
        show(indicator, false);
        setTextColor(time, kMuted);
        setTextColor(status, kMuted);
        setText(status, localized("home_starts_in_caps", "STARTS IN"));
    }
    setTimeText(seconds);
}

KTTimerPtr XRPromoBanner::finishWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) {
    if (promo["time_to_start"].isNil()) {
        setOverState();
        return nullptr;
    }
    // The new countdown covers the whole length of the event: a start_time of 1000 and an end_time
    // of 4600 give 3600 seconds.
    const double run = promo["end_time"].doubleValue() - promo["start_time"].doubleValue();
    updateWithDictionaryAndTime(promo, run);
    return startCountdown(run, loader);
}

// The status and time clips together read "CALCULATING RESULTS", which is why both get the same
// size and colour. The gray goes on the holder, not the picture, so it is in place before
// populating loads the picture into it.
void XRPromoBanner::setOverState() {
    show(getChildByName("indicator"), false);
    if (auto holder = clipOf(getChildByName("icon_holder"))) holder->setGrayscale(true);
    auto info = getChildByName("banner_info_txt");
    setTextColor(info, kMuted);
    setText(info, localized("home_event_finished_caps", "EVENT FINISHED"));
    auto status = getChildByName("status_txt_wrapper");
    setFontSize(status, 11.0f);
    setTextColor(status, kMuted);
    setText(status, localized("home_calc_caps", "CALCULATING"));
    auto time = getChildByName("time_txt_wrapper");
    setFontSize(time, 11.0f);
    setTextColor(time, kMuted);
    setText(time, localized("home_results_caps", "RESULTS"));
}

// ---- the home screen's corner banner -------------------------------------------------------------

KTTimerPtr XRLowerRightPromoBanner::populateBannerWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) {
    loadPicture(loader, clipOf(getChildByName("icon_holder")), promo["banner_img"]);
    auto time = getChildByName("time_txt_wrapper");
    auto status = getChildByName("status_txt_wrapper");
    auto indicator = getChildByName("indicator");
    auto date = getChildByName("date_txt_wrapper");
    // The fixed duration text is used only when promo_duration is present and there is neither a
    // date_override nor a full pair of dates. A time_override alone does not count here: together
    // with promo_duration, the duration is still what shows.
    if (promo["promo_duration"].isAbsent() || !promo["date_override"].isNil() || bothDates(promo)) {
        alignVertically(time);
        alignVertically(status);
        if (!promo["date_override"].isNil()) {
            setText(date, textForm(promo["date_override"]));
        } else if (bothDates(promo)) {
            // Only the end date carries the zone, which applies to both, as in "03/05 9AM - 03/07
            // 9AM" followed by the zone's name.
            setText(date, upperCase(cornerDate(promo["start_time"].doubleValue(), false) + " - " +
                                    cornerDate(promo["end_time"].doubleValue(), true)));
        } else {
            show(date, false);
        }
        if (!promo["time_override"].isNil()) {
            setText(time, textForm(promo["time_override"]));
            show(indicator, false);
            show(status, false);
            return nullptr;
        }
        if (bothDates(promo))
            return updateTimerWithTimeToStartAndTimeRemainingAndLoader(promo["time_to_start"], promo["time_remaining"],
                                                                       loader);
        show(time, false);
        show(status, false);
        show(indicator, false);
        return nullptr;
    }
    // The duration replaces the whole dated layout, so the four dated parts are hidden before txt
    // is shown.
    for (const auto& node : {indicator, status, time, date}) show(node, false);
    auto txt = getChildByName("txt");
    show(txt, true);
    setText(txt, textForm(promo["promo_duration"]));
    return nullptr;
}

KTTimerPtr XRLowerRightPromoBanner::updateTimerWithTimeToStartAndTimeRemainingAndLoader(const Value& toStart,
                                                                                        const Value& remaining,
                                                                                        const ObjectPtr& loader) {
    const double s = toStart.doubleValue();
    const double r = remaining.doubleValue();
    auto time = getChildByName("time_txt_wrapper");
    auto status = getChildByName("status_txt_wrapper");
    auto indicator = getChildByName("indicator");
    auto txt = getChildByName("txt");
    // A running event wins over an upcoming one: if both values are positive, the remaining time
    // is counted. If neither is, the timer parts give way to the results text and null is
    // returned.
    if (s > 0 || r > 0) {
        show(txt, false);
        double seconds;
        if (r > 0) {
            show(indicator, true);
            setText(status, localized("home_live_now", "Live Now"));
            setTextColor(status, kCornerLive);
            setTextColor(time, kCornerLiveCountdown);
            seconds = r;
        } else {
            show(indicator, false);
            // Only the wait before the start changes colour with its length: kCornerSoon below
            // kOneDay, kCornerLater otherwise. The status stays white.
            setTextColor(time, s < kOneDay ? kCornerSoon : kCornerLater);
            setText(status, localized("home_starts_in", "Starts in"));
            setTextColor(status, sg::kWhite3B);
            seconds = s;
        }
        setTimerText(seconds);
        return startCountdown(seconds, loader);
    }
    show(indicator, false);
    show(status, false);
    show(time, false);
    show(txt, true);
    setTextColor(txt, kCornerLive);
    setText(txt, localized("home_calc_results", "Calculating results..."));
    return nullptr;
}

void XRLowerRightPromoBanner::setTimerText(double seconds) { setTimeText(seconds); }

// Refreshes the time text alone and ignores the promo. Colours and status keep what the last
// choice of state gave them.
void XRLowerRightPromoBanner::updateWithDictionaryAndTime(const Value&, double seconds) { setTimerText(seconds); }

// Chooses the state again from the two times in the promo passed in, so they have to be current: a
// positive time_remaining starts the live countdown, and no positive time shows the results text.
KTTimerPtr XRLowerRightPromoBanner::finishWithDictionaryAndLoader(const Value& promo, const ObjectPtr& loader) {
    return updateTimerWithTimeToStartAndTimeRemainingAndLoader(promo["time_to_start"], promo["time_remaining"], loader);
}
