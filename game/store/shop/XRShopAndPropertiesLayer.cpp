/*
 * Builds scrolling lists of item planks, either flat or grouped under tiers that open and close,
 * and leads from a tapped item to its detail screen. A screen creates the planks, listens for taps
 * and holds the countdown timers by plank name, so a tick finds its plank by climbing from the
 * label to the clip of that name. A tier plank does not open itself: the tap goes to the tier
 * list, which flips the stored state, then through the plank to its delegate, the list again,
 * which shifts the later tiers before items are added or removed.
 */
#include "game/store/shop/XRShopAndPropertiesLayer.h"

#include <algorithm>
#include <cstdio>

#include "framework/display/library/KTLibrary.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRShopAndPropertiesLayer, XR_HANDLER("assetClick:withParams:", assetClickWithParams));
XR_HANDLERS(XRShopTierPlank, XR_HANDLER("expand:params:", expandParams), XR_HANDLER("contract:params:", contractParams),
            XR_HANDLER("itemClicked:params:", itemClickedParams));
// Two spellings of each click selector lead to the same method. The tier list attaches its
// listeners under layout.clickEvent, so a name used there has to be registered here.
XR_HANDLERS(XRTierListLayer, XR_HANDLER("lastPlankFinishedEntering:withParams:", lastPlankFinishedEnteringWithParams),
            XR_HANDLER("shopTierPlankClickEvent:withParams:", tierPlankClickEventWithParams),
            XR_HANDLER("tierPlankClickEvent:withParams:", tierPlankClickEventWithParams),
            XR_HANDLER("shopTierPlankClick:withParams:", tierPlankClickWithParams),
            XR_HANDLER("tierPlankClick:withParams:", tierPlankClickWithParams));

using namespace shopclips;

namespace {
// Both paths start at the plank clip, not at its "asset" child. Their clip names have to match the
// plank artwork, or no countdown starts.
constexpr const char* kProgressLabel = "asset|contents|building_progress|time_txt";
constexpr const char* kProgressBar = "asset|contents|building_progress";
}  // namespace

// ---- the base ----------------------------------------------------------------------------------

XRShopAndPropertiesLayer::~XRShopAndPropertiesLayer() { stopTimers(); }

void XRShopAndPropertiesLayer::onExit() {
    stopTimers();
    XRLayerBase::onExit();
}

// Runs on exit and again from the destructor; the second call finds an empty list. The delegate is
// cleared before stop() so that nothing stop() sets off can reach this screen.
void XRShopAndPropertiesLayer::stopTimers() {
    // The timers call back into this screen: none may outlive it.
    for (auto& [name, timer] : timers_)
        if (timer) timer->setTimerDelegate(nullptr), timer->stop();
    timers_.clear();
}

float XRShopAndPropertiesLayer::plankSpacing() { return KTLibrary::useTabletAssets() ? 65.0f : 75.0f; }

// Shared by the flat list and by opening tiers. The caller positions and parents the plank. The
// instance name given here must be the one passed to startCountdown, because timer callbacks
// search for the plank by it.
std::shared_ptr<KTMovieClip> XRShopAndPropertiesLayer::makeItemPlank(const std::string& name, const Value& record) {
    auto plank = clipOf(getAssetForLinkName("asset_plank"));
    if (!plank) return nullptr;
    plank->setInstanceName(name);
    if (auto asset = clipOf(plank->getChildByName("asset")))
        asset->populateWithDictionaryAndLoader(record, sharedSelfAs<Object>());
    return plank;
}

// An item without "building_progress", or a plank without the time label, gets no timer.
void XRShopAndPropertiesLayer::startCountdown(const std::shared_ptr<KTMovieClip>& plank, const std::string& name,
                                              const Value& record) {
    const Value progress = record["building_progress"];
    if (progress.isNil()) return;
    auto label = labelOf(nodeAt(plank, kProgressLabel));
    if (!label) return;
    auto timer = KTTimer::timerWithLabelDelegateTimestampAndDuration(
        label, this, progress["time_stamp"].doubleValue(), progress["time_total_number"].doubleValue());
    // One timer is kept per name. A tier that is closed and opened again builds new planks under
    // the old names, so the earlier timer is detached and replaced. The comparison with the new
    // timer keeps a timer that was handed back a second time from being stopped.
    auto same = std::find_if(timers_.begin(), timers_.end(), [&](const auto& entry) { return entry.first == name; });
    if (same != timers_.end()) {
        if (same->second && same->second != timer) same->second->setTimerDelegate(nullptr), same->second->stop();
        same->second = timer;
    } else {
        timers_.emplace_back(name, timer);
    }
    // Started after it is stored, since the callbacks find the plank's name by looking the timer
    // up in timers_.
    timer->start();
}

// Lays records out downwards, with y falling as offset grows. With initialOffset 0 and tablet
// assets, three planks stand at 0, -65 and -130 and offset ends at 195; a holder at y -40 makes
// the reported height 235. A record whose plank cannot be made takes up no space. The height is
// reported even for an empty list.
void XRShopAndPropertiesLayer::addPlanksInitialOffsetWithHolderAndInterface(const Value& records, int initialOffset,
                                                                          const std::shared_ptr<KTMovieClip>& holder,
                                                                          const std::shared_ptr<KTMovieClip>&) {
    plankHolder_ = holder;
    float offset = static_cast<float>(initialOffset);
    Planks planks;
    auto self = sharedSelfAs<Object>();
    const auto list = records.asArray();
    if (list) {
        for (const Value& record : *list) {
            char name[64];
            // Category 2 with item 1204 gives "plank_2_1204". Two records with the same pair would
            // share one timer entry.
            std::snprintf(name, sizeof name, "plank_%d_%d", record["item_category"].intValue(), record["item_id"].intValue());
            auto plank = makeItemPlank(name, record);
            if (!plank) continue;
            // A locked item below its limit cannot be opened.
            const bool locked = record["locked"].boolValue();
            // A locked item with 3 owned of a limit of 5 gets no listener; with 5 of 5 it can
            // still be opened.
            if (!locked || number(record["owned"]) == number(record["limit"]))
                listen(nodeAt(plank, "asset|contents"), self, "assetClick:withParams:", record);
            startCountdown(plank, name, record);
            // The negative x cancels the holder's own offset, so the plank lines up with the
            // holder's parent.
            plank->setPosition(sg::Point(holder ? -holder->position().x : 0, -offset));
            offset += plankSpacing();
            planks.push_back(plank);
        }
    }
    if (holder) {
        if (mV() && mV()->currentFrame() == 0) animatePlanksWithHolderOnTimeline(planks, holder, mV().get());
        else animatePlanksNowWithHolder(planks, holder);
    }
    if (auto d = baseDelegate())
        d->baseLayerSetScrollContentHeightAndGotoOrigin(this, offset - (holder ? holder->position().y : 0), true);
}

void XRShopAndPropertiesLayer::assetClickWithParams(const Value&, const Value& record) {
    shopPropertiesLayerPurchaseItemExpandedLayer(this, record);
}

// The record becomes the parameters of the detail screen, which is chosen by its class name as a
// string. Without a delegate there is neither a click nor a change of screen.
void XRShopAndPropertiesLayer::shopPropertiesLayerPurchaseItemExpandedLayer(KTLayerBase* screen, const Value& record) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    d->dontUseBaseLayerDontUseThisSceneIdWithParams(screen, "XRPurchaseItemExpandedLayer", record);
}

// Compares timers by identity. An empty result means the timer is not held here, and plankOfTimer
// then gives up.
std::string XRShopAndPropertiesLayer::instanceNameForTimer(const KTTimer* timer) const {
    for (const auto& [name, t] : timers_)
        if (t.get() == timer) return name;
    return std::string();
}

std::shared_ptr<XRPurchaseItemPlank> XRShopAndPropertiesLayer::itemPlankIn(const sg::NodePtr& plankClip) {
    return std::dynamic_pointer_cast<XRPurchaseItemPlank>(nodeAt(plankClip, "asset"));
}

// Climbs from the time label through building_progress, contents and asset to the clip with the
// timer's name. This works for flat lists and tiers alike, whatever the plank's parent is. Null
// when the timer is unknown, the label is null or no ancestor has the name.
std::shared_ptr<KTMovieClip> XRShopAndPropertiesLayer::plankOfTimer(const KTTimer* timer, const KTLabel* label) const {
    const std::string name = instanceNameForTimer(timer);
    if (name.empty()) return nullptr;
    for (sg::Node* node = label ? label->parent() : nullptr; node; node = node->parent())
        if (auto* clip = dynamic_cast<KTMovieClip*>(node); clip && clip->instanceName() == name)
            return std::dynamic_pointer_cast<KTMovieClip>(clip->shared_from_this());
    return nullptr;
}

void XRShopAndPropertiesLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                               double remaining, double duration) {
    if (auto bar = std::dynamic_pointer_cast<XRBuildingProgress>(nodeAt(plankOfTimer(timer, label), kProgressBar)))
        bar->updateWithTimeAndMaxTime(remaining, duration);
}

void XRShopAndPropertiesLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (auto plank = itemPlankIn(plankOfTimer(timer, label))) completeForPlank(plank);
}

// Empty at this level: a finished countdown changes nothing on the plank here.
void XRShopAndPropertiesLayer::completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>&) {}

// ---- tier plank --------------------------------------------------------------------------------

float XRShopTierPlank::assetHeight() { return KTLibrary::useTabletAssets() ? 66.0f : 75.0f; }

// Null unless the delegate implements the tier interface, in which case taps on the plank are
// ignored. The tier list sets itself as delegate in addTierPlanks.
XRShopTierPlankDelegate* XRShopTierPlank::shopTierPlankDelegate() const {
    return dynamic_cast<XRShopTierPlankDelegate*>(movieClipDelegate().get());
}

void XRShopTierPlank::expandParams(const Value&, const Value& tier) {
    if (auto d = shopTierPlankDelegate()) d->shopTierPlankExpandParamsByAmount(this, tier, expandAmount(tier["items"]));
}

// The amount is computed from the items just as in expandParams, so closing with the same tier
// record takes back exactly the shift made by opening.
void XRShopTierPlank::contractParams(const Value&, const Value& tier) {
    if (auto d = shopTierPlankDelegate()) d->shopTierPlankContractParamsByAmount(this, tier, expandAmount(tier["items"]));
}

void XRShopTierPlank::itemClickedParams(const Value&, const Value& record) {
    if (auto d = shopTierPlankDelegate()) d->shopTierItemClickedParams(this, record);
}

// With "Tier 2" in info_txt the first item is "Tier 2_item_0". close() rebuilds these names to
// find the planks, so the text must not change while the tier is open. It must also differ between
// tiers, as the timers are keyed by these names.
std::string XRShopTierPlank::itemName(int index) const {
    return textOf(getChildByName("info_txt")) + "_item_" + std::to_string(index);
}

// The items become siblings of this plank inside the tier's clip, so they move along when the list
// shifts that clip. With tablet assets they stand at y -25, -91 and -157. The screen makes the
// planks and owns their timers, while taps come back to this plank and go on to its delegate.
void XRShopTierPlank::openWithLoader(const Value& tier, const std::shared_ptr<XRShopAndPropertiesLayer>& screen) {
    gotoAndPlay(Value("open"));
    auto parent = dynamic_cast<KTMovieClip*>(this->parent());
    const auto items = tier["items"].asArray();
    if (!screen || !items) return;
    auto self = sharedSelfAs<Object>();
    int i = 0;
    for (const Value& record : *items) {
        const std::string name = itemName(i);
        auto plank = screen->makeItemPlank(name, record);
        if (plank) {
            listen(nodeAt(plank, "asset|contents"), self, "itemClicked:params:", record);
            screen->startCountdown(plank, name, record);
            plank->setPosition(sg::Point(parent ? -parent->position().x : 0, -25.0f - assetHeight() * static_cast<float>(i)));
            if (parent) parent->addChildWithName(plank, name);
        }
        // Counts on even when a plank could not be made, so index and name stay tied to the item's
        // place in the record.
        ++i;
    }
}

void XRShopTierPlank::close(const Value& tier) {
    if (auto parent = dynamic_cast<KTMovieClip*>(this->parent()))
        for (int i = 0; i < static_cast<int>(tier["items"].count()); ++i) parent->removeChildByName(itemName(i));
    gotoAndPlay(Value("close"));
}

// ---- the tier list -----------------------------------------------------------------------------

std::string XRTierListLayer::hashKey(const void* plank) {
    return std::to_string(reinterpret_cast<unsigned long>(plank));
}

// States and clips are dropped together: the keys are addresses, and a later plank could be given
// an old one.
void XRTierListLayer::resetTiers() {
    toggleStates_ = Value::dictionary();
    planks_.clear();
}

void XRTierListLayer::setListHeight(float height, bool toOrigin) {
    listHeight_ = height;
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, listHeight_, toOrigin);
}

// Expects the outer tier clip; the state is stored under its inner "plank" child.
bool XRTierListLayer::tierOpen(const std::shared_ptr<KTMovieClip>& tierClip) const {
    auto plank = tierClip ? tierClip->getChildByName("plank") : nullptr;
    return plank && toggleStates_[hashKey(plank.get())].boolValue();
}

// Tiers are placed closed, 25 apart: a firstY of -10 gives -10, -35 and -60, and a height of 85
// when it is set at the end. Opening waits for lastPlankFinishedEnteringWithParams.
void XRTierListLayer::addTierPlanks(const Value& tiers) {
    const TierLayout layout = tierLayout();
    auto holder = tierHolder();
    if (layout.heightFirst) setListHeight(75.0f - (holder ? holder->position().y : 0) + 4.0f, true);
    auto self = sharedSelfAs<Object>();
    Planks clips;
    const auto list = tiers.asArray();
    int i = 0;
    if (list) {
        for (const Value& tier : *list) {
            auto clip = clipOf(getAssetForLinkName("plank_tier"));
            if (!clip) continue;
            auto plank = std::dynamic_pointer_cast<XRShopTierPlank>(clip->getChildByName("plank"));
            if (plank) toggleStates_.setObjectForKey(Value(hashKey(plank.get())), Value(false));
            clip->setPosition(sg::Point(0, layout.firstY - 25.0f * static_cast<float>(i)));
            if (plank) {
                plank->populateWithDictionaryAndLoader(tier, self);
                plank->setMovieClipDelegate(self);
            }
            clips.push_back(clip);
            ++i;
        }
    }
    planks_ = clips;
    if (!clips.empty()) {
        auto& last = clips.back();
        // Frames count from 0, so the last of 20 is frame 19. The weak reference keeps the
        // callback from holding the screen alive.
        last->addCallbackToFrameWithTargetSelectorAndParams(Value(last->frameCount() - 1), weakSelf(),
                                                            "lastPlankFinishedEntering:withParams:", tiers);
    }
    if (holder) animatePlanksNowWithHolder(clips, holder);
    if (!layout.heightFirst) setListHeight(-layout.firstY + 25.0f * static_cast<float>(clips.size()), false);
}

// The callback is removed first, since a second run would toggle the opened tiers shut again. Only
// after that do the tiers get their listeners.
void XRTierListLayer::lastPlankFinishedEnteringWithParams(const Value& clip, const Value& tiers) {
    if (auto last = clipIn(clip); last && !planks_.empty() && last == planks_.back())
        last->removeCallbackFromFrameWithTargetAndSelector(Value(last->frameCount() - 1), this,
                                                           "lastPlankFinishedEntering:withParams:");
    const TierLayout layout = tierLayout();
    auto self = sharedSelfAs<Object>();
    const auto planks = planks_;
    for (size_t i = 0; i < planks.size(); ++i)
        listen(planks[i]->getChildByName("plank"), self, layout.clickEvent, tiers.at(i));
    for (size_t i = 0; i < planks.size(); ++i) {
        const Value tier = tiers.at(i);
        // Opens the first two tiers and those with at most kSmallTier items, or all of them if the
        // layout says so. It calls the toggle directly, which leaves out the click made for a real
        // tap.
        if (layout.openEveryTier || i < 2 || tier["items"].count() <= static_cast<size_t>(kSmallTier))
            tierPlankClickWithParams(Value(planks[i]->getChildByName("plank")), tier);
    }
}

void XRTierListLayer::tierPlankClickEventWithParams(const Value& plank, const Value& tier) {
    click(this);
    tierPlankClickWithParams(plank, tier);
}

void XRTierListLayer::tierPlankClickWithParams(const Value& plankValue, const Value& tier) {
    auto plank = std::dynamic_pointer_cast<XRShopTierPlank>(plankValue.asObject());
    if (!plank) return;
    const std::string key = hashKey(plank.get());
    // The new state is stored before the plank is told, so tierOpen already gives it while the
    // tier is being opened or closed.
    if (toggleStates_[key].boolValue()) {
        toggleStates_.setObjectForKey(Value(key), Value(false));
        plank->contractParams(plankValue, tier);
    } else {
        toggleStates_.setObjectForKey(Value(key), Value(true));
        plank->expandParams(plankValue, tier);
    }
}

// The test follows the move, so the tapped tier stays put and only those after it shift. Opening
// by 150 passes -150: a later clip goes from -35 to -185 and the height from 85 to 235. Closing
// passes +150 and restores both.
void XRTierListLayer::movePlanksByDelta(XRShopTierPlank* plank, float delta) {
    bool after = false;
    for (const auto& clip : planks_) {
        if (after) clip->setPosition(sg::Point(clip->position().x, clip->position().y + delta));
        if (clip->getChildByName("plank").get() == plank) after = true;
    }
    setListHeight(listHeight_ - delta, false);
}

void XRTierListLayer::shopTierPlankExpandParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) {
    movePlanksByDelta(plank, -amount);
    plank->openWithLoader(tier, sharedSelfAs<XRShopAndPropertiesLayer>());
}

void XRTierListLayer::shopTierPlankContractParamsByAmount(XRShopTierPlank* plank, const Value& tier, float amount) {
    movePlanksByDelta(plank, amount);
    plank->close(tier);
}

void XRTierListLayer::shopTierItemClickedParams(XRShopTierPlank*, const Value& record) {
    shopPropertiesLayerPurchaseItemExpandedLayer(this, record);
}


