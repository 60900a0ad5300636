/*
 * Fills the resource and heal popups from a dictionary and passes the player's choices on to the
 * delegate or the factory. Configuring a resource popup fills its header, starts a one-second
 * timer while the current value is below the maximum, then binds the buttons. A finished countdown
 * builds a new dictionary with one point more and populates the popup again, which starts the next
 * timer. The dictionary in data_ is the state that carries this loop from one point to the next.
 * The timer has the popup as its delegate, so it is stopped on exit and on destruction.
 */
#include "game/shell/XRRefillPopups.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/RunLoop.h"

// The quoted names are the ones handed to bindClick, so a name changed here must also change in
// the buttons() tables or in the direct bindClick calls.
XR_HANDLERS(XRResourcePopup, XR_HANDLER("cancelSelected", cancelSelected));
XR_HANDLERS(XREnergyPopup, XR_HANDLER("jobsSelected", jobsSelected), XR_HANDLER("refillSelected", refillSelected));
XR_HANDLERS(XRStaminaPopup, XR_HANDLER("battleSelected", battleSelected),
            XR_HANDLER("bossListSelected", bossListSelected), XR_HANDLER("summonBossSelected", summonBossSelected),
            XR_HANDLER("rechargeSelected", rechargeSelected));
XR_HANDLERS(XRHealPopup, XR_HANDLER("pressCloseButton", pressCloseButton),
            XR_HANDLER("pressHealButton:params:", pressHealButtonParams));

namespace {

using XRViewData::localized;

// Gives null when the parent is null or no movie clip, or when the child at the path is none, so
// callers can pass the result of mV() unchecked. The path lists child names from the outside in,
// parted by "|".
std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& parent, std::string_view path) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent);
    return clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByNameSequence(path)) : nullptr;
}

void setTextAt(const sg::NodePtr& parent, std::string_view path, const std::string& text) {
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent)) shell::setLabelText(clip->getChildByNameSequence(path), text);
}

// Adds (or replaces) the click listener of target on the child at path.
void bindClick(const sg::NodePtr& parent, std::string_view path, const ObjectPtr& target, const std::string& handler,
          const Value& params = Value()) {
    auto button = clipAt(parent, path);
    if (!button || !target) return;
    // Removing the same listener first keeps a second configuration from leaving two of them,
    // which would run the handler twice for one click.
    KTClipEvents::removeEventListener(*button, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*button, "ON_CLICK", target, handler, params);
}

}  // namespace

// ---- the headers -------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRResourcePopupHeader::wrapper(const char* part) const {
    // The name is put together from the part and the resource: "current" on the energy header
    // looks for current_energy_txt_wrapper. A header without that child gives null, and the caller
    // skips the label.
    return std::dynamic_pointer_cast<KTMovieClip>(
        getChildByName(std::string(part) + "_" + resource() + "_txt_wrapper"));
}

sg::NodePtr XRResourcePopupHeader::tickerLabel() const {
    auto w = std::dynamic_pointer_cast<KTMovieClip>(getChildByName(std::string(resource()) + "_ticker_txt_wrapper"));
    return w ? w->getChildByName("txt") : nullptr;
}

// Runs again after every finished countdown, so it must cope with values that have reached the
// maximum. The maximum is tinted when baseValue lies below it, as with a base of 20 and a maximum
// of 25. The ticker shows at 24 of 25 and is hidden at 25 of 25, or above.
void XRResourcePopupHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    const int64_t current = d.objectForKey("currentValue").longValue();
    const int64_t maximum = d.objectForKey("maxValue").longValue();
    if (auto w = wrapper("current")) shell::setLabelText(w->getChildByName("txt"), XRViewData::textForm(d.objectForKey("currentValue")) + " /");
    if (auto w = wrapper("max")) {
        const auto label = w->getChildByName("txt");
        if (d.objectForKey("baseValue").longValue() < maximum)
            if (auto l = std::dynamic_pointer_cast<KTLabel>(label)) l->setTextColor(kBonusColor);
        shell::setLabelText(label, " " + XRViewData::textForm(d.objectForKey("maxValue")));
    }
    auto ticker = std::dynamic_pointer_cast<KTMovieClip>(getChildByName(std::string(resource()) + "_ticker_txt_wrapper"));
    if (!ticker) return;
    if (current < maximum) {
        ticker->setVisible(true);
        shell::setLabelText(ticker->getChildByName("txt"),
                            XRResourcePopup::countdownText(d.objectForKey("ticker").doubleValue()));
    } else {
        ticker->setVisible(false);
    }
}

// ---- energy and stamina ------------------------------------------------------------------------

std::string XRResourcePopup::countdownText(double seconds) {
    // A remaining time below zero is shown as zero, so a late tick can't print a negative time.
    return localized("persistent_ui_popup_more_in", "(more in %1$@)",
                     {Value(KTConstants::returnFormattedTimeMSS(std::max(0.0, seconds)))});
}

std::shared_ptr<XRResourcePopupHeader> XRResourcePopup::header() const {
    return mV() ? std::dynamic_pointer_cast<XRResourcePopupHeader>(mV()->getChildByName("header")) : nullptr;
}

// Does the work that is needed once per configuration: listeners, captions and the subclass's
// texts. What changes with each new point is left to populateWithDictionary, which the countdown
// calls by itself.
void XRResourcePopup::configureWithDictionary(const Value& dictionary) {
    populateWithDictionary(dictionary);
    auto self = sharedSelfAs<Object>();
    bindClick(mV(), "cancel_btn", self, "cancelSelected");
    for (const Button& b : buttons()) {
        bindClick(mV(), b.child, self, b.handler);
        setTextAt(mV(), std::string(b.child) + "|btn|txt", localized(b.textKey, b.text));
    }
    setTextAt(mV(), "cancel_btn|btn|txt|info_txt", localized("comm_cancel_caps", "CANCEL"));
    configureTexts();
}

// The old timer is stopped before the fullness test, so a refill to the maximum leaves no
// countdown running. A new one starts only below the maximum and only if the header has a ticker
// label to write to.
void XRResourcePopup::populateWithDictionary(const Value& dictionary) {
    data_ = dictionary;
    auto h = header();
    if (h) h->populateWithDictionaryAndLoader(dictionary, sharedSelfAs<Object>());
    stopTimer();
    if (dictionary.objectForKey("currentValue").longValue() >= dictionary.objectForKey("maxValue").longValue()) return;
    auto label = h ? std::dynamic_pointer_cast<KTLabel>(h->tickerLabel()) : nullptr;
    if (!label) return;
    // The countdown is given its start time as well as its length, so both stat_time and ticker
    // must be right in the dictionary; timerFinishedCountingForLabel renews the two together.
    timer_ = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
        label, this, dictionary.objectForKey("stat_time").doubleValue(), dictionary.objectForKey("ticker").doubleValue(), 1.0);
    timer_->start();
}

void XRResourcePopup::stopTimer() {
    if (!timer_) return;
    // The member is emptied before the timer is told to stop, so a call that came back here
    // meanwhile would find nothing left to do. Repeated calls, as from onExit and then the
    // destructor, are harmless for the same reason.
    auto timer = std::move(timer_);
    timer->stop();
    timer->exit();
}

void XRResourcePopup::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                      double) {
    if (label) label->setString(countdownText(remaining));
}

// Adds the point that the countdown stood for, without asking the factory. With 7 of 10 the next
// dictionary holds 8, a full fillTime as its ticker and the present moment as its start. With 9 of
// 10 it holds 10, and populateWithDictionary then hides the ticker and starts no timer.
void XRResourcePopup::timerFinishedCountingForLabel(KTTimer*, KTLabel*) {
    Value next = data_.isDictionary() ? data_.copy() : Value::dictionary();
    const int64_t current = data_.objectForKey("currentValue").longValue();
    const int64_t maximum = data_.objectForKey("maxValue").longValue();
    // Capped at the maximum, so a countdown that ends on full points adds none.
    next.setObjectForKey(Value("currentValue"), Value(current < maximum ? current + 1 : maximum));
    next.setObjectForKey(Value("ticker"), data_.objectForKey("fillTime"));
    next.setObjectForKey(Value("stat_time"), Value(secondsSince1970()));
    // The timer that called is replaced: it goes once this call has returned.
    RunLoop::main().post([weak = weakSelfAs<XRResourcePopup>(), next] {
        if (auto self = weak.lock()) self->populateWithDictionary(next);
    });
}

XRResourcePopup::~XRResourcePopup() { stopTimer(); }

void XRResourcePopup::onExit() {
    stopTimer();
    XRPopupBase::onExit();
}

void XRResourcePopup::cancelSelected() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    // The last frame counts from zero: a clip of 30 frames gives 29, and a missing or empty one
    // gives 0.
    const int last = mV() ? std::max(0, mV()->frameCount() - 1) : 0;
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(last));
}

// Without a delegate nothing happens at all and the popup stays open. The scene is asked for
// before the popup closes, since the popup passes itself as the sender.
void XRResourcePopup::goTo(const char* identifier, const Value& params) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "stamina_button_press");
    if (params.isNil()) {
        d->baseLayerGetSceneInformation(this, Value(identifier));
    } else {
        d->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
    }
    d->basePopupClose(this);
}

// The action goes to the factory even when there is no delegate; only the sound and the closing
// depend on one.
void XRResourcePopup::requestRefill(const char* action) {
    auto d = baseDelegate();
    if (d) d->baseLayerPlaySound(this, "stamina_button_press");
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), Value());
    if (d) d->basePopupClose(this);
}

std::span<const XRResourcePopup::Button> XREnergyPopup::buttons() const {
    // The table is static because the returned span only points at it and is read after this call
    // has ended.
    static constexpr Button kButtons[] = {
        {"jobs_btn", "jobsSelected", "persistent_ui_popup_go_to_jobs", "GO TO STORY"},
        {"refill_energy_btn", "refillSelected", "persistent_ui_popup_refill_energy", "RECHARGE ENERGY"},
    };
    return kButtons;
}

std::span<const XRResourcePopup::Button> XRStaminaPopup::buttons() const {
    static constexpr Button kButtons[] = {
        {"battle_btn", "battleSelected", "persistent_ui_popup_battle_list", "BATTLE LIST"},
        {"boss_list_btn", "bossListSelected", "persistent_ui_popup_boss_list", "BOSS LIST"},
        {"summon_btn", "summonBossSelected", "persistent_ui_popup_summon_boss", "SUMMON BOSS"},
        {"refill_stamina_btn", "rechargeSelected", "persistent_ui_popup_refill_stamina", "RECHARGE STAMINA"},
    };
    return kButtons;
}

// Opens the same layer as bossListSelected, but with a start_tab, so goTo takes its branch with
// parameters.
void XRStaminaPopup::summonBossSelected() {
    goTo("XRBossListLayer", Value::dictionary({{Value("start_tab"), Value("bossListCreate")}}));
}

void XREnergyPopup::configureTexts() {
    setTextAt(mV(), "header|title_txt", localized("comm_energy_caps", "ENERGY"));
    setTextAt(mV(), "header|info_txt",
              localized("persistent_ui_popup_energy_info", "Energy is used to perform jobs and will recharge over time."));
}

void XRStaminaPopup::configureTexts() {
    // The sound belongs here and not in the populate step, which would play it again with each
    // point gained.
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "stamina_selection_buttons");
    setTextAt(mV(), "header|title_txt", localized("comm_stamina_caps", "STAMINA"));
    setTextAt(mV(), "header|info_txt",
              localized("persistent_ui_popup_stamina_info", "Stamina is used to perform attacks and will recharge over time."));
}

// ---- heal --------------------------------------------------------------------------------------

std::string XRHealPopup::costText(const Value& cost) {
    // An absent price, zero and a negative one all give an empty string, which
    // configureWithDictionary takes as the sign to keep the caption it has already set.
    if (cost.isNil() || cost.longValue() <= 0) return std::string();
    return "$" + XRViewData::textForm(cost);
}

std::shared_ptr<KTMovieClip> XRHealPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRHealPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRHealPopup::contents() const { return clipAt(mV(), "centered_contents|popup"); }

// The cost label is written with its default caption first and overwritten only by a cost above
// zero. The whole dictionary is bound to the heal button, so that pressHealButtonParams gets it
// back as its parameters.
void XRHealPopup::configureWithDictionary(const Value& dictionary) {
    data_ = dictionary;
    auto popup = contents();
    setTextAt(popup, "cost_txt", localized("heal_cost", "FULL HEALTH"));
    setTextAt(popup, "info_txt", localized("heal_info", "Need healing? We can fix you right up. For a price..."));
    setTextAt(popup, "heal_btn|btn|txt", localized("heal_btn", "HEAL"));
    setTextAt(popup, "title", localized("heal_title", "HOSPITAL"));
    if (const std::string cost = costText(dictionary.objectForKey("cost_txt")); !cost.empty())
        setTextAt(popup, "cost_txt", cost);
    auto self = sharedSelfAs<Object>();
    bindClick(popup, "close_btn", self, "pressCloseButton");
    bindClick(popup, "heal_btn", self, "pressHealButton:params:", dictionary);
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "hospital_need_healing_UI_window");
}

void XRHealPopup::pressCloseButton() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "UI_window_slides_down");
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// The heal request is sent before the popup starts to close. If the click brought no parameters,
// the dictionary kept at configuration is sent instead.
void XRHealPopup::pressHealButtonParams(const Value&, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("heal_player"), params.isNil() ? data_ : params);
    pressCloseButton();
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "recharge");
}
