/*
 * Lets the player spread stat points over five stats and sends the result as one action when the
 * popup closes. Each row reports its taps to the popup through XRStatsPlankDelegate. The popup
 * keeps the points left and the count of increases per stat, and pushes both back through the pane
 * to the rows. Until the closing animation ends everything stays local, and the original record is
 * never altered. Expanding a row's text also goes through the popup, because the rows after it
 * have to move.
 */
#include "game/heroes/progression/XRStatsPopup.h"

#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRStatsPlank, XR_HANDLER("statsButtonClicked:withParams:", statsButtonClickedWithParams),
            XR_HANDLER("expandClicked:withParams:", expandClickedWithParams));
XR_HANDLERS(XRStatsPopup, XR_HANDLER("pressClose:", pressCloseClip), XR_HANDLER("pressClose", pressClose),
            XR_HANDLER("close:atFrame:", closeAtFrame));

using namespace heroes;

namespace {
constexpr const char* kCloseCallback = "close:atFrame:";
constexpr float kExpansionAdjustment = 16;

std::shared_ptr<KTLabel> labelOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTLabel>(node); }

// Keys reach this in lower case through the click parameters. The stamina price of 2 is also built
// into both button checks in XRStatsPlank and into the cost text of the popup, so a new price must
// change them all.
int64_t costOf(const std::string& key) { return key == "stamina" ? 2 : 1; }

std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // a record key the server reads
    return s;
}

void disableButton(const sg::NodePtr& node) {
    auto button = clipOf(node);
    if (!button) return;
    button->setMouseEnabled(false);
    button->setGrayscale(true);
}
}  // namespace

// ---- stat row ------------------------------------------------------------------------------------

std::string XRStatsPlank::bonusText(int64_t bonus) {
    // The minus sign comes from the number itself, the plus is added: -3 gives "(-3)", 5 gives
    // "(+5)" and 0 gives an empty string.
    if (bonus < 0) return "(" + std::to_string(bonus) + ")";
    if (bonus > 0) return "(+" + std::to_string(bonus) + ")";
    return std::string();
}

// Null when there is no delegate or it does not implement the interface, and both callers check
// for that. The raw pointer does not keep the delegate alive, so use it at once and do not store
// it.
XRStatsPlankDelegate* XRStatsPlank::plankDelegate() const {
    return dynamic_cast<XRStatsPlankDelegate*>(movieClipDelegate().get());
}

void XRStatsPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    if (auto info = labelOf(getChildByName("info_txt")))
        info->sizeToString(KTText(textOf(d["info"])));
    else
        setText(getChildByName("info_txt"), textOf(d["info"]));
    // Text and flag are reset together, so the first tap on a refilled row expands it.
    if (auto expanded = labelOf(getChildByName("info_txt_expanded"))) expanded->sizeToString(KTText(""));
    expanded_ = false;

    const int64_t bonus = number(d["bonus"]);
    setText(getChildByName("bonus_txt"), bonusText(bonus));
    if (bonus < 0)
        if (auto label = labelOf(getChildByName("bonus_txt"))) label->setTextColor(kNegativeBonusColor);
    setText(getChildByName("points_txt"), textOf(d["points"]));

    const std::string key = textOf(d["key"]);
    auto button = getChildByName("stat_btn");
    if (d["locked"].boolValue()) {
        // With 1 point available the stamina button is grey while the others still listen, since
        // stamina needs at least 2.
        setGrey(button, true);
    } else if (number(d["availablePoints"]) > (key == "stamina" ? 1 : 0)) {
        listen(button, sharedSelfAs<Object>(), "statsButtonClicked:withParams:",
               Value::dictionary({{"name", lower(key)}}));
    } else {
        setGrey(button, true);
    }
    auto title = clipOf(getChildByName("title"));
    if (d["allowExpansion"].boolValue())
        listen(title, sharedSelfAs<Object>(), "expandClicked:withParams:", d);
    else if (title)
        setShown(title->getChildByName("expand_contract"), false);
    setShown(getChildByName("locked"), false);
}

void XRStatsPlank::updateWithDictionaryAndAllocationAndAvailablePoints(const Value& d, int64_t allocation,
                                                                       int64_t pointsLeft) {
    // Computed from the original record each time, so repeated updates do not add up: 10 points
    // with an allocation of 3 show 13 however often this runs.
    setText(getChildByName("points_txt"), std::to_string(number(d["points"]) + allocation));
    if (d["locked"].boolValue()) return;
    // Buttons are only switched off here, never back on, which fits because the points left only
    // fall while the popup is open. With 1 left stamina goes grey; at 0 every unlocked row does.
    if ((textOf(d["key"]) == "stamina" && pointsLeft < 2) || pointsLeft <= 0) disableButton(getChildByName("stat_btn"));
}

// Toggles the long text and passes on the label's result, which the popup uses as a signed change
// in height. Without a KTLabel the text is still set, but 0 is returned and no row moves.
float XRStatsPlank::expandText(const Value& d) {
    auto label = labelOf(getChildByName("info_txt_expanded"));
    expanded_ = !expanded_;
    const std::string text = expanded_ ? textOf(d["longText"]) : std::string();
    if (!label) {
        setText(getChildByName("info_txt_expanded"), text);
        return 0;
    }
    return label->sizeToString(KTText(text));
}

void XRStatsPlank::statsButtonClickedWithParams(const Value&, const Value& params) {
    if (auto d = plankDelegate()) d->statsPlankIncreaseWithParams(this, params);
}

void XRStatsPlank::expandClickedWithParams(const Value&, const Value& params) {
    if (auto d = plankDelegate()) d->statsPlankExpandTextWithParams(this, params);
}

// ---- the pane ------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRStatsScrollpane::holder(const std::string& key) const {
    // Each stat has an outer holder, which the popup moves, and inside it the plank, which shows
    // the values and takes the taps.
    return clipOf(getChildByName("plank_" + key));
}

std::shared_ptr<XRStatsPlank> XRStatsScrollpane::plank(const std::string& key) const {
    auto h = holder(key);
    return h ? std::dynamic_pointer_cast<XRStatsPlank>(h->getChildByName("plank")) : nullptr;
}

void XRStatsScrollpane::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // A stat whose row is absent from the clip is skipped, so the others are still filled.
    for (const char* key : kStats)
        if (auto row = plank(key)) row->populateWithDictionaryAndLoader(d[key], loader);
}

void XRStatsScrollpane::updateWithDictionaryAndAllocationsAndAvailablePoints(const Value& d, const Value& allocations,
                                                                            int64_t pointsLeft) {
    for (const char* key : kStats)
        if (auto row = plank(key))
            row->updateWithDictionaryAndAllocationAndAvailablePoints(d[key], number(allocations[key]), pointsLeft);
}

// ---- the popup -----------------------------------------------------------------------------------

bool XRStatsPopup::initWithDictionary(const Value& dictionary) {
    allocations_ = Value::dictionary();
    statPoints_ = 0;
    currentSize_ = {};
    return initWithLinkageAndDictionary("popup_stats", dictionary);
}

std::shared_ptr<KTMovieClip> XRStatsPopup::scaledContents() { return mV() ? clipOf(mV()->getChildByName("background")) : nullptr; }
std::shared_ptr<KTMovieClip> XRStatsPopup::centeredContents() {
    return mV() ? clipOf(mV()->getChildByName("centered_contents")) : nullptr;
}
std::shared_ptr<KTMovieClip> XRStatsPopup::popup() const {
    return mV() ? clipOf(mV()->getChildByNameSequence("centered_contents|popup")) : nullptr;
}
std::shared_ptr<XRStatsScrollpane> XRStatsPopup::pane() const {
    auto p = popup();
    return p ? std::dynamic_pointer_cast<XRStatsScrollpane>(p->getChildByName("scrollContents")) : nullptr;
}

void XRStatsPopup::configureWithDictionary(const Value& d) {
    data_ = d;
    statPoints_ = number(d["points"]);
    allocations_ = Value::dictionary();
    // Each stat in the record starts at 0, so the action sent on closing also lists the stats that
    // were not raised. "points" is left out because it is the budget, not a stat.
    if (auto entries = d.asDictionary())
        for (size_t i = 0; i < entries->count(); ++i)
            if (entries->keyAt(i) != Value("points")) allocations_.setObjectForKey(entries->keyAt(i), Value(0));

    auto p = popup();
    if (p) {
        setText(p->getChildByName("title"), text("profile_popup_title", "UPGRADE STATS"));
        setText(p->getChildByName("available_txt"), text("profile_popup_available_stat_points", "AVAILABLE\nSTAT POINTS"));
        setText(p->getChildByName("cost_txt"), text("profile_popup_available_stat_points_cost", "(Stamina Costs 2)"));
        setText(p->getChildByName("info_txt"), std::to_string(statPoints_));
        listen(p->getChildByName("close_btn"), sharedSelfAs<Object>(), "pressClose:");
    }
    auto scroll = pane();
    if (scroll) {
        scroll->setScrollAutoSize(false);
        scroll->populateWithDictionaryAndLoader(d, sharedSelfAs<Object>());
        static constexpr std::pair<const char*, std::pair<const char*, const char*>> kTitles[] = {
            {"stamina", {"comm_stamina_caps", "STAMINA"}}, {"energy", {"comm_energy_caps", "ENERGY"}},
            {"attack", {"comm_attack_caps", "ATTACK"}},    {"defense", {"comm_defense_caps", "DEFENSE"}},
            {"health", {"comm_health_caps", "HEALTH"}}};
        for (const auto& [key, title] : kTitles)
            if (auto row = scroll->plank(key)) {
                // Without this delegate the row's taps would find no one to report to and do
                // nothing.
                row->setMovieClipDelegate(sharedSelfAs<Object>());
                setText(row->getChildByNameSequence("title|title"), text(title.first, title.second));
            }
        // The visible area is the starting size; statsPlankExpandTextWithParams then adds each
        // change to it, so this must be set before a row can be expanded.
        currentSize_ = scroll->scrollRect().size;
        KTScrollPane::forceScrollContentSize(*scroll, currentSize_, true);
    }
    playSound(sharedSelfAs<Object>(), "stats_UI_window");
}

void XRStatsPopup::statsPlankIncreaseWithParams(XRStatsPlank*, const Value& params) {
    const std::string key = textOf(params["name"]);
    const int64_t cost = costOf(key);
    // Checking the price first keeps the balance from going below zero. With 5 points a stamina
    // tap records one increase and leaves 3; with 1 left it changes nothing.
    if (statPoints_ >= cost) {
        allocations_.setObjectForKey(Value(key), Value(number(allocations_[key]) + 1));
        statPoints_ -= cost;
        if (auto p = popup()) setText(p->getChildByName("info_txt"), std::to_string(statPoints_));
        // Runs after the deduction, so the rows judge their buttons by the new balance.
        if (auto scroll = pane()) scroll->updateWithDictionaryAndAllocationsAndAvailablePoints(data_, allocations_, statPoints_);
        playSound(sharedSelfAs<Object>(), "upgrade_stat_plus");
    }
    // Spending the last point closes the popup by itself, which also sends the points.
    if (statPoints_ <= 0) pressClose();
}

void XRStatsPopup::statsPlankExpandTextWithParams(XRStatsPlank* plank, const Value& params) {
    if (!plank) return;
    float h = plank->expandText(params);
    // The adjustment works toward zero in both directions, so opening and closing cancel out: 60
    // becomes 44 and -60 becomes -44. A result of 0 is left alone.
    if (h > 0)
        h -= kExpansionAdjustment;
    else if (h < 0)
        h += kExpansionAdjustment;
    auto scroll = pane();
    if (!scroll) return;
    bool after = false;
    // The order of kStats is taken as the order on screen: rows before the tapped one stay put,
    // and those after it shift by the same amount.
    for (const char* key : XRStatsScrollpane::kStats) {
        auto holder = scroll->holder(key);
        auto row = scroll->plank(key);
        if (!holder || !row) continue;
        if (after) {
            holder->setPosition({holder->position().x, holder->position().y - h});
        } else if (row.get() == plank) {
            after = true;
            row->setContentSize({row->contentSize().width, row->contentSize().height - h});
            if (auto expand = clipOf(row->getChildByNameSequence("title|expand_contract")))
                expand->gotoAndPlay(Value(h > 0 ? "expand" : "contract"));
        }
    }
    // Kept as a running total: a height of 300 becomes 344 on expanding by 44 and 300 again on
    // contracting.
    currentSize_.height += h;
    KTScrollPane::forceScrollContentSize(*scroll, currentSize_, false);
}

void XRStatsPopup::pressCloseClip(const Value&) {
    // The click sound is played only here, so the automatic close after the last point does not
    // make it.
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    pressClose();
}

void XRStatsPopup::pressClose() {
    // The button and the last spent point can both lead here. Without the guard a second call
    // would restart the animation and add the callback again.
    if (closing_) return;
    closing_ = true;
    auto centered = centeredContents();
    if (centered) {
        const int last = std::max(0, centered->frameCount() - 1);
        centered->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), kCloseCallback, Value(last));
        centered->gotoAndPlay(Value("close"));
    }
    if (auto background = scaledContents()) background->gotoAndPlay(Value("close"));
    // Blocks further taps while the closing animation runs, so the allocations no longer change
    // before they are sent.
    if (mV()) mV()->setMouseEnabled(false);
    // With no clip to animate no frame callback would come, so the last step is called directly
    // and the points are still sent.
    if (!centered) closeAtFrame(Value(), Value());
}

void XRStatsPopup::closeAtFrame(const Value&, const Value& frame) {
    // The direct call from pressClose passes no frame, so the last one is worked out again in that
    // case.
    if (auto centered = centeredContents())
        centered->removeCallbackFromFrameWithTargetAndSelector(frame.isNil() ? Value(std::max(0, centered->frameCount() - 1)) : frame,
                                                               this, kCloseCallback);
    // One raised stat is enough to send the whole set: attack at 2 and the rest at 0 is sent, all
    // at 0 is not, so merely looking at the popup causes no request.
    bool spent = false;
    if (auto entries = allocations_.asDictionary())
        for (size_t i = 0; i < entries->count(); ++i) spent = spent || number(entries->valueAt(i)) >= 1;
    if (spent)
        if (auto f = factory()) f->submitUserActionWithParams(Value("upgrade_stats"), allocations_.copy());
    // The popup's own delegate comes first; if it has gone or has the wrong type, the base
    // delegate is told. This comes after the points are submitted, as the popup may be taken down
    // in response.
    auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(statsPopupDelegate_.lock());
    if (!d) d = baseDelegate();
    if (d) d->basePopupClose(this);
}
