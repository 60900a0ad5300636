/*
 * Builds and runs a battle screen in which floors of defenders scroll up and down and a dial on a
 * floor turns its defenders to the centre. configureWithDictionary stores the data, lays the
 * floors, then seats the defenders, an order it needs because defenders are placed in rows found
 * by name. Taps and scrolls lead to setSelectedEnemy, which switches the attack list and the
 * execute button, and a tap on the target already chosen sends an attack. Answers come back
 * through the handlers named in dataMap and are written into tierData_, from which later
 * selections read their records.
 */
#include "game/alliance/attack/XREveFPSAttackLayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTHolder.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/gestures/KTGestureRecognizer.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/alliance/attack/XREveFPSAttackSupport.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/scenegraph/Actions.h"

// Buttons, frame callbacks and notifications reach the methods through these names, so a string
// given to listen or to a clip must match an entry here down to its colons.
XR_HANDLERS(XREveFPSAttackLayer,
            XR_HANDLER("identifier:attackResults:", identifierAttackResults),
            XR_HANDLER("identifier:buildingAttackResults:", identifierBuildingAttackResults),
            XR_HANDLER("identifier:updatePersistent:", identifierUpdatePersistent),
            XR_HANDLER("identifier:refreshData:", identifierRefreshData),
            XR_HANDLER("backPressed:withParams:", backPressedWithParams),
            XR_HANDLER("refreshPressed:withParams:", refreshPressedWithParams),
            XR_HANDLER("showPlayerProfile:withParams:", showPlayerProfileWithParams),
            XR_HANDLER("pressMiniChat:withParams:", pressMiniChatWithParams),
            XR_HANDLER("miniChatPanel:openChatWithParams:", miniChatPanelOpenChatWithParams),
            XR_HANDLER("miniChatPanel:setSubnavSwipesEnabled:", miniChatPanelSetSubnavSwipesEnabled),
            XR_HANDLER("addGestureListeners:", addGestureListeners),
            XR_HANDLER("removeGestureListeners:", removeGestureListeners), XR_HANDLER("pinched:", pinched),
            XR_HANDLER("KTMovieClipDidScroll:", KTMovieClipDidScroll),
            XR_HANDLER("KTMovieClipFinishedScrolling:", KTMovieClipFinishedScrolling),
            XR_HANDLER("selectLeftPlayer:withParams:", selectLeftPlayerWithParams),
            XR_HANDLER("selectCenterPlayer:withParams:", selectCenterPlayerWithParams),
            XR_HANDLER("selectRightPlayer:withParams:", selectRightPlayerWithParams),
            XR_HANDLER("setSelectedTarget:withParams:", setSelectedTargetWithParams),
            XR_HANDLER("removeOldWeapon:withParams:", removeOldWeaponWithParams),
            XR_HANDLER("playSoundForClip:withParams:", playSoundForClipWithParams),
            XR_HANDLER("skillPressed:withParams:", skillPressedWithParams),
            XR_HANDLER("selectNewWeaponWithParams:", selectNewWeaponWithParams),
            XR_HANDLER("playSelectWeaponSound", playSelectWeaponSound),
            XR_HANDLER("attackParams", attackParams), XR_HANDLER("prevSkillId", prevSkillId),
            XR_HANDLER("playHitAnim:withParams:", playHitAnimWithParams),
            XR_HANDLER("removeHitAnim:withParams:", removeHitAnimWithParams),
            XR_HANDLER("doneAttacking:withParams:", doneAttackingWithParams),
            XR_HANDLER("executePressed:withParams:", executePressedWithParams),
            XR_HANDLER("executePlankPressed:withParams:", executePlankPressedWithParams),
            XR_HANDLER("executeInterfaceClosed:withParams:", executeInterfaceClosedWithParams));

using namespace war;
using namespace fpsattack;

namespace {

// pinchStep posts all three of these names. The screen observes the first two itself: maximizing
// adds the pinch recognizer and minimizing takes it away.
constexpr const char* kMaximize = "xrEmpireBattleMaximizeFPSView";
constexpr const char* kMinimize = "xrEmpireBattleMinimizeFPSView";
constexpr const char* kMinimizeStarted = "xrEmpireBattleMinimizeFPSViewStarted";

// The text serves as a row's key in rowBackgroundPositions_, and pointTextY reads y back out of
// it. %g keeps six significant digits, so -1234.567 becomes -1234.57 and the y read back is
// slightly rounded.
std::string pointText(sg::Point p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%g, %g}", p.x, p.y);
    return buf;
}

float pointTextY(const std::string& text) {
    float x = 0, y = 0;
    std::sscanf(text.c_str(), "{%f, %f}", &x, &y);
    return y;
}

// x of a clip W wide in the pane: centred by the excess when wider.
float centredX(float width, float paneWidth) { return width > paneWidth ? -(width - paneWidth) * 0.5f : 0; }

// A token whose time to come back cannot be told from none at all (0, less,
// no number, or too small to move the clock) has no countdown: each would end
// within its own start and start the next.
bool tokensCountDown(double rechargeRate) {
    const double now = secondsSince1970();
    // Near a clock of 1.7 billion seconds a double moves in steps of about 0.0000002, so a rate of
    // 0.00000001 passes the first test and fails the second.
    return rechargeRate > 0 && now + rechargeRate > now;
}

}  // namespace

XREveFPSAttackLayer::~XREveFPSAttackLayer() {
    // The timer is given a plain pointer to this screen as its delegate, so it has to be stopped
    // before the memory goes. Both calls repeat what onExit does, for a screen destroyed without
    // it.
    NotificationCenter::defaultCenter().removeObserver(this);
    stopTokenTimer();
}

bool XREveFPSAttackLayer::initWithDictionary(const Value& d) { return initWithLinkageAndDictionary("menu_eve_fps", d); }

const Value& XREveFPSAttackLayer::dataMap() const {
    // Pairs the name of a request or data set with the handler for its answer; the first two are
    // the requests that attackSelectedEnemyWithParams sends.
    static const Value map = Value::dictionary({
        {"empire_battle_attack_player_action", "identifier:attackResults:"},
        {"empire_battle_attack_building_action", "identifier:buildingAttackResults:"},
        {"empireBattleAttackOptionsDataRefresh", "identifier:refreshData:"},
        {"playerData", "identifier:updatePersistent:"},
    });
    return map;
}

// Null when the root is missing or of another kind; weaponSelectorInterface then gives null too,
// so callers test the result before use.
std::shared_ptr<XREveFPSFightInterface> XREveFPSAttackLayer::mainInterface() const {
    return std::dynamic_pointer_cast<XREveFPSFightInterface>(mV());
}

std::shared_ptr<XREveFPSWeaponSelectInterface> XREveFPSAttackLayer::weaponSelectorInterface() const {
    auto root = mainInterface();
    return root ? std::dynamic_pointer_cast<XREveFPSWeaponSelectInterface>(root->getChildByName("popup_fps_nav")) : nullptr;
}

std::shared_ptr<KTMovieClip> XREveFPSAttackLayer::child(const std::string& path) const {
    return clipAt(mainInterface(), path);
}

std::shared_ptr<KTMovieClip> XREveFPSAttackLayer::bgScroll() const { return child("boss_holder_container|bg_scroll"); }
std::shared_ptr<KTMovieClip> XREveFPSAttackLayer::bgHolder() const { return child("boss_holder_container|bg_scroll|bg_holder"); }
std::shared_ptr<KTMovieClip> XREveFPSAttackLayer::executeButton() const { return child("btn_execute"); }

// ---- configuring ----------------------------------------------------------------------------------

void XREveFPSAttackLayer::configureWithDictionary(const Value& d) {
    XRLayerBase::configureWithDictionary(d);
    auto root = mainInterface();
    if (!root) return;
    auto self = shared_from_this();
    playerStats_ = d["player_status"].isDictionary() ? d["player_status"] : Value::dictionary();
    setPosition({0, 99});

    // The shell's scroll area.
    sg::Rect r{};
    auto shellDelegate = baseDelegate();
    if (shellDelegate)
        if (auto view = shellDelegate->baseLayerGetScrollView(this)) r = view->scrollRect();
    const CGBBox box = kt::getBounds(root.get());
    const float h = box.valid() ? box.max.y - box.min.y : 0, m = box.valid() ? box.min.y : 0;
    // With the root's lower edge at 0, a height of 1000 and a ratio of 1, H is -1000; the shell's
    // view then starts at 0 and is 1000 high. A box that is not valid counts as 0 high.
    const float H = (m - h) * kIpadScaleRatio;
    if (shellDelegate) {
        shellDelegate->baseLayerSetScrollContentHeightAndGotoOrigin(this, H, true);
        shellDelegate->baseLayerSetScrollViewRect(this, sg::Rect{{r.origin.x, H + h}, {r.size.width, -H}});
    }

    // Buttons.
    listen(child("top_nav|back_btn"), self, "backPressed:withParams:",
           Value::dictionary({{"tower_formation_id", d["building"]["formation_id"]},
                              {"empire_id", d["target_status"]["guild_id"]}}));
    listen(child("top_nav|refresh_btn"), self, "refreshPressed:withParams:", d);
    auto selector = weaponSelectorInterface();
    auto shell = std::dynamic_pointer_cast<Object>(shellDelegate);
    const std::pair<const char*, const char*> shellButtons[] = {{"lieutenant_btn", "pressLieutenant"},
                                                                {"home_btn", "mainClick:params:"}};
    for (const auto& [name, handler] : shellButtons) {
        auto button = selector ? clipOf(selector->getChildByName(name)) : nullptr;
        if (!button) continue;
        // These two buttons act on the shell and not on this screen, and are wired only if the
        // shell has the handler.
        if (shell && shell->respondsTo(handler)) listen(button, shell, handler);
        button->setZOrder(-1);
    }
    const Value hero = d["ltData"];
    if (!textOf(hero["image_filename"]).empty())
        if (auto button = selector ? clipOf(selector->getChildByName("lieutenant_btn")) : nullptr)
            button->populateWithDictionaryAndLoader(hero, self);
    listen(child("btn_execute|execute_btn|click_area"), self, "executePressed:withParams:");

    buildingAttacks_ = d["building_skills"].isArray() ? d["building_skills"] : Value::array();
    playerAttacks_ = d["all_skills"].isArray() ? d["all_skills"] : Value::array();
    // Stored before the selector is set up below, because the selector gets this screen as its
    // loader and can ask for the value through the prevSkillId handler.
    prevSkillId_ = textOf(d["prev_skill_id"]);
    executionParams_ = Value::dictionary();
    if (d["all_executions"].isArray()) {
        long long i = 0;
        for (const auto& e : d["all_executions"].asArray()->items()) executionParams_.setObjectForKey(Value(std::to_string(i++)), e.copy());
    }
    configureAttackSelectorWithSkills(d);

    // Floors: "off", "def" less its first entry, "basement".
    rowBackgroundPositions_.clear();
    backgroundClipArray_.clear();
    const Value backgrounds = d["all_backgrounds"];
    Value defence = Value::array();
    if (backgrounds["def"].isArray())
        for (size_t i = 1; i < backgrounds["def"].count(); ++i) defence.append(backgrounds["def"].at(i));
    // Each call starts at the y where the one before it stopped and numbers its rows on from
    // there. The order therefore fixes both the picture and the row numbers that setupTierEnemies
    // counts with.
    const float y0 = configureBackgroundWithOffsetY(backgrounds["off"], 0);
    const float y1 = configureBackgroundWithOffsetY(defence, y0);
    const float y2 = configureBackgroundWithOffsetY(backgrounds["basement"], y1);
    auto pane = bgScroll();
    if (integer(d["building"]["shield"]) != 0 && pane) {
        showShield_ = true;
        // Shield clips are stacked until they cover the floors. With y2 at -1000 and clips 400
        // high they stand at offsets 0, 400 and 800, and the next offset, 1200, is past the end. A
        // fractional height is cut to a whole offset, so the clips overlap a little and leave no
        // gap.
        long long o = 0;
        while (o < std::fabs(y2)) {
            auto shield = clipOf(getAssetForLinkName("shield_anim"));
            if (!shield) break;
            shield->setPosition({kShieldX, -static_cast<float>(o)});
            shield->gotoAndPlay(Value(1));
            const std::string name = "shield_anim_" + std::to_string(o);
            shieldChildren_.push_back(name);
            pane->addChildWithNameZ(shield, name, kShieldZ);
            // A clip that does not advance the stack by a whole point (no height,
            // or under one point high) ends it: the next would land on the same offset.
            const double height = boxSize(shield.get()).height;
            const double next = static_cast<double>(o) + height;
            if (!(height >= 1) || next >= std::fabs(y2)) break;
            o = static_cast<long long>(next);
        }
    }
    if (pane) {
        pane->setScrollDelegate(weakSelf());
        pane->setScrollRubberBanding(false);
    }

    configurePlayerHealthBar();
    if (auto top = child("top_nav")) top->populateWithDictionaryAndLoader(d, self);
    // The floors must be laid by now, since the defenders are seated in rows found by name.
    setupTierEnemies(d);
    setupTimers(d);
    auto& center = NotificationCenter::defaultCenter();
    // Removing the screen first keeps a second configuration from registering it twice.
    center.removeObserver(this);
    center.addObserver(self, "addGestureListeners:", kMaximize);
    center.addObserver(self, "removeGestureListeners:", kMinimize);

    const Value chat = d["war_chat"];
    warParams_ = Value::dictionary({{"war_chat_channel", chat["channel"]}, {"war_chat_type", chat["channel_type"]}, {"type", "war"}});
    submit(this, "chatEvePreviewData", Value::dictionary({{"channel", chat["channel"].isAbsent() ? Value("") : chat["channel"]}}));

    if (auto button = executeButton()) {
        // The button rests on frame 0 and cannot be touched until setExecuteShown turns it on for
        // a target with can_execute.
        button->gotoAndStop(Value(0));
        setTouchable(button, false);
    }
}

void XREveFPSAttackLayer::onExit() {
    NotificationCenter::defaultCenter().removeObserver(this);
    stopTokenTimer();
    XRLayerBase::onExit();
}

void XREveFPSAttackLayer::configurePlayerHealthBar() {
    if (auto bar = child("health_bar")) bar->populateWithDictionaryAndLoader(playerStats_, shared_from_this());
}

void XREveFPSAttackLayer::identifierUpdatePersistent(const Value&, const Value& data) {
    if (!configured()) return;
    auto selector = weaponSelectorInterface();
    if (auto contents = selector ? clipAt(selector, "mini_chat|mini_chat_contents") : nullptr)
        contents->populateWithDictionaryAndLoader(data, shared_from_this());
}

void XREveFPSAttackLayer::identifierRefreshData(const Value&, const Value& data) {
    // Refreshed records replace those already held. updateTierDataEnemy matches them by player_id,
    // so a defender who was not there at setup is not added.
    if (data["all_players"].isArray())
        for (const auto& group : data["all_players"].asArray()->items())
            if (group.isArray())
                for (const auto& record : group.asArray()->items()) updateTierDataEnemy(record);
    if (data["player_status"].isDictionary()) {
        playerStats_ = data["player_status"];
        configurePlayerHealthBar();
    }
}

void XREveFPSAttackLayer::backPressedWithParams(const Value&, const Value&) {
    submit(this, "XREmpireBattleWarLayer", Value::dictionary({{"from_back", true}}));
}

void XREveFPSAttackLayer::refreshPressedWithParams(const Value&, const Value& d) {
    submit(this, "empireBattleAttackOptionsDataRefresh",
           Value::dictionary({{"guild_id", d["empire_id"]}, {"target_id", d["building"]["formation_id"]}, {"on_building", true}}));
}

void XREveFPSAttackLayer::showPlayerProfileWithParams(const Value&, const Value& record) {
    if (swiped_ || rowScrolling_) return;
    click(this);
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", record["player_id"]}}));
}

void XREveFPSAttackLayer::pressMiniChatWithParams(const Value&, const Value&) {
    auto selector = weaponSelectorInterface();
    if (auto chat = selector ? clipOf(selector->getChildByName("mini_chat")) : nullptr)
        if (chat->respondsTo("pressHandler")) chat->perform("pressHandler");
}

void XREveFPSAttackLayer::miniChatPanelOpenChatWithParams(const Value&, const Value& params) {
    // For the type "war" the popup gets the channel stored in warParams_; other types get an empty
    // value.
    if (auto d = baseDelegate())
        d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRChatPopup", textOf(params["type"]) == "war" ? warParams_ : Value());
}

// ---- tokens ---------------------------------------------------------------------------------------

void XREveFPSAttackLayer::stopTokenTimer() {
    // Covers both the running timer and the ended one that still waits to be destroyed. Empty
    // pointers are skipped, so repeated calls do no harm.
    for (auto* t : {&tokenTimer_, &retiredTimer_})
        if (*t) {
            (*t)->stop();
            (*t)->destroy();
            t->reset();
        }
}

void XREveFPSAttackLayer::startTokenTimer(double timestamp) {
    auto selector = weaponSelectorInterface();
    auto label = textLabelOf(selector ? selector->getChildByNameSequence("subnav_info|time_txt") : nullptr);
    if (!label) return;
    // The timestamp is the moment the wait began, which may lie in the past. tokenRechargeRate_
    // has to be set by then, as it is the length of the wait.
    tokenTimer_ = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, timestamp, tokenRechargeRate_, 1.0);
    tokenTimer_->start();
}

void XREveFPSAttackLayer::setupTimers(const Value& d) {
    const double now = secondsSince1970();
    const Value s = d["player_status"];
    currentTokens_ = integer(s["tokens"]);
    maxTokens_ = integer(s["max_tokens"]);
    tokenRechargeRate_ = s["token_duration"].doubleValue();
    stopTokenTimer();
    if (currentTokens_ < maxTokens_ && tokensCountDown(tokenRechargeRate_)) {
        // Both times come from the record, so an offset between their clock and the local one
        // cancels out. With cur_time 1000 and last_update 940 the wait began 60 seconds ago, and a
        // token_duration of 300 leaves 240.
        startTokenTimer(now - (s["cur_time"].doubleValue() - s["last_update"].doubleValue()));
    } else {
        auto selector = weaponSelectorInterface();
        setTextLabel(selector ? selector->getChildByNameSequence("subnav_info|time_txt") : nullptr,
                 stringWithFormat("<color:#FCD000>%@/%@</color>", Value(currentTokens_), Value(maxTokens_)));
    }
}

void XREveFPSAttackLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                                           double) {
    // Calls from a timer other than the current one are ignored, as a retired timer may still be
    // finishing its tick.
    if (!timer || timer != tokenTimer_.get() || !label) return;
    setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()),
            stringWithFormat("<color:#04C1F8>(%@)</color> <color:#FCD000>%@/%@</color>",
                             Value(KTConstants::returnFormattedTimeMSS(remaining)), Value(currentTokens_), Value(maxTokens_)));
}

void XREveFPSAttackLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (!timer || timer != tokenTimer_.get()) return;
    // The ended timer is still running its tick: it goes once that returns.
    tokenTimer_->stop();
    // One ended timer is kept at a time, so the one before it is destroyed here; stopTokenTimer
    // disposes of the last.
    if (retiredTimer_) retiredTimer_->destroy();
    retiredTimer_ = tokenTimer_;
    tokenTimer_.reset();
    ++currentTokens_;
    // The new count decides what follows: from 3 of 5 it becomes 4 and another full wait starts
    // now, while from 4 it becomes 5 and the label shows the plain totals.
    if (currentTokens_ < maxTokens_ && tokensCountDown(tokenRechargeRate_)) {
        startTokenTimer(secondsSince1970());
    } else if (label) {
        setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()),
                stringWithFormat("%@/%@", Value(currentTokens_), Value(maxTokens_)));
    }
}

void XREveFPSAttackLayer::updateTokenTimer() {
    Value stats = playerStats_.copy();
    // With last_update 940, a duration of 300 and the clock at 1000.4, 239.6 seconds are left and
    // 239 is stored. A token overdue by a second or more gives a negative number.
    const double left = stats["last_update"].doubleValue() + stats["token_duration"].doubleValue() - secondsSince1970();
    stats.setObjectForKey(Value("token_time_remaining"), Value(static_cast<long long>(left)));
    playerStats_ = stats;
}

// ---- pinch ----------------------------------------------------------------------------------------

void XREveFPSAttackLayer::addGestureListeners(const Value&) {
    // A repeated maximize notification must not add a second recognizer; pinchEnabled_ marks that
    // one is in place.
    if (pinchEnabled_) return;
    auto root = mainInterface();
    if (!root) return;
    pinchRecognizer_ = KTGestureRecognizer::gestureRecognizerWithTargetAction<KTPinchGestureRecognizer>(shared_from_this(), "pinched:");
    root->addGestureRecognizer(pinchRecognizer_);
    pinchEnabled_ = true;
}

void XREveFPSAttackLayer::removeGestureListeners(const Value&) {
    if (!pinchEnabled_) return;
    if (auto root = mainInterface(); root && pinchRecognizer_) root->removeGestureRecognizer(pinchRecognizer_);
    pinchRecognizer_.reset();
    pinchEnabled_ = false;
}

void XREveFPSAttackLayer::pinched(const Value& recognizer) {
    auto pinch = std::dynamic_pointer_cast<KTPinchGestureRecognizer>(recognizer.asObject());
    auto root = mainInterface();
    if (!pinch || !root || pinch->node().get() != root.get()) return;
    pinchStep(pinch->state(), pinch->scale());
}

void XREveFPSAttackLayer::pinchStep(int state, float scale) {
    auto& center = NotificationCenter::defaultCenter();
    const Value self(shared_from_this());
    // State 1 announces the gesture and resets the progress, state 2 keeps the latest scale below
    // 1, and state 3 decides: a last scale of 0.4 posts minimize, one of 0.8 posts maximize with
    // the target's player_id.
    switch (state) {
        case 1:
            center.post(kMinimizeStarted, Value(), self);
            pinchProgress_ = 0;
            break;
        case 2:
            if (scale < 1) pinchProgress_ = scale;
            break;
        case 3:
            if (pinchProgress_ < 0.5f) {
                center.post(kMinimize, Value(), self);
            } else {
                // The recognizer goes before the notification is posted, since addGestureListeners
                // answers kMaximize and would return early while pinchEnabled_ is still set.
                removeGestureListeners(Value());
                center.post(kMaximize,
                            selectedEnemy_.isDictionary() ? Value::dictionary({{"player_id", selectedEnemy_["player_id"]}}) : Value(),
                            self);
            }
            break;
        default:
            break;
    }
}

// ---- floors ---------------------------------------------------------------------------------------

float XREveFPSAttackLayer::configureBackgroundWithOffsetY(const Value& rows, float y) {
    // Lays one batch of rows from y toward lower values and returns the y where the next batch
    // starts. Missing views, or a value that is not a list, give y back unchanged.
    auto holder = bgHolder();
    auto pane = bgScroll();
    if (!holder || !pane || !rows.isArray()) return y;
    auto self = shared_from_this();
    const float paneWidth = pane->scrollRect().size.width;
    // Dividers share the holder with the rows, so they are taken off the count.
    const int existing = static_cast<int>(holder->children().size()) - rowDividerCount_;
    // Remembers the number of the first row laid after the first batch that held rows. If "off"
    // fills rows 0 to 3, the defence batch finds 4 here, and setupTierEnemies later puts the
    // building in that row.
    if (existing != 0 && defenseRowIndex_ == -1) defenseRowIndex_ = existing;
    const auto& list = rows.asArray()->items();
    int place = 0;
    // The list is walked from its end, so the last record gets the batch's lowest row number and
    // its highest y.
    for (auto it = list.rbegin(); it != list.rend(); ++it, ++place) {
        const Value& record = *it;
        const int index = existing + place;
        if (record["add_separator"].boolValue()) {
            if (auto divider = clipOf(getAssetForLinkName("floor_divider"))) {
                const sg::Size size = boxSize(divider.get());
                divider->setPosition({centredX(size.width, paneWidth), y});
                holder->addChildWithName(divider, "player_holder_divider_" + std::to_string(index));
                ++rowDividerCount_;
                y -= size.height;
            }
        }
        auto row = clipOf(getAssetForLinkName("_assets/bgHolderInner"));
        if (!row) continue;
        if (record.hasKey("linkage")) {
            KTHolder::loadToHolderFromLibrary(*row, libraryUrl() + "/" + textOf(record["img"]), textOf(record["linkage"]), true);
        } else {
            loadImageToHolderWithFilenamePreserveAspectRatio(row.get(), record["img"], true);
        }
        const sg::Size size = row->holderSize();
        const sg::Point position{centredX(size.width, paneWidth), y};
        row->setPosition(position);
        if (auto dial = dialOf(row)) {
            dial->carouselRadius = size.width * kDialRadius;
            dial->outOfFocusYPosition = kOutOfFocusY;
            dial->outOfFocusScale = kOutOfFocusScale;
            // As the dial's delegate the screen is told through selectedClip which defender came
            // to the centre, and through rotaryIsScrolling when the row turns.
            dial->setDelegate(sharedSelfAs<XREveFPSAttackLayer>());
            // The index sent with the taps must equal the row's place in backgroundClipArray_,
            // where dialOfFloor looks it up.
            const Value params = Value::dictionary({{"floor", index}});
            listen(row->getChildByName("select_left"), self, "selectLeftPlayer:withParams:", params);
            listen(row->getChildByName("select_center"), self, "selectCenterPlayer:withParams:", params);
            listen(row->getChildByName("select_right"), self, "selectRightPlayer:withParams:", params);
        }
        rowBackgroundPositions_[pointText(position)] = row;
        backgroundClipArray_.push_back(row);
        holder->addChildWithName(row, "player_holder_row_" + std::to_string(index));
        // Rows overlap by one point: a row 300 high at y 0 puts the next one at -299.
        y -= size.height - 1;
    }
    return y;
}

void XREveFPSAttackLayer::setShowShield(bool show) {
    showShield_ = show;
    // Showing only sets the flag, as the clips are made in configureWithDictionary. Hiding removes
    // them by the names kept there.
    if (show) return;
    if (auto pane = bgScroll())
        for (const auto& name : shieldChildren_) pane->removeChildByName(name);
    shieldChildren_.clear();
}

float XREveFPSAttackLayer::scrollTargetFor(const KTMovieClipPtr& row) const {
    auto pane = bgScroll();
    if (!pane || !row) return 0;
    // Gives the scroll position for a row, offset by a third of the pane's height. With the top at
    // 0, a pane 900 high and a row at -600 it is 0 - (-600 + 300) = 300. The result is not clamped
    // here.
    return pane->scrollTop() - (row->position().y + pane->scrollRect().size.height / 3);
}

void XREveFPSAttackLayer::scrollPaneTo(sg::Point target, float rate, std::function<void()> then) {
    auto pane = bgScroll();
    if (!pane) return;
    std::vector<sg::FiniteTimeActionPtr> steps;
    auto move = KTScrollTo::actionWithDurationTo(kScrollTime, target);
    // The rate also picks the easing: a fling just slows down toward its end, while other moves
    // start gently as well.
    if (rate == kFlingRate) steps.push_back(sg::EaseOut::create(move, rate));
    else steps.push_back(sg::EaseInOut::create(move, rate));
    // The callback waits for the move to end. If KTMovieClipDidScroll stops the pane's actions, it
    // is dropped with the move, so an interrupted fling selects nothing.
    if (then) steps.push_back(sg::CallFunc::create(std::move(then)));
    pane->runAction(sg::Sequence::create(steps));
}

void XREveFPSAttackLayer::KTMovieClipDidScroll(const Value& clip) {
    auto pane = bgScroll();
    if (pane && clipValue(clip) == pane && pane->isScrolling()) pane->stopAllActions();
}

void XREveFPSAttackLayer::KTMovieClipFinishedScrolling(const Value& clip) {
    auto pane = clipValue(clip);
    if (!pane || pane != bgScroll()) return;
    const float v = pane->scrollVelocity().y;
    // The speed is read before it is cleared, so that it cannot cause another fling the next time
    // scrolling ends.
    pane->setScrollVelocity({0, 0});
    const float y = pane->scrollPosition().y;
    const int n = static_cast<int>(backgroundClipArray_.size());
    if (y != pane->scrollTop() && y != pane->scrollBottom() && std::fabs(v) > kFlingSpeed) {
        // A fling needs a floor between the framing rows: with fewer than
        // four rows it settles instead.
        if (n >= 4) {
            // The speed gives the number of floors to move, rounded up: 2.5 times kFlingSpeed goes
            // 3 floors on, -2.5 times goes 2 back. The result is held between 2 and n - 2, bounds
            // that are in order from four rows up.
            int i = currentFloorIndex_ + static_cast<int>(std::ceil(v / kFlingSpeed));
            if (i <= 2) i = 2;
            if (i > n - 2) i = n - 2;
            auto row = backgroundClipArray_[static_cast<size_t>(i)];
            // The waiting callback must not keep the screen alive. Floor and target change when
            // the move has ended, not when it starts.
            const std::weak_ptr<XREveFPSAttackLayer> weak = sharedSelfAs<XREveFPSAttackLayer>();
            scrollPaneTo({pane->scrollPosition().x, scrollTargetFor(row)}, kFlingRate, [weak, i, row] {
                if (auto screen = weak.lock()) {
                    screen->currentFloorIndex_ = i;
                    screen->selectEnemyFromBackgroundClip(row);
                }
            });
            return;
        }
    }
    settleOnClosestBackground(pane->scrollPosition());
}

void XREveFPSAttackLayer::settleOnClosestBackground(sg::Point p) { settleFrom(p, kSettleRetries); }

void XREveFPSAttackLayer::settleFrom(sg::Point p, int retries) {
    auto pane = bgScroll();
    if (!pane || rowBackgroundPositions_.empty()) return;
    const sg::Rect rect = pane->scrollRect();
    // Turns the scroll position into the y to look for among the rows. With the top at 0, a
    // position of 300, a pane 900 high and a lift of 50, focus is -300 - (450 - 50) = -700.
    const float focus = pane->scrollTop() - p.y - (rect.size.height * 0.5f - kFocusLift);
    KTMovieClipPtr nearest;
    float nearestY = 0, best = 0, lowest = 0, highest = 0;
    bool first = true;
    // The keys are text, so the map's order says nothing about y; the lowest and highest rows are
    // found in the same pass as the nearest.
    for (const auto& [text, row] : rowBackgroundPositions_) {
        const float y = pointTextY(text);
        const float distance = std::fabs(focus - y);
        if (first || distance < best) {
            nearest = row;
            nearestY = y;
            best = distance;
        }
        if (first || y < lowest) lowest = y;
        if (first || y > highest) highest = y;
        first = false;
    }
    // The outermost rows frame the picture, so the aim moves one row inward and the search runs
    // again. A nearest row that is the lowest, at -1200 and 300 high, moves the aim to -900. The
    // retries bound the recursion when the rows keep leading back to an end.
    const bool framing = nearestY == lowest || nearestY == highest;
    if (framing && backgroundClipArray_.size() >= 3 && retries > 0) {
        const sg::Size size = boxSize(nearest.get());
        const float shift = nearestY == lowest ? size.height * nearest->scaleY() : -size.height * nearest->scaleY();
        settleFrom({p.x, pane->scrollTop() - (nearestY + shift + rect.size.height / 3)}, retries - 1);
        return;
    }
    // Settled: on an inner row, or (too few rows, or rows that keep finding
    // an end) on the nearest one, clamped into the range.
    const float t = std::clamp(scrollTargetFor(nearest), pane->scrollTop(), pane->scrollBottom());
    selectEnemyFromBackgroundClip(nearest);
    currentFloorIndex_ = rowIndex(nearest);
    scrollPaneTo({p.x, t}, kSettleRate);
}

int XREveFPSAttackLayer::rowIndex(const KTMovieClipPtr& row) const {
    auto it = std::find(backgroundClipArray_.begin(), backgroundClipArray_.end(), row);
    // A row that is not in the array leaves the current floor as it is.
    return it == backgroundClipArray_.end() ? currentFloorIndex_ : static_cast<int>(it - backgroundClipArray_.begin());
}

std::shared_ptr<KTRotaryClip> XREveFPSAttackLayer::dialOfFloor(const Value& params) const {
    // The floor's index stands for its dial: the dial's own clips carry these.
    const long long i = integer(params["floor"]);
    if (!params.hasKey("floor") || i < 0 || i >= static_cast<long long>(backgroundClipArray_.size())) return nullptr;
    return dialOf(backgroundClipArray_[static_cast<size_t>(i)]);
}

std::shared_ptr<KTRotaryClip> XREveFPSAttackLayer::dialOf(const KTMovieClipPtr& row) const {
    return row ? std::dynamic_pointer_cast<KTRotaryClip>(row->findChildByName("player_holder")) : nullptr;
}

KTMovieClipPtr XREveFPSAttackLayer::rowOfClip(const KTMovieClipPtr& clip) const {
    // Climbs the nesting that setupTierEnemies builds, clip in dial in row, and gives null if a
    // step is missing.
    auto dial = clip ? clip->parent() : nullptr;
    auto row = dial ? dial->parent() : nullptr;
    return row ? std::dynamic_pointer_cast<KTMovieClip>(row->shared_from_this()) : nullptr;
}

void XREveFPSAttackLayer::scrollToBackgroundForPlayerIdAndAnimateAndScrollToPlayer(const std::string& id, bool animate,
                                                                                   bool toPlayer) {
    auto pane = bgScroll();
    auto it = enemyClips_.find(id);
    if (!pane || it == enemyClips_.end()) return;
    auto row = rowOfClip(it->second);
    if (!row) return;   // a clip with no dial
    const float x = pane->scrollPosition().x;
    currentFloorIndex_ = rowIndex(row);
    // With toPlayer the dial is turned and the defender at its centre becomes the target.
    // setSelectedEnemy calls back here with toPlayer false, which keeps the two from calling each
    // other without end.
    if (toPlayer) {
        if (auto dial = dialOf(row)) dial->scrollToClip(it->second);
        selectEnemyFromBackgroundClip(row);
    }
    const float t = std::clamp(scrollTargetFor(row), pane->scrollTop(), pane->scrollBottom());
    if (animate) scrollPaneTo({x, t}, kSettleRate);
    else pane->setScrollPosition({x, t});
}

void XREveFPSAttackLayer::scrollRowToPlayer(const std::string& id) {
    auto it = enemyClips_.find(id);
    if (it == enemyClips_.end()) return;
    auto row = rowOfClip(it->second);
    auto dial = dialOf(row);
    if (!dial) return;
    // The dial has to turn first, because the selection is read from whichever clip stands at its
    // centre.
    dial->scrollToClip(it->second);
    selectEnemyFromBackgroundClip(row);
}

// ---- defenders ------------------------------------------------------------------------------------

void XREveFPSAttackLayer::fillClip(const KTMovieClipPtr& clip, const Value& record) {
    if (!clip) return;
    auto self = shared_from_this();
    // The building's clip has no bar of its own once setupTierEnemies has moved it to the pane, so
    // this step then passes it by.
    if (auto bar = clipOf(clip->findChildByName("boss_health_bar"))) bar->populateWithDictionaryAndLoader(record, self);
    if (auto holder = clipOf(clip->getChildByName("holder"))) holder->populateWithDictionaryAndLoader(record, self);
}

void XREveFPSAttackLayer::loadPortrait(const KTMovieClipPtr& clip, const std::shared_ptr<KTRotaryClip>& dial, const Value& record) {
    auto image = clipAt(clip, "holder|image_holder");
    if (!image) return;
    if (!record.hasKey("player_xml")) {
        loadImageToHolderWithFilenamePreserveAspectRatio(image.get(), record["player_linkage"], true);
        return;
    }
    // The symbol arrives later, when the floor may be gone; the weak pointers let the callback
    // notice that and give up.
    const std::weak_ptr<KTMovieClip> weakImage = image;
    const std::weak_ptr<KTRotaryClip> weakDial = dial;
    buildSymbol(textOf(record["player_xml"]), textOf(record["player_linkage"]), weakSelf(),
                [weakImage, weakDial](const std::shared_ptr<KTMovieClip>& portrait) {
                    auto image = weakImage.lock();
                    auto dial = weakDial.lock();
                    if (!portrait || !image || !dial) return;
                    portrait->setPixelCorrection(false);
                    const sg::Size d = boxSize(dial.get()), a = boxSize(portrait.get());
                    const float wa = a.width * portrait->scaleX(), ha = a.height * portrait->scaleY();
                    // The smaller ratio fits the portrait inside the dial: a dial of 300 by 200
                    // and a portrait of 100 by 100, both at scale 1, give min(3, 2) = 2, and x
                    // becomes 300 - 100 = 200. A portrait without size gets scale 1.
                    const float scale = (wa > 0 && ha > 0) ? std::min(d.width * dial->scaleX() / wa, d.height * dial->scaleY() / ha) : 1;
                    portrait->setScale(scale);
                    portrait->setPosition({d.width * dial->scaleX() - a.width * scale * 0.5f, portrait->position().y});
                    // The portrait takes the name of the holder's contents, under which
                    // playHitAnimWithParams looks for it to measure the target.
                    image->removeChildByName(KTHolder::kContentsName);
                    image->addChildWithName(portrait, KTHolder::kContentsName);
                });
}

void XREveFPSAttackLayer::setupTierEnemies(const Value& d) {
    tierData_ = d["all_players"].isArray() ? d["all_players"] : Value::array();
    auto holder = bgHolder();
    auto pane = bgScroll();
    if (!holder) return;
    auto self = shared_from_this();
    placing_ = true;
    long long k = 0;
    for (const auto& group : tierData_.asArray()->items()) {
        const long long groupIndex = k++;
        if (!group.isArray()) continue;
        const bool building = groupIndex == 2;
        // The group's place in the list gives its lowest row: group 0 begins just past the
        // building's row, group 2 is the building itself, and other groups start at row 2.
        const int base = groupIndex == 0 ? defenseRowIndex_ + 1 : building ? defenseRowIndex_ : 2;
        const int n = static_cast<int>(group.count());
        for (int t = 0; t < n; ++t) {
            const Value record = group.at(static_cast<size_t>(t));
            const std::string id = textOf(record["player_id"]);
            // Three defenders share a row, and the first ones get the highest row number. With n =
            // 7 and base = 2, entries 0 to 2 go to row 4, entries 3 to 5 to row 3 and entry 6 to
            // row 2.
            const int row = base + (n - 1) / 3 - t / 3;
            auto rowClip = clipOf(holder->findChildByName("player_holder_row_" + std::to_string(row)));
            auto dial = dialOf(rowClip);
            if (!dial) {
                // More defenders than floors: the defender has nowhere to stand.
                XR_LOG_WARNING("no floor %@ for defender %@; skipped", Value(row), Value(id));
                continue;
            }
            auto clip = clipOf(getAssetForLinkName("eve_minion_holder"));
            if (!clip) continue;
            loadPortrait(clip, dial, record);
            const std::string name = "player_" + id;
            if (building) {
                if (auto bar = std::dynamic_pointer_cast<XREveFPSFightHealthBar>(clip->findChildByName("boss_health_bar"))) {
                    buildingHealthBar_ = bar;
                    // The building's bar moves out of its clip onto the scroll pane, so the row's
                    // y is added to its own and the clip's scale is taken over. This comes before
                    // fillClip, which then finds no bar in the clip; the local pointer keeps the
                    // bar alive in between.
                    bar->setPosition({0, rowClip->position().y + bar->position().y + kBuildingBarLift});
                    bar->setScaleX(clip->scaleX());
                    bar->setScaleY(clip->scaleY());
                    clip->removeChildByName("boss_health_bar");
                    bar->populateWithDictionaryAndLoader(record, self);
                    if (pane) pane->addChildWithNameZ(bar, "building_info_holder", kBuildingBarZ);
                }
            }
            dial->addChildWithName(clip, name);
            fillClip(clip, record);
            listen(clip->getChildByName("holder"), self, "selectCenterPlayer:withParams:", Value::dictionary({{"floor", row}}));
            if (integer(record["health"]) <= 0) {
                killEnemyClip(clipOf(clip->getChildByName("holder")));
                if (building) setBuildingGreyscale(true);
            }
            if (building) clip->gotoAndStop(Value("selected"));
            else clip->gotoAndPlay(Value("select_center"));
            // A later record with the same id takes the earlier one's place in this map.
            enemyClips_[id] = clip;
        }
    }
    placing_ = false;
    setSelectedTargetWithParams(Value(), Value());
}

std::string XREveFPSAttackLayer::idOfClip(const KTMovieClipPtr& clip) const {
    // Searches the map backwards, from clip to id. Empty text means that the clip is no known
    // defender, and callers treat that as no target.
    for (const auto& [id, c] : enemyClips_)
        if (c == clip) return id;
    return {};
}

bool XREveFPSAttackLayer::selectedClip(const KTMovieClipPtr& clip) {
    // A dial settles as its defenders are added: that chooses no target.
    if (!clip || placing_) return false;
    // A true result means that the target has changed. selectCenterPlayerWithParams takes false as
    // a tap on the target already in place, and may fire.
    const std::string id = idOfClip(clip);
    if (id.empty() || clip == selectedEnemyClip_.lock()) return false;
    selectedEnemyClip_ = clip;
    setSelectedEnemy(getEnemyDataForId(id));
    return true;
}

void XREveFPSAttackLayer::rotaryIsScrolling(KTRotaryClip& rotary, bool scrolling) {
    rowScrolling_ = scrolling;
    // The pane is locked while a row turns, so that one drag does not move both. Pending clicks on
    // the row and its clips are then cancelled, or lifting the finger could count as a tap.
    if (auto pane = bgScroll()) pane->setScrollEnabled(!rowScrolling_);
    auto row = rotary.parent();
    if (auto rowClip = dynamic_cast<KTMovieClip*>(row))
        for (const char* name : {"select_left", "select_center", "select_right"})
            if (auto area = clipOf(rowClip->findChildByName(name))) area->setPendingOnClick(false);
    for (const auto& node : rotary.children()) {
        auto clip = clipOf(node);
        if (!clip) continue;
        clip->setPendingOnClick(false);
        for (const char* name : {"holder", "boss_health_bar"})
            if (auto part = clipOf(clip->findChildByName(name))) part->setPendingOnClick(false);
    }
}

void XREveFPSAttackLayer::selectLeftPlayerWithParams(const Value&, const Value& params) {
    if (swiped_ || rowScrolling_) return;
    // The neighbour on the left reaches the centre when the dial turns to the right;
    // selectRightPlayerWithParams mirrors this.
    if (auto dial = dialOfFloor(params)) dial->rotateRight();
}

void XREveFPSAttackLayer::selectRightPlayerWithParams(const Value&, const Value& params) {
    if (swiped_ || rowScrolling_) return;
    if (auto dial = dialOfFloor(params)) dial->rotateLeft();
}

void XREveFPSAttackLayer::selectCenterPlayerWithParams(const Value&, const Value& params) {
    if (swiped_ || rowScrolling_) return;
    auto dial = dialOfFloor(params);
    if (!dial) return;
    auto current = dial->currentClip();
    if (!current) return;
    // A tap on a defender who is not yet the target selects that defender, and a further tap
    // attacks. The swipe test keeps a drag that ends on the centre from firing.
    if (!selectedClip(current) && !dial->swiped()) attackSelectedEnemy();
}

void XREveFPSAttackLayer::setExecuteShown(bool on) {
    auto button = executeButton();
    if (!button) return;
    if (on) {
        button->setPosition({button->position().x, kExecuteY});
        button->gotoAndPlay(Value(0));
        setTouchable(button, true);
        // selectEnemyFromBackgroundClip hides the button when a row has no defender at its centre,
        // and this undoes it.
        button->setVisible(true);
    } else if (button->currentFrame() > 0) {
        button->gotoAndStop(Value(0));
        setTouchable(button, false);
    }
}

void XREveFPSAttackLayer::setSelectedEnemy(const Value& enemy) {
    // Returns when nothing would change: the same record again, or no target before and none now.
    // A record that differs in some value, as after a hit, goes through.
    if (enemy.isDictionary() ? (selectedEnemy_.isDictionary() && enemy == selectedEnemy_) : !selectedEnemy_.isDictionary())
        return;
    const Value previous = selectedEnemy_;
    selectedEnemy_ = enemy.isDictionary() ? enemy : Value();
    if (!selectedEnemy_.isDictionary()) return;
    scrollToBackgroundForPlayerIdAndAnimateAndScrollToPlayer(textOf(enemy["player_id"]), true, false);
    const bool building = enemy["is_building"].boolValue();
    // The attack list is replaced for the first target or when the kind of target changes; between
    // two players the weapon dial stays as it is.
    if (!previous.isDictionary() || previous["is_building"].boolValue() != building) {
        if (building) updateAttacksForBuilding();
        else updateAttacksForPlayer();
    }
    setExecuteShown(enemy["can_execute"].boolValue());
}

void XREveFPSAttackLayer::selectEnemyFromBackgroundClip(const KTMovieClipPtr& row) {
    auto dial = dialOf(row);
    auto current = dial ? dial->currentClip() : nullptr;
    const std::string id = current ? idOfClip(current) : std::string();
    // Without a known defender at the centre the target is cleared directly, and
    // attackSelectedEnemyWithParams then sends nothing.
    if (id.empty()) {
        selectedEnemy_ = Value();
        selectedEnemyClip_.reset();
        if (auto button = executeButton()) button->setVisible(false);
        return;
    }
    setSelectedEnemy(getEnemyDataForId(id));
    selectedEnemyClip_ = current;
}

Value XREveFPSAttackLayer::getEnemyDataForId(const std::string& id) const {
    Value found;
    for (const auto& group : tierData_.asArray()->items())
        if (group.isArray())
            for (const auto& record : group.asArray()->items())
                if (textOf(record["player_id"]) == id) {
                    found = record;
                    // This leaves the current group only, so an id found in two groups yields the
                    // record of the later one. updateTierDataEnemy starts from the last group and
                    // so meets the same group first.
                    break;
                }
    return found;
}

void XREveFPSAttackLayer::selectEnemyWithId(const std::string& id) {
    long long g = 0;
    for (const auto& group : tierData_.asArray()->items()) {
        if (group.isArray()) {
            long long position = 0;
            for (const auto& record : group.asArray()->items()) {
                if (textOf(record["player_id"]) == id) {
                    auto it = enemyClips_.find(id);
                    setSelectedTargetWithParams(it == enemyClips_.end() ? Value() : Value(ObjectPtr(it->second)),
                                                Value::dictionary({{"player_id", record.hasKey("player_id") ? record["player_id"] : Value("0")},
                                                                   {"attack", false},
                                                                   {"sector_index", g},
                                                                   {"position", position}}));
                    return;
                }
                ++position;
            }
        }
        // Groups that are not lists count too, so sector_index is the group's place in tierData_.
        ++g;
    }
}

void XREveFPSAttackLayer::setSelectedTargetWithParams(const Value&, const Value& params) {
    if (!selectedEnemy_.isDictionary() || !params.isDictionary()) return;
    if (textOf(params["player_id"]) == textOf(selectedEnemy_["player_id"]) && params.hasKey("attack")) attackSelectedEnemy();
}

void XREveFPSAttackLayer::updateEnemiesWithParams(const Value&, const Value& r) {
    auto self = shared_from_this();
    const Value ts = r["target_stats"];
    auto it = enemyClips_.find(textOf(ts["player_id"]));
    const KTMovieClipPtr c = it == enemyClips_.end() ? nullptr : it->second;
    // For a building, building_stats fill the panel at the top; for a player, target_stats fill
    // the bar on the defender's clip.
    if (ts.hasKey("is_building")) {
        if (auto info = child("top_nav|building_holder")) info->populateWithDictionaryAndLoader(r["building_stats"], self);
    } else if (auto bar = c ? clipOf(c->findChildByName("boss_health_bar")) : nullptr) {
        bar->populateWithDictionaryAndLoader(ts, self);
    }
    if (auto holder = c ? clipOf(c->getChildByName("holder")) : nullptr) holder->populateWithDictionaryAndLoader(ts, self);
    if (ts["can_execute"].boolValue())
        if (auto button = executeButton()) button->gotoAndPlay(Value(0));
    if (buildingHealthBar_) buildingHealthBar_->populateWithDictionaryAndLoader(r["building_stats"], self);
    updateTierDataEnemy(ts);
    if (r["additional_targets"].isArray())
        for (const auto& a : r["additional_targets"].asArray()->items()) {
            updateTierDataEnemy(a);
            auto other = enemyClips_.find(textOf(a["player_id"]));
            if (other != enemyClips_.end()) fillClip(other->second, a);
        }
}

void XREveFPSAttackLayer::updateTierDataEnemy(const Value& e) {
    const std::string id = textOf(e["player_id"]);
    // The record is replaced in copies of the list and of its group, which then take the place of
    // tierData_, so a reader still holding the old list does not see it change.
    Value copy = tierData_.copy();
    bool found = false;
    // The index is tested before it is lowered, so the unsigned count ends after 0 without
    // wrapping.
    for (size_t g = copy.count(); g-- > 0 && !found;) {
        Value group = copy.at(g);
        if (!group.isArray()) continue;
        for (size_t i = group.count(); i-- > 0;) {
            if (textOf(group.at(i)["player_id"]) != id) continue;
            Value groupCopy = group.copy();
            groupCopy.asArray()->set(i, e);
            copy.asArray()->set(g, groupCopy);
            found = true;
            break;
        }
    }
    if (found) {
        const bool current = selectedEnemy_.isDictionary() && textOf(selectedEnemy_["player_id"]) == id;
        tierData_ = copy;
        // The chosen target is held as a record of its own, so it has to be renewed here, or its
        // can_execute would stay old.
        if (current) setSelectedEnemy(e);
        auto it = enemyClips_.find(id);
        if (it != enemyClips_.end()) {
            fillClip(it->second, e);
            auto holder = clipOf(it->second->getChildByName("holder"));
            // Health decides both ways: a defender whose health is back above 0 loses the grey
            // again.
            const bool dead = integer(e["health"]) <= 0;
            if (dead) killEnemyClip(holder);
            else unkillEnemyClip(holder);
            if (e["is_building"].boolValue()) setBuildingGreyscale(dead);
        }
    }
    // The building's bar stands on the pane and not in its clip, so fillClip does not reach it.
    if (e["is_building"].boolValue() && buildingHealthBar_) buildingHealthBar_->populateWithDictionaryAndLoader(e, shared_from_this());
}

void XREveFPSAttackLayer::killEnemyClip(const KTMovieClipPtr& holder) {
    if (!holder) return;
    if (auto image = clipOf(holder->findChildByName("image_holder"))) image->setGrayscale(true);
    // Clears hit effects that are still playing. playHitAnimWithParams names them hit_ and a
    // number, and the numbers 0 to 99 are covered.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "hit_" + std::to_string(i);
        if (holder->findChildByName(name)) holder->removeChildByName(name);
    }
}

void XREveFPSAttackLayer::unkillEnemyClip(const KTMovieClipPtr& holder) {
    if (auto image = holder ? clipOf(holder->findChildByName("image_holder")) : nullptr) image->setGrayscale(false);
}

void XREveFPSAttackLayer::setBuildingGreyscale(bool grey) {
    // A loaded symbol greys itself; a picture greys with its row.
    for (const auto& row : backgroundClipArray_) {
        if (auto contents = clipOf(row->findChildByName(KTHolder::kContentsName))) contents->setGrayscale(grey);
        else row->setGrayscale(grey);
    }
}

void XREveFPSAttackLayer::stopChildren(sg::Node* clip) {
    if (!clip) return;
    for (const auto& node : clip->children()) {
        // The clip passed in is not stopped itself, but the clips below it are. Nodes of another
        // kind are still searched for clips further down.
        if (auto c = std::dynamic_pointer_cast<KTMovieClip>(node)) c->stop();
        stopChildren(node.get());
    }
}
