// The older boss fight's battlefield: centring on a sub-boss and attacking
// it, each tier's start and set-up, the scroll arrows and the background's
// parallax, the target sub-boss with its sub-bar, the execute button and
// the "tap to attack" hint.

#include <algorithm>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFightLayer.h"
#include "game/combat/boss/XRBossLists.h"
#include "game/data/XRViewData.h"
#include "platform/scenegraph/Actions.h"

using bossclips::clipAt;
using bossclips::clipOf;

namespace {

// True when the content is wider than the visible part, so there is something to scroll.
bool wider(const KTMovieClip& holder) { return holder.getContentSize().width > holder.scrollRect().size.width; }

// A missing entry stays nil, so that checkExecuteButton can tell "no target before" from a target.
// Otherwise the id is read as a string, the form in which ids are compared in this code.
Value bossIdOf(const Value& entry) { return entry.isNil() ? Value() : Value(entry["bossId"].stringValue()); }

}  // namespace

std::shared_ptr<XRBossFightHolder> XRBossFightLayer::fightHolder() const {
    return std::dynamic_pointer_cast<XRBossFightHolder>(bossHolder());
}

std::shared_ptr<KTMovieClip> XRBossFightLayer::backgroundHolder() const { return clipAt(mV(), "bg_holder|holder"); }

// ---- centring and attacking ----------------------------------------------------------------------

void XRBossFightLayer::centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(const std::shared_ptr<KTMovieClip>& clip,
                                                                                   XRBossBattle* battle, bool attack,
                                                                                   bool onlyIfAtBoss, bool forceChange,
                                                                                   const Value&) {
    // Before the player has joined, an attack becomes a request to join: nothing is centred and
    // nothing is sent at the boss.
    if (attack) {
        if (auto join = retrieveSubnav("subnav_3")) {
            clickJoinFightWithParams(Value(std::static_pointer_cast<Object>(join)), currentAttackParams_);
            return;
        }
    }
    bool centred = false;
    auto holder = fightHolder();
    if (holder && clip && wider(*holder)) {
        const float rootX = battle && battle->mV() ? battle->mV()->position().x : 0;
        // The scroll position that puts the clip in the middle of the view. With a view 480 wide,
        // the battle at -100 and the clip at 500, it is 240 - 400 = -160, and -160 + 400 lands on
        // 240.
        const float target = holder->scrollRect().size.width * 0.5f - (rootX + clip->position().x);
        if (holder->scrollPosition().x != target) {
            // Taps are off during the scroll, which also keeps bossFightDidScroll from picking
            // each sub-boss it passes as the target. The callback turns them on again through
            // enableBossTouches, and holds the screen weakly because the action may outlive it.
            if (bossClip_) {
                bossClip_->setMouseEnabled(false);
                bossClip_->setMouseChildren(false);
            }
            auto weak = weakSelfAs<XRBossFightLayer>();
            // With onlyIfAtBoss, a tap on a sub-boss that is off centre scrolls to it but does not
            // attack.
            const bool attackAfter = attack && !onlyIfAtBoss;
            holder->runAction(sg::Sequence::create(
                sg::EaseElasticInOut::create(KTScrollTo::actionWithDurationTo(kCentreSeconds, {target, holder->scrollPosition().y}),
                                             kCentrePeriod),
                sg::CallFunc::create([weak, attackAfter, forceChange] {
                    auto screen = weak.lock();
                    if (!screen) return;
                    if (!attackAfter)
                        screen->enableBossTouches();
                    else if (forceChange)
                        screen->gotoSubbossChangeAttack();
                    else
                        screen->gotoSubbossAttack();
                })));
        } else {
            enableBossTouches();
            centred = true;
        }
    } else {
        enableBossTouches();
        centred = true;
    }
    // The hint has done its work once an attack is made now or will follow the scroll; a tap that
    // merely centres leaves it in place.
    if (tapText_ && attack && (!onlyIfAtBoss || centred)) {
        if (auto tap = clipAt(mV(), "tap_holder")) tap->removeChildByName("tap_text");
        tapText_.reset();
    }
    if (centred && attack) {
        if (!previousAttack_.isNil() && !forceChange)
            doRepeatAttack();
        else
            doChangeAttack();
    }
}

// Looks at previousAttack_ when the scroll ends rather than when it began, so an attack stored or
// dropped meanwhile is taken into account.
void XRBossFightLayer::gotoSubbossAttack() {
    enableBossTouches();
    if (!previousAttack_.isNil())
        doRepeatAttack();
    else
        doChangeAttack();
}

void XRBossFightLayer::gotoSubbossChangeAttack() {
    enableBossTouches();
    doChangeAttack();
}

void XRBossFightLayer::enableBossTouches() {
    // A fled or defeated boss takes no taps.
    const bool over = currentAttackParams_["current_tier"].longValue() == 0 || currentAttackParams_["state"].stringValue() == "fled";
    if (bossClip_ && !over) {
        bossClip_->setMouseEnabled(true);
        bossClip_->setMouseChildren(true);
    }
    // createTapText leaves the hint hidden and stopped; it is first shown and played here, once
    // the battle is ready for taps.
    if (tapText_ && !tapText_->isVisible()) {
        tapText_->setVisible(true);
        tapText_->play();
    }
}

// ---- tiers --------------------------------------------------------------------------------------------

void XRBossFightLayer::startBattleWithParams(XRBossBattle* battle, const Value& params) {
    if (!battle) return;
    if (auto movie = battle->mV()) movie->setPixelCorrection(false);
    if (auto holder = backgroundHolder()) {
        holder->removeChildByName("bg");
        if (auto bg = battle->getAssetForLinkName("bg")) holder->addChildWithNameZ(bg, "bg", 200);
    }
    // The background jumps to its far end and then glides to the middle over the tier's animation
    // time. The middle is also where bossFightDidScroll puts it at the tier's starting scroll
    // position, so the two meet without a jump.
    moveBackgroundTo(1.0f);
    panBackgroundToWithDuration(0.5f, params["anim_time"].floatValue());
}

void XRBossFightLayer::centerUIWithParams(XRBossBattle* battle, const Value& b) {
    clearSubBoss();
    updateSubBoss(b);
    if (!battle) return;
    const CGBBox bounds = battle->getTierBounds();
    const float left = bounds.min.x, right = bounds.max.x;
    // The battle moves by -left so that the tier begins at 0, and the scroll position set below
    // moves by +left, so the picture stays where it was. With bounds from -300 to 700 the battle
    // moves right by 300, the content is 1000 wide unless kMinContentWidth is more, and the scroll
    // starts at -300.
    if (auto movie = battle->mV()) movie->setPosition({movie->position().x - left, movie->position().y});
    currentBGZero_ = left;
    currentBGRange_ = 2 * left;
    auto holder = fightHolder();
    if (!holder) return;
    holder->setScrollEnabled(true);
    KTScrollPane::forceScrollContentSize(*holder, {std::max(kMinContentWidth, right - left), holder->scrollRect().size.height},
                                         false);
    holder->setScrollPosition({currentBGZero_, holder->scrollPosition().y});
    if (bossClip_) bossClip_->selectClosestBoss(holder->scrollPosition().x, !b["class"].isNil(), false, false);
}

// ---- scrolling and the background ------------------------------------------------------------------

void XRBossFightLayer::bossFightDidScroll(XRBossFightHolder* holder) {
    if (!holder) return;
    updateArrows(holder);
    // The arrows follow even a scroll the player cannot make, but the target and background do
    // not: while scrolling is off, the tier change moves the background by its own action.
    if (!holder->scrollEnabled()) return;
    const float x = holder->scrollPosition().x;
    if (bossClip_ && bossClip_->mouseEnabled()) bossClip_->selectClosestBoss(x, false, false, false, true);
    if (!wider(*holder)) return;
    // The span is negative, as the content is wider than the view. With a span of -520, a zero of
    // -300 and a range of -600, the quotient is about 1.15, so its inverse 0.87 is used: x = -300
    // gives 0.5, x = 0 gives 0 and x = -520 gives about 0.87. A range of 0 takes the first branch,
    // so it is never divided by, and the background stays in the middle.
    const float span = holder->scrollRect().size.width - holder->getContentSize().width;
    const float quotient = currentBGRange_ / span;
    const float ratio = quotient <= 1 ? quotient : span / currentBGRange_;
    moveBackgroundTo((x - currentBGZero_) / span * ratio + 0.5f);
}

// Scroll positions fall as the view moves right, so the left arrow needs a position below the left
// limit and the right arrow one above the right limit. The slack keeps an arrow from showing for a
// tiny remainder.
void XRBossFightLayer::updateArrows(XRBossFightHolder* holder) {
    auto arrow = [&](const char* name) { return mV() ? mV()->getChildByNameSequence(std::string(name) + "|arrow") : nullptr; };
    bool left = false, right = false;
    if (holder && holder->getContentSize().width > holder->scrollRect().size.width + kArrowSlack) {
        const float x = holder->scrollPosition().x;
        left = x < holder->scrollLeft() - kArrowSlack;
        right = x > holder->scrollRight() + kArrowSlack;
    }
    bossclips::show(arrow("arrow_left"), left);
    bossclips::show(arrow("arrow_right"), right);
}

// Maps 0 to the background's left edge and 1 to its right edge, clamping values outside. A
// background 960 wide in a view of 480 can travel 480, so 0.5 gives -240.
float XRBossFightLayer::backgroundX(float t) const {
    auto bg = backgroundHolder();
    auto holder = fightHolder();
    const float travel = (bg ? bossclips::boundsWidth(bg.get()) : 0) - (holder ? holder->scrollRect().size.width : 0);
    return -std::clamp(t, 0.0f, 1.0f) * travel;
}

void XRBossFightLayer::moveBackgroundTo(float t) {
    if (auto bg = backgroundHolder()) bg->setPosition({backgroundX(t), bg->position().y});
}

void XRBossFightLayer::panBackgroundToWithDuration(float t, float seconds) {
    // Values off the middle are scaled before the pan: 0.25 becomes 0.125, and 0.75 becomes 1.125,
    // which backgroundX clamps to 1. The middle stays as it is.
    if (t < 0.5f)
        t *= 0.5f;
    else if (t > 0.5f)
        t *= 1.5f;
    auto bg = backgroundHolder();
    if (!bg) return;
    bg->runAction(sg::MoveTo::create(seconds, {backgroundX(t), bg->position().y}));
}

// ---- the target ----------------------------------------------------------------------------------------

bool XRBossFightLayer::selectBossWithParams(const std::shared_ptr<KTMovieClip>&, const Value& entry) { return setSubBoss(entry); }

// Returns false when the same target is set again. Nil is let through even when there is no
// target, so clearing closes the sub-bar each time. The old id is read before the target is
// replaced, because checkExecuteButton compares the two.
bool XRBossFightLayer::setSubBoss(const Value& subBoss) {
    if (!subBoss.isNil() && subBoss == selectedSubBoss_) return false;
    const Value old = bossIdOf(selectedSubBoss_);
    selectedSubBoss_ = subBoss;
    if (auto bar = std::dynamic_pointer_cast<XRBossFightHealthSubBarContainer>(mV() ? mV()->getChildByName("boss_health_sub_bar")
                                                                                     : nullptr)) {
        if (subBoss.isNil())
            bar->close();
        else
            bar->populateWithDictionaryAndLoader(subBoss, shared_from_this());
    }
    checkExecuteButton(old);
    return true;
}

// Also forgets the attack to repeat, which leaves the repeat bar without a purpose; the attack bar
// then takes its place. The bars tested here remain as they are.
void XRBossFightLayer::clearSubBoss() {
    setSubBoss(Value());
    previousAttack_ = Value();
    // The cooldown bar stays too: a fled fight's tier is still shown.
    if (retrieveSubnav("subnav_3") || retrieveSubnav("subnav_collect") || retrieveSubnav("subnav_1") ||
        retrieveSubnav("subnav_cooldown"))
        return;
    auto bar = std::dynamic_pointer_cast<XRBossFightSubNav>(getAssetForLinkName("subnav_1"));
    setupSubnavWithParams(bar, currentAttackParams_);
    if (bar) showBar(bar);
}

// Finds the target by id in the current tier of the new data and takes over its fresh values. If
// it is not listed, the old target stays; if its health is below 1, it counts as dead and the
// battle is asked for the closest sub-boss.
void XRBossFightLayer::updateSubBoss(const Value& b) {
    if (selectedSubBoss_.isNil()) return;
    const std::string target = selectedSubBoss_["bossId"].stringValue();
    Value found;
    bossclips::eachEntry(b["tier_data"][std::to_string(b["current_tier"].longValue())], [&](const Value&, const Value& e) {
        if (found.isNil() && e["bossId"].stringValue() == target) found = e;
    });
    if (found.isNil()) return;
    if (found["health"].doubleValue() >= 1)
        setSubBoss(found);
    else if (bossClip_)
        bossClip_->selectClosestBoss(fightHolder() ? fightHolder()->scrollPosition().x : 0, true, false, false);
}

void XRBossFightLayer::checkExecuteButton(const Value& oldBossId) {
    auto holder = clipAt(mV(), "execute_holder");
    if (!holder) return;
    const Value& t = selectedSubBoss_;
    const bool can = !retrieveSubnav("subnav_3") && !t.isNil() && t["health"].doubleValue() >= 1 && t["can_execute"].boolValue();
    const bool same = !oldBossId.isNil() && !t["bossId"].isNil() && oldBossId.stringValue() == t["bossId"].stringValue();
    auto existing = holder->findChildByName("execute");
    if (!can) {
        if (existing) holder->removeChildByName("execute");
        return;
    }
    // A button for the same target is kept; for a new target it is rebuilt, because its click data
    // carries the target's id.
    if (same && existing) return;
    if (existing) holder->removeChildByName("execute");
    auto button = clipOf(getAssetForLinkName("execute_btn1"));
    if (!button) return;
    const Value draw = bossClip_ ? bossClip_->drawDictionary() : currentAttackParams_;
    Value clickData = Value::dictionary();
    for (const auto& [key, value] : {std::pair<const char*, Value>{"execute_subboss", t["id"]},
                                     {"class", draw["class"]},
                                     {"boss_key", draw["boss_key"]},
                                     {"owner_id", draw["creator_id"]}})
        if (!value.isAbsent()) clickData.setObjectForKey(Value(key), value);
    // The copy is made before the click data is added, so the parameters hold the four values both
    // directly and under "click_data", while the nested dictionary keeps just those values.
    Value params = clickData.copy();
    params.setObjectForKey(Value("click_data"), clickData);
    params.setObjectForKey(Value("back_action"), Value("XRBossFightLayer"));
    params.setObjectForKey(Value("attack_action"), Value("boss_fight_attack"));
    holder->addChildWithName(button, "execute");
    bossclips::listen(button, shared_from_this(), "executeClick:withParams:", params);
}

// Replaces an earlier hint and leaves the new one hidden until enableBossTouches plays it. The
// flag decides where that starts: from the frame the clip is on, or from "enter".
void XRBossFightLayer::createTapText(bool stopWhereItIs) {
    auto holder = clipAt(mV(), "tap_holder");
    if (!holder) return;
    if (tapText_) holder->removeChildByName("tap_text");
    tapText_ = clipOf(getAssetForLinkName("tap_to_attack"));
    if (!tapText_) return;
    bossclips::setTextAt(tapText_, "tap_txt|attack_txt", XRViewData::localized("boss_tap_to_attack_caps", "TAP TO ATTACK"));
    tapText_->setVisible(false);
    holder->addChildWithName(tapText_, "tap_text");
    if (stopWhereItIs)
        tapText_->stop();
    else
        tapText_->gotoAndStop(Value("enter"));
}
