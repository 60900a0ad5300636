/*
 * Runs the screen of one war tower: its core building, the planks of defenders and attackers, the
 * skill row and the countdowns. configureWithDictionary lays the screen out from the tower data;
 * later replies are routed by name through dataMap, and those to refreshes and attacks end in
 * identifierHandleRefresh, which refills the clips already placed. A tap on a slot sets
 * currentPlank_ and currentPlayer_, on which player attacks and their animations depend. Training
 * mode, flagged by isHoloDeck_, uses the same screen with a hero slider and without the attackers'
 * planks.
 */
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/tower/XREmpireBattleTowerPlayer.h"
#include "game/alliance/tower/XRTowerTimers.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/shell/XRDataFactoryScene.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"

// Listeners, frame callbacks and dataMap reach these methods by their strings, so a renamed
// handler must be changed at every place that uses the string.
XR_HANDLERS(XREmpireBattleNewTowerLayer, XR_HANDLER("pressPlank:withParams:", pressPlankWithParams),
            XR_HANDLER("scrollPlanktoCenter", scrollPlanktoCenter),
            XR_HANDLER("openPlayerPopup:withParams:", openPlayerPopupWithParams),
            XR_HANDLER("pressRefresh:withParams:", pressRefreshWithParams),
            XR_HANDLER("pressHealthPack:withParams:", pressHealthPackWithParams),
            XR_HANDLER("pressArmorPack:withParams:", pressArmorPackWithParams),
            XR_HANDLER("pressCore:withParams:", pressCoreWithParams),
            XR_HANDLER("pressFinish:withParams:", pressFinishWithParams), XR_HANDLER("doNothing", doNothing),
            XR_HANDLER("pressChat:", pressChat),
            XR_HANDLER("miniChatPanel:openChatWithParams:", miniChatPanelOpenChatWithParams),
            XR_HANDLER("miniChatPanel:setSubnavSwipesEnabled:", miniChatPanelSetSubnavSwipesEnabled),
            XR_HANDLER("shiftSkillsLeft", shiftSkillsLeft), XR_HANDLER("shiftSkillsRight", shiftSkillsRight),
            XR_HANDLER("showSkillDesc", showSkillDesc), XR_HANDLER("showDesc", showDesc),
            XR_HANDLER("hideSkillDesc", hideSkillDesc),
            XR_HANDLER("attackSelectedEnemy:withParams:", attackSelectedEnemyWithParams),
            XR_HANDLER("handleAttackResults:withParams:", handleAttackResultsWithParams),
            XR_HANDLER("identifier:healComplete:", identifierHealComplete),
            XR_HANDLER("identifier:armorComplete:", identifierArmorComplete),
            XR_HANDLER("identifier:nukeComplete:", identifierNukeComplete),
            XR_HANDLER("identifier:handleRefresh:", identifierHandleRefresh),
            XR_HANDLER("identifier:updatePersistent:", identifierUpdatePersistent),
            XR_HANDLER("identifier:populateAttackOptions:", identifierPopulateAttackOptions),
            XR_HANDLER("identifier:attackResults:", identifierAttackResults),
            XR_HANDLER("identifier:buildingAttackResults:", identifierBuildingAttackResults),
            XR_HANDLER("heroClicked:withParams:", heroClickedWithParams), XR_HANDLER("updateHealthBars", updateHealthBars),
            XR_HANDLER("identifier:updateHeroSlider:", identifierUpdateHeroSlider),
            XR_HANDLER("handleMileStoneAnimCleanup:withParams:", handleMileStoneAnimCleanupWithParams),
            XR_HANDLER("stopMilestoneAnimation:withParams:", stopMilestoneAnimationWithParams));

using namespace war;

namespace {

long long integer(const Value& v) { return heroes::number(v); }

// Anything that is not an array becomes an empty one, so loops over a missing list simply do
// nothing.
Value listOf(const Value& v) { return v.isArray() ? v : Value::array(); }

// Gives 0 for a null node or for invalid bounds. Code that stacks clips by this height must allow
// for an advance of 0.
float boundsHeight(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.y - box.min.y : 0;
}

// Turns the sender of a click, which arrives wrapped in a Value, back into a clip; null when it
// holds something else.
std::shared_ptr<KTMovieClip> clipFromValue(const Value& v) {
    return clipOf(std::dynamic_pointer_cast<sg::Node>(v.asObject()));
}

// The index in this array is the offset from currentSkillIdx_ within a page of skills.
constexpr const char* kPowers[] = {"power_1", "power_2", "power_3"};

}  // namespace

XREmpireBattleNewTowerLayer::~XREmpireBattleNewTowerLayer() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The timers were given this screen as their delegate, so they must not tick once it is gone.
    // This covers a screen destroyed while they still run.
    for (auto* t : {&tokenTimer_, &healthPackTimer_})
        if (*t) (*t)->stop();
}

bool XREmpireBattleNewTowerLayer::initWithDictionary(const Value& d) {
    // State from an earlier use is dropped before configureWithDictionary fills it: the slot and
    // plank maps are added to during layout, and stale entries would point at old clips.
    playerClips_.clear();
    plankPositions_.clear();
    fpsOpen_ = destroyBtnOn_ = false;
    prevScroll_ = plankHeight_ = 0;
    holodeckLevelID_ = holodeckCampaignID_ = 0;
    return initWithLinkageAndDictionary("menu_building_info", d);
}

// Maps the name of a reply to the handler that takes it. Three names lead to
// identifierPopulateAttackOptions, so the skills are filled the same way whichever of them the
// data comes under. The map is built once and returned by reference.
const Value& XREmpireBattleNewTowerLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"empire_battle_heal_action", "identifier:healComplete:"},
        {"empire_battle_armor_action", "identifier:armorComplete:"},
        {"empire_battle_activate_nuke_action", "identifier:nukeComplete:"},
        {kRefresh, "identifier:handleRefresh:"},
        {"playerData", "identifier:updatePersistent:"},
        {"XREmpireBattleAttackSelectPopup", "identifier:populateAttackOptions:"},
        {kAttackOptions, "identifier:populateAttackOptions:"},
        {"empireBattleAttackOptionsDataRefresh", "identifier:populateAttackOptions:"},
        {kPlayerAttack, "identifier:attackResults:"},
        {kBuildingAttack, "identifier:buildingAttackResults:"},
        {"holodeck_switch_hero", "identifier:updateHeroSlider:"},
    });
    return map;
}

// The ids are sent as text such as "level_3". Outside training they stay 0, so attacks there carry
// "level_0" and "campaign_0".
Value XREmpireBattleNewTowerLayer::level() const { return Value("level_" + std::to_string(holodeckLevelID_)); }
Value XREmpireBattleNewTowerLayer::campaign() const { return Value("campaign_" + std::to_string(holodeckCampaignID_)); }

Value XREmpireBattleNewTowerLayer::layerGetBackParams() const {
    return Value::dictionary({{"level", level()}, {"campaign", campaign()}, {"from_back", true}});
}

// Reads the ids from tower_, which must be set before this is called.
Value XREmpireBattleNewTowerLayer::towerParams() const {
    return Value::dictionary({{"tower_formation_id", tower_["building"]["formation_id"]}, {"empire_id", tower_["empire_id"]}});
}

std::shared_ptr<KTMovieClip> XREmpireBattleNewTowerLayer::child(const std::string& path) const { return clipAt(mV(), path); }

// ---- configure ----------------------------------------------------------------------------------

void XREmpireBattleNewTowerLayer::configureWithDictionary(const Value& tower) {
    XRLayerBase::configureWithDictionary(tower);
    auto ui = userInterface();
    if (!ui) return;
    auto self = shared_from_this();
    // Stored before the layout below, because fillSlot looks up battleEnded in it and towerParams
    // takes the ids from it.
    tower_ = tower;
    ui->gotoAndStop(Value("opened"));
    // The layout, the core and the slots branch on this flag, so it is set before buildView.
    isHoloDeck_ = tower["holodeck"].boolValue();
    if (isHoloDeck_) {
        holodeckLevelID_ = static_cast<long>(integer(tower["level_id"]));
        holodeckCampaignID_ = static_cast<long>(integer(tower["campaign_id"]));
    }
    // buildView runs first, as an argument: the height it returns becomes the size of the scroll
    // content.
    setupSceneBoundsWithSize(tower, static_cast<int>(buildView(tower)));
    populateBattleVictory(tower);
    // Kept for pressChat, which opens the war chat with these values later.
    warParams_ = Value::dictionary(
        {{"war_chat_channel", tower["battle_channel"]}, {"war_chat_type", tower["channel_type"]}, {"type", "war"}});
    populateBuildingInfo(tower);
    auto bottom = ui->bottom();
    if (bottom) bottom->populateWithDictionaryAndLoader(tower, self);
    invisible_ = tower["building"]["invisible"].boolValue();
    backY_ = kBackY;
    if (isHoloDeck_) {
        setShown(child("chat_panel|mini_chat_contents|chat_handle_secondary"), false);
        if (auto back = bottom ? bottom->getChildByName("back_btn") : nullptr)
            back->setPosition({back->position().x, back->position().y - 32});
        // moveStuffAlongWithChatPanel sets the back button's height from backY_ at every update,
        // so the shift of 32 made above must be repeated here or the first update would undo it.
        backY_ = kBackY - 32;
        setShown(child("refresh_btn"), false);
        if (bottom) setShown(bottom->getChildByName("lieutenant"), false);
        currentHero_ = tower["current_hero"];
        availableHeroes_ = listOf(tower["available_heroes"]);
        // Needs the current hero and the hero list assigned just above: it draws the list and
        // looks the current hero up in it.
        updateHeroSlider();
        if (bottom) setShown(bottom->getChildByName("hero_container"), true);
        if (bottom) setShown(bottom->getChildByName("points_wrapper"), false);
    } else if (bottom) {
        setShown(bottom->getChildByName("hero_container"), false);
    }
    // The scheduled function holds the screen weakly, so the schedule does not keep it alive.
    const std::weak_ptr<XREmpireBattleNewTowerLayer> weak = sharedSelfAs<XREmpireBattleNewTowerLayer>();
    schedule("updateStuff", [weak](float dt) {
        if (auto screen = weak.lock()) screen->updateStuff(dt);
    });

    // Buttons: refresh, and the shell's back behind both back buttons.
    const Value p = towerParams();
    // Listeners add up, so those of an earlier configure are removed first; otherwise one tap
    // would act twice.
    if (auto refresh = child("refresh_btn")) KTClipEvents::removeAllEventListeners(*refresh);
    if (auto back = child("back_btn")) KTClipEvents::removeAllEventListeners(*back);
    listen(child("refresh_btn"), self, "pressRefresh:withParams:", p);
    // Going back is the shell's task, so the buttons are bound to the shell itself and not to a
    // handler here. They are left unbound when it does not answer to "pressBack:".
    auto shell = std::dynamic_pointer_cast<Object>(baseDelegate());
    for (const auto& back : {child("back_btn"), bottom ? clipOf(bottom->getChildByName("back_btn")) : nullptr})
        if (shell && back && shell->respondsTo("pressBack:")) listen(back, shell, "pressBack:");
    auto& center = NotificationCenter::defaultCenter();
    // Removed before it is added, so a second configure does not make one chat click open the chat
    // twice.
    center.removeObserver(this);
    center.addObserver(self, "pressChat:", war::kChatClick);
    if (auto panel = child("chat_panel")) {
        // Lets the chat panel report back through the two miniChatPanel handlers.
        if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(panel)) delegated->setMovieClipDelegate(self);
    }
    setupTimers(tower);
    listen(child("plate|plate_1"), self, "showSkillDesc");
    listen(child("plate|plate_2"), self, "hideSkillDesc");
    const Value hero = tower["ltData"];
    // The lieutenant card is left as drawn when the data names no image for it.
    if (bottom && !textOf(hero["image_filename"]).empty())
        if (auto card = clipOf(bottom->getChildByName("lieutenant"))) card->populateWithDictionaryAndLoader(hero, self);
    if (auto scroll = ui->scroll_building()) scroll->setScrollRubberBanding(false);
    // The preview of the battle channel is requested for a real battle and not in training, where
    // the chat handle was hidden above.
    if (!isHoloDeck_) submit(this, "chatEvePreviewData", Value::dictionary({{"channel", tower["battle_channel"]}}));
    listen(child("block_tap_clip"), self, "doNothing");
}

void XREmpireBattleNewTowerLayer::onExit() {
    NotificationCenter::defaultCenter().removeObserver(this);
    unschedule("updateStuff");
    // stopTimer hands the timers over to retired_, so this must come before that list is destroyed
    // and cleared.
    for (auto* t : {&tokenTimer_, &healthPackTimer_}) stopTimer(*t);
    for (const auto& old : retired_) old->destroy();
    retired_.clear();
    XRLayerBase::onExit();
}

void XREmpireBattleNewTowerLayer::populateBattleVictory(const Value& tower) {
    auto ui = userInterface();
    auto overlay = ui ? ui->result_overlay() : nullptr;
    // Runs at layout and again with every refresh, so a battle that ends while the screen is open
    // gets its result with the refresh that reports it.
    if (tower["battleEnded"].boolValue()) {
        if (overlay) overlay->showResultWithLoader(tower["battle_winner"].boolValue(), shared_from_this());
        if (auto bottom = ui->bottom()) setShown(bottom->getChildByName("tokens_wrapper"), false);
        if (auto scroll = ui->scroll_building()) scroll->setGrayscale(true);
    } else {
        setShown(overlay, false);
    }
}

void XREmpireBattleNewTowerLayer::populateBuildingInfo(const Value& tower) {
    auto header = clipOf(getAssetForLinkName("building_info_sm"));
    if (!header) return;
    header->populateWithDictionaryAndLoader(tower, shared_from_this());
    // The pack countdown writes into the special_txt of a header. As the header is new, the timer
    // has to be started again on the new label.
    setupBuildingTimersInHeader(tower, header);
    if (auto holder = child("building_info")) {
        holder->removeAllChildren();
        holder->addChildWithName(header, "building_info");
    }
    // Refreshes and timers work on this member, so it must follow the header now in the holder.
    buildingInfoHeader_ = header;
}

// ---- layout -------------------------------------------------------------------------------------

float XREmpireBattleNewTowerLayer::buildView(const Value& tower) {
    // The layout grows downwards. A builder takes the y where it may start and returns the next
    // free one, so the core, the defenders and the attackers are chained through offset.
    float offset = buildCoreWithOffset(tower, 0);
    offset = buildPlanksWithDictionaryWithOffset("defense", tower, offset);
    // Training has no attackers; a fixed foot takes the place of their planks.
    if (!isHoloDeck_) offset = buildPlanksWithDictionaryWithOffset("offense", tower, offset);
    else offset += kTrainingFoot;
    if (auto bg = child("bg_holder_main|bg_holder")) {
        loadImageToHolderWithFilename(bg.get(), Value("dynamic_images/eve_bg4.jpg"));
        bg->setScaleY(1.25f);
        bg->setOpacity(191);
    }
    // The offsets are negative: an end at -1450 means a height of 1450.
    const float height = -offset;
    auto scroll = child("scroll_building");
    // Covers the whole height with shield clips stacked one below the other. If a wall measures
    // 400 and the height is 1000, walls are placed at 0, 400 and 800.
    if (integer(tower["building"]["shield"]) >= 1 && height > 0 && scroll) {
        long long y = 0;
        while (y < height) {
            auto wall = clipOf(getAssetForLinkName("shield_anim"));
            if (!wall) break;
            wall->setPosition({kShieldX, -static_cast<float>(y)});
            wall->gotoAndPlay(Value(1));
            wall->setScale(kShieldScale);
            scroll->addChildWithNameZ(wall, "shield_wall_" + std::to_string(y), kShieldZ);
            // Cut to a whole number, which also keeps the y in the clip's name an integer.
            const auto next = static_cast<long long>(static_cast<double>(y) + boundsHeight(wall.get()));
            // A wall that does not advance the stack by a point ends it.
            if (next - y < 1) break;
            y = next;
        }
    }
    // Asks for the player's skills and finishing moves. The reply reaches
    // identifierPopulateAttackOptions, and the skill row stays unfilled until then.
    askScene(this, kAttackOptions,
             Value::dictionary({{"guild_id", tower["empire_id"]}, {"target_id", tower["building"]["formation_id"]},
                                {"on_building", true}, {"holodeck", isHoloDeck_}}));
    return height;
}

float XREmpireBattleNewTowerLayer::buildCoreWithOffset(const Value& tower, float a) {
    // Comes first because it creates coreInfo_ and decides destroyBtnOn_, and both are used below.
    populateCoreInfo(tower);
    if (auto scroll = child("scroll_building"); scroll && coreInfo_) scroll->addChildWithNameZ(coreInfo_, "floor_core", kCoreZ);
    // Rounded towards zero so the planks start at whole positions. Outside training kCoreRoom is
    // taken off twice, and kButtonRoom once more when the core shows a button.
    float offset = std::trunc(std::trunc(a) - kCoreRoom) - (isHoloDeck_ ? kTrainingCoreRoom : kCoreRoom);
    if (destroyBtnOn_ && !isHoloDeck_) offset -= kButtonRoom;
    return std::trunc(offset);
}

// Draws the core both at layout and on every refresh. It picks the bar and the text, then decides
// what the button under the core does: attack, use a pack, show as locked, or disappear.
void XREmpireBattleNewTowerLayer::populateCoreInfo(const Value& tower) {
    const Value b = tower["building"];
    const double S = b["shield"].doubleValue(), Hp = b["hitpoints"].doubleValue();
    const long long D = integer(tower["active_defenders"]);
    const bool own = tower["own_tower"].boolValue(), ended = tower["battleEnded"].boolValue();
    // Created once and then reused, so a refresh changes the clip that already sits in the scroll
    // view.
    if (!coreInfo_) coreInfo_ = clipOf(getAssetForLinkName("player_health_bar"));
    auto core = coreInfo_;
    if (!core) return;
    auto part = [&](const char* name) { return clipOf(core->getChildByName(name)); };
    setShown(part("armor_bar"), S > 0);
    core->setPosition({0, kCoreY});
    core->setGrayscale(Hp < 1);
    if (isHoloDeck_) {
        // In training the core shows no bars, frames or button; its attack is sent without a tap
        // at the end of this method.
        for (const char* name : {"destroy_btn", "health_bar", "hp_txt", "armor_bar", "frame", "frame_left", "frame_right"})
            setShown(core->getChildByName(name), false);
    } else {
        if (auto bar = part("health_bar")) bar->setScaleX(static_cast<float>(XREmpireBattleTowerPlayer::fraction(b["hitpoints"], b["max_hitpoints"])));
        setTextLabel(core->getChildByName("hp_txt"), format("eve_building_health", "Building Health: %1$d/%2$d",
                                                            {Value(integer(b["hitpoints"])), Value(integer(b["max_hitpoints"]))}));
        // While the shield stands its text replaces the building health just written into the same
        // label: shield 300 of 500 reads "Building Shield: 300/500".
        if (S > 0) {
            if (auto bar = part("armor_bar")) bar->setScaleX(static_cast<float>(XREmpireBattleTowerPlayer::fraction(b["shield"], b["shield_max"])));
            setTextLabel(core->getChildByName("hp_txt"), format("eve_building_shield", "Building Shield: %1$d/%2$d",
                                                                {Value(integer(b["shield"])), Value(integer(b["shield_max"]))}));
            setTextLabel(mV() ? mV()->getChildByNameSequence("move_btn|button|txt") : nullptr,
                         text("attack_shield_caps", "ATTACK SHIELD!"));
        }
    }
    setShown(core->getChildByName("building_txt"), false);
    setShown(child("move_btn"), false);
    // In training a core without hit points ends the visit and the shell is told to go back. The
    // rest of the method still runs after that.
    if (isHoloDeck_ && Hp < 1 && !ended) {
        if (auto scene = std::dynamic_pointer_cast<XRDataFactoryScene>(std::dynamic_pointer_cast<Object>(baseDelegate())))
            scene->pressBack();
    }
    // Assumed for the cases below; the one without a button, an own building that has no packs,
    // clears it again.
    destroyBtnOn_ = true;

    // Defenders protect the core only once its shield is down. With 3 defenders and shield 200 it
    // can be attacked, with 3 defenders and shield 0 it is locked, and with no defenders and
    // shield 0 it can be attacked again.
    const bool attackable = !own && Hp >= 1 && !ended && !(D > 0 && S < 1);
    const std::string type = textOf(b["type_str"]);
    auto destroy = part("destroy_btn");
    auto button = destroy ? clipOf(destroy->getChildByName("button")) : nullptr;
    Value B = Value::dictionary({{"guild_id", tower["empire_id"]}, {"target_id", b["formation_id"]}, {"on_building", true}});
    const Value skills = tower["player_status"]["skills"];
    // An attack on the building uses the first key of the player's skills. Without skills
    // "skill_id" is left out.
    if (auto dict = skills.asDictionary(); dict && !dict->allKeys().empty()) B.setObjectForKey(Value("skill_id"), dict->allKeys()[0]);
    const char* label = nullptr;
    std::string caption, handler;
    Value params;
    if (attackable) {
        // The label names the frame of the button. From 1 point of shield upwards the attack is
        // shown as one on the shield.
        label = S >= 1 ? "shield" : "explode";
        caption = S >= 1 ? text("attack_shield_caps", "ATTACK SHIELD!") : text("comm_attack_caps", "ATTACK");
        handler = "pressCore:withParams:";
        params = B;
    } else if (own && type == "hospital") {
        label = "health";
        caption = text("use_health_packs", "Use Health Pack");
        handler = "pressHealthPack:withParams:";
        params = towerParams();
    } else if (own && type == "bunker_upgrade") {
        label = "armor";
        caption = text("use_armor_packs", "Use Armor Pack");
        handler = "pressArmorPack:withParams:";
        params = towerParams();
    } else if (own) {
        setShown(destroy, false);
        destroyBtnOn_ = false;
    } else {
        // The handler stays empty here, so a locked button shows its caption and gets no listener.
        label = "locked";
        caption = text("comm_locked_caps", "LOCKED");
    }
    if (label) {
        // The button was hidden above for training and must stay so.
        if (!isHoloDeck_) setShown(destroy, true);
        if (button) {
            button->gotoAndStop(Value(label));
            setTextLabel(button->getChildByName("txt"), caption);
        }
        // Listeners add up: the first one of a handler stays.
        if (destroy && !handler.empty()) KTClipEvents::attachEventListener(*destroy, "ON_CLICK", shared_from_this(), handler, params);
    }
    // In training the building attack goes out by itself as soon as the data allows it. Its reply
    // refreshes the core and so comes through here again; below 1 hit point the core is no longer
    // attackable and the sending stops.
    if (isHoloDeck_ && attackable) {
        submit(this, kBuildingAttack,
               Value::dictionary({{"level", level()}, {"campaign", campaign()}, {"skill_id", Value(textOf(B["skill_id"]))},
                                  {"empire_building_id", B["guild_id"]}, {"target_id", B["target_id"]},
                                  {"next_player_id", Value("-1")}, {"holodeck", true}}));
    }
}

// Lays out one side, L being "defense" or "offense", below the given y and returns the y under its
// last plank.
float XREmpireBattleNewTowerLayer::buildPlanksWithDictionaryWithOffset(const std::string& L, const Value& tower, float a) {
    const Value list = listOf(tower[L]).copy();
    const size_t n = list.count();
    auto scroll = child("scroll_building");
    if (auto divider = clipOf(getAssetForLinkName("floor_divider"))) {
        divider->setPosition({0, a});
        // Attackers are counted from the list, while for defenders the data's own number of active
        // ones is shown, which may be lower than the number of slots filled.
        setTextLabel(divider->getChildByName("info_txt"),
                     L == "offense" ? format("attackers_caps", "ATTACKERS: %1$d", {Value(static_cast<long long>(n))})
                                    : format("defenders_caps", "DEFENDERS: %1$d", {Value(integer(tower["active_defenders"]))}));
        if (scroll) scroll->addChildWithNameZ(divider, "divider_core_" + L, kFloorZ);
    }
    float offset = a - kDividerRoom;
    // Three players to a plank: 7 entries give three planks, the last with one slot in use.
    for (size_t i = 0; i * 3 < n; ++i) {
        auto floor = clipOf(getAssetForLinkName("floor_plank"));
        if (!floor) break;
        bool filled = false;
        for (size_t j = 0; j < 3; ++j) {
            auto slot = std::dynamic_pointer_cast<XREmpireBattleTowerPlayer>(floor->getChildByName("slot_" + std::to_string(j)));
            if (!slot) continue;
            const size_t k = 3 * i + j;
            // Slots past the end of the list are hidden, and in training also those of entries
            // marked empty.
            if (k >= n || (isHoloDeck_ && list[k]["empty"].boolValue())) {
                slot->setVisible(false);
                continue;
            }
            filled = true;
            fillSlot(slot, list[k], false);
        }
        // A plank with nobody on it is not added and takes up no height, so the next one moves up
        // into its place.
        if (!filled) continue;
        const std::string name = "plank_" + std::to_string(i) + "_" + L;
        floor->setPosition({0, offset});
        // The clip's name is also the key here. scrollPlanktoCenter finds the height of a selected
        // plank through it.
        plankPositions_[name] = offset;
        if (scroll) scroll->addChildWithNameZ(floor, name, kFloorZ);
        // Keeps the height of the last plank placed, which scrollPlanktoCenter uses for whichever
        // plank is selected.
        plankHeight_ = boundsHeight(floor.get());
        offset -= plankHeight_;
    }
    return offset;
}

// Serves the first layout and later refreshes. The first fill binds the listeners and registers
// the slot under its player id; a refresh changes what is shown and leaves those listeners alone,
// since binding again would add a second one.
void XREmpireBattleNewTowerLayer::fillSlot(const std::shared_ptr<XREmpireBattleTowerPlayer>& slot, const Value& entry, bool refresh) {
    auto self = shared_from_this();
    const Value id = entry["player_id"];
    if (!refresh) {
        setShown(slot->getChildByName("hero_selection_frame"), false);
        setShown(slot->getChildByName("execute_btn"), false);
        if (!isHoloDeck_) finishButton(slot, entry);
        else
            for (const char* name : {"icon_battle_rank", "icon_class", "battle_points_txt"}) setShown(slot->getChildByName(name), false);
    }
    slot->populateWithDictionaryAndLoader(entry, self);
    if (!refresh) {
        // After the battle the slots get no attack listener, so a player can no longer be
        // selected.
        if (!tower_["battleEnded"].boolValue())
            listen(slot->getChildByNameSequence("shake_animation|lt_holder"), self, "pressPlank:withParams:",
                   Value::dictionary({{"target_id", id}}));
        if (!isHoloDeck_) listen(slot->getChildByName("info_btn"), self, "openPlayerPopup:withParams:", Value::dictionary({{"id", id}}));
    }
    if (isHoloDeck_) {
        setShown(slot->getChildByName("info_btn"), false);
        setShown(slot->getChildByName("defense_holder"), false);
        if (auto shake = clipOf(slot->getChildByName("shake_animation"))) {
            // Done on the first fill alone: a refresh follows right after an attack has started
            // and would stop the shake that is still playing.
            if (!refresh) shake->gotoAndStop(Value(0));
            slot->reorderChild(shake.get(), 2);
        }
        // Must come after the populate above, so that in training the portrait and the text are
        // left in colour.
        setGrey(slot->getChildByNameSequence("shake_animation|lt_holder|image_holder"), false);
        setGrey(slot->getChildByName("info_txt"), false);
    }
    if (refresh) finishButton(slot, entry);
    // updatePlanksForType finds the slot again by this id.
    if (!refresh) playerClips_[textOf(id)] = slot;
}

void XREmpireBattleNewTowerLayer::finishButton(const std::shared_ptr<XREmpireBattleTowerPlayer>& slot, const Value& entry) {
    auto button = clipOf(slot->getChildByName("execute_btn"));
    if (!button) return;
    // The right to finish a player can change with any refresh, so both branches set the button
    // completely. When it is lost the listener goes together with the button.
    if (entry["can_execute"].boolValue()) {
        setTextLabel(button->getChildByNameSequence("btn|txt"), text("finish_caps", "FINISH"));
        button->setVisible(true);
        listen(button, shared_from_this(), "pressFinish:withParams:", Value::dictionary({{"target_id", entry["player_id"]}}));
    } else {
        KTClipEvents::removeAllEventListeners(*button);
        button->setVisible(false);
    }
}

// Takes new data without a new layout: planks keep their places and nothing is added or removed.
void XREmpireBattleNewTowerLayer::updateBuildingInfo(const Value& tower) {
    tower_ = tower;
    if (buildingInfoHeader_) buildingInfoHeader_->populateWithDictionaryAndLoader(tower, shared_from_this());
    populateBattleVictory(tower);
    populateCoreInfo(tower);
    updatePlanksForType(tower, "defense");
    updatePlanksForType(tower, "offense");
}

void XREmpireBattleNewTowerLayer::updatePlanksForType(const Value& tower, const std::string& L) {
    const Value list = listOf(tower[L]);
    for (size_t i = 0; i < list.count(); ++i) {
        const auto found = playerClips_.find(textOf(list[i]["player_id"]));
        // A player who had no slot at layout is passed over, since there is no clip to fill.
        if (found != playerClips_.end()) fillSlot(found->second, list[i], true);
    }
}

void XREmpireBattleNewTowerLayer::setupSceneBoundsWithSize(const Value&, int h) {
    sg::Rect r{};
    auto shell = baseDelegate();
    if (shell)
        if (auto view = shell->baseLayerGetScrollView(this)) r = view->scrollRect();
    const CGBBox box = mV() ? kt::getBounds(mV().get()) : CGBBox{};
    const float height = box.valid() ? box.max.y - box.min.y : 0, min = box.valid() ? box.min.y : 0;
    // With bounds from y 0, a height of 1000 and a ratio of 1, K is -1000. The scroll rectangle
    // below then starts at 0 and is 1000 high.
    const float K = (min - height) * kIpadScaleRatio;
    if (shell) {
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, K, true);
        shell->baseLayerSetScrollViewRect(this, sg::Rect{{r.origin.x, K + height}, {r.size.width, -K}});
    }
    if (auto scroll = child("scroll_building")) {
        scroll->setScrollAutoSize(false);
        // Automatic sizing is off, so the content height must be set by hand from the planks'
        // height and some extra room.
        KTScrollPane::forceScrollContentSize(*scroll, {0, static_cast<float>(h) + kContentExtra}, true);
        // Read after the content size is set: this resting position is the reference from which
        // updateStuff measures how far the player has scrolled.
        maxScroll_ = scroll->scrollPosition().y;
    }
    setPosition({0, 99});
}

void XREmpireBattleNewTowerLayer::updateStuff(float) {
    auto scroll = child("scroll_building");
    // A position of 0 would be divided by below, so the background stays still then.
    if (maxScroll_ != 0 && scroll) {
        // The distance scrolled so far. The background moves by the change since the last update
        // as a share of maxScroll_: going from 0 to 100 out of 1000 moves it by a tenth of
        // kParallax.
        const float a = maxScroll_ - scroll->scrollPosition().y;
        if (auto bg = child("bg_holder_main|bg_holder"))
            bg->setPosition({bg->position().x, bg->position().y + (a - prevScroll_) / maxScroll_ * kParallax});
        prevScroll_ = a;
    }
    moveStuffAlongWithChatPanel();
}

// Keeps parts of the bottom bar at fixed distances from the chat contents, so they rise and fall
// with them. It sets the height outright at every update, so any other change to the y of these
// clips is lost.
void XREmpireBattleNewTowerLayer::moveStuffAlongWithChatPanel() {
    auto contents = child("chat_panel|mini_chat_contents");
    auto ui = userInterface();
    auto bottom = ui ? ui->bottom() : nullptr;
    if (!contents || !bottom) return;
    const float c = contents->position().y;
    const std::pair<const char*, float> follow[] = {
        {"health_bar", 61.4f}, {"lieutenant", 61.0f}, {"back_btn", backY_}, {"hero_container", kBackY}};
    for (const auto& [name, dy] : follow)
        if (auto node = bottom->getChildByName(name)) node->setPosition({node->position().x, c + dy});
}

// ---- selection ----------------------------------------------------------------------------------

void XREmpireBattleNewTowerLayer::pressPlankWithParams(const Value& clip, const Value& params) {
    sound(this, "ava_enemy_attack");
    // The listener sits on shake_animation|lt_holder inside the slot, so the slot is two parents
    // above the tapped clip.
    auto tapped = clipFromValue(clip);
    auto* holder = tapped ? tapped->parent() : nullptr;
    auto* slotNode = holder ? holder->parent() : nullptr;
    auto slot = slotNode ? clipOf(std::dynamic_pointer_cast<sg::Node>(slotNode->shared_from_this())) : nullptr;
    // The old slot is lowered before another is raised, because plankZ_ has room for one saved z
    // order.
    if (currentPlank_) {
        scalePlankUp(currentPlank_, false);
        setShown(currentPlank_->getChildByName("hero_selection_frame"), false);
    }
    // A second tap on the selected slot cancels the selection and closes the panel. With
    // currentPlayer_ emptied, a skill button no longer sends a player attack.
    if (slot && slot == currentPlank_) {
        currentPlank_.reset();
        currentPlayer_ = Value();
        for (const char* power : kPowers)
            if (auto p = child(power)) p->gotoAndStop(Value("state_1"));
        if (auto root = mV()) root->gotoAndPlay(Value("close_fps"));
        fpsOpen_ = false;
        return;
    }
    if (!slot) return;
    currentPlayer_ = params;
    currentPlank_ = slot;
    scalePlankUp(slot, true);
    if (auto frame = clipOf(slot->getChildByName("hero_selection_frame"))) {
        frame->setVisible(true);
        frame->gotoAndPlay(Value("on"));
    }
    // With the panel open already the list can scroll at once. Otherwise the scroll waits for the
    // frame at which the panel has finished opening.
    if (fpsOpen_) {
        scrollPlanktoCenter();
        return;
    }
    if (auto root = mV()) {
        root->addCallbackToFrameWithTargetSelectorAndParams(Value("fps_opened"), weakSelf(), "scrollPlanktoCenter", Value());
        root->gotoAndPlay(Value("open_fps"));
    }
    fpsOpen_ = true;
}

// Raising and lowering must alternate for a slot. The position is moved by a fixed step and back,
// so raising twice would shift it twice and save the raised z order as the one to restore.
void XREmpireBattleNewTowerLayer::scalePlankUp(const std::shared_ptr<KTMovieClip>& slot, bool up) {
    if (!slot) return;
    auto* parent = slot->parent();
    if (up) {
        plankZ_ = slot->zOrder();
        if (parent) parent->reorderChild(slot.get(), kRaisedZ);
        slot->setScale(kRaisedScale);
        slot->setPosition({slot->position().x + kRaiseDx, slot->position().y + kRaiseDy});
        slot->setColorOffset({0, 25, 5, 0});
    } else {
        if (parent) parent->reorderChild(slot.get(), plankZ_);
        slot->setScale(1.0f);
        slot->setPosition({slot->position().x - kRaiseDx, slot->position().y - kRaiseDy});
        slot->setColorOffset({0, 0, 0, 0});
    }
}

void XREmpireBattleNewTowerLayer::scrollPlanktoCenter() {
    auto scroll = child("scroll_building");
    auto* floor = currentPlank_ ? currentPlank_->parent() : nullptr;
    auto floorClip = floor ? clipOf(std::dynamic_pointer_cast<sg::Node>(floor->shared_from_this())) : nullptr;
    if (!scroll || !floorClip) return;
    // The slot's parent is the plank, whose name was stored with its y at layout.
    const auto found = plankPositions_.find(floorClip->instanceName());
    if (found == plankPositions_.end()) return;
    // The scroll position that puts the middle of the plank in the middle of the view. A plank at
    // -900 that is 200 high, in a view of 600, gives -900 - 100 + 300 = -700, so 700.
    float v = std::fabs(found->second - plankHeight_ * 0.5f + scroll->scrollRect().size.height * 0.5f);
    // Planks near the end cannot be centred; the limit keeps the list from running past its
    // content.
    v = std::min(v, std::fabs(scroll->scrollTop()));
    KTScrollPane::scrollToOrigin(*scroll, 0.0025f, {0, v});
}

void XREmpireBattleNewTowerLayer::openPlayerPopupWithParams(const Value&, const Value& params) {
    sound(this, "click");
    submit(this, "XRProfilePopup", params);
}

// ---- buttons ------------------------------------------------------------------------------------

void XREmpireBattleNewTowerLayer::pressRefreshWithParams(const Value&, const Value& params) {
    sound(this, "click");
    click(this);
    // The answer comes back under the same name and goes to identifierHandleRefresh, which updates
    // the clips in place.
    askScene(this, kRefresh, params);
}

void XREmpireBattleNewTowerLayer::pressHealthPackWithParams(const Value&, const Value& params) {
    click(this);
    // Answered through identifierHealComplete, which makes a new header with the new values.
    askScene(this, "empire_battle_heal_action", params);
}

void XREmpireBattleNewTowerLayer::pressArmorPackWithParams(const Value&, const Value& params) {
    click(this);
    askScene(this, "empire_battle_armor_action", params);
}

void XREmpireBattleNewTowerLayer::pressCoreWithParams(const Value& clip, const Value& params) {
    // The params bound to the core carry "on_building", so this takes the building branch of the
    // attack.
    attackSelectedEnemyWithParams(clip, params);
}

void XREmpireBattleNewTowerLayer::pressFinishWithParams(const Value&, const Value& params) {
    sound(this, "click");
    // The finish button works without a selected slot, so the target is stored here as the current
    // player.
    currentPlayer_ = params;
    // The moves are those of the last attack options reply, and the popup gets them along with the
    // target.
    askScene(this, "XREmpireBattleExecutionPopup",
             Value::dictionary({{"target_id", params["target_id"]}, {"executions", executions_}}));
}

// Bound to block_tap_clip, where a tap has no effect.
void XREmpireBattleNewTowerLayer::doNothing(const Value&) {}

void XREmpireBattleNewTowerLayer::pressChat(const Value&, const Value&, const Value& object) {
    sound(this, "click");
    // The notification's object says which chat was tapped; for a chat other than war the popup
    // gets no params.
    if (auto d = baseDelegate())
        d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRChatPopup", textOf(object["type"]) == "war" ? warParams_ : Value());
}

void XREmpireBattleNewTowerLayer::miniChatPanelOpenChatWithParams(const Value&, const Value& params) {
    auto ui = userInterface();
    if (auto bottom = ui ? ui->bottom() : nullptr) bottom->showChat(params);
}

// ---- skills and attacks -------------------------------------------------------------------------

void XREmpireBattleNewTowerLayer::identifierPopulateAttackOptions(const Value&, const Value& options) {
    playerSkills_ = listOf(options["all_skills"]);
    executions_ = listOf(options["all_executions"]);
    // Back to the first page, since the old index may lie beyond the end of the new list.
    currentSkillIdx_ = 0;
    populateSkillsRow();
}

// Empties the three buttons before a page is drawn, so one that the page does not use keeps no
// icon or text from the page before.
void XREmpireBattleNewTowerLayer::cleanSkillsRow() {
    for (const char* power : kPowers) {
        auto p = child(power);
        if (!p) continue;
        heroes::empty(p->getChildByName("icon_holder"));
        setTextLabel(p->getChildByNameSequence("skill_name_wrapper|skill_name_txt"), "");
        setTextLabel(p->getChildByNameSequence("bonus_txt_wrapper|bonus_txt"), "");
    }
}

// Draws the page of up to three skills that starts at currentSkillIdx_, then sets the arrows to
// match. It can be called at any time to redraw from playerSkills_.
void XREmpireBattleNewTowerLayer::populateSkillsRow() {
    cleanSkillsRow();
    auto self = shared_from_this();
    const int n = static_cast<int>(playerSkills_.count());
    const int first = currentSkillIdx_;
    int placed = 0;
    for (int k = 0; k < 3 && first + k < n; ++k) {
        const Value skill = playerSkills_[static_cast<size_t>(first + k)];
        std::shared_ptr<KTMovieClip> button;
        // A page with a single skill uses power_2 and hides power_1. With 4 skills the second page
        // starts at 3, and its one skill lands there.
        if (k == 0 && first + 1 >= n) {
            button = child("power_2");
            setShown(child("power_1"), false);
        } else {
            button = child(kPowers[k]);
        }
        ++placed;
        if (!button) continue;
        button->setVisible(true);
        if (auto icon = button->getChildByName("icon_holder"))
            loadImageToHolderWithFilenamePreserveAspectRatio(clipOf(icon).get(), skill["img"], true);
        setTextLabel(button->getChildByNameSequence("skill_name_wrapper|skill_name_txt"), textOf(skill["name"]));
        setTextLabel(button->getChildByNameSequence("bonus_txt_wrapper|bonus_txt"), textOf(skill["desc"]));
        // The buttons are reused for every page, so the previous page's listener must go, or one
        // tap would send two attacks.
        KTClipEvents::removeAllEventListeners(*button);
        // The button knows its skill but not the target. That is taken from currentPlayer_ when
        // the tap comes.
        listen(button, self, "attackSelectedEnemy:withParams:",
               Value::dictionary({{"type", skill["type"]}, {"skill_id", skill["skill_id"]}, {"on_building", false}}));
    }
    // Without skills the three buttons are hidden. Otherwise power_3 shows just for a full page,
    // which covers pages of one and of two.
    if (placed == 0)
        for (const char* power : kPowers) setShown(child(power), false);
    else
        setShown(child("power_3"), placed == 3);
    // Both arrows start dimmed and without listeners, and those that lead to another page are lit
    // again below.
    for (const char* name : {"arrow_left", "arrow_right"}) {
        auto arrow = child(name);
        if (!arrow) continue;
        KTClipEvents::removeAllEventListeners(*arrow);
        if (auto inner = arrow->getChildByName(name)) inner->setOpacity(50);
    }
    auto lit = [&](const char* name, const char* handler) {
        auto arrow = child(name);
        if (!arrow) return;
        listen(arrow, self, handler);
        if (auto inner = arrow->getChildByName(name)) inner->setOpacity(255);
    };
    // With 7 skills the page at 3 lights both arrows, while the page at 6 lights just the left one
    // because 9 is past the end.
    if (first - 3 >= 0) lit("arrow_left", "shiftSkillsLeft");
    if (first + 3 < n) lit("arrow_right", "shiftSkillsRight");
}

void XREmpireBattleNewTowerLayer::shiftSkillsLeft() {
    // There is no range check here. The arrow has a listener only while a page lies in that
    // direction, so the index stays inside the list.
    currentSkillIdx_ -= 3;
    populateSkillsRow();
}

void XREmpireBattleNewTowerLayer::shiftSkillsRight() {
    currentSkillIdx_ += 3;
    populateSkillsRow();
}

void XREmpireBattleNewTowerLayer::showSkillDesc() {
    sound(this, "click");
    if (auto root = mV()) {
        // The text state is switched on the frame just before the closing part begins, which is
        // the end of the opening part: with that label on frame 40 the callback sits on 39. The
        // lower limit of 0 keeps the index valid.
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, root->getFrameIndexFromLabel("closed_sub_text") - 1)),
                                                            weakSelf(), "showDesc", Value());
        root->gotoAndPlay(Value("opened_sub_text"));
    }
}

// Reached from the frame callback set in showSkillDesc, once the opening has played. hideSkillDesc
// switches back at once instead of waiting for its animation.
void XREmpireBattleNewTowerLayer::showDesc() {
    for (const char* power : kPowers)
        if (auto p = child(power)) p->gotoAndStop(Value("state_2"));
}

void XREmpireBattleNewTowerLayer::hideSkillDesc() {
    sound(this, "click");
    if (auto root = mV()) root->gotoAndPlay(Value("closed_sub_text"));
    for (const char* power : kPowers)
        if (auto p = child(power)) p->gotoAndStop(Value("state_1"));
}

// Sends an attack on the building or on the selected player. A building attack has its ids in the
// params; a player attack takes its target from currentPlayer_, and without a selection nothing is
// sent.
void XREmpireBattleNewTowerLayer::attackSelectedEnemyWithParams(const Value&, const Value& params) {
    sound(this, "vr_attack");
    const std::string type = textOf(params["type"]), skill = textOf(params["skill_id"]);
    if (params["on_building"].boolValue()) {
        submit(this, kBuildingAttack,
               Value::dictionary({{"level", level()}, {"campaign", campaign()}, {"skill_id", Value(skill)},
                                  {"empire_building_id", Value(textOf(params["guild_id"]))},
                                  {"target_id", Value(textOf(params["target_id"]))},
                                  {"next_player_id", params.hasKey("next_player_id") ? params["next_player_id"] : Value("-1")},
                                  {"holodeck", isHoloDeck_}}));
    } else if (currentPlayer_.isDictionary() && currentPlayer_.hasKey("target_id")) {
        submit(this, kPlayerAttack,
               Value::dictionary({{"level", level()}, {"campaign", campaign()}, {"skill_id", Value(skill)},
                                  {"attack_type", Value(type)}, {"target_id", currentPlayer_["target_id"]},
                                  {"holodeck", isHoloDeck_}}));
    }
    if (type == "Execution") click(this);
}

// Removes the previous attack's result and effect, so a quick second attack does not pile its
// clips on top of them.
void XREmpireBattleNewTowerLayer::cleanEffectHolders() {
    if (auto holder = child("results_popup_holder")) holder->removeAllChildren();
    if (currentPlank_)
        if (auto effects = clipOf(currentPlank_->getChildByName("effect_holder"))) effects->removeAllChildren();
}

void XREmpireBattleNewTowerLayer::handleAnimationsWithParams(const Value& reply) {
    cleanEffectHolders();
    auto slot = currentPlank_;
    // The animation plays on the selected slot. If the selection was cancelled before the reply
    // came, neither it nor the result popup that follows it is shown.
    if (!slot) return;
    const std::weak_ptr<XREmpireBattleNewTowerLayer> weak = sharedSelfAs<XREmpireBattleNewTowerLayer>();
    // The animation may be ready only after the slot or the screen has gone. Both are held weakly,
    // and the clip is then dropped.
    const std::weak_ptr<KTMovieClip> weakSlot = slot;
    buildSymbol(textOf(reply["result"]["animation"]), "main_link", weakSlot, [weak, weakSlot, reply](const std::shared_ptr<KTMovieClip>& clip) {
        auto screen = weak.lock();
        auto target = weakSlot.lock();
        if (!screen || !target || !clip) return;
        auto main = clipOf(clip->getChildByName("main"));
        // The result appears when the animation reaches its last frame. The callback is set before
        // the clip starts to play.
        if (main)
            main->addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, main->frameCount() - 1)), weak,
                                                                "handleAttackResults:withParams:", reply);
        if (auto effects = clipOf(target->getChildByName("effect_holder"))) effects->addChildWithName(clip, "animation");
        if (main) main->gotoAndPlay(Value("attack"));
        // The shake is chosen by the length of the attack: 30 frames take the long one, 20 frames
        // the short one.
        if (auto shake = clipOf(target->getChildByName("shake_animation")))
            shake->gotoAndPlay(Value(main && main->frameCount() >= 23 ? "shake_long" : "shake"));
    });
}

void XREmpireBattleNewTowerLayer::handleAttackResults(const Value& reply) {
    const Value result = reply["result"];
    auto clip = clipOf(getAssetForLinkName("eve_results_popup"));
    // The popup's class is not known here, so it is called through its handler name, and not at
    // all if it lacks one. The second value tells it whether this was a finishing move.
    if (clip && clip->respondsTo("populateWithDictionary:andExecute:"))
        clip->perform("populateWithDictionary:andExecute:", result, Value(textOf(result["attack_type"]) == "Execution"));
    auto holder = child("results_popup_holder");
    if (!holder) return;
    // One result at a time: the new popup takes the place of the last.
    holder->removeAllChildren();
    if (clip) holder->addChildWithNameZ(clip, "attack_result", 20);
}

void XREmpireBattleNewTowerLayer::handleAttackResultsWithParams(const Value&, const Value& reply) { handleAttackResults(reply); }

// Takes over the player's numbers after an attack of either kind. playerStats_ set here is also
// what classRule and the current hero's health bar read, so it must run before them.
void XREmpireBattleNewTowerLayer::takePlayerStats(const Value& result) {
    auto ui = userInterface();
    auto bottom = ui ? ui->bottom() : nullptr;
    for (const char* name : {"tokens_wrapper", "points_wrapper"})
        if (auto w = bottom ? clipOf(bottom->getChildByName(name)) : nullptr) w->gotoAndPlay(Value("gain"));
    playerStats_ = result["player_stats"];
    if (bottom) bottom->setBattlePointsLabel(playerStats_["points"]);
    currentTokens_ = integer(playerStats_["tokens"]);
    maxTokens_ = integer(playerStats_["max_tokens"]);
    // A running countdown shows the new count at its next tick; without one
    // the label would keep the count from before the attack.
    if (!tokenTimer_)
        setTextLabel(tokenLabel(), stringWithFormat("<color:#FCD000>%@/%@</color>", Value(currentTokens_), Value(maxTokens_)));
    if (bottom) bottom->configurePlayerHealthBarAndLoader(playerStats_, shared_from_this());
}

void XREmpireBattleNewTowerLayer::identifierAttackResults(const Value& identifier, const Value& reply) {
    const Value result = reply["result"];
    const bool execution = textOf(result["attack_type"]) == "Execution";
    // The key is tested first, so a reply that does not mention the battle's state is not read as
    // its end.
    if (result.hasKey("battle_active") && !result["battle_active"].boolValue()) askScene(this, "XRTrialvaultLayer");
    takePlayerStats(result);
    if (isHoloDeck_) {
        playerSkills_ = listOf(result["all_skills"]);
        availableHeroes_ = listOf(result["all_heroes"]);
        currentHero_ = result["current_hero"];
        // When the rule sends the player to another layer, drawing skills and heroes for this one
        // is skipped.
        if (!classRule()) {
            populateSkillsRow();
            updateHeroSlider();
        }
    }
    // Works on the stats taken over above, not on the hero list.
    updateCurrentHeroHealthBars();
    const Value data = reply["building_data"];
    if (data["milestone"].boolValue()) {
        // The refresh is put off until the milestone animation ends; its cleanup does it with the
        // same data. Going on here would refresh too early and then a second time.
        handleMileStoneAnimation(data);
        return;
    }
    // A finishing move shows its result at once, while other attacks play their animation first
    // and show the result at its end.
    if (execution) {
        if (auto menu = child("execute_menu_holder")) menu->removeAllChildren();
        handleAttackResults(reply);
    } else {
        handleAnimationsWithParams(reply);
    }
    // The slots are refilled while the animation may still run, which works because a refresh
    // leaves the shake alone.
    identifierHandleRefresh(identifier, data);
}

void XREmpireBattleNewTowerLayer::identifierBuildingAttackResults(const Value& identifier, const Value& reply) {
    const Value result = reply["result"];
    takePlayerStats(result);
    // An attack on the core has no slot to animate, so the result is shown directly.
    handleAttackResults(reply);
    identifierHandleRefresh(identifier, reply["building_data"]);
}

// ---- replies ------------------------------------------------------------------------------------

void XREmpireBattleNewTowerLayer::identifierHealComplete(const Value&, const Value& data) {
    // The tower data sits under "building_data" in the reply. Just the bottom bar and the header
    // follow it; the planks are not affected by a pack.
    const Value tower = data["building_data"];
    auto ui = userInterface();
    if (auto bottom = ui ? ui->bottom() : nullptr) bottom->updateWithDictionaryAndLoader(tower, shared_from_this());
    populateBuildingInfo(tower);
}

void XREmpireBattleNewTowerLayer::identifierArmorComplete(const Value& identifier, const Value& data) {
    // The reply has the same shape as that for a health pack. For a building that is not a
    // hospital the timer setup returns early.
    identifierHealComplete(identifier, data);
}

void XREmpireBattleNewTowerLayer::identifierNukeComplete(const Value&, const Value& data) {
    const Value tower = data["building_data"];
    populateBuildingInfo(tower);
    setupBuildingTimersInHeader(tower, buildingInfoHeader_);
}

// The common end of a refresh, an attack and a milestone. The data must be the tower dictionary
// itself, not the reply around it.
void XREmpireBattleNewTowerLayer::identifierHandleRefresh(const Value&, const Value& data) {
    setupBuildingTimersInHeader(data, buildingInfoHeader_);
    updateBuildingInfo(data);
}

void XREmpireBattleNewTowerLayer::identifierUpdatePersistent(const Value&, const Value& data) {
    if (auto contents = child("chat_panel|mini_chat_contents")) contents->populateWithDictionaryAndLoader(data, shared_from_this());
}

// ---- countdowns ---------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XREmpireBattleNewTowerLayer::tokenLabel() const {
    return child("bottom|tokens_wrapper|amount_txt_wrapper");
}

// timerFinishedCountingForLabel stops a timer from within that timer's own call, so the timer is
// handed to retired_ and not destroyed before onExit.
void XREmpireBattleNewTowerLayer::stopTimer(KTTimerPtr& timer) { tower::retireTimer(timer, retired_); }

void XREmpireBattleNewTowerLayer::startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double start, double duration) {
    auto label = textLabelOf(text);
    // Without a label no timer is made and the slot keeps what it held, so callers stop the old
    // timer first.
    if (!label) return;
    // The slot is assigned before the start because the callbacks tell the two timers apart by
    // comparing with these members. The timer gets this screen as its delegate and ticks at an
    // interval of 1.0.
    slot = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, start, duration, 1.0);
    slot->start();
}

void XREmpireBattleNewTowerLayer::setupTimers(const Value& tower) {
    const double now = secondsSince1970();
    const Value s = tower["player_status"];
    currentTokens_ = integer(s["tokens"]);
    maxTokens_ = integer(s["max_tokens"]);
    tokenRechargeRate_ = s["token_duration"].doubleValue();
    // Stopped ahead of the early returns, so a count that is now full does not keep an old
    // countdown.
    stopTimer(tokenTimer_);
    auto label = tokenLabel();
    if (!s.isDictionary()) return;
    // Nothing recharges at the maximum, and training has no countdown, so the label is written
    // once.
    if (currentTokens_ >= maxTokens_ || isHoloDeck_) {
        setTextLabel(label, stringWithFormat("<color:#FCD000>%@/%@</color>", Value(currentTokens_), Value(maxTokens_)));
        return;
    }
    // The start is dated back by the time that has already passed by the server's clock. With
    // cur_time 1030, last_update 1000 and a duration of 300, a local time of 5000 gives a start of
    // 4970 and leaves 270 seconds. Taking the difference keeps the two clocks from having to
    // agree.
    startTimer(tokenTimer_, label, now - (s["cur_time"].doubleValue() - s["last_update"].doubleValue()), tokenRechargeRate_);
}

void XREmpireBattleNewTowerLayer::setupBuildingTimersInHeader(const Value& tower, const std::shared_ptr<KTMovieClip>& header) {
    const Value b = tower["building"];
    // Just an own hospital counts packs; for other buildings the timer is left untouched.
    if (!tower["own_tower"].boolValue() || textOf(b["type_str"]) != "hospital") return;
    const Value p = b["health_pack_info"];
    healthPackDuration_ = p["refresh_time"].doubleValue();
    currentHealthPacks_ = integer(p["num_packs"]);
    stopTimer(healthPackTimer_);
    // The first countdown covers what is left until the next pack, the later ones the full
    // refresh_time: with 90 left and a refresh time of 600 it runs 90, then 600.
    if (integer(p["time_to_next"]) > 0 && header)
        startTimer(healthPackTimer_, header->getChildByName("special_txt"), secondsSince1970(), p["time_to_next"].doubleValue());
}

void XREmpireBattleNewTowerLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                                  double remaining, double) {
    if (!timer || !label) return;
    auto node = std::dynamic_pointer_cast<sg::Node>(label->shared_from_this());
    const Value time(KTConstants::returnFormattedTimeMSS(remaining));
    // Both timers share this callback and are told apart by pointer. A timer that has been
    // replaced matches neither and writes nothing.
    if (timer == tokenTimer_.get())
        setText(node, stringWithFormat("<color:#04C1F8>(%@)</color> <color:#FCD000>%@/%@</color>", time, Value(currentTokens_),
                                       Value(maxTokens_)));
    else if (timer == healthPackTimer_.get())
        setText(node, format("health_pack_num", "Health Pack: %1$@ <color:#14A90C>(%2$@)</color>", {Value(currentHealthPacks_), time}));
}

void XREmpireBattleNewTowerLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (!timer) return;
    // stopTimer lets go of the member that holds the timer, so this reference keeps it alive until
    // the call is over.
    const auto keep = timer->shared_from_this();
    auto node = label ? std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()) : nullptr;
    if (timer == tokenTimer_.get()) {
        stopTimer(tokenTimer_);
        // The count is advanced here without asking the server; the next reply that carries stats
        // overwrites it.
        ++currentTokens_;
        auto ui = userInterface();
        auto bottom = ui ? ui->bottom() : nullptr;
        if (auto w = bottom ? clipOf(bottom->getChildByName("tokens_wrapper")) : nullptr) w->gotoAndPlay(Value("gain"));
        // Below the maximum the next countdown begins at once with the full duration. Going from 4
        // to 5 of 5 starts none, and from then on takePlayerStats writes the label itself.
        if (currentTokens_ < maxTokens_) {
            startTimer(tokenTimer_, node, secondsSince1970(), tokenRechargeRate_);
            if (bottom) bottom->setTokensAndTokensMax(Value(currentTokens_), Value(maxTokens_));
        } else {
            setText(node, stringWithFormat("%@/%@", Value(currentTokens_), Value(maxTokens_)));
        }
    } else if (timer == healthPackTimer_.get()) {
        stopTimer(healthPackTimer_);
        ++currentHealthPacks_;
        // Without a time per pack ("refresh_time" 0 or missing) a new countdown
        // would end at once, inside this call, and again for ever: the count stays.
        if (healthPackDuration_ > 0) startTimer(healthPackTimer_, node, secondsSince1970(), healthPackDuration_);
        else setText(node, format("health_packs_remaining", "Health Pack: %1$d", {Value(currentHealthPacks_)}));
    }
}

// ---- training mode ------------------------------------------------------------------------------

namespace {

const char* classIcon(long long cls) {
    switch (cls) {
    case 1: return "specop_lg";
    case 2: return "brawler_lg";
    case 3: return "blaster_lg";
    // A class other than 1, 2 or 3 has no icon name.
    default: return "";
    }
}

// Hero positions count from 1 while the list counts from 0: heroPath(2, "health_bar") gives
// "hero_2|health_bar" for the second hero.
std::string heroPath(int i, const char* rest) { return "hero_" + std::to_string(i) + "|" + rest; }

}  // namespace

std::shared_ptr<KTMovieClip> XREmpireBattleNewTowerLayer::heroContainer() const { return child("bottom|hero_container"); }

// On an invisible tower a player whose class is not 1 is sent to the training layer. True means
// that layer has been asked for, so callers skip their own redraw. It reads playerStats_, which
// must hold the newest reply.
bool XREmpireBattleNewTowerLayer::classRule() {
    if (integer(playerStats_["class"]) == 1 || !invisible_) return false;
    askScene(this, "XRHoloDeckLayer", Value::dictionary({{"level", level()}, {"campaign", campaign()}}));
    return true;
}

// Draws the available heroes into the numbered positions of the container, finds the current one
// among them and slides it in. It runs again after attacks and hero switches.
void XREmpireBattleNewTowerLayer::updateHeroSlider() {
    auto container = heroContainer();
    if (!container) return;
    auto self = shared_from_this();
    const size_t count = availableHeroes_.count();
    for (size_t k = 0; k < count; ++k) {
        const int i = static_cast<int>(k) + 1;
        const Value hero = availableHeroes_[k];
        // Only the positions the container has are drawn.
        if (!container->findChildByName("hero_" + std::to_string(i))) continue;
        auto icon = clipOf(container->getChildByNameSequence(heroPath(i, "hero_icon_holder|lt_holder")));
        auto frame = clipOf(container->getChildByNameSequence(heroPath(i, "frame_holder")));
        if (icon) {
            // The slider is redrawn often, so the old listener goes first. It also drops the tap
            // of a hero who has fallen since.
            KTClipEvents::removeAllEventListeners(*icon);
            loadImageToHolderWithFilename(icon.get(), hero["general_small_img"]);
        }
        setShown(container->getChildByNameSequence(heroPath(i, "hero_locked")), false);
        if (frame) loadImageToHolderWithFilename(frame.get(), Value("common_graphics/portrait_" + textOf(hero["general_rarity"]) + ".jpg"));
        if (auto bar = clipOf(container->getChildByNameSequence(heroPath(i, "health_bar"))))
            bar->setScaleX(static_cast<float>(XREmpireBattleTowerPlayer::fraction(hero["health"], hero["health_max"])));
        if (auto challenge = clipOf(container->getChildByNameSequence(heroPath(i, "challenge_icon_holder"))))
            loadImageToHolderWithFilenamePreserveAspectRatio(
                challenge.get(), Value(std::string("dynamic_images/icon_class_") + classIcon(integer(hero["class"])) + ".png"), true);
        const bool fallen = hero["health"].doubleValue() <= 0;
        // A switch needs another hero to go to, so a lone hero gets no listener, and neither does
        // one without health.
        if (count > 1 && !fallen && icon)
            listen(icon, self, "heroClicked:withParams:",
                   Value::dictionary({{"level", level()}, {"campaign", campaign()}, {"hero_id", hero["general_info"][0]["id"]}}));
        setGrey(icon, fallen);
        setGrey(frame, fallen);
        // The position is found by comparing general ids. If no hero matches, the previous
        // position stays.
        if (hero["player_info"]["general_id"] == currentHero_["player_info"]["general_id"]) currentHeroPos_ = i;
    }
    slideHeroIn(currentHeroPos_);
}

void XREmpireBattleNewTowerLayer::slideHeroIn(int position) {
    auto container = heroContainer();
    const std::string n = std::to_string(position);
    // A current hero beyond the positions the container has slides nothing in.
    if (!container || !container->findChildByName("hero_" + n)) return;
    // The bars are written again when the slide reaches its selected frame. The callback must be
    // in place before the animation starts.
    container->addCallbackToFrameWithTargetSelectorAndParams(Value("hero_" + n + "_selected"), weakSelf(), "updateHealthBars", Value());
    container->gotoAndPlay(Value("hero_" + n + "_in"));
}

// Redraws health and grey state from the hero list without binding anything. It may take a fallen
// hero's listener away but does not give one back; updateHeroSlider does that.
void XREmpireBattleNewTowerLayer::updateHealthBars() {
    auto container = heroContainer();
    if (!container) return;
    for (size_t k = 0; k < availableHeroes_.count(); ++k) {
        const int i = static_cast<int>(k) + 1;
        if (!container->findChildByName("hero_" + std::to_string(i))) continue;
        const Value hero = availableHeroes_[k];
        if (auto bar = clipOf(container->getChildByNameSequence(heroPath(i, "health_bar"))))
            bar->setScaleX(static_cast<float>(XREmpireBattleTowerPlayer::fraction(hero["health"], hero["health_max"])));
        auto icon = clipOf(container->getChildByNameSequence(heroPath(i, "hero_icon_holder|lt_holder")));
        if (!icon) continue;
        const bool fallen = hero["health"].doubleValue() <= 0;
        if (fallen) KTClipEvents::removeAllEventListeners(*icon);
        setGrey(icon, fallen);
    }
}

void XREmpireBattleNewTowerLayer::updateCurrentHeroHealthBars() {
    auto container = heroContainer();
    // A position below 1 stands for no hero in the slider.
    if (!container || currentHeroPos_ < 1 || !container->findChildByName("hero_" + std::to_string(currentHeroPos_))) return;
    if (auto bar = clipOf(container->getChildByNameSequence(heroPath(currentHeroPos_, "health_bar"))))
        bar->setScaleX(static_cast<float>(XREmpireBattleTowerPlayer::fraction(playerStats_["health"], playerStats_["health_max"])));
}

void XREmpireBattleNewTowerLayer::heroClickedWithParams(const Value&, const Value& params) {
    sound(this, "click");
    submit(this, "holodeck_switch_hero", params);
}

void XREmpireBattleNewTowerLayer::identifierUpdateHeroSlider(const Value&, const Value& reply) {
    // The values are nested under the name of the action, unlike the attack replies, which use
    // "result".
    const Value d = reply["holodeck_switch_hero"];
    availableHeroes_ = listOf(d["all_heroes"]);
    currentHero_ = d["current_hero"];
    playerStats_ = d["player_stats"];
    playerSkills_ = listOf(d["all_skills"]);
    // The new hero brings other skills, so the row starts at its first page.
    currentSkillIdx_ = 0;
    // Comes after the stats are taken over, since the rule looks at the class in them.
    if (classRule()) return;
    populateSkillsRow();
    updateHeroSlider();
    auto ui = userInterface();
    if (auto bottom = ui ? ui->bottom() : nullptr) bottom->configurePlayerHealthBarAndLoader(playerStats_, shared_from_this());
}

void XREmpireBattleNewTowerLayer::handleMileStoneAnimation(const Value& B) {
    cleanEffectHolders();
    const Value R = B["reward_data"];
    auto anim = clipOf(getAssetForLinkName("vr_objective_complete_anim"));
    auto popup = anim ? clipOf(anim->getChildByName("popup")) : nullptr;
    auto holder = child("effect_holder");
    // Without the clips there is no animation whose end could trigger the refresh that
    // identifierAttackResults held back, so it is done right away.
    if (!popup || !holder) {
        identifierHandleRefresh(Value(""), B);
        return;
    }
    setTextLabel(popup->getChildByNameSequence("mastered_title|title"), text("holodeck_popup_title", "OBJECTIVE COMPLETE!"));
    setTextLabel(popup->getChildByNameSequence("info_txt_wrapper|txt"),
                 format("holodeck_popup_format", "%@/%@", {R["objectives_complete"], R["total_objectives"]}));
    if (auto bg = clipOf(popup->getChildByName("bg_holder")))
        loadImageToHolderWithFilenamePreserveAspectRatio(bg.get(), Value("dynamic_images/objective_complete_art.jpg"), true);
    // Two ways lead to the cleanup: the last frame of the animation, and a tap on black_pixel.
    // Both carry the same data.
    popup->addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, popup->frameCount() - 1)), weakSelf(),
                                                         "handleMileStoneAnimCleanup:withParams:", B);
    listen(popup->getChildByName("black_pixel"), shared_from_this(), "stopMilestoneAnimation:withParams:", B);
    holder->addChildWithName(anim, "milestone_anim");
    popup->gotoAndPlay(Value("open"));
}

void XREmpireBattleNewTowerLayer::stopMilestoneAnimationWithParams(const Value& clip, const Value& B) {
    auto tapped = clipFromValue(clip);
    // The tapped clip is a direct child of the popup, so its parent is the animation to stop.
    auto* popup = tapped ? tapped->parent() : nullptr;
    if (auto p = popup ? clipOf(std::dynamic_pointer_cast<sg::Node>(popup->shared_from_this())) : nullptr)
        p->gotoAndStop(Value(std::max(0, p->frameCount() - 1)));
    handleMileStoneAnimCleanupWithParams(clip, B);
}

void XREmpireBattleNewTowerLayer::handleMileStoneAnimCleanupWithParams(const Value&, const Value& B) {
    auto holder = child("effect_holder");
    // The end of the animation and a tap may both come: the first ends it.
    if (!holder || !holder->findChildByName("milestone_anim")) return;
    // Removing the clip also marks the milestone as handled, so a second call returns above and
    // the refresh runs once.
    holder->removeChildByName("milestone_anim");
    // A milestone need not complete the objective. The reward popup is asked for just when it
    // does, while the refresh follows either way.
    if (B["objective_complete"].boolValue()) askScene(this, "XRHoloDeckObjectivePopup", B["reward_data"]);
    identifierHandleRefresh(Value(""), B);
}
