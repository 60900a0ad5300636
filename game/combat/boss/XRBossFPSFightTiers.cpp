// The current tier of the first-person fight: the background and the tier
// clip with each target's art from its own library, which target is
// chosen, panning between targets, the parallax look-around by tilt and
// swipe, the targets' stances, and dead targets and a finished fight.

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTHolder.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/library/KTLibrary.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Actions.h"

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::labelIndex;

namespace {

// Keys are compared and looked up as text, so a numeric id and the same id sent as a string find
// the same entry.
std::string keyText(const Value& key) { return key.stringValue(); }

// Clip names count from one while minion_num counts from zero: 0 gives "minion_1". The saturating
// add keeps the largest number from wrapping round to a negative name.
std::string minionClipName(const Value& entry) { return "minion_" + std::to_string(XRViewData::saturatingAdd(entry["minion_num"].longValue(), 1)); }

// Nil matches nothing, not even another nil, so an entry without a key is not taken for an empty
// selection.
bool sameKey(const Value& a, const Value& b) { return !a.isNil() && !b.isNil() && a.stringValue() == b.stringValue(); }

}  // namespace

// ---- loading -----------------------------------------------------------------------------------

Value XRBossFPSFightLayer::currentTierEntries() const { return tierData_[std::to_string(currTier_)]; }

Value XRBossFPSFightLayer::entryForKey(const Value& minionKey) const { return currentTierEntries()[keyText(minionKey)]; }

// Null while there is no tier clip, or when the tier has no clip of that name; callers must test
// the result.
std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::minionClipFor(const Value& entry) const {
    auto tier = tierClip();
    return tier ? clipOf(tier->getChildByName(minionClipName(entry))) : nullptr;
}

void XRBossFPSFightLayer::countBossLoad(const char* what, const Value& name, bool failed) {
    // A failed load still ends its wait: the fight goes on without that art.
    if (failed) XR_LOG_ERROR("boss fight: the %@ %@ could not be loaded; shown without it", Value(what), name);
    // Counts towards bossLoadMax_, which the setup methods raise by one for the background and one
    // per target.
    ++bossLoadCount_;
}

// With a linkage the background is a library clip and backgroundDidLoad ends the wait; without one
// it is a plain image, whose wait is ended here at once.
void XRBossFPSFightLayer::setupTierBackground(const Value& d) {
    // Raised before the load begins, so that a callback arriving immediately cannot push the count
    // past the maximum.
    ++bossLoadMax_;
    auto holder = backgroundHolder();
    const Value background = d["curr_tier_background"];
    if (!d["curr_tier_background_linkage"].isNil()) {
        std::string url = libraryUrl();
        if (!url.empty() && url.back() != '/') url += '/';
        KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(url + background.stringValue(),
                                                                d["curr_tier_background_linkage"].stringValue(),
                                                                weakSelf(), "backgroundDidLoad:", background);
        return;
    }
    if (holder && !background.isNil()) loadImageToHolderWithFilename(holder.get(), background);
    ++bossLoadCount_;
}

void XRBossFPSFightLayer::backgroundDidLoad(const Value& result) {
    auto art = bossclips::clipIn(result["mv"]);
    countBossLoad("background", result["params"], !art);
    auto holder = backgroundHolder();
    if (art && holder) {
        // A symbol whose bitmaps were still loading comes hidden.
        art->setVisible(true);
        // Replaces whatever the last tier left under the same name; otherwise the old and new
        // backgrounds would both stay in the holder.
        holder->removeChildByName("holderContents");
        const sg::Rect box = holder->holderRect();
        // Skipped for a holder without an area, since there is no size to scale the art to.
        if (box.size.width > 0 && box.size.height > 0) KTNodeExtras::centerAndScaleIn(*art, box.size, box.origin, true);
        holder->addChildWithName(art, "holderContents");
    }
    // Art that arrives after the fight has ended must not start moving.
    if (!bossActive_) stopBackgroundClip();
}

void XRBossFPSFightLayer::setupTierMinions(const Value& d) {
    // Set together with tierData_ before currentTierEntries() is used, because that looks up the
    // tier number in the data.
    currTier_ = d["curr_tier"].longValue();
    tierData_ = d["tier_data"];
    // One wait per target. The tier clip adds none of its own: its callback either starts the
    // loads of the targets' art or, on failure, ends their waits.
    bossLoadMax_ += static_cast<int>(currentTierEntries().count());
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(libraryUrl() + d["curr_tier_xml"].stringValue(),
                                                            d["curr_tier_linkage"].stringValue(), weakSelf(),
                                                            "tierClipDidLoad:", d);
}

void XRBossFPSFightLayer::tierClipDidLoad(const Value& result) {
    const Value d = result["params"];
    auto tier = bossclips::clipIn(result["mv"]);
    if (!tier) {
        // No intro will choose a target: the barrier counts the tier's art
        // as done and waits for no selection.
        XR_LOG_ERROR("boss fight: the tier %@ could not be loaded; shown without its targets", d["curr_tier_xml"]);
        bossLoadCount_ += static_cast<int>(currentTierEntries().count());
        tierFailed_ = true;
        return;
    }
    tier->setVisible(true);
    // Works on a copy, so that adding the clip under "mv" leaves the callback's own parameters
    // unchanged.
    Value r = d.isDictionary() ? d.copy() : Value::dictionary();
    r.setObjectForKey(Value("mv"), Value(ObjectPtr(tier)));
    addTierMinionsToClip(r);
}

// Puts the tier clip on screen, records where its targets stand, starts loading their art and
// plays the intro, whose last frame chooses the first target. The art may arrive before or after
// that choice.
void XRBossFPSFightLayer::addTierMinionsToClip(const Value& r) {
    auto q = bossclips::clipIn(r["mv"]);
    auto holder = bossHolder();
    if (!q || !holder) return;
    // Parks the clip on a fixed frame, so that the targets' positions are read below from "outro"
    // and not from the middle of an animation.
    q->gotoAndStop(Value("outro"));
    holder->removeChildByName("boss_tier");
    holder->addChildWithName(q, "boss_tier");

    minionPosition_ = Value::dictionary();
    Value clips = Value::dictionary();
    float smallest = std::numeric_limits<float>::max(), largest = std::numeric_limits<float>::lowest();
    auto self = shared_from_this();
    auto weak = weakSelfAs<XRBossFPSFightLayer>();
    const Value tapParams = r["params"];
    bossclips::eachEntry(currentTierEntries(), [&](const Value& k, const Value& e) {
        auto c = clipOf(q->getChildByName(minionClipName(e)));
        // A target without a clip counts as standing at 0, which also enters the scroll extent
        // below.
        const float x = c ? c->position().x : 0.f;
        smallest = std::min(smallest, x);
        largest = std::max(largest, x);
        minionPosition_.setObjectForKey(Value(keyText(k)), Value(x));
        auto h = c ? clipOf(c->getChildByName("holder")) : nullptr;
        if (h) {
            bossReturnPositions_.setObjectForKey(Value(keyText(e["minion_key"])),
                                                 Value::array({Value(h->position().x), Value(h->position().y)}));
            // The tap carries "attack", so a tap on another target selects it and a tap on the one
            // already selected attacks it, as setSelectedTargetWithParamsAndScrollTo decides.
            bossclips::listen(h, self, "setSelectedTarget:withParams:",
                              Value::dictionaryUntilAbsent({{"minion_key", Value(static_cast<int64_t>(k.longValue()))},
                                                            {"attack", true},
                                                            {"params", tapParams}}));
        }
        const Value library = e["minion_xml"];
        // The load can outlast both the screen and this tier's clip, so the callback holds neither
        // and checks each before use.
        const std::weak_ptr<KTMovieClip> weakHolder = h;
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
            library.stringValue(), [weak, weakHolder, e, library](const KTLibraryPtr& lib) {
                auto screen = weak.lock();
                if (!screen) return;
                auto art = lib ? KTMovieClip::movieWithLibraryAndLinkName<KTMovieClip>(lib, e["minion_linkage"].stringValue())
                               : nullptr;
                // Counted before the holder is checked: the wait has to end even if the holder has
                // gone in the meantime.
                screen->countBossLoad("target", library, !art);
                auto target = weakHolder.lock();
                if (!target) return;
                if (art) {
                    art->setPosition({0, 0});
                    art->setPixelCorrection(false);
                    target->removeChildByName("holderContents");
                    target->addChildWithName(art, "holderContents");
                }
                // Done after the art is attached, so that stopping the clip and its children
                // reaches the new art as well. This also covers a target that was already dead
                // when the tier loaded.
                if (e["health"].longValue() <= 0 || !screen->bossActive()) {
                    screen->fillHealthBar(Value(), e);
                    screen->killBossClip(target);
                }
            });
        if (h) clips.setObjectForKey(Value(keyText(k)), Value(ObjectPtr(h)));
    });
    // Without entries the two extremes still hold their starting values, and their difference
    // would be no usable width.
    if (currentTierEntries().count() == 0) smallest = largest = 0;
    // The span between the outermost targets plus one view width: targets at 100 and 700 in a view
    // 480 wide give 600 + 480 = 1080.
    KTScrollPane::forceScrollContentSize(*holder, {largest - smallest + holder->scrollRect().size.width, 0}, false);
    minionClips_ = clips.copy();
    // The tier clip keeps the callback: its parameters must not hold the clip.
    Value intro = r.copy();
    intro.asDictionary()->removeObjectForKey(Value("mv"));
    // Frames count from zero, so this is the last one; the target is chosen when playback gets
    // there.
    q->addCallbackToFrameWithTargetSelectorAndParams(Value(q->frameCount() - 1), weakSelf(), "selectNewMinion:withParams:",
                                                     intro);
    q->gotoAndPlay(Value("intro"));
}

// ---- choosing a target -------------------------------------------------------------------------

void XRBossFPSFightLayer::selectNewMinionWithParams(const Value&, const Value& p) {
    // A target to return to takes precedence, whatever its health. If none is given or it is not
    // in this tier, the living target nearest the current scroll position is chosen.
    const Value back = p["params"]["back_minion_id"];
    const Value entry = back.isNil() ? Value() : entryForKey(back);
    if (!entry.isNil()) {
        setSelectedTargetWithParamsAndScrollTo(minionClipFor(entry), entry, true);
        return;
    }
    auto holder = bossHolder();
    selectClosestBoss(holder ? holder->scrollPosition().x : 0.f, true, false);
}

void XRBossFPSFightLayer::selectClosestBoss(float x, bool scrollTo, bool allowDead) {
    // Scrolling right makes the scroll position negative while targets have positive positions. At
    // scroll -300 with targets at 100 and 320 the distances are 200 and 20, so the second one
    // wins.
    const float target = std::fabs(x);
    Value best;
    std::shared_ptr<KTMovieClip> bestClip;
    float bestDistance = std::numeric_limits<float>::max();
    bossclips::eachEntry(currentTierEntries(), [&](const Value&, const Value& e) {
        if (!allowDead && e["health"].longValue() <= 0) return;
        auto clip = minionClipFor(e);
        if (!clip) return;
        const float distance = std::fabs(clip->position().x - target);
        // Strictly less, so of two equally distant targets the first one visited stays chosen.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = e;
            bestClip = clip;
        }
    });
    // With no candidate, for instance when all are dead and allowDead is false, the old selection
    // stays. Stopping at an unchanged target keeps a pan from replaying its select animation at
    // every step.
    if (best.isNil() || sameKey(best["minion_key"], selectedMinion_["minion_key"])) return;
    setSelectedTargetWithParamsAndScrollTo(bestClip, best, scrollTo);
}

void XRBossFPSFightLayer::setSelectedTargetWithParams(const Value& clip, const Value& params) {
    setSelectedTargetWithParamsAndScrollTo(bossclips::clipIn(clip), params, true);
}

// Either attacks or selects. An attack needs an active fight, the same target as before and
// "attack" in the parameters; otherwise the target becomes the selection. The result is true on
// every path, including those that change nothing.
bool XRBossFPSFightLayer::setSelectedTargetWithParamsAndScrollTo(const std::shared_ptr<KTMovieClip>& given,
                                                                 const Value& p, bool scroll) {
    if (!selectedMinion_.isNil() && bossActive_ && sameKey(p["minion_key"], selectedMinion_["minion_key"]) &&
        !p["attack"].isNil()) {
        attackMinionWithParams(p);
        return true;
    }
    if (tierData_.isNil()) return true;
    const Value e = entryForKey(p["minion_key"]);
    if (e.isNil()) return true;
    if (!previousAttack_.isNil() && !selectedMinion_.isNil() && !sameKey(e["minion_key"], selectedMinion_["minion_key"])) {
        // The remembered attack follows the selection to the new target. It is changed in a copy,
        // so that other holders of the old value do not see the new monster_id.
        Value copy = previousAttack_.copy();
        copy.setObjectForKey(Value("monster_id"), e["minion_id"]);
        previousAttack_ = copy;
    }
    selectedMinion_ = e;
    fillHealthBar(Value(), e);

    std::shared_ptr<KTMovieClip> clip = given;
    // Without a clip the entry's object_name is tried in the tier. If that fails too, the
    // selection and health bar have already changed but no clip is brought forward.
    if (!clip) {
        auto tier = tierClip();
        if (e["object_name"].isNil() || !tier) return true;
        clip = clipOf(tier->getChildByName(e["object_name"].stringValue()));
        if (!clip) return true;
    }
    // The clip with the target's holder (a tapped holder stands for itself).
    std::shared_ptr<KTMovieClip> target = clipOf(clip->getChildByName("holder"));
    // Two clips matter from here on: target, the holder that carries the art, and minionClip, the
    // clip around it whose drawing order is changed.
    std::shared_ptr<KTMovieClip> minionClip = clip;
    if (!target) {
        target = clip;
        minionClip = clip->parent() ? std::dynamic_pointer_cast<KTMovieClip>(clip->parent()->shared_from_this()) : nullptr;
    }
    if (minionClip) {
        auto oldParent = selectedMinionClip_ && selectedMinionClip_->parent() ? selectedMinionClip_->parent() : nullptr;
        // The new target takes the old one's drawing order and the old one goes just below the new
        // one's former place. With the old at 5 and the new at 2, the new moves to 5 and the old
        // to 1.
        const int formerZ = minionClip->zOrder();
        const int newZ = oldParent ? oldParent->zOrder() : 0;
        if (auto parent = minionClip->parent()) parent->reorderChild(minionClip.get(), newZ);
        // When the same target is selected again, both are one clip, which must not be moved
        // behind itself.
        if (oldParent && oldParent != minionClip.get())
            if (auto grand = oldParent->parent()) grand->reorderChild(oldParent, formerZ - 1);
    }
    // A lone target has nothing to be told apart from, so it becomes the selection without an
    // animation.
    if (minionClips_.count() < 2)
        selectedMinionClip_ = target;
    else
        playMinionSelectAnims(target);
    checkExecute();
    if (scroll) centerOnBoss(p["minion_key"]);
    return true;
}

// Looks for the label in the loaded art first and then in the holder itself; if neither has it,
// nothing plays.
void XRBossFPSFightLayer::playMinionSelectAnims(const std::shared_ptr<KTMovieClip>& h) {
    auto play = [](const std::shared_ptr<KTMovieClip>& holder, const char* label) {
        if (!holder) return;
        auto contents = clipOf(holder->getChildByName("holderContents"));
        if (contents && labelIndex(*contents, label) >= 0)
            contents->gotoAndPlay(Value(label));
        else if (labelIndex(*holder, label) >= 0)
            holder->gotoAndPlay(Value(label));
    };
    // Has to run before the selection is overwritten, since the old clip is reached through it.
    if (selectedMinionClip_ != h) play(selectedMinionClip_, "deselect");
    selectedMinionClip_ = h;
    play(h, "select");
}

// Does nothing when the content fits the view, or when the key has no recorded position.
void XRBossFPSFightLayer::centerOnBoss(const Value& key) {
    auto holder = bossHolder();
    if (!holder || !(holder->getContentSize().width > holder->scrollRect().size.width)) return;
    const Value position = minionPosition_[keyText(key)];
    if (position.isNil()) return;
    // Scroll positions are negated target positions: a target at 320 is centred by scrolling to
    // -320.
    const sg::Point target{-position.floatValue(), holder->scrollPosition().y};
    if (holder->scrollPosition().x == target.x) return;
    holder->runAction(sg::EaseElasticInOut::create(KTScrollTo::actionWithDurationTo(kCentreSeconds, target), kCentrePeriod));
}

// ---- panning and parallax ----------------------------------------------------------------------

int XRBossFPSFightLayer::panStep(float change, float seconds) {
    // Two samples at one instant: the fastest swipe, not a division by zero.
    if (!(seconds > 0)) return kPanStepMax;
    const double speed = std::fabs(static_cast<double>(change)) / seconds / kPanSpeedDivisor;
    // Written as a negation so that a speed that is not a number also ends here, as does one too
    // large to convert to int.
    if (!(speed < kPanStepMax)) return kPanStepMax;
    // The fraction is dropped, and a slow swipe still moves by at least kPanStepMin.
    return std::clamp(static_cast<int>(speed), kPanStepMin, kPanStepMax);
}

// Maps the tilt linearly onto the frames around the middle. With 20 frames mid is 9: level gives
// 9, half of kMaxRoll gives 13, full tilt gives 18 one way and 0 the other.
int XRBossFPSFightLayer::parallaxFrameForRoll(float roll, int n) {
    const int mid = n / 2 - 1;
    const float r = std::clamp(roll, -kMaxRoll, kMaxRoll);
    const int frame = r == 0 ? mid : static_cast<int>(static_cast<float>(mid) + r / kMaxRoll * static_cast<float>(mid));
    // With fewer than two frames mid is -1; the clamp turns that into frame 0.
    return std::clamp(frame, 0, std::max(0, n - 1));
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::parallaxClip() const {
    return selectedMinionClip_ ? clipAt(selectedMinionClip_, "holderContents|parallax") : nullptr;
}

void XRBossFPSFightLayer::panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float seconds, float change,
                                                                                   float, bool) {
    // In the parallax stance a swipe looks around within the target's art and does not pan, so the
    // scroll position and selection stay as they are.
    if (!selectedMinion_.isNil() && !currentStance_.empty() && currentStance_ == parallaxFrame_) {
        if (auto parallax = parallaxClip()) {
            const int frame = parallax->currentFrame() + (change > 0 ? kParallaxSwipeFrames : -kParallaxSwipeFrames);
            parallax->gotoAndStop(Value(std::clamp(frame, 0, kParallaxSwipeLastFrame)));
        }
        return;
    }
    auto holder = bossHolder();
    if (!holder) return;
    const int step = panStep(change, seconds);
    float x = holder->scrollPosition().x;
    // The step has no sign; the direction comes from the change. Movements inside the dead zone
    // leave x alone.
    if (change > kPanDeadZone) x += static_cast<float>(step);
    if (change < -kPanDeadZone) x -= static_cast<float>(step);
    // The rightmost target bounds the pan, so that every target is reachable.
    float bound = 0;
    bossclips::eachEntry(minionPosition_, [&](const Value&, const Value& position) {
        bound = std::max(bound, position.floatValue());
    });
    // With the rightmost target at 700, x stays between -700 and 0.
    x = std::clamp(x, -bound, 0.f);
    holder->setScrollPosition({x, holder->scrollPosition().y});
    // Dead targets are allowed here, so the player can pan to them, unlike the automatic choice
    // after the intro or a kill.
    selectClosestBoss(holder->scrollPosition().x, true, true);
}

void XRBossFPSFightLayer::updateDeviceMotion(XRBossFightHolder* holder) {
    if (selectedMinion_.isNil() || !holder) return;
    auto parallax = parallaxClip();
    if (!parallax) return;
    parallax->gotoAndStop(Value(parallaxFrameForRoll(holder->mDeviceRoll, parallax->frameCount())));
}

// Swipe and motion updates run just while the parallax stance is held. Call this after a stance
// change, since goToStance does not do it.
void XRBossFPSFightLayer::updateParallaxState() {
    const bool on = !currentStance_.empty() && currentStance_ == parallaxFrame_;
    if (auto swipe = clipAt(container(), "swipe_holder")) swipe->setScrollEnabled(on);
    if (auto holder = bossHolder()) {
        if (on)
            holder->startMotionUpdates();
        else
            holder->stopMotionUpdates();
    }
}

// ---- stances -----------------------------------------------------------------------------------

void XRBossFPSFightLayer::updateStance() {
    const Value s = selectedMinion_["default_frame"];
    if (s.isNil()) return;
    const std::string idle = s.stringValue();
    // The first call takes the idle stance as already shown and plays nothing for it.
    if (currentStance_.empty()) currentStance_ = idle;
    if (!challengeActive_) {
        if (currentStance_ != idle) goToStance(idle);
        return;
    }
    // A challenge starts from idle alone, so repeated calls during it do not restart its
    // animation.
    if (challenge_.isNil() || currentStance_ != idle || challenge_["frame"].isNil()) return;
    const std::string frame = challenge_["frame"].stringValue();
    // Has to be set before goToStance, which compares the label with it to centre the parallax
    // clip.
    if (challenge_["type"].longValue() == 1) parallaxFrame_ = frame;
    goToStance(frame);
}

void XRBossFPSFightLayer::goToStance(const std::string& label) {
    currentStance_ = label;
    if (auto contents = clipAt(selectedMinionClip_, "holderContents")) contents->gotoAndPlay(Value(label));
    // Starts from the frame that a level device gives in parallaxFrameForRoll, so the view does
    // not jump when motion updates begin.
    if (label == parallaxFrame_)
        if (auto parallax = parallaxClip()) parallax->gotoAndStop(Value(parallax->frameCount() / 2 - 1));
    matchBackgroundWithStance();
}

void XRBossFPSFightLayer::matchBackgroundWithStance() {
    auto holder = backgroundHolder();
    if (!holder || currentStance_.empty()) return;
    // The first child with a label for the stance is played and the search ends; if none has one,
    // the background carries on unchanged.
    for (const auto& child : holder->children()) {
        auto clip = clipOf(child);
        if (clip && labelIndex(*clip, currentStance_) >= 0) {
            clip->gotoAndPlay(Value(currentStance_));
            return;
        }
    }
}

// ---- results -----------------------------------------------------------------------------------

bool XRBossFPSFightLayer::tierDidChange(const Value& d) const { return d["curr_tier"].longValue() != currTier_; }

void XRBossFPSFightLayer::updateTierDataFromAttack(const Value& d) {
    if (tierDidChange(d)) {
        currTier_ = d["curr_tier"].longValue();
        if (d["low_health"].longValue() == 1) showLowHealth();
        setupTierBackground(d);
        setupTierMinions(d);
        // Tells updateMinionsWithParams that this level is already set up, which keeps it from
        // loading the tier twice.
        currLevel_ = d["curr_level"];
        return;
    }
    // Replaced before the loop, which has to see the health after the attack.
    tierData_ = d["tier_data"];
    auto holder = bossHolder();
    bossclips::eachEntry(currentTierEntries(), [&](const Value& k, const Value& e) {
        if (e["health"].longValue() > 0) return;
        auto h = bossclips::clipIn(minionClips_[keyText(k)]);
        if (h) killBossClip(h);
        stopBackgroundClip();
        if (h && h == selectedMinionClip_) {
            // Cleared before the next target is chosen; otherwise the selection would carry the
            // attack on the dead target over to the new one.
            previousAttack_ = Value();
            setupSubnavWithDictionary(Value(), d);
            selectClosestBoss(holder ? holder->scrollPosition().x : 0.f, true, false);
        }
    });
    // Looked up after the loop, which may have chosen another target. The selection still holds
    // the entry from before the attack and is replaced by the new one, or by nil if the tier no
    // longer lists it.
    const Value refreshed = entryForKey(selectedMinion_["minion_key"]);
    if (!selectedMinion_.isNil()) selectedMinion_ = refreshed;
    if (!refreshed.isNil()) fillHealthBar(d, refreshed);
    checkExecute();
}

void XRBossFPSFightLayer::updateMinionsWithParams(const Value&, const Value& d) {
    // Kept because the next call may change currLevel_. If a new tier takes the level from 4 to 5,
    // currLevel_ no longer equals the 4 saved here and the second setup is skipped.
    const Value levelBefore = currLevel_;
    updateTierDataFromAttack(d);
    if (!d["online_names"].isNil()) setupOnlinePanel(d);
    if (d["low_health"].longValue() == 1) showLowHealth();
    bossclips::setTextAt(container(), "boss_level|text", d["curr_level"].stringValue());
    // A new tier has already been set up; a new level of the same tier is.
    if (!(d["curr_level"] == levelBefore) && currLevel_ == levelBefore) {
        setupTierBackground(d);
        setupTierMinions(d);
    }
    currLevel_ = d["curr_level"];
    const Value joined = d["player_joined"];
    // An absent player_joined is not the same as false: just an explicit false, or something to
    // collect, rebuilds the subnavigation.
    if ((!joined.isNil() && !joined.boolValue()) || d["can_collect"].boolValue()) setupSubnavWithDictionary(Value(), d);
}

void XRBossFPSFightLayer::killBossClip(const std::shared_ptr<KTMovieClip>& h) {
    if (!h) return;
    h->setGrayscale(true);
    // Removes the clips named hit_0 to hit_99, so that no hit effect stays frozen on the dead
    // target.
    for (int i = 0; i < 100; ++i) h->removeChildByName("hit_" + std::to_string(i));
    h->stop();
    stopChildren(h.get());
}

// Goes down through nodes that are not clips as well, since clips may lie beneath them.
void XRBossFPSFightLayer::stopChildren(sg::Node* node) {
    if (!node) return;
    for (const auto& child : node->children()) {
        if (auto clip = clipOf(child)) clip->stop();
        stopChildren(child.get());
    }
}

void XRBossFPSFightLayer::stopBackgroundClip() { stopChildren(backgroundHolder().get()); }

// Has no effect while the fight is active, so bossActive_ must be cleared first. Calling it again
// is harmless: the timer is tested before it is stopped and then released.
void XRBossFPSFightLayer::setBossDoneState() {
    if (bossActive_) return;
    if (auto holder = bossHolder()) holder->setGrayscale(true);
    if (auto background = backgroundHolder())
        for (const auto& child : background->children())
            if (auto clip = clipOf(child)) clip->setGrayscale(true);
    if (bossTimer_) bossTimer_->stop();
    bossTimer_.reset();
}
