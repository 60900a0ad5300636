// What the first-person fight does with a fight result: the new state,
// the tier transition, hits and shakes, the result popups, the challenge
// and stagger bars, the low-health warning; then the leaderboard, the
// battle log, the online panel and the links that leave the fight.

#include <algorithm>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "game/combat/boss/XRBossLists.h"
#include "game/combat/boss/XRBossResults.h"
#include "game/data/XRViewData.h"
#include "platform/scenegraph/Actions.h"

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::setText;
using bossclips::show;
using XRViewData::localized;

namespace {

// The hit result, out of ammo, message and victory popups share this name, so a new one replaces
// the old. The transition popup has its own name and can stand beside them.
constexpr const char* kAttackResult = "attack_result";
constexpr const char* kTransitionPopup = "transition_popup";
constexpr const char* kLowHealthPopup = "low_health_popup";
constexpr float kRowGap = 2;

// A draw of the replaceable source in [0, 1).
double uniformDraw() {
    // The divisor is 2^31, one more than the largest possible draw, so even 2147483647 gives a
    // value just below 1.
    return static_cast<double>(KTRandom::randomIntegerWithMinimumMaximum(0, 0x7fffffff)) / 2147483648.0;
}

std::shared_ptr<KTMovieClip> child(const std::shared_ptr<KTMovieClip>& clip, const char* name) {
    return clip ? clipOf(clip->getChildByName(name)) : nullptr;
}

}  // namespace

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::staggerClip(const char* path) const {
    return clipAt(container(), std::string("stagger_container|") + path);
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::resultsHolder() const {
    return mV() ? clipOf(mV()->getChildByName("results_holder")) : nullptr;
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::logsClip() const { return clipAt(container(), "menu_logs"); }

// ---- a fight result -----------------------------------------------------------------------------

void XRBossFPSFightLayer::handleAttackResultsExecute(const Value& d, bool) {
    bossActive_ = d["state"].stringValue() == "engage";
    // A collectable result skips the challenge, transition and hit steps, while leaders and logs
    // below are still set up. fillHealthBar is given selectedMinion_ and so runs before
    // selectNewMinionWithParams, which may change the selection.
    if (d["can_collect"].boolValue()) {
        fillHealthBar(d, selectedMinion_);
        selectNewMinionWithParams(Value(), Value());
        setupSubnavWithDictionary(Value(), d);
        stopChildren(container().get());
        stopBackgroundClip();
    } else {
        challengeState_ = d["challenge"];
        // On a challenge start or a new tier the old panel is disabled at once and the new one
        // waits for the last frame of the transition. Otherwise the panel is rebuilt immediately.
        // Clearing previousAttack_ lets identifierSetupRepeatAttackSubnav store an attack again.
        if (challengeState_["result"].stringValue() == "start" || tierDidChange(d)) {
            previousAttack_ = Value();
            disableSubnavButtons();
            if (auto transition = clipAt(container(), "transition_holder")) {
                // Frames count from 0, so a clip of 30 frames ends on frame 29. The callback of an
                // earlier result is removed first; with both in place the panel would be set up
                // twice, once from old data.
                const Value last(transition->frameCount() - 1);
                transition->removeCallbackFromFrameWithTargetAndSelector(last, this, "setupSubnav:withDictionary:");
                transition->addCallbackToFrameWithTargetSelectorAndParams(last, weakSelf(), "setupSubnav:withDictionary:", d);
                transition->gotoAndPlay(Value("transition"));
            }
        } else {
            setupSubnavWithDictionary(Value(), d);
        }
        updateTierDataFromAttack(d);
        setupChallengeMode();
        setupChargeBarFromChallenge();
        // Only a result that arrives while attacking_ is set plays the hit and its popup. The flag
        // is cleared once they are queued, so a later result without a new attack doesn't replay
        // them.
        if (attacking_) {
            // Both callbacks hold a weak pointer and stop quietly when it no longer locks. A
            // strong one would let an action that the screen owns keep the screen itself alive.
            auto weak = weakSelfAs<XRBossFPSFightLayer>();
            auto hit = sg::CallFunc::create([weak, d] {
                auto screen = weak.lock();
                if (!screen) return;
                screen->playHitAnimWithParams(Value(), d);
                if (auto shell = screen->baseDelegate())
                    shell->baseLayerSetStaminaTab(
                        screen.get(), Value::dictionary({{"play", "stamina_loss"}, {"cost", screen->attackSelection()["cost"]}}));
            });
            auto popup = sg::CallFunc::create([weak, d] {
                auto screen = weak.lock();
                auto results = screen ? screen->resultsHolder() : nullptr;
                if (!results) return;
                results->removeChildByName(kAttackResult);
                // Success and failure of a challenge have their own popups; any other result, an
                // empty one included, gets the hit popup. The previous popup is already gone by
                // now, so if the asset has the wrong type the holder stays without one.
                const std::string result = d["challenge"]["result"].stringValue();
                const char* linkage = result == "success"   ? "popups_boss_2/popup_challenge_complete"
                                      : result == "failure" ? "popups_boss_2/popup_challenge_fail"
                                                            : "popups_boss_2/popup_hit_critical";
                auto clip = std::dynamic_pointer_cast<XRBossFightAttackResultPopup>(screen->getAssetForLinkName(linkage));
                if (!clip) return;
                // Without valid bounds the size is zero instead of a difference of meaningless
                // corners.
                const CGBBox box = kt::getBounds(results.get());
                const sg::Size size = box.valid() ? sg::Size{box.max.x - box.min.x, box.max.y - box.min.y} : sg::Size{};
                clip->populateWithDictionaryInSizeShowHitEffectAndLoader(d, size, false, screen);
                clip->addCallbackToFrameWithTargetSelectorAndParams(Value(clip->frameCount() - 1), screen->weakSelf(),
                                                                    "removeAttackResultPopup:", Value());
                results->addChildWithName(clip, kAttackResult);
                clip->gotoAndPlay(Value(0));
                screen->setShowingPopup(true);
            });
            runAction(sg::Sequence::create(hit, popup));
            attacking_ = false;
        }
    }
    setupLeaders(d);
    setupLogs(d);
}

// ---- challenge mode -----------------------------------------------------------------------------

void XRBossFPSFightLayer::setupChallengeMode() {
    // Without a selected minion the previous challenge data stays. challenge_ and challengeActive_
    // must be set before the calls below, since applyChallengeFlow and setupChallengeBar read
    // both.
    if (selectedMinion_.isNil()) return;
    challenge_ = selectedMinion_["cdata"];
    challengeActive_ = challenge_["inprogress"].boolValue();
    applyChallengeFlow();
    setupChallengeBar();
    updateStance();
    updateParallaxState();
}

// Points the player at the class button that the challenge asks for, and leaves a flow that is
// already active alone. The challenge type picks selector and button: type 2 focuses brawler_btn
// with brawlerClick:withParams:. These names must match the ones setupSubnavClassAttackWithParams
// registers. An unknown type applies nothing.
void XRBossFPSFightLayer::applyChallengeFlow() {
    const auto& flow = KTUserFlow::userFlow();
    if (!flow || flow->hasActiveFlow()) return;
    if (!challengeActive_) {
        flow->applyFlow(Value::dictionary({{"removeDefinitionsOnNonFocusTap", 1}}));
        return;
    }
    const char* handler = nullptr;
    const char* button = nullptr;
    switch (challenge_["type"].longValue()) {
        case 1: handler = "specopClick:withParams:", button = "specop_btn"; break;
        case 2: handler = "brawlerClick:withParams:", button = "brawler_btn"; break;
        case 3: handler = "blasterClick:withParams:", button = "blaster_btn"; break;
        default: return;
    }
    const Value params = Value::dictionary({{"hideVertical", 1}, {"adjustPointY", 1.0}, {"adjustWidth", -34.0}, {"adjustHeight", -4.0}});
    flow->applyFlow(Value::dictionary({
        {"removeDefinitionsOnNonFocusTap", 0},
        {"focusDefinitions", Value::array({Value::dictionary({{"selector", handler},
                                                              {"instance", button},
                                                              {"isActiveFlow", 0},
                                                              {"params", params}})})},
    }));
}

double XRBossFPSFightLayer::clampedFraction(double f) { return bossclips::clampFraction(f); }

// Maps a fraction to the mask frames 2 to 100: 0 gives 2, 0.5 gives 49 + 2 = 51 and 1 gives 98 + 2
// = 100. The cast drops the remainder, so a frame is reached only when its share is complete.
int XRBossFPSFightLayer::maskFrameFor(double f) { return static_cast<int>(clampedFraction(f) * 98) + 2; }

// Shares its clips with updateChargeBar, so parts that method may have hidden are shown again
// here, and the critical chance and timer are hidden. handleAttackResultsExecute runs this before
// setupChargeBarFromChallenge, so a result that carries charge data has the last word on the bar.
void XRBossFPSFightLayer::setupChallengeBar() {
    auto stagger = clipAt(container(), "stagger_container");
    if (!stagger) return;
    if (!challengeActive_) {
        if (stagger->isVisible()) stagger->setVisible(false);
        return;
    }
    for (const char* name : {"progress_bar_masked_bg", "progress_bar", "progress_bar_bg", "stagger_marker", "txt"})
        show(stagger->getChildByName(name), true);
    stagger->setVisible(true);
    show(stagger->getChildByName("crit_chance"), false);
    show(stagger->getChildByName("stagger_timer"), false);
    if (auto masked = child(stagger, "progress_bar_masked_bg")) {
        if (KTConstants::parseServerBoolForKey(challenge_, "isInDanger"))
            masked->gotoAndPlay(Value("loop"));
        else
            masked->gotoAndStop(Value(0));
    }
    // The bad hit is tested first and wins if both flags are set. The flags come from
    // challengeState_, the latest result, while the images and texts below come from challenge_,
    // the data of the selected minion.
    if (auto hero = child(stagger, "hero_icon_holder")) {
        if (KTConstants::parseServerBoolForKey(challengeState_, "isBadHit"))
            hero->gotoAndPlay(Value("bad_hit"));
        else if (KTConstants::parseServerBoolForKey(challengeState_, "isGoodHit"))
            hero->gotoAndPlay(Value("good_hit"));
        else
            hero->gotoAndStop(Value("regular_hit"));
    }
    // A picture is loaded only if its holder exists and the challenge names one; otherwise the
    // holder keeps what it shows.
    auto load = [&](const char* path, const char* key) {
        if (auto holder = clipAt(stagger, path); holder && !challenge_[key].isNil())
            loadImageToHolderWithFilename(holder.get(), challenge_[key]);
    };
    load("hero_icon_holder|lt_holder", "hero_img");
    load("frame_holder", "hero_frame");
    load("progress_bar_masked_bg|challenge_icon_holder", "class_icon");
    setText(stagger->getChildByName("txt_stamina"), challenge_["stamina_text"].stringValue());
    setText(stagger->getChildByName("txt"), localized("job_challenge", "CHALLENGE!"));
    updateChallengeBar();
}

// Both bars are passed at least 0.025, so that an empty one keeps a sliver: a damage_bar of 0
// gives a = 0.025, while 0.4 stays 0.4. The mask frame and the second argument use d without this
// floor.
void XRBossFPSFightLayer::updateChallengeBar() {
    auto stagger = clipAt(container(), "stagger_container");
    if (!stagger) return;
    const double d = clampedFraction(challenge_["damage_bar"].doubleValue());
    const double a = std::max(0.025, d);
    const double b = std::max(0.025, clampedFraction(challenge_["stamina_bar"].doubleValue()));
    auto bar = stagger->getChildByName("progress_bar");
    if (auto marker = stagger->getChildByName("stagger_marker"); marker && bar)
        marker->setPosition({bar->position().x + bossclips::boundsWidth(bar.get()) / 2, marker->position().y});
    if (auto mask = clipAt(stagger, "progress_bar_masked_bg|stagger_bar_back_mask")) mask->gotoAndStop(Value(maskFrameFor(d)));
    if (auto progress = std::dynamic_pointer_cast<XRBossFPSStaggerProgressBar>(bar))
        progress->setProgressMaxProgress(static_cast<float>(a), static_cast<float>(d));
    if (auto sub = std::dynamic_pointer_cast<XRBossFPSStaggerProgressBar>(stagger->getChildByName("sub_progress_bar")))
        sub->setProgressMaxProgress(static_cast<float>(b), 1.f);
}

// ---- the stagger charge bar ---------------------------------------------------------------------

// The bar's set-up comes with the fight's challenge state: a "challenge"
// entry (at configure, in every result) that carries "charge_bar_max" sets
// the bar up with itself. One without leaves the bar as it is.
void XRBossFPSFightLayer::setupChargeBarFromChallenge() {
    if (challengeState_.isDictionary() && !challengeState_["charge_bar_max"].isAbsent())
        setupChargeBarWithParams(challengeState_);
}

void XRBossFPSFightLayer::setupChargeBarWithParams(const Value& p) {
    // Amounts, rates and times as the bar can count them: finite and not below 0.
    auto amount = [&](const char* key) {
        // NaN, infinity and negative numbers all become 0, so the decay and the divisions later on
        // start from usable values: -5 gives 0, 12.5 stays 12.5.
        const double v = p[key].doubleValue();
        return std::isfinite(v) && v > 0 ? v : 0.0;
    };
    chargeBarEnabled_ = p["challenge_active"].boolValue();
    chargeBarCritEnabled_ = p["charge_bar_crit_enabled"].boolValue();
    chargeBarMax_ = amount("charge_bar_max");
    chargeBarOrigMax_ = amount("charge_bar_orig_max");
    chargeBarMaxedOut_ = p["charge_bar_maxed"].boolValue();
    chargeBarProgress_ = amount("charge_bar_progress");
    chargeBarDecayRate_ = amount("charge_bar_decay_rate");
    staggerMaxTime_ = amount("charge_bar_max_time");
    staggerTimeLeft_ = amount("charge_bar_max_time_left");
    chargeBarText_ = p["charge_bar_text"].stringValue();
    auto stagger = clipAt(container(), "stagger_container");
    if (auto icon = clipAt(stagger, "progress_bar_masked_bg|challenge_icon_holder"); icon && !p["challenge_class_icon"].isNil())
        loadImageToHolderWithFilename(icon.get(), p["challenge_class_icon"]);
    if (auto circle = std::dynamic_pointer_cast<XRBossFPSProgressCircle>(clipAt(stagger, "stagger_timer|progress_circle")))
        circle->setMovieClipDelegate(shared_from_this());
    setText(stagger ? stagger->getChildByName("txt_stamina") : nullptr, p["challenge_name"].stringValue());
    if (auto crit = child(stagger, "crit_chance")) {
        // Compares the new critical chance with the number now in the clip, and plays gain only on
        // a rise, such as from 5 to 8. The text changes in the callback at increase_critical, so
        // the old number stays until that frame. An earlier callback is removed first, or it would
        // still write its older value.
        const double shown = Value(bossclips::textOf(crit->getChildByNameSequence("crit_txt_wrapper|txt"))).doubleValue();
        if (shown < p["player_crit"].doubleValue()) {
            crit->removeCallbackFromFrameWithTargetAndSelector(Value("increase_critical"), this, "chargeCritIncrease:withNewCrit:");
            crit->addCallbackToFrameWithTargetSelectorAndParams(Value("increase_critical"), weakSelf(),
                                                                "chargeCritIncrease:withNewCrit:", p["player_crit"]);
            crit->gotoAndPlay(Value("gain"));
        }
    }
    updateChargeBar();
}

void XRBossFPSFightLayer::chargeCritIncreaseWithNewCrit(const Value&, const Value& crit) {
    bossclips::setTextAt(staggerClip("crit_chance"), "crit_txt_wrapper", crit.stringValue());
}

// Lowers the charge by decay rate / 60 * kChargeTickAmount: a rate of 60 takes off exactly one
// kChargeTickAmount per call, and the result stops at 0. If nothing changed, the redraw is
// skipped. A maxed-out bar has its progress held at 0, because updateChargeBar draws it full from
// the flag instead.
void XRBossFPSFightLayer::tickChargeBar() {
    if (chargeBarMaxedOut_) {
        chargeBarProgress_ = 0;
        return;
    }
    const double next = std::max(0.0, chargeBarProgress_ + chargeBarDecayRate_ / -60.0 * kChargeTickAmount);
    if (next == chargeBarProgress_) return;
    chargeBarProgress_ = next;
    updateChargeBar();
}

void XRBossFPSFightLayer::updateChargeBar() {
    auto stagger = clipAt(container(), "stagger_container");
    if (!stagger) return;
    stagger->setVisible(chargeBarEnabled_);
    for (const char* name : {"progress_bar_masked_bg", "progress_bar", "progress_bar_bg", "stagger_marker", "txt"})
        show(stagger->getChildByName(name), chargeBarEnabled_);
    show(stagger->getChildByName("crit_chance"), false);
    auto timerClip = child(stagger, "stagger_timer");
    // Less than one second left counts as no countdown, and the timer clip is hidden.
    if (staggerTimeLeft_ < 1) {
        show(timerClip, false);
    } else if (timerClip) {
        timerClip->setVisible(true);
        // Each redraw replaces the countdown. The old timer is destroyed first, so that two don't
        // both write staggerTimeLeft_. The new one starts from that field, which the label
        // callback keeps current, so the time shown doesn't jump back.
        if (staggerTimer_) staggerTimer_->destroy();
        staggerTimer_.reset();
        if (auto label = std::dynamic_pointer_cast<KTLabel>(timerClip->getChildByName("txt"))) {
            staggerTimer_ = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(label, this, staggerTimeLeft_, staggerMaxTime_);
            staggerTimer_->start();
        }
    }
    // A bar without a positive maximum is empty, not a division by zero.
    const double j = chargeBarMax_ > 0 ? clampedFraction(chargeBarProgress_ / chargeBarMax_) : 0.0;
    auto bar = stagger->getChildByName("progress_bar");
    // The marker sits where the fill ends: with the bar at x = 10, 200 wide and j = 0.25, it goes
    // to 10 + 50 = 60.
    if (auto marker = stagger->getChildByName("stagger_marker"); marker && bar)
        marker->setPosition({bar->position().x + static_cast<float>(j) * bossclips::boundsWidth(bar.get()), marker->position().y});
    if (auto mask = clipAt(stagger, "progress_bar_masked_bg|stagger_bar_back_mask")) mask->gotoAndStop(Value(maskFrameFor(j)));
    // A maxed-out bar is passed 1 whatever j is, since tickChargeBar has set its progress to 0.
    // Otherwise at least 0.025 is passed.
    if (auto progress = std::dynamic_pointer_cast<XRBossFPSStaggerProgressBar>(bar))
        progress->setProgressMaxProgress(chargeBarMaxedOut_ ? 1.f : static_cast<float>(std::max(0.025, j)),
                                         static_cast<float>(j));
    setText(stagger->getChildByName("txt"), chargeBarText_);
}

// The running timer reports here. A negative remainder is shown as 0 but stored as it came. The
// stored value is what updateChargeBar restarts the timer from and what getStaggerTimerProgress
// divides.
void XRBossFPSFightLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                          double) {
    if (label)
        setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()),
                KTConstants::returnFormattedTimeMSS(std::max(0.0, remaining)));
    staggerTimeLeft_ = remaining;
}

// A timer that updateChargeBar has replaced no longer equals staggerTimer_, so its finish is
// ignored. When the current one finishes, the maxed-out state ends, which lets tickChargeBar decay
// the charge again, and fresh boss data is requested.
void XRBossFPSFightLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    if (!timer || timer != staggerTimer_.get()) return;
    staggerTimer_.reset();
    show(staggerClip("stagger_timer"), false);
    chargeBarMaxedOut_ = false;
    hasLeaders_ = false;
    if (auto f = factory())
        f->getInformationForIdentifierWithParams(Value(isEvent_ ? "get_community_boss_basic_data" : "get_fps_boss_basic_data"),
                                                 Value::dictionary({{"boss_id", bossId_}}));
}

// The share of the countdown still left: 30 of 120 seconds gives 0.25. Without a positive maximum
// the answer is 0, which avoids a division by zero.
float XRBossFPSFightLayer::getStaggerTimerProgress() {
    return staggerMaxTime_ > 0 ? bossclips::clampFraction(staggerTimeLeft_ / staggerMaxTime_) : 0.f;
}

// ---- hits and shakes ----------------------------------------------------------------------------

void XRBossFPSFightLayer::playHitAnimWithParams(const Value&, const Value& d) {
    // The result may name a minion that has no clip here. Then nothing shakes, and the hit is
    // placed in effects_holder instead of over the selected minion.
    auto target = bossclips::clipIn(minionClips_[d["minion_key"].stringValue()]);
    if (target) animateBossHitWithParams(Value(ObjectPtr(target)), d);
    const std::string name = "hit_" + std::to_string(d["hit_number"].longValue());
    auto hit = clipOf(getAssetForLinkName(KTSettingsFlags::showGoreOn() ? "popups_boss_2/popup_hit_1"
                                                                   : "popups_boss_2/popup_hit_clean"));
    if (!hit) return;
    float w = 0, W = 0, H = 0;
    std::shared_ptr<KTMovieClip> parent;
    if (target && selectedMinionClip_) {
        auto contents = selectedMinionClip_->getChildByName("holderContents");
        const CGBBox box = contents ? kt::getBounds(contents.get()) : CGBBox{};
        if (box.valid()) {
            w = box.max.x - box.min.x;
            W = w * contents->scaleX();
            H = (box.max.y - box.min.y) * contents->scaleY();
        }
        parent = selectedMinionClip_;
    } else {
        parent = mV() ? clipOf(mV()->getChildByName("effects_holder")) : nullptr;
        const CGBBox box = parent ? kt::getBounds(parent.get()) : CGBBox{};
        if (box.valid()) {
            w = W = box.max.x - box.min.x;
            H = box.max.y - box.min.y;
        }
    }
    if (!parent) return;
    // The name carries the hit number, so hits with different numbers can overlap while a repeated
    // number replaces its own clip.
    parent->removeChildByName(name);
    const double r1 = uniformDraw(), r2 = uniformDraw();
    // x lands between 0.4 and 0.8 of W, and y between 0 and -0.4 of H. With W = 250 and r1 = 0.5,
    // x is 100 * 1.5 = 150; with H = 100 and r2 = 0.5, y is -20.
    const float x = static_cast<float>(W / 2.5 * (1 + r1));
    const float y = static_cast<float>(-(H / 2.5) * r2);
    hit->setPosition({x, y});
    const float hitWidth = bossclips::boundsWidth(hit.get());
    // A hit that would reach past w is shrunk to the room left: w = 200, x = 150 and a width of
    // 100 give a scale of 0.5. The lower limit of 0 prevents a negative scale, which would mirror
    // the clip, when x lies beyond w.
    if (hitWidth > 0 && x + hitWidth > w) hit->setScale(std::max(0.f, (w - x) / hitWidth));
    parent->addChildWithName(hit, name);
    hit->addCallbackToFrameWithTargetSelectorAndParams(Value(hit->frameCount() - 1), weakSelf(), "removeHitAnim:withParams:", d);
    hit->gotoAndPlay(Value(0));
}

// The parent is taken from the clip itself, not from selectedMinionClip_, because another minion
// may have been selected while the animation played. d is the same result that
// playHitAnimWithParams used, so the name comes out the same.
void XRBossFPSFightLayer::removeHitAnimWithParams(const Value& clip, const Value& d) {
    auto hit = bossclips::clipIn(clip);
    auto parent = hit && hit->parent() ? std::dynamic_pointer_cast<KTMovieClip>(hit->parent()->shared_from_this()) : nullptr;
    if (!parent) return;
    kt::updateBoundsFromChildren(parent.get());
    parent->removeChildByName("hit_" + std::to_string(d["hit_number"].longValue()));
}

void XRBossFPSFightLayer::animateBossHitWithParams(const Value& clip, const Value& d) {
    std::string key = d["minion_key"].isNil() ? selectedMinion_["minion_key"].stringValue() : d["minion_key"].stringValue();
    std::shared_ptr<KTMovieClip> shaken = bossclips::clipIn(clip);
    int steps = 3;
    // A critical hit shakes the whole screen clip for 6 steps instead of the minion for 3. It has
    // its own key, so its resting place isn't mixed up with a minion's.
    if (d["critical"].longValue() == 1) {
        shaken = mV();
        key = "boss_fight_interface";
        steps = 6;
    }
    if (!shaken) return;
    // The first hit for a key records the resting place and later hits reuse it. Reading the
    // position during a running shake would store a shifted point, and the clip would drift away
    // hit by hit. For the same reason the clip is stopped and put back before the new shake
    // starts.
    Value home = bossReturnPositions_[key];
    if (home.isNil()) {
        home = Value::array({Value(shaken->position().x), Value(shaken->position().y)});
        bossReturnPositions_.setObjectForKey(Value(key), home);
    }
    const sg::Point h{home.at(0).floatValue(), home.at(1).floatValue()};
    shaken->stopAllActions();
    shaken->setPosition(h);
    shaken->runAction(bossclips::shakeAction(h, steps));
}

// ---- popups in the results holder ---------------------------------------------------------------

void XRBossFPSFightLayer::showResultPopup(const std::string& linkage, const std::string& name, const char* textPath,
                                          const std::string& text, bool removeAtEnd) {
    auto results = resultsHolder();
    auto popup = clipOf(getAssetForLinkName(linkage));
    // Both are checked before anything is removed, so a missing asset leaves the popup on show and
    // the flag as they are.
    if (!results || !popup) return;
    results->removeChildByName(name);
    if (textPath) bossclips::setTextAt(popup, textPath, text);
    // The popup's name decides which method removes it on its last frame. Without removeAtEnd it
    // stays until something else takes it away, such as removeResultPopups at the next panel
    // setup.
    if (removeAtEnd)
        popup->addCallbackToFrameWithTargetSelectorAndParams(
            Value(popup->frameCount() - 1), weakSelf(),
            name == kTransitionPopup ? "removeTransitionPopup:" : "removeAttackResultPopup:", Value());
    results->addChildWithName(popup, name);
    popup->gotoAndPlay(Value(0));
    setShowingPopup(true);
}

void XRBossFPSFightLayer::showOutOfAmmo(const Value& message) {
    showResultPopup("popups_boss_2/popup_out_of_ammo", kAttackResult, "total_wrapper", message.stringValue(), true);
}

void XRBossFPSFightLayer::showPopupMessage(const Value& message) {
    showResultPopup("popups_boss_2/popup_message", kAttackResult, "total_wrapper", message.stringValue(), true);
}

void XRBossFPSFightLayer::showTransitionPopup(const Value& level) {
    showResultPopup("popup_transition", kTransitionPopup, "boss_level", level.stringValue(), true);
}

// The popup is kept after its last frame, so the reward text stays readable. showResultPopup
// returns nothing, so the clip is looked up by name to set its second text.
void XRBossFPSFightLayer::showVictoryPopup(const Value& d) {
    showResultPopup("popups_boss/popup_success", kAttackResult, "success_txt|success_txt",
                    localized("comm_success_caps_exclamation", "SUCCESS!"), false);
    if (auto popup = clipOf(resultsHolder() ? resultsHolder()->getChildByName(kAttackResult) : nullptr))
        bossclips::setTextAt(popup, "info_txt|txt",
                             d["has_collected"].boolValue()
                                 ? localized("boss_collected_flavor", "BOSS DEFEATED! YOU HAVE COLLECTED YOUR REWARD!")
                                 : localized("boss_collect_now_flavor", "BOSS DEFEATED! COLLECT YOUR REWARD NOW!"));
}

void XRBossFPSFightLayer::removeAttackResultPopup(const Value&) {
    if (auto results = resultsHolder()) results->removeChildByName(kAttackResult);
    setShowingPopup(false);
}

void XRBossFPSFightLayer::removeTransitionPopup(const Value&) {
    if (auto results = resultsHolder()) results->removeChildByName(kTransitionPopup);
    setShowingPopup(false);
}

void XRBossFPSFightLayer::removeResultPopups() {
    if (auto results = resultsHolder()) {
        results->removeChildByName(kTransitionPopup);
        results->removeChildByName(kAttackResult);
    }
}

// A change of the flag in either direction is also the moment when a waiting reward popup goes to
// the shell. The data is cleared afterwards, so the same reward isn't shown twice.
void XRBossFPSFightLayer::setShowingPopup(bool on) {
    showingPopup_ = on;
    if (rewardPopupData_.isNil()) return;
    if (auto shell = baseDelegate()) shell->baseLayerShowGenericPopup(this, rewardPopupData_);
    rewardPopupData_ = Value();
}

// ---- the low-health warning ---------------------------------------------------------------------

bool XRBossFPSFightLayer::lowHealthShown() const {
    auto holder = mV() ? clipOf(mV()->getChildByName("low_health_holder")) : nullptr;
    return holder && holder->getChildByName(kLowHealthPopup);
}

// Keeps one warning in the holder. If it is already up, it is replayed: it goes to hide, and on
// reaching play_past the callback sends it to play_in. Otherwise a new popup is made with the same
// callback and a heal button.
void XRBossFPSFightLayer::showLowHealth() {
    auto holder = mV() ? clipOf(mV()->getChildByName("low_health_holder")) : nullptr;
    if (!holder) return;
    if (auto popup = clipOf(holder->getChildByName(kLowHealthPopup))) {
        popup->removeCallbackFromFrameWithTargetAndSelector(Value("play_past"), this, "playPastHealthDelay:");
        popup->addCallbackToFrameWithTargetSelectorAndParams(Value("play_past"), weakSelf(), "playPastHealthDelay:", Value());
        popup->gotoAndPlay(Value("hide"));
        return;
    }
    auto popup = clipOf(getAssetForLinkName("popup_low_health/popup_low_health"));
    if (!popup) return;
    popup->addCallbackToFrameWithTargetSelectorAndParams(Value("play_past"), weakSelf(), "playPastHealthDelay:", Value());
    bossclips::listen(clipOf(popup->getChildByName("heal_btn")), shared_from_this(), "showHealPopup");
    holder->addChildWithName(popup, kLowHealthPopup);
}

void XRBossFPSFightLayer::playPastHealthDelay(const Value& clip) {
    auto popup = bossclips::clipIn(clip);
    if (!popup) return;
    // Removed before the jump, so that the clip runs on when it passes play_past again instead of
    // returning to play_in in a loop.
    popup->removeCallbackFromFrameWithTargetAndSelector(Value("play_past"), this, "playPastHealthDelay:");
    popup->gotoAndPlay(Value("play_in"));
}

// Takes the popup out at once rather than playing hide, so lowHealthShown is false right
// afterwards.
void XRBossFPSFightLayer::clearLowHealth() {
    if (auto holder = mV() ? clipOf(mV()->getChildByName("low_health_holder")) : nullptr)
        holder->removeAllChildrenWithCleanup(true);
}

void XRBossFPSFightLayer::showHealPopup() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRHealPopup"), Value());
}

// ---- leaderboard and battle log -----------------------------------------------------------------

void XRBossFPSFightLayer::setLogTabs(bool leaderboard) {
    auto logs = logsClip();
    if (!logs) return;
    // The chosen tab shows its _on clip and the other tab its plain one, so exactly one clip of
    // each pair is visible.
    show(logs->getChildByName("leader_btn_on"), leaderboard);
    show(logs->getChildByName("leader_btn"), !leaderboard);
    show(logs->getChildByName("log_btn"), leaderboard);
    show(logs->getChildByName("log_btn_on"), !leaderboard);
}

namespace {
// Leaderboard and battle log share one holder. It is emptied before either is laid out, or their
// rows would mix, and its opacity is set back to full.
std::shared_ptr<KTMovieClip> emptiedHolder(const std::shared_ptr<KTMovieClip>& logs) {
    auto holder = logs ? clipOf(logs->getChildByName("holder")) : nullptr;
    if (holder) {
        holder->removeAllChildrenWithCleanup(true);
        holder->setOpacity(255);
    }
    return holder;
}
}  // namespace

// Switches the tabs and requests the leaders; the rows themselves are laid out by setupLeaders.
// Without a page entry the current page is kept.
void XRBossFPSFightLayer::selectLeaderboardWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "boss_leaderboard_log_tab");
    setLogTabs(true);
    if (params.hasKey("page")) leaderPage_ = params["page"].longValue();
    if (auto f = factory())
        f->getInformationForIdentifierWithParams(Value(isEvent_ ? "get_event_boss_leaders" : "get_community_boss_leaders"),
                                                 Value::dictionaryUntilAbsent({{"owner_id", ownerId_}, {"boss_key", bossId_}}));
}

// Rows run downwards in rank order from y = -18, each taking its height plus kRowGap: a row 20
// high puts the next at -18 - 22 = -40. A row without a measured height still moves y by the gap.
// If the row asset is missing the loop stops.
void XRBossFPSFightLayer::setupLeaders(const Value& d) {
    auto logs = logsClip();
    auto holder = emptiedHolder(logs);
    setLogTabs(true);
    if (d.hasKey("page")) leaderPage_ = d["page"].longValue();
    float y = -18;
    const auto rows = bossfight::sortedByRank(d["attacker_list"]);
    auto self = shared_from_this();
    for (size_t i = 0; i < rows.size() && holder; ++i) {
        auto row = clipOf(getAssetForLinkName("plank_leader"));
        if (!row) break;
        if (auto plank = clipOf(row->getChildByName("plank"))) plank->populateWithDictionaryAndLoader(rows[i], self);
        row->setPosition({5, y});
        holder->addChildWithName(row, "leader_" + std::to_string(i));
        bossclips::listen(row, self, "showPlayerProfile:withParams:", rows[i]);
        const float h = bossclips::measuredHeight(row.get());
        y -= h > 0 ? h + kRowGap : kRowGap;
    }
    hasLeaders_ = true;
}

// Ties the whole result to the log tab, so a later tap can lay out its battle_log without a new
// request.
void XRBossFPSFightLayer::setupLogs(const Value& d) {
    auto logs = logsClip();
    bossclips::listen(logs ? clipOf(logs->getChildByName("log_btn")) : nullptr, shared_from_this(), "selectLog:withParams:", d);
}

void XRBossFPSFightLayer::selectLogWithParams(const Value&, const Value& params) { setLogs(params); }

void XRBossFPSFightLayer::setLogs(const Value& d) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "boss_battle_log_tab");
    emptiedHolder(logsClip());
    setLogTabs(false);
    layoutLogEntries(d["battle_log"]);
}

// The texts are set before they are measured, because their heights decide where the next row
// goes: from y = -5, heights of 10 and 20 plus the gap of 2 lead to -37. The final y marks the
// lower end of the list and sizes the background.
void XRBossFPSFightLayer::layoutLogEntries(const Value& entries) {
    auto holder = logsClip() ? clipOf(logsClip()->getChildByName("holder")) : nullptr;
    float y = -5;
    for (size_t i = 0; i < entries.count() && holder; ++i) {
        const Value e = bossfight::stripLogEntry(entries.at(i));
        auto row = clipOf(getAssetForLinkName("plank_log"));
        if (!row) break;
        auto info = row->getChildByName("info_txt");
        auto time = row->getChildByName("time_txt");
        bossclips::sizeText(info, e["info"].stringValue());
        bossclips::sizeText(time, e["time"].stringValue());
        row->setPosition({0, y});
        holder->addChildWithName(row, "log_" + std::to_string(i));
        y -= bossclips::measuredHeight(time.get()) + bossclips::measuredHeight(info.get()) + kRowGap;
    }
    fixScrollViewRectForDeltaYAndGotoLogs(y, true);
}

void XRBossFPSFightLayer::fixScrollViewRectForDeltaYAndGotoLogs(float y, bool go) {
    auto logs = logsClip();
    auto pane = container();
    if (!logs) return;
    // y is negative below the top, so hb - y is the tab height plus the length of the list. With
    // hb = 30, y = -170 and hg = 100 the background is scaled to 200 / 100 = 2.
    const float hb = bossclips::measuredHeight(logs->getChildByName("leader_btn").get());
    auto background = logs->getChildByName("log_bg");
    const float hg = bossclips::measuredHeight(background.get());
    // An empty background keeps its scale rather than taking an infinite one.
    if (background && hg > 0) background->setScaleY((hb - y) / hg);
    if (!pane) return;
    // The order matters: bounds first, then the content size, and only then are the scroll limits
    // read below. Otherwise the target would be checked against the limits of the old content.
    kt::updateBoundsFromChildren(pane.get());
    KTScrollPane::updateScrollPaneContentSize(*pane, false);
    if (!go) return;
    // With logs 900 high and a view of 400 the target is -500. A target outside the scroll limits
    // is replaced by scrollBottom.
    float t = -std::fabs(bossclips::measuredHeight(logs.get()) - pane->scrollRect().size.height);
    if (t < pane->scrollTop() || t > pane->scrollBottom()) t = pane->scrollBottom();
    pane->runAction(KTScrollTo::actionWithDurationTo(0.25f, {pane->scrollPosition().x, t}));
}

void XRBossFPSFightLayer::setupOnlinePanel(const Value& d) {
    auto online = mV() ? clipOf(mV()->getChildByName("online_clip")) : nullptr;
    if (!online) return;
    setText(online->getChildByName("online_txt"),
            localized("boss_fight_number_online", "%1$@ online", {Value(KTConstants::formatMoneyFromNumber(d["num_attackers"]))}));
    std::string names;
    const Value list = d["online_names"];
    // The line break goes before each name but the first, so two names give two lines with no
    // empty one at the end. An empty list clears the text.
    for (size_t i = 0; i < list.count(); ++i) names += (i ? "\n" : "") + list.at(i).stringValue();
    setText(online->getChildByName("name_txt"), names);
}

// ---- leaving the fight for information ----------------------------------------------------------

void XRBossFPSFightLayer::showPlayerProfileWithParams(const Value&, const Value& row) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRProfilePopup"), Value::dictionaryUntilAbsent({{"id", row["id"]}}));
}

// An event fight opens the event screen on its rewards tab. Other fights open the info popup for
// the boss named in d, not the one in this screen's own fields.
void XRBossFPSFightLayer::showRewardsWithParams(const Value&, const Value& d) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "click");
    if (isEvent_)
        shell->baseLayerGetSceneInformationWithParams(this, Value("XRBossSpecialEventLayer"),
                                                      Value::dictionary({{"initial_tab", "rewards"}}));
    else
        shell->baseLayerGetSceneInformationWithParams(
            this, Value("XRBossFightInfoPopup"),
            Value::dictionaryUntilAbsent({{"owner_id", d["owner_id"]}, {"boss_key", d["boss_key"]}}));
}

void XRBossFPSFightLayer::showHowToPlayWithParams(const Value&, const Value&) {
    // Outside an event fight the tap does nothing at all, not even the click sound.
    if (!isEvent_) return;
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "click");
    shell->baseLayerGetSceneInformation(this, Value("XRBossSpecialEventLayer"));
}
