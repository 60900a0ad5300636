/*
 * Runs a training level's battlefield screen and the popup that shows its rewards. The screen
 * unpacks the level's data into members, then builds scroll pane, buildings, header, hero slider
 * and footer from them, in an order where the pane must supply the battlefield before buildings
 * are placed. Taps either open another scene or submit an action, and replies listed in dataMap
 * come back to refresh the heroes or leave for the map. The popup fills its texts and rewards once
 * and closes by itself on its last frame or earlier on a tap.
 */
#include "game/missions/training/XRHoloDeckLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRUserInterface.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Listeners, frame callbacks and dataMap refer to these methods by the quoted selector, so both
// spellings must stay equal.
XR_HANDLERS(XRHoloDeckLayer, XR_HANDLER("identifier:updateHeroSlider:", identifierUpdateHeroSlider),
            XR_HANDLER("identifier:quitLevel:", identifierQuitLevel),
            XR_HANDLER("buildingClicked:withParams:", buildingClickedWithParams),
            XR_HANDLER("heroClicked:withParams:", heroClickedWithParams),
            XR_HANDLER("healthPacksBtnClicked:withParams:", healthPacksBtnClickedWithParams),
            XR_HANDLER("tokenPacksBtnClicked:withParams:", tokenPacksBtnClickedWithParams),
            XR_HANDLER("backBtnClicked:withParams:", backBtnClickedWithParams),
            XR_HANDLER("quitClicked", quitClicked), XR_HANDLER("updateHealthBars", updateHealthBars));
XR_HANDLERS(XRHoloDeckObjectivePopup, XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame),
            XR_HANDLER("popupClicked:withParams:", popupClickedWithParams));

namespace {

// The global layout scale: screens multiply layout heights by it.
constexpr float kLayoutScaleFactor = 1.0f;

std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& n) { return std::dynamic_pointer_cast<KTMovieClip>(n); }
// The path names nested children separated by "|". A null root gives null, so lookups can be
// chained without a test at each step.
std::shared_ptr<KTMovieClip> childAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}
void setText(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text) {
    if (root) shell::setLabelText(root->getChildByNameSequence(path), text);
}
void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}
// Removing the same target and handler first keeps one listener per clip however often setup runs,
// and the newest params win.
void listen(KTMovieClip* clip, const ObjectPtr& target, const char* handler, const Value& params = Value()) {
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}
// Nil becomes an empty string, so absent fields leave labels blank.
std::string str(const Value& v) { return v.isNil() ? std::string() : formatValues("%@", {v}); }
// Accepts a list either as an array or as a dictionary's values; anything else counts as empty.
// For a dictionary, the order is whatever allValues gives.
std::vector<Value> entriesOf(const Value& collection) {
    if (auto a = collection.asArray()) return std::vector<Value>(a->begin(), a->end());
    if (auto d = collection.asDictionary()) return d->allValues();
    return {};
}
// The id is taken from the first general_info entry; nil when that list is missing or empty.
Value heroIdOf(const Value& snapshot) {
    const Value info = snapshot["general_info"];
    return info.isArray() && info.count() > 0 ? info.at(0)["id"] : Value();
}
std::string slotName(int n) { return "hero_" + std::to_string(n); }

}  // namespace

// ---- rules -------------------------------------------------------------------------------------

std::string XRHoloDeckLayer::slotForFormation(const std::string& id) {
    // The position in this table is the slot number less one, with the second digit counting down
    // inside each group: "0_2" gives slot_1, "1_1" gives slot_5 and "2_0" gives slot_9. An unknown
    // id gives an empty string.
    static const char* formations[] = {"0_2", "0_1", "0_0", "1_2", "1_1", "1_0", "2_2", "2_1", "2_0"};
    for (int k = 0; k < 9; ++k)
        if (id == formations[k]) return "slot_" + std::to_string(k + 1);
    return std::string();
}

// Returns the key under which the building stores its art, not the art's own name. Unusable is
// tested first, so an unusable building stays covered even for a hero who can see hidden ones.
std::string XRHoloDeckLayer::symbolForBuilding(const Value& b, bool seesHidden) {
    if (b["unusable"].boolValue() || (b["hidden"].boolValue() && !seesHidden)) return "hidden_move_clip_def";
    if (b["hidden"].boolValue()) return "specop_move_clip_def";
    return "move_clip_def";
}

// True exactly when symbolForBuilding picks something other than the hidden art. Keep the two in
// step, or a covered building could be tapped.
bool XRHoloDeckLayer::buildingIsTappable(const Value& b, bool seesHidden) {
    return !b["unusable"].boolValue() && (!b["hidden"].boolValue() || seesHidden);
}

// Used directly as a bar's horizontal scale: health 30 of 120 gives 0.25. A missing or zero
// maximum gives 0 instead of a division by zero. The result is not clamped.
float XRHoloDeckLayer::healthRatio(const Value& s) {
    const double max = s["health_max"].doubleValue();
    return max > 0 ? static_cast<float>(s["health"].doubleValue() / max) : 0.0f;
}

// ---- the screen --------------------------------------------------------------------------------

const Value& XRHoloDeckLayer::dataMap() const {
    // The keys are reply identifiers. holodeck_switch_hero is also the action
    // heroClickedWithParams submits, and holodeck_quit_level the close action of the quit popup.
    static const Value map = Value::dictionary({{"holodeck_switch_hero", "identifier:updateHeroSlider:"},
                                                {"holodeck_quit_level", "identifier:quitLevel:"}});
    return map;
}

// Builds prefixed ids from the numbers: level 3 of campaign 2 becomes "level_3" and "campaign_2".
Value XRHoloDeckLayer::layerGetBackParams() const {
    return Value::dictionary({{"level", Value("level_" + std::to_string(holodeckLevelID_))},
                              {"campaign", Value("campaign_" + std::to_string(holodeckCampaignID_))},
                              {"from_back", true}});
}

void XRHoloDeckLayer::requestMap() {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformation(this, Value("XRTrialvaultLayer"));
}

// Copies the incoming data into members first, because the setup calls at the end read only those
// members.
void XRHoloDeckLayer::configureWithDictionary(const Value& d) {
    // A fresh dictionary receives the entries, so empireData_ is valid even when the argument is
    // not a dictionary.
    empireData_ = Value::dictionary();
    if (auto dict = d.asDictionary()) empireData_.asDictionary()->addEntriesFrom(*dict);
    // A level that is no longer active and already collected sends the player to the map; the
    // setup below still runs in the meantime.
    if (!d["active"].boolValue() && d["collected"].boolValue()) requestMap();
    auto root = mV();
    if (!root) return;
    root->gotoAndPlay(Value("open_fps"));
    // Turns a hero's class number into the middle part of its class icon's file name.
    classMapper_ = Value::dictionary({{"1", "specop_lg"}, {"2", "brawler_lg"}, {"3", "blaster_lg"}});
    availableHeroes_ = d["general_snapshots"];
    currentHero_ = d["current_general_snapshot"];
    currentTokens_ = d["tokens"];
    maxTokens_ = d["max_tokens"];
    classID_ = static_cast<int>(d["class"].longValue());
    sniperView_ = d["sniper_view"].boolValue();
    holodeckLevelID_ = d["level_id"].longValue();
    holodeckCampaignID_ = d["campaign_id"].longValue();
    // Player id and creation time joined by an underscore, such as "42_1700". The same key selects
    // this run's entry in battle_data, power_data and powers_data, so it must be set before the
    // header is built.
    dataKey_ = str(d["player_id"]) + "_" + str(d["created_at"]);
    layoutData_ = d["data"]["battle_data"][dataKey_];
    std::vector<Value> buildings;
    // Rows are keyed "0" to "2" and hold up to three places each, so at most nine buildings
    // result. Places without a building are skipped; position is not lost, since each building
    // carries its formation_id.
    for (int r = 0; r < 3; ++r) {
        const Value row = layoutData_[std::to_string(r)];
        for (size_t p = 0; p < 3 && p < row.count(); ++p)
            if (!row.at(p)["building"].isNil()) buildings.push_back(row.at(p)["building"]);
    }
    targetableBuildings_ = Value::array(std::move(buildings));
    header_ = clipOf(root->getChildByName("top"));
    // This call finds battleField_, which setupBuildings needs, so it has to stay ahead of it.
    setupScrollPane();
    setupBuildings();
    setupHeader();
    setupNewHeroSlider();
    setupFooter();
}

// Brings back the mini chat that setupFooter hid; it belongs to the persistent interface and would
// otherwise stay hidden on other screens.
void XRHoloDeckLayer::onExit() {
    setMiniChatVisible(true);
    XRLayerBase::onExit();
}

// Works only when the shell is an XRPersistentUILayer. The "bottom" clip is looked up first, and
// nothing happens if it is absent.
void XRHoloDeckLayer::setMiniChatVisible(bool on) {
    auto persistent = std::dynamic_pointer_cast<XRPersistentUILayer>(baseDelegate());
    auto ui = persistent ? persistent->userInterface() : nullptr;
    if (ui) show(ui->findChildByName("bottom") ? ui->getChildByNameSequence("bottom|chat_panel|mini_chat_contents") : nullptr, on);
}

// Sizes the shell's scroll view from the root's bounds and puts the battlefield contents into the
// scroll_building holder.
void XRHoloDeckLayer::setupScrollPane() {
    auto root = mV();
    auto shell = baseDelegate();
    const CGBBox box = kt::getBounds(root.get());
    const float m = box.valid() ? box.min.y : 0.0f, h = box.valid() ? box.max.y - box.min.y : 0.0f;
    // The height is passed as a negative number and negated again for the view's rectangle. For
    // bounds from y 20 to 420, m is 20, h is 400 and c is -380, so the view starts at y 20 and is
    // 380 high.
    const float c = (m - h) * kLayoutScaleFactor;
    if (shell) {
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, c, true);
        auto pane = shell->baseLayerGetScrollView(this);
        // With no scroll view yet, a width of 320 at x 0 is used.
        const sg::Rect r = pane ? pane->scrollRect() : sg::Rect{{0, 0}, {320, 0}};
        shell->baseLayerSetScrollViewRect(this, {{r.origin.x, c + h}, {r.size.width, -c}});
    }
    contents_ = clipOf(getAssetForLinkName("battlefield_contents"));
    if (!contents_) return;
    contents_->setMouseEnabled(true);
    contents_->setMouseChildren(true);
    battleField_ = childAt(contents_, "battlefield|empire_enemy");
    if (auto holder = childAt(root, "scroll_building")) {
        // Removes the contents of an earlier setup first, so the holder has one battlefield and
        // not a stack.
        holder->removeChildByName("contents");
        holder->addChildWithName(contents_, "contents");
    }
}

// Loads the building art, then places each building in its slot. It runs again after a hero
// switch, because the hero's class decides which hidden buildings show.
void XRHoloDeckLayer::setupBuildings() {
    auto weak = weakSelfAs<XRHoloDeckLayer>();
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(kBuildingsLibrary, [weak](const KTLibraryPtr& lib) {
        // The completion holds only a weak reference, since the screen may be gone by the time the
        // library arrives. A failed load or a missing battlefield leaves the slots as they were.
        auto screen = weak.lock();
        if (!screen || !lib || !screen->battleField_) return;
        // Read when the load completes, not when it was requested, so the class current at that
        // moment counts. Hidden buildings show only for class 1 with sniper view.
        const bool sees = screen->classID_ == 1 && screen->sniperView_;
        for (const Value& building : entriesOf(screen->targetableBuildings_)) {
            auto slot = clipOf(screen->battleField_->findChildByName(slotForFormation(str(building["formation_id"]))));
            if (!slot) continue;
            const Value symbol = building[symbolForBuilding(building, sees)];
            auto art = KTMovieClip::movieWithLibraryAndLinkName<KTMovieClip>(lib, symbol.stringValue());
            // The old art is removed only once new art exists, so a symbol that can't be found
            // leaves the slot as it was.
            if (art) {
                art->setPosition({0, 0});
                slot->removeChildByName("building");
                slot->addChildWithName(art, "building");
            }
            auto hitbox = clipOf(slot->getChildByName("hitbox"));
            // Done for every building, because one that was tappable for the previous hero may not
            // be for this one. listen then adds the tap back where it is allowed.
            if (hitbox) KTClipEvents::removeEventListener(*hitbox, "ON_CLICK", screen.get(), "buildingClicked:withParams:");
            if (buildingIsTappable(building, sees)) listen(hitbox.get(), screen, "buildingClicked:withParams:", building);
        }
    });
}

// Fills the level's number and name and decides which refill buttons to show.
void XRHoloDeckLayer::setupHeader() {
    auto top = header_;
    if (!top) return;
    auto self = shared_from_this();
    setText(top, "level_txt", formatValues("LEVEL: %@", {Value(str(empireData_["level_number"]))}));
    setText(top, "name_txt", str(empireData_["level_name"]));
    show(top->getChildByName("bldg_panel"), false);
    listen(childAt(top, "home_btn").get(), self, "backBtnClicked:withParams:");
    auto health = childAt(top, "health_pack"), tokens = childAt(top, "token_pack");
    listen(health.get(), self, "healthPacksBtnClicked:withParams:");
    listen(tokens.get(), self, "tokenPacksBtnClicked:withParams:");
    // Both buttons start hidden and appear only when packs are left, so running this again also
    // removes a button.
    show(health, false);
    show(tokens, false);
    // Two similar names with different jobs: power_data decides whether a button appears,
    // powers_data supplies the amount printed on it.
    const Value power = empireData_["power_data"][dataKey_], powers = empireData_["powers_data"][dataKey_];
    if (power["health_packs"].longValue() > 0) {
        show(health, true);
        setText(health, "amount|info_txt_wrapper|txt", str(powers["health_packs"]));
        setText(health, "bonus|txt", "1000");
    }
    if (power["token_packs"].longValue() > 0) {
        show(tokens, true);
        setText(tokens, "amount|info_txt_wrapper|txt", str(powers["token_packs"]));
        setText(tokens, "bonus|txt", "10");
    }
}

std::shared_ptr<KTMovieClip> XRHoloDeckLayer::heroContainer() const { return childAt(mV(), "bottom|hero_container"); }

// Fills the slots from the hero list, locks those left over and plays the container's animation
// for the current hero's slot.
void XRHoloDeckLayer::setupNewHeroSlider() {
    auto container = heroContainer();
    if (!container) return;
    auto self = shared_from_this();
    const std::vector<Value> heroes = entriesOf(availableHeroes_);
    // Slot 1 remains selected when no hero in the list matches the current one.
    selectedSlot_ = 1;
    const Value currentId = currentHero_["player_info"]["general_id"];
    int n = 1;
    for (const Value& hero : heroes) {
        if (n > kSlots) break;
        auto slot = childAt(container, slotName(n));
        if (!slot) {
            // The number still advances when a slot clip is missing, so the next hero keeps its
            // own slot.
            ++n;
            continue;
        }
        auto icon = childAt(slot, "hero_icon_holder|lt_holder");
        auto frame = childAt(slot, "frame_holder");
        if (icon) {
            // Clears the earlier tap first; a hero who has since run out of health does not get it
            // back below.
            KTClipEvents::removeEventListener(*icon, "ON_CLICK", this, "heroClicked:withParams:");
            loadImageToHolderWithFilename(icon.get(), hero["general_small_img"]);
        }
        show(slot->getChildByName("hero_locked"), false);
        if (frame) loadImageToHolderWithFilename(frame.get(), Value("common_graphics/portrait_" + str(hero["general_rarity"]) + ".jpg"));
        if (auto bar = slot->getChildByName("health_bar")) {
            bar->setVisible(true);
            bar->setScaleX(healthRatio(hero));
        }
        if (auto cls = childAt(slot, "class_icon_holder"))
            loadImageToHolderWithFilenamePreserveAspectRatio(
                cls.get(), Value("dynamic_images/icon_class_" + str(classMapper_[str(hero["class"])]) + ".png"), true);
        // Only a hero with health left takes taps; only one at exactly 0 is greyed.
        const double health = hero["health"].doubleValue();
        // With a single hero there is no one to switch to, so no tap is attached. The hero's id
        // goes along as params for the switch action.
        if (heroes.size() > 1 && health > 0 && icon)
            listen(icon.get(), self, "heroClicked:withParams:", Value::dictionary({{"hero_id", heroIdOf(hero)}}));
        if (icon) icon->setGrayscale(health == 0);
        if (frame) frame->setGrayscale(health == 0);
        if (!currentId.isNil() && hero["player_info"]["general_id"] == currentId) selectedSlot_ = n;
        ++n;
    }
    // n carries on from the first loop. With three heroes it starts at 4, so every slot from the
    // fourth on gets the locked picture, loses its tap and hides its health bar.
    for (; n <= kSlots; ++n) {
        auto slot = childAt(container, slotName(n));
        if (!slot) continue;
        if (auto icon = childAt(slot, "hero_icon_holder|lt_holder")) {
            KTClipEvents::removeEventListener(*icon, "ON_CLICK", this, "heroClicked:withParams:");
            loadImageToHolderWithFilename(icon.get(), Value("common_graphics/frame_hero_locked.jpg"));
        }
        show(slot->getChildByName("hero_locked"), true);
        show(slot->getChildByName("health_bar"), false);
    }
    const std::string selected = std::to_string(selectedSlot_);
    // The callback is set before playback starts, so the label can't be missed. For slot 2,
    // "hero_2_in" plays and "hero_2_selected" triggers updateHealthBars.
    container->addCallbackToFrameWithTargetSelectorAndParams(Value("hero_" + selected + "_selected"), weakSelf(),
                                                             "updateHealthBars", Value());
    container->gotoAndPlay(Value("hero_" + selected + "_in"));
}

// Sets the bar scales again once the selection animation reaches its label. It walks the heroes in
// the same order and numbering as the slider, so each bar gets its own hero's ratio.
void XRHoloDeckLayer::updateHealthBars(const Value&, const Value&) {
    auto container = heroContainer();
    if (!container) return;
    // The label is rebuilt from selectedSlot_ and must equal the one used when the callback was
    // added, or the callback is not removed.
    container->removeCallbackFromFrameWithTargetAndSelector(Value("hero_" + std::to_string(selectedSlot_) + "_selected"),
                                                            this, "updateHealthBars");
    int n = 1;
    for (const Value& hero : entriesOf(availableHeroes_)) {
        if (n > kSlots) break;
        if (auto bar = container->getChildByNameSequence(slotName(n) + "|health_bar")) bar->setScaleX(healthRatio(hero));
        ++n;
    }
}

// Hides the points and timer texts, prints the tokens as current over maximum, such as "3/10", and
// hides the mini chat until onExit.
void XRHoloDeckLayer::setupFooter() {
    auto bottom = childAt(mV(), "bottom");
    if (!bottom) return;
    show(bottom->getChildByNameSequence("points_wrapper|points_txt_wrapper|points_txt"), false);
    show(bottom->getChildByName("timer_txt_1"), false);
    show(bottom->getChildByName("timer_txt_2"), false);
    if (auto tokens = childAt(bottom, "tokens_wrapper")) {
        tokens->setTrackClipInFlowManager(true);
        setText(tokens, "amount_txt_wrapper|txt", formatValues("%@/%@", {Value(str(currentTokens_)), Value(str(maxTokens_))}));
    }
    setMiniChatVisible(false);
    // This button asks for confirmation through quitClicked, while the header's home_btn goes to
    // the map without asking.
    listen(childAt(bottom, "back_btn").get(), shared_from_this(), "quitClicked");
}

// ---- taps and replies --------------------------------------------------------------------------

void XRHoloDeckLayer::buildingClickedWithParams(const Value&, const Value& building) {
    // The building arrives as the params setupBuildings attached. Its formation_id tells the
    // battle scene which tower was tapped, and the holodeck flag is sent along with the training
    // empire's id.
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "select_hero");
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XREmpireBattleTowerWarLayer"),
        Value::dictionary({{"level", Value("level_" + std::to_string(holodeckLevelID_))},
                           {"campaign", Value("campaign_" + std::to_string(holodeckCampaignID_))},
                           {"tower_formation_id", building["formation_id"]},
                           {"empire_id", kTrainingEmpireId},
                           {"holodeck", 1}}));
}

// Sends the params from the slider unchanged. The slider does not move until the reply reaches
// identifierUpdateHeroSlider.
void XRHoloDeckLayer::heroClickedWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "select_hero");
    if (auto f = factory()) f->submitUserActionWithParams(Value("holodeck_switch_hero"), params);
}

void XRHoloDeckLayer::healthPacksBtnClickedWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory()) f->submitUserActionWithParams(Value("holodeck_health_refill"), Value());
}

void XRHoloDeckLayer::tokenPacksBtnClickedWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory()) f->submitUserActionWithParams(Value("holodeck_token_refill"), Value());
}

void XRHoloDeckLayer::backBtnClickedWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
    requestMap();
}

// Only asks. The map is requested later, by identifierQuitLevel, when a reply reports success.
void XRHoloDeckLayer::quitClicked() {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
    shell->baseLayerShowGenericPopup(this, Value::dictionary({{"close_action", "holodeck_quit_level"},
                                                              {"title", XRLocalized("comm_are_you_sure", "Are you sure?")},
                                                              {"show_buttons", true},
                                                              {"yes_override", XRLocalized("comm_quit_caps", "QUIT")}}));
}

// Takes over the new hero list, current hero and class, then redraws both parts that depend on
// them: buildings for what the class can see, and the slider.
void XRHoloDeckLayer::identifierUpdateHeroSlider(const Value&, const Value& data) {
    // The payload may sit under the action's name or be the data itself; both shapes are accepted.
    const Value reply = data["holodeck_switch_hero"].isDictionary() ? data["holodeck_switch_hero"] : data;
    availableHeroes_ = reply["all_heroes"];
    currentHero_ = reply["current_hero"];
    classID_ = static_cast<int>(reply["player_stats"]["class"].longValue());
    setupBuildings();
    setupNewHeroSlider();
}

// Without success in the reply the player stays on this screen.
void XRHoloDeckLayer::identifierQuitLevel(const Value&, const Value& data) {
    const Value reply = data["holodeck_quit_level"].isDictionary() ? data["holodeck_quit_level"] : data;
    if (reply["success"].boolValue()) requestMap();
}

// ---- the objective popup -----------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRHoloDeckObjectivePopup::centeredContents() { return childAt(mV(), "centered_contents"); }

// Fills the popup and arms its two ways of closing: the callback on the last frame and a tap
// anywhere on the root.
void XRHoloDeckObjectivePopup::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    // Frames are counted from zero here, so a clip of 60 frames gets its callback on frame 59.
    const int last = root->frameCount() - 1;
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "finishPopup:atFrame:", Value(last));
    auto popup = childAt(root, "centered_contents|popup");
    setText(popup, "title_txt", XRLocalized("comm_level_rewards_caps", "LEVEL REWARDS"));
    auto points = childAt(popup, "rewardScroll|rewards_scroll_contents|objective_txt_holder");
    // Puts a value into a localized format: 250 total points gives "TOTAL POINTS: 250". The damage
    // format supplies its own minus sign.
    auto line = [&](const char* name, const char* key, const char* english, const Value& v) {
        setText(points, name, formatValues(XRLocalized(key, english), {Value(str(v))}));
    };
    line("total_txt", "holodeck_popup_total_format", "TOTAL POINTS: %@", d["total_points"]);
    line("enemy_txt", "holodeck_popup_kill_format", "KILL POINTS: %@", d["kill_points"]);
    line("damage_txt", "holodeck_popup_format_dmg", "DMG PENALTY: -%@", d["damage_points"]);
    line("tokens_txt", "holodeck_popup_token_format", "TOKEN POINTS: %@", d["token_points"]);
    for (const auto& [holder, key] : {std::pair{"icon_holder_tokens", "tokens_icon"}, std::pair{"icon_holder_damage", "damage_icon"},
                                      std::pair{"icon_holder_enemy", "enemy_icon"}})
        if (auto clip = childAt(points, holder); clip && !d[key].isNil())
            loadImageToHolderWithFilename(clip.get(), Value("pop_ups/" + str(d[key])));
    auto winners = childAt(popup, "rewardScroll|rewards_scroll_contents|winners");
    setText(winners, "header_txt", str(d["medal"]));
    setText(winners, "name_txt", str(d["reward"]));
    const Value rewards = d["rewards"];
    for (int k = 1; k <= 2; ++k) {
        auto slot = childAt(winners, "slot_" + std::to_string(k));
        // Cleared before the reward check, so a slot without a reward shows no leftover text: with
        // one reward, slot_2 stays blank.
        setText(slot, "title_txt", "");
        setText(slot, "info_txt", "");
        if (!slot || !rewards.isArray() || rewards.count() < static_cast<size_t>(k)) continue;
        const Value reward = rewards.at(k - 1);
        setText(slot, "title_txt", str(reward["name"]));
        setText(slot, "info_txt", str(reward["amount"]));
        if (auto image = childAt(slot, "image_holder"); image && !reward["image"].isNil())
            loadImageToHolderWithFilename(image.get(), reward["image"]);
    }
    listen(root.get(), shared_from_this(), "popupClicked:withParams:");
}

// Prefers the popup's own delegate, held weakly, and falls back to the shell when that one is gone
// or of another type.
void XRHoloDeckObjectivePopup::closeThroughDelegate() {
    auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(objectivepPopupDelegate_.lock());
    if (!d) d = baseDelegate();
    if (d) d->basePopupClose(this);
}

// Removes its own callback before closing, so it fires once.
void XRHoloDeckObjectivePopup::finishPopupAtFrame(const Value&, const Value& frame) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "finishPopup:atFrame:");
    closeThroughDelegate();
}

void XRHoloDeckObjectivePopup::popupClickedWithParams(const Value&, const Value&) {
    // Fetched before closing, so the request for the map does not depend on the popup still having
    // its delegate afterwards.
    auto shell = baseDelegate();
    closeThroughDelegate();
    if (shell) shell->baseLayerGetSceneInformation(this, Value("XRTrialvaultLayer"));
}
