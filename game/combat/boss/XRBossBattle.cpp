/*
 * Draws a boss fight's current tier on a timeline and turns taps and positions into calls on its
 * delegate. The drawn state is kept in drawDictionary_, and taps, bounds and nearest-boss searches
 * all read the tier's entries from it, so they answer for the last state drawn. A first
 * configuration starts the tier's animation and reports its length; a later redraw can play the
 * change from the previous tier, or merely refresh the bosses when it is quick. Set the delegate
 * before configuring, since configuration draws nothing without one.
 */
#include "game/combat/boss/XRBossBattle.h"

#include <cmath>
#include <limits>

#include "framework/display/library/KTLibrary.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRBossBattle, XR_HANDLER("pressBoss:withParams:", pressBossWithParams),
            XR_HANDLER("uiSelectorCallback:withParams:", uiSelectorCallbackWithParams));

using bossclips::clipOf;

// The library name must be set before the base initializer runs, because libraryName() answers
// with it. An img of "abc" gives "boss_battles/abc/abc.xml", and "abc" is also the linkage name.
// Remembered rest positions start empty.
bool XRBossBattle::initWithDictionary(const Value& d) {
    const std::string img = d["img"].stringValue();
    bossLibraryName_ = "boss_battles/" + img + "/" + img + ".xml";
    bossReturnPositions_ = Value::dictionary();
    return initWithLinkageAndDictionary(img, d);
}

void XRBossBattle::configureWithDictionary(const Value& d) {
    if (delegate_) drawWithDictionaryQuickReloadFromConfiguration(d, Value(false), true);
}

// Tiers are keyed by their number as text: a current_tier of 2 reads tier_data["2"].
Value XRBossBattle::tierEntries() const {
    return drawDictionary_["tier_data"][std::to_string(drawDictionary_["current_tier"].longValue())];
}

std::shared_ptr<KTMovieClip> XRBossBattle::bossClip(const Value& bossId) const {
    return mV() && !bossId.isNil() ? clipOf(mV()->getChildByName(bossId.stringValue())) : nullptr;
}

// The state is stored even when there is no root clip to draw on. After that come three steps:
// grey or wire the bosses, stop here if the reload is quick, otherwise place the end callback and
// move the timeline.
void XRBossBattle::drawWithDictionaryQuickReloadFromConfiguration(const Value& state, const Value& quickValue,
                                                                   bool fromConfiguration) {
    drawDictionary_ = state;
    auto root = mV();
    if (!root) return;
    const int64_t t = state["current_tier"].longValue();
    bool quick = quickValue.boolValue();
    // A newly unlocked tier has to play its transition, so it overrides a request for a quick
    // reload.
    if (state["tier_unlock"].boolValue()) quick = false;

    // With no current tier, or after the boss has fled, the whole field turns grey and takes no
    // touches, and no boss is wired.
    if (t == 0 || state["state"].stringValue() == "fled") {
        root->setGrayscale(true);
        root->setMouseEnabled(false);
        root->setMouseChildren(false);
        if (bossclips::labelIndex(*root, "tier_1") >= 0) root->gotoAndPlay(Value("enter"));
    } else {
        auto self = shared_from_this();
        bossclips::eachEntry(tierEntries(), [&](const Value&, const Value& e) {
            auto clip = bossClip(e["bossId"]);
            if (!clip) return;
            // Health below 1 counts as dead, so a remainder of 0.5 is dead as well.
            // selectClosestBoss uses the same limit.
            if (e["health"].doubleValue() < 1) {
                clip->setGrayscale(true);
                clip->setMouseEnabled(false);
                clip->setMouseChildren(false);
            } else {
                // The listener replaces the earlier one of this handler, so drawing the same tier
                // repeatedly still gives one call per tap. The bossId travels with it for
                // pressBossWithParams to look up.
                bossclips::listen(clip, self, "pressBoss:withParams:", Value::dictionary({{"bossId", e["bossId"]}}));
            }
        });
    }
    if (quick) return;

    const std::string endLabel = "tier_" + std::to_string(t) + "_end";
    int end = bossclips::labelIndex(*root, endLabel);
    if (end < 0) end = bossclips::labelIndex(*root, "enter_end");
    if (end >= 0) {
        // The callback is removed before it is added, or each redraw would leave one more on the
        // same frame. It holds this object weakly and carries the state to
        // uiSelectorCallbackWithParams, which asks the delegate to centre the interface.
        root->removeCallbackFromFrameWithTargetAndSelector(Value(end), this, "uiSelectorCallback:withParams:");
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(end), weakSelf(), "uiSelectorCallback:withParams:", state);
    }
    // For tier 3, a configuration starts at "tier_3", while a redraw starts at "tier_2_end" and so
    // plays the passage between the tiers. Tier 1 has no tier before it and starts at "tier_1"
    // either way.
    const std::string startLabel =
        fromConfiguration || t == 1 ? "tier_" + std::to_string(t) : "tier_" + std::to_string(t - 1) + "_end";
    const int start = bossclips::labelIndex(*root, startLabel);
    root->gotoAndPlay(start >= 0 ? Value(startLabel) : Value("enter"));
    // The end of the previous tier is a resting stop: the jump lands on it and
    // stops, so the tier change plays on from there.
    if (start >= 0 && !root->playing() && root->currentFrame() != end) root->play();
    if (fromConfiguration && delegate_) {
        // The delegate learns how long the entry animation lasts: from frame 30 to frame 90 at
        // 1/30 second a frame it is 60 frames, or 2 seconds. Without a library the interval is
        // taken as 1/30.
        const float interval = root->library() ? root->library()->frameInterval() : 1.0f / 30;
        const int frames = std::max(0, end) - (start >= 0 ? start : 0);
        delegate_->startBattleWithParams(this, Value::dictionary({{"anim_time", interval * static_cast<float>(frames)}}));
    }
}

void XRBossBattle::uiSelectorCallbackWithParams(const Value&, const Value& state) {
    if (delegate_) delegate_->centerUIWithParams(this, state);
}

void XRBossBattle::pressBossWithParams(const Value& clip, const Value& params) {
    Value entry;
    bossclips::eachEntry(tierEntries(), [&](const Value&, const Value& e) {
        // eachEntry cannot be stopped early, so the nil test is what keeps the first match.
        if (entry.isNil() && e["bossId"].stringValue() == params["bossId"].stringValue()) entry = e;
    });
    if (entry.isNil() || !delegate_) return;
    auto boss = bossclips::clipIn(clip);
    if (!boss) boss = bossClip(entry["bossId"]);
    // Selecting comes first, because its answer, whether the view is already at the boss, becomes
    // the only-if-at-boss argument of the centring call.
    const bool atBoss = delegate_->selectBossWithParams(boss, entry);
    delegate_->centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(boss, this, true, atBoss, false, entry);
}

// Horizontal stretch covered by the tier's bosses, dead ones included, with a margin on both
// sides; y stays 0. Bosses at x 100 and 500 give -60 to 660. Fewer than two entries, or no boss
// clip at all, give an empty box; in the latter case the start values are still crossed.
CGBBox XRBossBattle::getTierBounds() const {
    float smallest = 100000, largest = -100000;
    size_t count = 0;
    bossclips::eachEntry(tierEntries(), [&](const Value&, const Value& e) {
        ++count;
        if (auto clip = bossClip(e["bossId"])) {
            smallest = std::min(smallest, clip->position().x);
            largest = std::max(largest, clip->position().x);
        }
    });
    if (count < 2 || smallest > largest) return CGBBox{{0, 0}, {0, 0}};
    return CGBBox{{smallest - kTierMargin, 0}, {largest + kTierMargin, 0}};
}

// Picks the boss whose place on screen is nearest to x 160. With offset -200 and the root at 0, a
// boss at 340 is 20 away and one at 400 is 40 away, so the first wins; on a tie the earlier entry
// stays. The boss is selected even when scrollTo is false, and nothing happens if no boss
// qualifies.
void XRBossBattle::selectClosestBoss(float offset, bool scrollTo, bool andAttack, bool forceChange, bool allowDead) {
    const float rootX = mV() ? mV()->position().x : 0;
    std::shared_ptr<KTMovieClip> best;
    Value bestEntry;
    float bestDistance = std::numeric_limits<float>::max();
    bossclips::eachEntry(tierEntries(), [&](const Value&, const Value& e) {
        if (!allowDead && e["health"].doubleValue() < 1) return;
        auto clip = bossClip(e["bossId"]);
        if (!clip) return;
        const float distance = std::fabs(offset + rootX + clip->position().x - kCentre);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = clip;
            bestEntry = e;
        }
    });
    if (!best || !delegate_) return;
    delegate_->selectBossWithParams(best, bestEntry);
    if (scrollTo)
        delegate_->centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(best, this, andAttack, false, forceChange,
                                                                               bestEntry);
}

// Answers -1 for left of the centre, 1 for right and 0 for near enough. The dead zone includes its
// edges: with offset and root at 0, a boss at x 165 gives 0 and one at 166 gives 1. A lone boss
// always gives 0.
int XRBossBattle::getBossPositionWithID(float offset, const Value& bossId) const {
    auto clip = bossClip(bossId);
    if (tierEntries().count() == 1 || !clip) return 0;
    const float d = offset + (mV() ? mV()->position().x : 0) + clip->position().x - kCentre;
    if (d < -kSideDeadZone) return -1;
    if (d > kSideDeadZone) return 1;
    return 0;
}

void XRBossBattle::animateBossHitWithIDWithStrength(const Value& bossId, unsigned n) {
    auto clip = bossClip(bossId);
    if (!clip || clip->children().empty()) return;
    const sg::NodePtr node = clip->children().back();
    const std::string key = bossId.stringValue();
    Value rest = bossReturnPositions_[key];
    // The rest position is stored at the first hit only. A hit that lands during a shake would
    // otherwise take the displaced position as home, and the boss would drift.
    if (rest.isNil()) {
        rest = Value::array({Value(node->position().x), Value(node->position().y)});
        bossReturnPositions_.setObjectForKey(Value(key), rest);
    }
    const sg::Point home{rest.at(0).floatValue(), rest.at(1).floatValue()};
    // The running shake is stopped before the node is put back, so the new one starts from home.
    node->stopAllActions();
    node->setPosition(home);
    node->runAction(bossclips::shakeAction(home, static_cast<int>(n)));
}

void XRBossFightSmallResult::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(d, loader);
    bossclips::setText(getChildByName("damage_txt"), d["damage"].stringValue());
}
