/*
 * Shows the home page as a set of planks filled from parts of one dictionary.
 * configureWithDictionary notes the time, fills the promos and planks, plays the opening that the
 * variant asks for and hands title and scroll height to the shell. A tap carries its plank's name,
 * which a table turns into the method that opens the next page. The countdowns share one pair of
 * callbacks, which tell timers apart by comparing them with the layer's fields. The timers hold
 * the layer as a plain pointer, so they are stopped on exit and on destruction.
 */
#include "game/social/home/XRHomeLayer.h"

#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/library/KTTimelineTarget.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRViewData.h"
#include "game/social/home/XRHomeSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Actions.h"

// Taps and clip callbacks name their target as a string, so a method reached that way needs an
// entry with the same spelling; buttonClickParams passes over a selector the layer does not
// respond to.
XR_HANDLERS(XRHomeLayer, XR_HANDLER("buttonClick:params:", buttonClickParams),
            XR_HANDLER("homeLayerTrialvault", homeLayerTrialvault), XR_HANDLER("homeLayerJobs", homeLayerJobs),
            XR_HANDLER("homeLayerFight", homeLayerFight), XR_HANDLER("homeLayerAffiliation", homeLayerAffiliation),
            XR_HANDLER("homeLayerLieutenants", homeLayerLieutenants),
            XR_HANDLER("homeLayerProperties", homeLayerProperties), XR_HANDLER("homeLayerShop", homeLayerShop),
            XR_HANDLER("summonClick", summonClick), XR_HANDLER("bossClick", bossClick),
            XR_HANDLER("empireClick:withParams:", empireClickWithParams),
            XR_HANDLER("empireJoinClick:withParams:", empireJoinClickWithParams),
            XR_HANDLER("empireBattleClick:withParams:", empireBattleClickWithParams),
            XR_HANDLER("openAnimationComplete", openAnimationComplete),
            XR_HANDLER("attachToClip:withName:", attachToClipWithName),
            XR_HANDLER("setTrialvaultPlank:", setTrialvaultPlank), XR_HANDLER("setBossPlank:", setBossPlank),
            XR_HANDLER("setEmpirePlank:", setEmpirePlank), XR_HANDLER("setJobsPlank:", setJobsPlank),
            XR_HANDLER("setFightsPlank:", setFightsPlank), XR_HANDLER("setAffiliationPlank:", setAffiliationPlank),
            XR_HANDLER("setLieutenantsPlank:", setLieutenantsPlank), XR_HANDLER("setPropertyPlank:", setPropertyPlank),
            XR_HANDLER("setShopPlank:", setShopPlank));

using namespace home;

namespace {

// The order matters: setAffiliationPlank picks an entry by the faction number less one, and the
// first one also serves as the icon when no research is running.
constexpr const char* kFactionIcons[] = {"common_graphics/icon_mafia.png", "common_graphics/icon_syndicate.png",
                                         "common_graphics/icon_cartel.png", "common_graphics/icon_street.png"};

// Highlight: the plank comes this far below the pane's top, and the pane
// only scrolls for a plank further down than the slack.
constexpr float kHighlightOffset = 76;
constexpr float kHighlightSlack = 120;

std::string timeText(double seconds) { return KTConstants::returnFormattedTime(std::max(0.0, seconds)); }

// 1 - t / m for a bar that fills as the time runs out: 1 above 1, 0 at or below 0.
float elapsedFill(double remaining, double maxTime) {
    // With 30 of 120 seconds left the fill is 0.75. A remainder below zero goes over 1 and is held
    // there. With a maximum of 0, time left gives minus infinity and 0 of 0 gives no number; both
    // comparisons fail for either, so the bar is empty.
    const double fill = 1 - remaining / maxTime;
    if (fill > 1) return 1;
    if (fill > 0) return static_cast<float>(fill);
    return 0;
}

}  // namespace

// The keys are also the names of the plank clips, since fillPlank passes one name both to the
// lookup and to the tap.
XRHomeLayer::XRHomeLayer()
    : homeLayerSelectors_{{"trialvault", "homeLayerTrialvault"},   {"jobs", "homeLayerJobs"},
                          {"fight", "homeLayerFight"},             {"affiliation", "homeLayerAffiliation"},
                          {"lieutenants", "homeLayerLieutenants"}, {"properties", "homeLayerProperties"},
                          {"shop", "homeLayerShop"}} {}

XRHomeLayer::~XRHomeLayer() { stopTimers(); }

std::shared_ptr<XRHomeInterface> XRHomeLayer::homeInterface() const {
    return std::dynamic_pointer_cast<XRHomeInterface>(mV());
}

std::shared_ptr<KTMovieClip> XRHomeLayer::contents() const { return mV() ? clipOf(mV()->getChildByName("contents")) : nullptr; }

// The path names nested clips with "|" between them, such as "fight|info_txt". The result is null
// when there is no contents clip.
sg::NodePtr XRHomeLayer::plankNode(const std::string& path) const {
    auto c = contents();
    return c ? c->getChildByNameSequence(path) : nullptr;
}

std::shared_ptr<KTMovieClip> XRHomeLayer::topPromoHolder() const {
    return mV() ? clipOf(mV()->getChildByName("top_promo_holder")) : nullptr;
}

std::shared_ptr<KTMovieClip> XRHomeLayer::bottomPromoHolder() const { return clipOf(plankNode("promo_holder")); }

// ---- configuration -------------------------------------------------------------------------------

void XRHomeLayer::configureWithDictionary(const Value& d) {
    XRPromoLayer::configureWithDictionary(d);
    // Taken before the planks are filled, because startTimerFromTimestamp hands this time to the
    // timers it makes.
    timestamp_ = secondsSince1970();
    // The promos' height is the start of the scroll height, to which the trialvault plank's height
    // is added below unless the variant leaves that plank out.
    float height = setPromos(d);

    setTrialvaultPlank(d);
    setBossPlank(d);
    setEmpirePlank(d);
    setJobsPlank(d);
    setFightsPlank(d);
    setAffiliationPlank(d);
    setLieutenantsPlank(d);
    setPropertyPlank(d);
    setShopPlank(d);

    const Value variant = d["home_variant"];
    std::string open = "openTrialvaultUnder", opened = "openedTrialvaultUnder";
    // A missing variant counts as "openNoTrialvault", and any text other than the two named ones
    // gets the under layout. Each start label has its own end label, on which the callback waits.
    if (variant.isNil() || variant.stringValue() == "openNoTrialvault") {
        open = "openNoTrialvault";
        opened = "openedNoTrialvault";
    } else if (variant.stringValue() == "openTrialvaultTop") {
        open = "openTrialvaultTop";
        opened = "openedTrialvaultTop";
    }
    if (open != "openNoTrialvault") height += kTrialvaultHeight;
    if (auto c = contents()) {
        c->gotoAndPlay(Value(open));
        c->addCallbackToFrameWithTargetSelectorAndParams(Value(opened), weakSelfAs<Object>(), "openAnimationComplete",
                                                         Value());
    }
    if (auto shell = baseDelegate()) {
        shell->baseLayerSetTitleString(this, text("home_title", "HOME"));
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, height, true);
    }
    // A highlight left over from an earlier configuration is dropped, so the end of the opening
    // acts on the latest request or on none.
    pendingHighlight_.reset();
    if (d["home_highlight"].isText()) pendingHighlight_ = d["home_highlight"].stringValue();
    if (auto shell = baseDelegate()) shell->baseLayerChangeMusicSoundEffect(this, "vantor_tense_loop", "");
}

void XRHomeLayer::openAnimationComplete() {
    if (!pendingHighlight_) return;
    auto plank = clipOf(plankNode(*pendingHighlight_));
    // Cleared before the plank is checked, so a request is used up even when no such plank exists,
    // and a second callback finds nothing to do.
    pendingHighlight_.reset();
    if (!plank) return;
    if (auto glow = clipOf(plank->getChildByName("panel_glow"))) glow->gotoAndPlay(Value("loop"));
    // The pane the shell holds the screen in.
    sg::Node* pane = parent();
    auto* scroll = KTScrollPositionProtocol::of(pane);
    if (!scroll) return;
    // From a scroll position of 0, a plank at -300 gives a target of 300 - 76 = 224, which is
    // beyond the slack of 120, so the pane scrolls. One at -190 gives 114 and the pane stays.
    const float top = scroll->scrollPosition().y;
    const float target = top - plank->position().y - kHighlightOffset;
    if (target > top + kHighlightSlack)
        pane->runAction(sg::EaseElasticInOut::create(KTScrollTo::actionWithDurationTo(0.2f, {0, target}), 2.0f));
}

void XRHomeLayer::movedToForegroundAfterInterval() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value());
}

// ---- taps ----------------------------------------------------------------------------------------

void XRHomeLayer::attachToClipWithName(const sg::NodePtr& clip, const std::string& name) {
    listen(clip, sharedSelfAs<Object>(), "buttonClick:params:", Value::dictionary({{"id", name}}));
}

// A tap on "jobs" looks up "homeLayerJobs" and performs it, which opens "XRJobsLayer". An unknown
// name is logged and the tap does nothing else.
void XRHomeLayer::buttonClickParams(const Value&, const Value& params) {
    const std::string id = params["id"].stringValue();
    auto it = homeLayerSelectors_.find(id);
    if (it == homeLayerSelectors_.end()) {
        XR_LOG("No selector for homeLayerClicked %@", id);
        return;
    }
    if (respondsTo(it->second)) perform(it->second, {});
}

void XRHomeLayer::openWithClick(const std::string& identifier, const Value& params) {
    askScene(this, identifier, params);
    sound(this, "click");
}

// The mission is set when a plank with time left is filled and cleared when its countdown ends, so
// the same tap opens the running level at first and the general page afterwards.
void XRHomeLayer::homeLayerTrialvault() {
    if (trialvaultMission_)
        openWithClick("XRHoloDeckLayer",
                      Value::dictionary({{"level", holodeckLevelID_}, {"campaign", holodeckCampaignID_}}));
    else
        openWithClick("XRTrialvaultLayer");
}

void XRHomeLayer::homeLayerJobs() { openWithClick("XRJobsLayer"); }
void XRHomeLayer::homeLayerFight() { openWithClick("XRBattleListLayer"); }
void XRHomeLayer::homeLayerAffiliation() { openWithClick("XRResearchLayer"); }
void XRHomeLayer::homeLayerLieutenants() { openWithClick("XRLieutenantsLayer"); }
void XRHomeLayer::homeLayerProperties() { openWithClick("propertyData"); }
void XRHomeLayer::homeLayerShop() { openWithClick("shopWeaponsSubpage"); }

// ---- planks --------------------------------------------------------------------------------------

Value XRHomeLayer::plankDictionary(const Value& d, const char* key) {
    // The setters write display texts into the result, so a copy is handed out and the received
    // data stays as it came. Anything but a dictionary gives an empty one, and the plank still
    // gets its title.
    const Value source = d[key];
    return source.isDictionary() ? source.copy() : Value::dictionary();
}

// Comes last in a setter, once the dictionary is complete. A plank that is missing from the page
// is neither filled nor made to listen.
void XRHomeLayer::fillPlank(const std::string& name, const Value& dictionary) {
    auto plank = clipOf(plankNode(name));
    if (!plank) return;
    plank->populateWithDictionaryAndLoader(dictionary, sharedSelfAs<Object>());
    attachToClipWithName(plank, name);
}

void XRHomeLayer::hideBar(const std::string& plank) {
    for (const char* part : {"progress_bar", "time_txt", "bar_bg"}) setShown(plankNode(plank + "|" + part), false);
}

// The field holds the timer before it starts: its first tick comes at once.
void XRHomeLayer::startTimer(KTTimerPtr& field, const sg::NodePtr& node, double timeLeft, double maxTime) {
    auto label = labelOf(node);
    if (!label) return;
    // The callbacks recognise a timer by comparing it with the fields; a first tick before the
    // assignment would match none of them and leave the label without its text.
    field = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(label, this, timeLeft, maxTime, 1.0);
    field->start();
}

void XRHomeLayer::startTimerFromTimestamp(KTTimerPtr& field, const sg::NodePtr& node, double duration) {
    auto label = labelOf(node);
    if (!label) return;
    field = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, timestamp_, duration, 1.0);
    field->start();
}

void XRHomeLayer::setTrialvaultPlank(const Value& d) {
    const Value h = d["holodeck"];
    const Value mission = h["mission_name"];
    const Value time = h["time_remaining"];
    if (present(mission)) {
        holodeckLevelID_ = textOf(h["level_id"]);
        holodeckCampaignID_ = textOf(h["campaign_id"]);
    }
    const std::string title = text("home_trialvault_title", "VR ROOM");
    Value plank = Value::dictionary({{"title", title}});
    if (present(mission) && !textOf(mission).empty() && present(time) && time.doubleValue() > 0) {
        // Set before the timer starts, since the first tick comes at once and puts this name into
        // the label. No "info" goes into the dictionary in this case: the timer writes that text.
        // The time left also serves as the maximum, as no total is read.
        trialvaultMission_ = textOf(mission);
        startTimer(trialvaultTimer_, plankNode("trialvault|info_txt"), time.doubleValue(), time.doubleValue());
    } else {
        plank.setObjectForKey(Value("info"),
                              Value(text("home_trialvault_desc", "Complete training ops and work through campaigns.")));
    }
    fillPlank("trialvault", plank);
}

void XRHomeLayer::setJobsPlank(const Value& d) {
    const Value j = d["jobs"];
    Value plank = plankDictionary(d, "jobs");
    const Value start = j["start_txt"];
    // A non-empty start text stands in place of stage and progress, so the bar is hidden and its
    // percentage is 0.
    if (start.isText() && !start.stringValue().empty()) {
        plank.setObjectForKey(Value("info"), start);
        hideBar("jobs");
        plank.setObjectForKey(Value("percentage"), Value(0.0));
    } else {
        const Value stage = j["current_stage"];
        plank.setObjectForKey(Value("info"),
                              Value(format("home_job_stage", "Stage: %1$@", {Value(stage.isNull() ? "" : textOf(stage))})));
        // 0 of 0 is no number: an empty bar, not a conversion of it.
        const float p = clampedRatio(j["progress"].doubleValue(), j["progress_max"].doubleValue());
        // Progress 3 of 8 gives 0.375: the text cuts this to "37%" while the bar gets the full
        // fraction.
        plank.setObjectForKey(Value("xp"), Value(std::to_string(static_cast<int>(p * 100)) + "%"));
        plank.setObjectForKey(Value("percentage"), Value(static_cast<double>(p)));
    }
    plank.setObjectForKey(Value("title"), Value(text("home_job_title", "MISSIONS")));
    fillPlank("jobs", plank);
}

void XRHomeLayer::setFightsPlank(const Value& d) {
    const Value f = d["fight"];
    Value plank = plankDictionary(d, "fight");
    plank.setObjectForKey(Value("icon"), Value("battle_rank_2/rank_" + textOf(f["rank"]) + ".png"));
    // Points of 250 out of 1000 read "250/1000pts" and fill a quarter of the bar. Below one point
    // the start text is shown instead.
    if (number(f["rank_exp"]) >= 1) {
        plank.setObjectForKey(Value("info"), Value(format("home_rank_data", "Rank %1$d-%2$@",
                                                          {Value(number(f["rank"])), Value(textOf(f["title"]))})));
        plank.setObjectForKey(Value("xp"), Value(format("home_rank_points", "%1$d/%2$dpts",
                                                        {Value(number(f["rank_exp"])), Value(number(f["rank_exp_max"]))})));
        alignTop(plankNode("fight|info_txt"));
        alignTop(plankNode("fight|time_txt"));
        plank.setObjectForKey(Value("percentage"),
                              Value(static_cast<double>(clampedRatio(f["rank_exp"].doubleValue(), f["rank_exp_max"].doubleValue()))));
    } else {
        plank.setObjectForKey(Value("info"), Value(textOf(f["start_txt"])));
        hideBar("fight");
        plank.setObjectForKey(Value("percentage"), Value(0.0));
    }
    plank.setObjectForKey(Value("title"), Value(text("home_fight_title", "BATTLE")));
    fillPlank("fight", plank);
}

void XRHomeLayer::setAffiliationPlank(const Value& d) {
    const Value a = d["affiliation"];
    Value plank = plankDictionary(d, "affiliation");
    if (number(a["time_to_next"]) >= 1) {
        plank.setObjectForKey(Value("info"), Value(format("home_last_respect", "Last Research: %1$@",
                                                          {Value(XRViewData::capitalized(textOf(a["last_favor_name"])))})));
        const double left = a["time_to_next"].doubleValue(), max = a["time_max"].doubleValue();
        startTimer(affiliationTimer_, plankNode("affiliation|time_txt"), left, max);
        alignTop(plankNode("affiliation|info_txt"));
        alignTop(plankNode("affiliation|time_txt"));
        // Factions count from 1 and the icon table from 0: faction 3 takes entry 2. Numbers
        // outside 1 to 4 would read past the table, so they fall back to entry 0.
        int64_t index = number(a["last_favor"]) - 1;
        if (index < 0 || index > 3) {
            XR_LOG("home: research faction %@ is none of the four; the first one's icon is shown", textOf(a["last_favor"]));
            index = 0;
        }
        plank.setObjectForKey(Value("icon"), Value(kFactionIcons[index]));
        // With 900 of 3600 seconds left this is 0.75, the value that elapsedFill gives the bar on
        // a tick.
        plank.setObjectForKey(Value("percentage"), Value(1 - left / max));
    } else {
        plank.setObjectForKey(Value("info"), Value(text("home_respect_available", "Respect Available!")));
        plank.setObjectForKey(Value("time"), Value(""));
        hideBar("affiliation");
        plank.setObjectForKey(Value("icon"), Value(kFactionIcons[0]));
        plank.setObjectForKey(Value("percentage"), Value(1.0));
    }
    plank.setObjectForKey(Value("title"), Value(text("home_reputation_title", "RESEARCH LAB")));
    fillPlank("affiliation", plank);
}

void XRHomeLayer::setLieutenantsPlank(const Value& d) {
    const Value l = d["lieutenants"];
    Value plank = plankDictionary(d, "lieutenants");
    plank.setObjectForKey(Value("info"), Value(format("home_lieutenants_stars", "Heroes: %1$d\nHighest Star: %2$d Star",
                                                      {Value(number(l["number"])), Value(number(l["max_stars"]))})));
    // The count goes under the key "notifications" and the original key is taken out of the copy,
    // so the plank receives it once.
    plank.setObjectForKey(Value("notifications"), l["combine_count"]);
    if (auto dict = plank.asDictionary()) dict->removeObjectForKey(Value("combine_count"));
    plank.setObjectForKey(Value("title"), Value(text("home_lieutenants_title", "HEROES")));
    fillPlank("lieutenants", plank);
}

void XRHomeLayer::setPropertyPlank(const Value& d) {
    const Value o = d["properties"];
    Value plank = plankDictionary(d, "properties");
    // When the time left does not come to at least 1, nothing counts as being built, and the plank
    // shows income and collection limit on two lines.
    if (number(o["time_left"]) >= 1) {
        plank.setObjectForKey(Value("info"),
                              Value(format("home_building", "Building: %1$@", {Value(textOf(o["current_building"]))})));
        alignTop(plankNode("properties|info_txt"));
        alignTop(plankNode("properties|time_txt"));
        const double left = o["time_left"].doubleValue(), total = o["time_to_complete"].doubleValue();
        startTimer(propertyTimer_, plankNode("properties|time_txt"), left, total);
        // For 600 of 2400 seconds left the time spent is 1800, a fill of 0.75.
        plank.setObjectForKey(Value("percentage"), Value(static_cast<double>(clampedRatio(total - left, total))));
    } else {
        plank.setObjectForKey(Value("info"), Value(textOf(o["income"]) + "\n" + textOf(o["max_collect"])));
        hideBar("properties");
        plank.setObjectForKey(Value("percentage"), Value(0.0));
    }
    plank.setObjectForKey(Value("title"), Value(text("home_property_title", "OPERATIONS")));
    fillPlank("properties", plank);
}

void XRHomeLayer::setShopPlank(const Value& d) {
    const Value s = d["shop"];
    Value plank = plankDictionary(d, "shop");
    const auto oneLine = plankNode("shop|info_txt_one_line");
    // Both branches set the visibility of both text fields, so a page filled again after a build
    // has ended does not keep the wrong one on screen.
    if (number(s["time_left"]) >= 1) {
        setShown(plankNode("shop|info_txt"), false);
        setShown(oneLine, true);
        const std::string building = format("home_building", "Building: %1$@", {Value(textOf(s["current_order"]))});
        setText(oneLine, building);
        plank.setObjectForKey(Value("info"), Value(building));
        alignTop(plankNode("shop|time_txt"));
        alignTop(oneLine);
        const double left = s["time_left"].doubleValue(), total = s["time_to_complete"].doubleValue();
        startTimer(shopTimer_, plankNode("shop|time_txt"), left, total);
        plank.setObjectForKey(Value("percentage"), Value(static_cast<double>(clampedRatio(total - left, total))));
    } else {
        plank.setObjectForKey(Value("info"), Value(textOf(s["start_txt"])));
        plank.setObjectForKey(Value("time"), Value(""));
        hideBar("shop");
        setShown(plankNode("shop|info_txt"), true);
        setShown(oneLine, false);
        plank.setObjectForKey(Value("percentage"), Value(0.0));
    }
    plank.setObjectForKey(Value("title"), Value(text("home_shop_title", "SHOP")));
    fillPlank("shop", plank);
}

// ---- countdowns ----------------------------------------------------------------------------------

void XRHomeLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                                   double maxTime) {
    // Promo timers are dealt with first, and one that is claimed there goes no further. Timer and
    // label are checked after that, before they are used here.
    if (promoTimerSetFormattedString(timer, label, remaining, maxTime) || !timer || !label) return;
    if (timer == trialvaultTimer_.get()) {
        label->setString(format("home_trialvault_format", "Active: %1$@\nTime Remaining: %2$@",
                                {Value(trialvaultMission_.value_or("")), Value(timeText(remaining))}));
    } else if (timer == shopTimer_.get() || timer == propertyTimer_.get() || timer == affiliationTimer_.get()) {
        const char* plank = timer == shopTimer_.get() ? "shop" : timer == propertyTimer_.get() ? "properties" : "affiliation";
        if (auto bar = plankNode(std::string(plank) + "|progress_bar")) bar->setScaleX(elapsedFill(remaining, maxTime));
        label->setString(timeText(remaining));
    } else if (timer == bossTimer_.get()) {
        label->setString(KTConstants::returnFormattedTimeHMMSS(std::max(0.0, remaining)));
    } else if (timer == empireBattleTimer_.get()) {
        const double t = std::max(0.0, remaining);
        // From 3600 seconds on the text has hours, and below that minutes and seconds; the prefix
        // is repeated because each tick replaces the whole label.
        label->setString(empirePrefix_ + (t >= 3600 ? KTConstants::returnFormattedTimeHMMSS(t)
                                                    : KTConstants::returnFormattedTimeMSS(t)));
    }
}

void XRHomeLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (promoTimerFinishedCounting(timer, label) || !timer || !label) return;
    if (timer == trialvaultTimer_.get()) {
        label->setString(text("home_trialvault_desc", "Complete training ops and work through campaigns."));
        // With the mission gone, a later tap opens "XRTrialvaultLayer" instead of the level that
        // has run out.
        trialvaultMission_.reset();
    } else if (timer == shopTimer_.get() || timer == propertyTimer_.get() || timer == affiliationTimer_.get()) {
        const bool research = timer == affiliationTimer_.get();
        const char* plank = timer == shopTimer_.get() ? "shop" : research ? "affiliation" : "properties";
        if (auto bar = plankNode(std::string(plank) + "|progress_bar")) bar->setScaleX(1);
        label->setString(research ? text("home_respect_available", "Respect Available!")
                                  : text("comm_done_exclamation", "Done!"));
    } else if (timer == bossTimer_.get()) {
        label->setString("0:00:00");
    } else if (timer == empireBattleTimer_.get()) {
        label->setString(empirePrefix_ + "0:00:00");
        // Asks for the home page anew when the battle ends; the other countdowns handled here
        // change the present page and stay on it.
        askScene(this, "XRHomeLayer");
    }
}

void XRHomeLayer::stopTimers() {
    // A new timer field has to be added to this list, or its timer could outlive the layer with a
    // plain pointer to it.
    for (KTTimerPtr* timer : {&trialvaultTimer_, &propertyTimer_, &shopTimer_, &bossTimer_, &affiliationTimer_,
                              &empireBattleTimer_}) {
        if (!*timer) continue;
        // Moving empties the field first, so a call arriving during destroy() matches no field,
        // and clearing the delegate cuts the way back to the layer. Empty fields are skipped, so
        // the destructor can run this again after onExit().
        auto t = std::move(*timer);
        t->setTimerDelegate(nullptr);
        t->destroy();
    }
}

void XRHomeLayer::onExit() {
    stopTimers();
    // The countdown that would have cleared the mission has just been stopped, so it is cleared by
    // hand.
    trialvaultMission_.reset();
    XRPromoLayer::onExit();
}
