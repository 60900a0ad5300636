/*
 * Runs the profile screen: it asks the server for the stats or wall data, builds the matching tab
 * from the reply and turns presses into requests, popups or user actions. A tab change empties the
 * content, plays the "switch" animation and asks for data at its checkpoint, where the timeline
 * waits until the reply has been laid out. Replies find their handlers through dataMap, presses
 * through selector strings, and both depend on the handler table. On the stats tab the sections
 * are stacked by height, so a change in one means laying out all of them and setting the scroll
 * height again. Inventory rows may be held back until their section is first opened.
 */
#include "game/social/profile/XRProfileLayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "game/store/promotions/XRScratchOddsPopup.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"

// Selectors reach the methods as strings, from dataMap, from listen, from switchToSelector and
// from text entry contexts. A renamed method needs the same string changed in all of these places.
XR_HANDLERS(XRProfileLayer, XR_HANDLER("identifier:statsDataReceived:", identifierStatsDataReceived),
            XR_HANDLER("identifier:wallDataReceived:", identifierWallDataReceived),
            XR_HANDLER("identifier:refreshWall:", identifierRefreshWall),
            XR_HANDLER("identifier:packsModified:", identifierPacksModified),
            XR_HANDLER("identifier:statsModified:", identifierStatsModified),
            XR_HANDLER("identifier:newMessage:", identifierNewMessage),
            XR_HANDLER("identifier:attackStartResult:", identifierAttackStartResult),
            XR_HANDLER("identifier:removeAlly:", identifierRemoveAlly),
            XR_HANDLER("identifier:canChatWithPlayer:", identifierCanChatWithPlayer),
            XR_HANDLER("identifier:chatBlockedWithPlayer:", identifierChatBlockedWithPlayer),
            XR_HANDLER("identifier:chatUnblockedWithPlayer:", identifierChatUnblockedWithPlayer),
            XR_HANDLER("pressStats:params:", pressStats), XR_HANDLER("pressWallEvent:params:", pressWallEvent),
            XR_HANDLER("pressWall:params:", pressWall), XR_HANDLER("switched:params:", switched),
            XR_HANDLER("statsCheckpoint:", statsCheckpoint), XR_HANDLER("wallCheckpoint:", wallCheckpoint),
            XR_HANDLER("pressStatsHeader:", pressStatsHeader), XR_HANDLER("pressRanks:params:", pressRanks),
            XR_HANDLER("assetClick:params:", assetClick), XR_HANDLER("lieutenantClick:params:", lieutenantClick),
            XR_HANDLER("pressOptionDuel:params:", pressOptionDuel),
            XR_HANDLER("pressOptionInvade:params:", pressOptionInvade),
            XR_HANDLER("pressOptionAddAlly:params:", pressOptionAddAlly),
            XR_HANDLER("pressRemoveAlly:params:", pressRemoveAlly),
            XR_HANDLER("pressOptionPostWall:params:", pressOptionPostWall),
            XR_HANDLER("pressOptionChat:params:", pressOptionChat),
            XR_HANDLER("toggleChatBlockPressed:params:", toggleChatBlockPressed),
            XR_HANDLER("pressChangeMessage:params:", pressChangeMessage),
            XR_HANDLER("finishMessageInput:", finishMessageInput), XR_HANDLER("pressPackPlank:params:", pressPackPlank),
            XR_HANDLER("pressScratcher:params:", pressScratcher),
            XR_HANDLER("pressInput:params:", pressInput), XR_HANDLER("wallPost:withParams:", wallPostWithParams),
            XR_HANDLER("wallComment:withParams:", wallCommentWithParams), XR_HANDLER("pressDelete:params:", pressDelete),
            XR_HANDLER("pressExpandComment:params:", pressExpandComment),
            XR_HANDLER("pressProfileImage:params:", pressProfileImage));

using namespace heroes;

namespace {

struct SectionTitle {
    const char* name;
    const char* key;
    const char* english;
};

// The order here is the order on screen. The names also serve as keys in the reply and as the
// child names of the dividers.
constexpr SectionTitle kSections[] = {
    {"stats", "profile_stats", "STATS"},
    {"options", "profile_options", "OPTIONS"},
    {"ranks", "profile_info", "INFO"},
    {"packs", "profile_recharge_packs", "RECHARGE PACKS"},
    {"heroes", "home_lieutenants_title", "HEROES"},
    {"weapons", "profile_weapons_caps", "WEAPONS"},
    {"gear", "profile_spec_ops_gear", "GEAR"},
    {"tech", "profile_tech_caps", "TECH"},
    {"brawler_tech", "profile_brawler_tech_caps", "BRAWLER TECH"},
    {"blaster_tech", "profile_blaster_tech_caps", "BLASTER TECH"},
    {"property", "home_property_title", "OPERATIONS"},
    {"ingredients", "profile_tech_lab", "TECH LAB COMPONENTS"},
};

// Inventory sections whose rows open the item popup.
constexpr const char* kAssetSections[] = {"weapons", "gear", "tech", "brawler_tech", "blaster_tech", "property",
                                          "ingredients"};

// Heroes are inventory too, but are not in this list because their rows open a different popup.
bool isAssetSection(const std::string& name) {
    return std::any_of(std::begin(kAssetSections), std::end(kAssetSections), [&](const char* s) { return name == s; });
}

// A missing node counts as 0, so it adds nothing to a sum of positions.
float yOf(const sg::NodePtr& node) { return node ? node->position().y : 0.f; }

Value nodeValue(const sg::NodePtr& node) { return node ? Value(ObjectPtr(node)) : Value(); }

// Gives null when the value holds no object or one that is no clip, so callers test the result.
std::shared_ptr<KTMovieClip> clipOfValue(const Value& v) { return std::dynamic_pointer_cast<KTMovieClip>(v.asObject()); }

}  // namespace

// ---- set-up ------------------------------------------------------------------------------------

Value XRProfileLayer::profileParams(const Value& targetPid) {
    return Value::dictionary({{"money", "false"}, {"type", "all"}, {"target_pid", targetPid}});
}

// Nothing else is set up if the base class cannot load the clip. The text entry view is optional,
// and its users check for null.
bool XRProfileLayer::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("menu_profile", dictionary)) return false;
    // With the setting on, the inventory grids are built at once; otherwise each waits for the
    // first opening of its section.
    loadInventorySectionsLater_ = !KTSettingsFlags::expandProfileOn();
    sectionsToLoadLater_.clear();
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", sharedSelfAs<XRProfileLayer>());
    // The first object of the loaded interface is taken as the entry view; one of another type
    // leaves the pointer null.
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    maxChars_ = kDefaultMaxChars;
    return true;
}

// The keys are the identifiers of requests and actions, the values the handlers for their replies.
// The map is built once and shared. Both pack actions share one handler, which tells them apart by
// the identifier it receives.
const Value& XRProfileLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"profileStats", "identifier:statsDataReceived:"},
        {"profileWall", "identifier:wallDataReceived:"},
        {"wall_post", "identifier:refreshWall:"},
        {"wall_comment", "identifier:refreshWall:"},
        {"delete_wall_post", "identifier:refreshWall:"},
        {"use_energy_pack", "identifier:packsModified:"},
        {"use_stamina_pack", "identifier:packsModified:"},
        {"upgrade_stats", "identifier:statsModified:"},
        {"set_message", "identifier:newMessage:"},
        {"battle_list_battle_action", "identifier:attackStartResult:"},
        {"remove_ally", "identifier:removeAlly:"},
        {"can_chat_with_player", "identifier:canChatWithPlayer:"},
        {"chat_block_player", "identifier:chatBlockedWithPlayer:"},
        {"chat_unblock_player", "identifier:chatUnblockedWithPlayer:"},
    });
    return map;
}

std::shared_ptr<KTMovieClip> XRProfileLayer::menuHolder() const {
    return mV() ? clipOf(mV()->getChildByName("menu_holder")) : nullptr;
}

std::shared_ptr<KTMovieClip> XRProfileLayer::tabs() const {
    return mV() ? clipOf(mV()->getChildByName("profile_buttons")) : nullptr;
}

// The path is relative to menu_holder, with "|" between the child names. Null also means that this
// tab's content is not built at present, which identifierRefreshWall relies on.
sg::NodePtr XRProfileLayer::content(const std::string& path) const {
    auto holder = menuHolder();
    return holder ? holder->getChildByNameSequence(path) : nullptr;
}

std::shared_ptr<XRProfileSection> XRProfileLayer::section(const std::string& name) const {
    return std::dynamic_pointer_cast<XRProfileSection>(content("stats_header|section_attach|" + name));
}

// Needs isSelf_ to be set. The own profile gets stats, info, packs and the inventory; another
// player's gets the options first and has no packs.
void XRProfileLayer::buildSectionOrder() {
    statsSectionOrder_.clear();
    sectionNames_ = Value::dictionary();
    for (const SectionTitle& s : kSections) {
        const std::string name = s.name;
        if (name == "options" || (!isSelf_ && name == "packs")) continue;
        // The options take the slot of the stats, which is why the table's own "options" entry is
        // skipped above.
        statsSectionOrder_.push_back(!isSelf_ && name == "stats" ? "options" : name);
    }
    for (const SectionTitle& s : kSections) {
        const std::string name = s.name;
        // Titles are kept for the sections that can appear in this mode: eleven for the own
        // profile, ten for another player's.
        if (isSelf_ ? name == "options" : (name == "stats" || name == "packs")) continue;
        sectionNames_.setObjectForKey(Value(name), Value(text(s.key, s.english)));
    }
}

void XRProfileLayer::configureWithDictionary(const Value& dictionary) {
    // Stored before the tab buttons are wired, because their listeners carry these parameters.
    params_ = dictionary.isDictionary() ? dictionary : Value::dictionary();
    auto self = sharedSelfAs<XRProfileLayer>();
    if (auto bar = tabs()) {
        for (const char* b : {"stats_btn", "stats_btn_on"})
            setText(bar->getChildByNameSequence(std::string(b) + "|btn|txt"), text("profile_stats_btn", "STATS"));
        for (const char* b : {"wall_btn", "wall_btn_on"})
            setText(bar->getChildByNameSequence(std::string(b) + "|btn|txt"), text("news_tab_wall", "WALL"));
        listen(bar->getChildByName("stats_btn"), self, "pressStats:params:", params_);
        listen(bar->getChildByName("wall_btn"), self, "pressWallEvent:params:", params_);
    }
    // A target of 0 means the own profile. This has to come before buildSectionOrder;
    // configureStats sets the flag again from what the reply contains.
    isSelf_ = number(params_["target_pid"]) == 0;
    if (auto shell = baseDelegate()) shell->baseLayerSetTitleString(this, text("profile_title", "PROFILE"));
    buildSectionOrder();
    if (params_["start_tab"].stringValue() == "profileWall") {
        setTabVisibility("wall");
        // Opening on the wall goes through the switch animation, whereas the stats tab below sends
        // its request at once.
        pressWall(nodeValue(tabs() ? tabs()->getChildByName("wall_btn") : nullptr), params_);
    } else {
        setTabVisibility("stats");
        ask("profileStats", params_);
    }
}

void XRProfileLayer::losingFocus() {
    if (textEntryView_) textEntryView_->resignFirstResponder();
}

// The pack row is held by a strong pointer, so it is released here before the base class leaves
// the screen.
void XRProfileLayer::onExit() {
    packs_.reset();
    XRLayerBase::onExit();
}

// User actions go through the factory, scene data through the shell in ask; without a factory
// nothing is sent.
void XRProfileLayer::send(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRProfileLayer::ask(const char* identifier, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

void XRProfileLayer::click() {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

// Adds up the y positions from the node to its scroll view, whose own position is not counted, and
// flips the sign. A node at -30 inside a parent at -200 gives 230, the distance down from the top.
float XRProfileLayer::nodeScrollY(sg::Node* node) {
    float y = 0;
    for (sg::Node* n = node; n; n = n->parent()) {
        if (auto* clip = dynamic_cast<KTMovieClip*>(n); clip && clip->isScrollView()) break;
        y += n->position().y;
    }
    return -y;
}

// ---- tabs --------------------------------------------------------------------------------------

void XRProfileLayer::setTabVisibility(const std::string& tab) {
    auto bar = tabs();
    if (!bar) return;
    // Any name other than "stats" selects the wall. For each tab exactly one of its two buttons is
    // shown, and the selected tab shows the "_on" one.
    const bool stats = tab == "stats";
    setShown(bar->getChildByName("stats_btn_on"), stats);
    setShown(bar->getChildByName("wall_btn"), stats);
    setShown(bar->getChildByName("stats_btn"), !stats);
    setShown(bar->getChildByName("wall_btn_on"), !stats);
}

// Touches just the two plain buttons: the given one is hidden and the other shown. The "_on"
// buttons are left to setTabVisibility.
void XRProfileLayer::setSelectedButton(const sg::NodePtr& button) {
    auto bar = tabs();
    if (!bar || !button) return;
    auto stats = bar->getChildByName("stats_btn");
    auto wall = bar->getChildByName("wall_btn");
    setShown(button, false);
    setShown(button == stats ? wall : stats, true);
}

void XRProfileLayer::pressStats(const Value&, const Value& params) {
    setTabVisibility("stats");
    click();
    switchToSelector("statsCheckpoint:", params);
}

void XRProfileLayer::pressWallEvent(const Value& sender, const Value& params) {
    setTabVisibility("wall");
    click();
    pressWall(sender, params);
}

void XRProfileLayer::pressWall(const Value&, const Value& params) { switchToSelector("wallCheckpoint:", params); }

// The first half of a tab change: it clears the content and starts the animation, with the next
// step stored in the frame callback. The request itself goes out later, at the checkpoint.
void XRProfileLayer::switchToSelector(const std::string& selector, const Value& params) {
    if (auto holder = menuHolder()) holder->removeAllChildrenWithCleanup(true);
    // The pack row and the deferred grids belong to the content just removed; keeping them would
    // let late replies or presses work on old rows.
    packs_.reset();
    sectionsToLoadLater_.clear();
    auto root = mV();
    if (!root) return;
    // An earlier callback may still be waiting if a second tab is pressed during the animation.
    // Removing it first means that the last press decides.
    root->removeCallbackFromFrameWithTargetAndSelector(Value("checkpoint"), this, "switched:params:");
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("checkpoint"), sharedSelfAs<Object>(), "switched:params:",
                                                        Value::dictionary({{"selector", selector}, {"params", params}}));
    root->gotoAndPlay(Value("switch"));
}

// Takes its callback off again, so that the timeline passing "checkpoint" another time does not
// repeat the request.
void XRProfileLayer::switched(const Value&, const Value& params) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(Value("checkpoint"), this, "switched:params:");
    // The selector is the one given to switchToSelector, such as "statsCheckpoint:", and gets the
    // original parameters as its single argument.
    perform(params["selector"].stringValue(), {params["params"]});
}

void XRProfileLayer::statsCheckpoint(const Value& params) {
    // Holds the timeline at the checkpoint; identifierStatsDataReceived plays it on once the new
    // content is in place.
    if (auto root = mV()) root->stop();
    ask("profileStats", params);
}

void XRProfileLayer::wallCheckpoint(const Value& params) {
    if (auto root = mV()) root->stop();
    // Passes on no more than these three entries, so things like start_tab stay out of the wall
    // request.
    ask("profileWall", Value::dictionaryUntilAbsent({{"target_pid", params["target_pid"]},
                                                     {"money", params["money"]},
                                                     {"type", params["type"]}}));
}

// ---- replies -----------------------------------------------------------------------------------

void XRProfileLayer::identifierStatsDataReceived(const Value&, const Value& data) {
    // The first request at start does not pass through switchToSelector, and a reply can arrive
    // when content is already there, so the holder is emptied here as well.
    if (auto holder = menuHolder()) holder->removeAllChildrenWithCleanup(true);
    configureStats(data);
    if (auto root = mV()) root->play();
    // Kept for later: toggleChatBlockPressed picks the pair that fits the state at the moment of
    // the press.
    const Value texts = data["chat_block_popup_text"];
    chatBlockPopupTitle_ = textOf(texts["chat_block_popup_title"]);
    chatBlockPopupMsg_ = textOf(texts["chat_block_popup_msg"]);
    chatUnblockPopupTitle_ = textOf(texts["chat_unblock_popup_title"]);
    chatUnblockPopupMsg_ = textOf(texts["chat_unblock_popup_msg"]);
}

void XRProfileLayer::identifierWallDataReceived(const Value&, const Value& data) {
    if (auto holder = menuHolder()) holder->removeAllChildrenWithCleanup(true);
    configureWall(data);
    if (auto root = mV()) root->play();
}

void XRProfileLayer::identifierRefreshWall(const Value&, const Value& data) {
    // The reply to a post, comment or deletion may arrive after a change to the stats tab; there
    // is then no wall to refresh.
    if (!content("wall_header")) return;
    // Clamped before the cast, because -1 would turn into 4294967295 as an unsigned number and
    // lift the limit.
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, number(data["max_chars"])));
    wall_ = data;
    updatePostsGotoOrigin(data, false);
}

void XRProfileLayer::identifierPacksModified(const Value& identifier, const Value& data) {
    // A row without a parent has been taken off the screen, so there is nothing to update.
    if (!packs_ || !packs_->parent()) return;
    const std::string kind = identifier.stringValue() == "use_energy_pack" ? "energy" : "stamina";
    // The count sits under the action's own name, for instance
    // data["use_energy_pack"]["packs_left"].
    const Value left = data[identifier.stringValue()]["packs_left"];
    setText(packs_->totalLabel(kind), textOf(left));
    if (number(left) == 0) {
        auto button = packs_->useButton(kind);
        setGrey(button, true);
        // Grey is only a look, so the listener is removed too. The selector must be the one that
        // XRProfilePacks registered.
        if (button) KTClipEvents::removeEventListener(*button, "ON_CLICK", this, "pressPackPlank:params:");
    }
}

// Asks for the whole profile again with target "0", the own one, instead of patching single
// numbers.
void XRProfileLayer::identifierStatsModified(const Value&, const Value&) { ask("XRProfileLayer", profileParams("0")); }

void XRProfileLayer::identifierNewMessage(const Value&, const Value& data) {
    // Writes straight into the message clip, so the sections and the scroll position stay as they
    // are.
    setText(content("stats_header|message_clip|info_txt"), textOf(data["message"]));
}

void XRProfileLayer::identifierAttackStartResult(const Value&, const Value& data) {
    // A refused battle leaves the player on the profile.
    if (data["cannot_battle"].boolValue()) return;
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerDontUseThisSceneIdWithParams(this, duelBool_ ? "XRDuelLayer" : "XRInvadeLayer", data);
}

// Puts the button to add back in place of the one to remove. The pointers are weak, so a plank
// that has gone since the request is not kept alive.
void XRProfileLayer::identifierRemoveAlly(const Value&, const Value&) {
    setShown(removeAllyButton_.lock(), false);
    setShown(addAllyButton_.lock(), true);
}

void XRProfileLayer::identifierCanChatWithPlayer(const Value&, const Value& data) {
    if (!data["can_chat"].boolValue()) return;
    // The context was sent along by pressOptionChat or pressOptionPostWall and comes back in the
    // reply; it tells which of the two to carry out.
    const std::string context = data["context"].stringValue();
    if (context == "chat") {
        ask("XRChatPopup", Value::dictionary({{"target_id", data["player_id"]}, {"start_tab", "chatPrivateData"}}));
    } else if (context == "wall") {
        pressWall(Value(), Value::dictionary({{"target_pid", data["player_id"]}}));
    }
}

// The toggle follows the server's answer, not the press, so a failed request leaves the shown
// state alone.
void XRProfileLayer::identifierChatBlockedWithPlayer(const Value&, const Value& data) {
    if (data["success"].boolValue()) setChatBlock(true);
}

void XRProfileLayer::identifierChatUnblockedWithPlayer(const Value&, const Value& data) {
    if (data["success"].boolValue()) setChatBlock(false);
}

// ---- the STATS tab -----------------------------------------------------------------------------

void XRProfileLayer::configureStats(const Value& reply) {
    // Builds the tab from top to bottom: the header with the message, then one divider per section
    // with its row inside. Each divider starts where the one before ended, so rows are attached
    // before the height is read.
    const Value sections = reply["sections"];
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, number(reply["max_chars"])));
    // The server sends a stats section for the own profile, and its presence overrules the guess
    // made from the target.
    isSelf_ = sections.hasKey("stats");
    if (auto bar = tabs()) setSelectedButton(bar->getChildByName("stats_btn"));
    auto holder = menuHolder();
    auto header = clipOf(getAssetForLinkName("menu_stats"));
    if (!holder || !header) return;
    auto self = sharedSelfAs<XRProfileLayer>();
    header->gotoAndStop(Value("opened"));
    if (auto top = clipOf(header->getChildByName("header"))) top->populateWithDictionaryAndLoader(reply, self);
    auto message = clipOf(header->getChildByName("message_clip"));
    if (message) message->populateWithDictionaryAndLoader(reply, self);
    holder->addChildWithName(header, "stats_header");

    if (auto bg = clipOf(header->getChildByName("bg"))) {
        bg->setHighlightColorOffset(isSelf_ ? kOwnTint : kOtherTint);
        listen(bg, self, "pressStatsHeader:");
    }
    if (message) {
        auto change = message->getChildByName("change_btn");
        if (isSelf_) {
            setButtonText(change, text("profile_change", "CHANGE"));
            listen(change, self, "pressChangeMessage:params:");
        } else {
            // The message of another player cannot be edited, so the button is hidden rather than
            // wired.
            setShown(change, false);
        }
    }

    auto attach = clipOf(header->getChildByName("section_attach"));
    float y = 0;
    for (std::string name : statsSectionOrder_) {
        // The order may have been built for the own profile before the reply showed otherwise; the
        // name is a copy, so the stored list keeps its entry.
        if (!isSelf_ && name == "stats") name = "options";
        Value data = sections[name];
        // Inventory sections lie one level deeper in the reply. The options have no section of
        // their own and take the whole reply, which holds the player's id and ally state.
        if (data.isNil()) data = sections["inventory"][name];
        if (name == "options") data = reply;
        // A section missing from the reply gets no divider and takes no room.
        if (data.isNil() || !attach) continue;
        auto divider = std::dynamic_pointer_cast<XRProfileSection>(getAssetForLinkName("plank_divider"));
        if (!divider) break;
        // The title can be missing when the names were built for the other mode; the options then
        // use their own key and the rest their section name.
        const Value title = sectionNames_[name];
        divider->populateWithStringAndLoader(title.isNil() ? text(name == "options" ? "profile_options" : name,
                                                                  name == "options" ? "OPTIONS" : name)
                                                           : title.stringValue(),
                                             self);
        divider->setPosition({0, y});
        attach->addChildWithName(divider, name);
        auto plank = getPlankForSectionWithParamsIsSelf(name, data, isSelf_);
        // Added before the row is attached and measured, so the divider's height includes the
        // scratchers.
        if (name == "packs") addScratcherPlanks(clipOf(plank), sections["scratchers"]);
        if (auto menuAttach = divider->menuAttach(); menuAttach && plank) menuAttach->addChildWithName(plank, "plank");
        // An empty row is a grid still waiting to be loaded, so its section starts closed. An
        // empty inventory holds a "None" label and therefore stays open.
        if (plank && plank->children().empty()) toggleProfileSectionExpand(*divider, false);
        // A closed section takes 23. One whose row reaches 100 below its origin takes 123, so the
        // next divider then starts 123 lower.
        y -= divider->getSectionHeight();
    }
    setScrollHeight(y, "stats_header|section_attach", true);
    // Comes last because the options row, built in the loop, supplies the toggle that is set here.
    setChatBlock(reply["chat_blocked"].boolValue());
}

void XRProfileLayer::setScrollHeight(float y, const char* attach, bool gotoOrigin) {
    auto holder = menuHolder();
    if (!holder) return;
    // The positions are negative, so subtracting them adds depth. Holder at -40, attach at -100
    // and y at -246 give 40 + 100 + 246 + 4 = 390, the 4 being a small margin at the end.
    const float height = -holder->position().y - yOf(holder->getChildByNameSequence(attach)) - y + 4;
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, height, gotoOrigin);
}

// The four fixed sections have their own builders; any other name is taken as an inventory
// section. A null result leaves the divider without a row.
sg::NodePtr XRProfileLayer::getPlankForSectionWithParamsIsSelf(const std::string& section, const Value& params,
                                                              bool isSelf) {
    if (section == "stats") return statsPlankWithParamsIsSelf(params, isSelf);
    if (section == "options") return optionsPlankWithParamsIsSelf(params, isSelf);
    if (section == "ranks") return infoPlankWithParamsIsSelf(params, isSelf);
    if (section == "packs") return packsPlankWithParamsIsSelf(params, isSelf);
    return inventoryPlankForSectionWithParamsIsSelf(section, params, isSelf);
}

sg::NodePtr XRProfileLayer::statsPlankWithParamsIsSelf(const Value& params, bool) {
    auto plank = clipOf(getAssetForLinkName("plank_stats"));
    if (!plank) return nullptr;
    // The layer goes in as loader, and XRProfileStats also makes it the delegate of each stat row.
    plank->populateWithDictionaryAndLoader(params, sharedSelfAs<XRProfileLayer>());
    return plank;
}

sg::NodePtr XRProfileLayer::optionsPlankWithParamsIsSelf(const Value& p, bool) {
    auto plank = clipOf(getAssetForLinkName("plank_options"));
    if (!plank) return nullptr;
    auto self = sharedSelfAs<XRProfileLayer>();
    // The two ally buttons and the toggle are remembered for replies that come later, when the
    // plank may already be gone, so the users lock them first.
    removeAllyButton_ = clipOf(plank->getChildByName("remove_ally_btn"));
    addAllyButton_ = clipOf(plank->getChildByName("ally_btn"));
    chatBlockToggle_ = std::dynamic_pointer_cast<XRToggle>(plank->getChildByName("on_off_toggle_block"));
    // Without an id the parameters still get a value, so each dictionary below keeps its complete
    // set of keys.
    const Value id = p["player_id"].isNil() ? Value("") : p["player_id"];
    struct Button {
        const char* child;
        const char* handler;
        Value params;
        const char* key;
        const char* english;
    };
    // One line per button: child, handler, parameters, then text key and fallback. The parameters
    // are fixed when the plank is built and handed over unchanged on each press.
    const Button buttons[] = {
        {"duel_btn", "pressOptionDuel:params:", Value::dictionary({{"duel", "1"}, {"opponent_id", id}}), "battle_duel", "DUEL"},
        {"invade_btn", "pressOptionInvade:params:", Value::dictionary({{"duel", "0"}, {"opponent_id", id}}), "battle_war", "WAR"},
        {"ally_btn", "pressOptionAddAlly:params:", Value::dictionary({{"target_id", id}}), "profile_popup_add_ally", "ADD ALLY"},
        {"remove_ally_btn", "pressRemoveAlly:params:",
         Value::dictionary({{"remove_player_id", id}, {"sort_type", "level"}}), "profile_popup_remove_ally", "REMOVE ALLY"},
        {"post_btn", "pressOptionPostWall:params:", Value::dictionaryUntilAbsent({{"target_pid", p["player_id"]}}),
         "profile_post_wall", "POST WALL"},
        {"chat_btn", "pressOptionChat:params:", p, "profile_popup_chat", "CHAT"},
    };
    for (const Button& b : buttons) {
        auto button = plank->getChildByName(b.child);
        listen(button, self, b.handler, b.params);
        setButtonText(button, text(b.key, b.english));
    }
    listen(plank->getChildByName("on_off_toggle_block"), self, "toggleChatBlockPressed:params:", p);
    setShown(plank->getChildByName("gift_btn"), false);
    setText(plank->getChildByName("block_txt"), text("profile_block", "BLOCK"));
    // Exactly one of the two ally buttons is visible; identifierRemoveAlly swaps them after a
    // removal.
    const bool ally = KTConstants::parseServerBoolForKey(p, "ally");
    setShown(plank->getChildByName("ally_btn"), !ally);
    setShown(plank->getChildByName("remove_ally_btn"), ally);
    return plank;
}

sg::NodePtr XRProfileLayer::infoPlankWithParamsIsSelf(const Value& params, bool isSelf) {
    auto plank = clipOf(getAssetForLinkName("plank_rank"));
    if (!plank) return nullptr;
    plank->populateWithDictionaryAndLoader(params, sharedSelfAs<XRProfileLayer>());
    // The rank list opens from the own profile alone; another player's info row does not react to
    // presses.
    if (isSelf) listen(plank, sharedSelfAs<Object>(), "pressRanks:params:");
    return plank;
}

sg::NodePtr XRProfileLayer::packsPlankWithParamsIsSelf(const Value& params, bool) {
    // Remembered so that identifierPacksModified can change the count and button without
    // rebuilding the section.
    packs_ = std::dynamic_pointer_cast<XRProfilePacks>(getAssetForLinkName("plank_packs"));
    if (!packs_) return nullptr;
    packs_->populateWithDictionaryAndLoader(params, sharedSelfAs<XRProfileLayer>());
    return packs_;
}

// Stacks one plank per scratch type below the existing pack rows, inside the same clip. It does
// nothing without a pack row or when the reply holds no dictionary.
void XRProfileLayer::addScratcherPlanks(const std::shared_ptr<KTMovieClip>& packs, const Value& scratchers) {
    auto types = scratchers.asDictionary();
    if (!packs || !types) return;
    auto self = sharedSelfAs<XRProfileLayer>();
    kt::updateBoundsFromChildren(packs.get());
    const CGBBox box = kt::getBounds(packs.get());
    // Starts at the lower edge of what is there. An empty box has its minimum above its maximum,
    // and stacking then starts at 0.
    float y = box.min.y > box.max.y ? 0 : box.min.y;
    for (size_t i = 0; i < types->count(); ++i) {
        const Value type = types->keyAt(i);
        const Value card = types->valueAt(i);
        if (!card.isDictionary()) continue;
        auto plank = std::dynamic_pointer_cast<XRProfileScratchers>(getAssetForLinkName("plank_scratchers"));
        if (!plank) return;
        plank->configureWithDictionaryAndLoader(card, self);
        // The dictionary key is the type; it comes back with the press and names the card to play.
        listen(plank->getChildByName("use_scratcher"), self, "pressScratcher:params:",
               Value::dictionary({{"scratch_type", type}}));
        plank->setPosition({0, y});
        packs->addChildWithName(plank, "scratcher_" + type.stringValue());
        kt::updateBoundsFromChildren(plank.get());
        const CGBBox own = kt::getBounds(plank.get());
        // Steps down by the plank's own height; one with an empty box does not move the next.
        if (own.min.y <= own.max.y) y -= own.max.y - own.min.y;
    }
}

void XRProfileLayer::pressScratcher(const Value&, const Value& params) {
    send("scratch_again", Value::dictionary({{"scratch_type", params["scratch_type"]}}));
}

sg::NodePtr XRProfileLayer::inventoryPlankForSectionWithParamsIsSelf(const std::string& section, const Value& items,
                                                                    bool isSelf) {
    // Returns one of three things: a clip with a "None" label, an empty clip whose contents are
    // noted for later, or a filled grid. configureStats tells the deferred case by the missing
    // children.
    auto plank = std::make_shared<KTMovieClip>();
    if (items.count() == 0) {
        const sg::Color3B colour = isSelf ? kOwnNoneColor : kOtherNoneColor;
        auto font = KTFontProperties::defaultFontPropertiesForFont("Lato-Bold");
        font->fontSize = 14;
        font->bold = true;
        auto none = KTLabel::labelWithStringDimensionsAndFontProperties(KTText(text("comm_none", "None")), {320, 24}, font);
        if (none) {
            none->setTextColor(colour);
            none->setPosition({10, -24});
            plank->addChildWithName(none, "none");
        }
    } else if (loadInventorySectionsLater_) {
        // Keeps the data together with the clip it belongs to; toggleProfileSectionExpand looks
        // the entry up by that clip.
        sectionsToLoadLater_.push_back({section, items, plank});
    } else {
        populateInventoryPlankForSection(section, items, plank, isSelf);
    }
    return plank;
}

void XRProfileLayer::populateInventoryPlankForSection(const std::string& section, const Value& items,
                                                      const std::shared_ptr<KTMovieClip>& attach, bool isSelf) {
    // The clip of a deferred section is held weakly and may be gone by now, in which case there is
    // nothing to fill.
    const auto list = items.asArray();
    if (!attach || !list) return;
    const bool heroes = section == "heroes";
    const bool wide = heroes && KTLibrary::useTabletAssets();
    // Tablet assets change the heroes grid alone, to four narrower columns; the other sections
    // keep three columns on all devices.
    const size_t columns = wide ? 4 : 3;
    const float step = wide ? 78.f : 104.5f;
    const float margin = wide ? 5.f : 6.f;
    const float top = heroes ? -16.f : -6.f;
    auto self = sharedSelfAs<XRProfileLayer>();
    const std::string type = XRViewData::upperCase(section);
    for (size_t k = 0; k < list->count(); ++k) {
        const Value item = list->at(k);
        auto row = std::dynamic_pointer_cast<XRProfilePlank>(getAssetForLinkName(heroes ? "plank_lieutenant" : "plank_asset"));
        if (!row) break;
        row->populateWithDictionaryForSelfProfileAndLoader(item, isSelf, self);
        // Read after the fill, since the height can depend on the contents. The grid assumes rows
        // of equal height: each item uses its own height to work out its y.
        const float h = row->getPlankHeight();
        row->setPosition({margin + step * static_cast<float>(k % columns),
                          top - h * static_cast<float>(k / columns)});
        attach->addChildWithName(row, "plank_" + std::to_string(k));
        // The press carries the whole list and the item's index, not the item alone, and the popup
        // gets both.
        if (isAssetSection(section))
            listen(row, self, "assetClick:params:",
                   Value::dictionary({{"index", static_cast<long long>(k)}, {"items", items}, {"type", type}}));
        else if (heroes)
            listen(row, self, "lieutenantClick:params:", heroValue(item));
    }
}

// The divider's frame label tells its state. At any other label, for example while it is moving,
// the press makes a click and nothing more.
void XRProfileLayer::profileSectionPress(XRProfileSection* section) {
    click();
    if (!section) return;
    if (section->atFrameLabel("opened"))
        toggleProfileSectionExpand(*section, false);
    else if (section->atFrameLabel("closed"))
        toggleProfileSectionExpand(*section, true);
}

// Fills a deferred grid on the first opening, then switches the row and lays all sections out
// again. The filling and the visible flag must come before the layout, because getSectionHeight
// depends on both.
void XRProfileLayer::toggleProfileSectionExpand(XRProfileSection& section, bool expand) {
    auto attach = section.menuAttach();
    if (expand && !sectionsToLoadLater_.empty() && attach) {
        auto plank = attach->getChildByName("plank");
        // The test for a null plank matters: an expired entry also locks to null and would
        // otherwise match a section without a row.
        auto it = std::find_if(sectionsToLoadLater_.begin(), sectionsToLoadLater_.end(),
                               [&](const DeferredSection& d) { return plank && d.plank.lock() == plank; });
        if (it != sectionsToLoadLater_.end()) {
            // A copy, because erasing the entry ends the life of the original. Once erased, a
            // later opening finds the grid filled and does not add the items twice.
            const DeferredSection deferred = *it;
            sectionsToLoadLater_.erase(it);
            populateInventoryPlankForSection(deferred.sectionName, deferred.items, deferred.plank.lock(), isSelf_);
        }
    }
    section.gotoAndPlay(Value(expand ? "open" : "close"));
    if (attach) {
        attach->setVisible(expand);
        attach->setMouseEnabled(expand);
        attach->setMouseChildren(expand);
        // Folded away, the row no longer counts in the section's area either:
        // the section takes taps on its bar alone, and the sections below,
        // which move up into the row's place, answer there.
        attach->setForceZeroBounds(!expand);
    }
    // The section's box is refreshed after the change and before the new layout, so it fits the
    // row that has just appeared or gone.
    kt::updateBoundsFromChildren(&section);
    recalculateScrollArea();
}

// Walks the sections in their order and moves each to the end of the one before. Names without a
// divider are skipped, so sections missing from the reply leave no hole.
void XRProfileLayer::recalculateScrollArea() {
    auto header = clipOf(content("stats_header"));
    if (!header) return;
    auto attach = clipOf(header->getChildByName("section_attach"));
    float y = 0;
    for (std::string name : statsSectionOrder_) {
        // As laid out: another player's profile shows the options where the order says "stats".
        if (!isSelf_ && name == "stats") name = "options";
        auto s = attach ? std::dynamic_pointer_cast<XRProfileSection>(attach->getChildByName(name)) : nullptr;
        if (!s) continue;
        s->setPosition({0, y});
        y -= s->getSectionHeight();
    }
    // Unlike the first layout, this one does not jump to the top, so the player stays near the
    // section that was pressed.
    setScrollHeight(y, "stats_header|section_attach", false);
}

// The listener sits on the background, so the header to fold is the sender's parent. Its frame
// label decides the direction, as with the sections.
void XRProfileLayer::pressStatsHeader(const Value& sender) {
    click();
    auto bg = clipOfValue(sender);
    auto header = bg ? dynamic_cast<KTMovieClip*>(bg->parent()) : nullptr;
    if (!header) return;
    if (header->atFrameLabel("opened"))
        header->gotoAndPlay(Value("close"));
    else if (header->atFrameLabel("closed"))
        header->gotoAndPlay(Value("open"));
    recalculateScrollArea();
    if (auto mask = clipOf(header->getChildByName("message_mask"))) kt::fixBoundsUpwards(mask.get());
}

void XRProfileLayer::statsPlankIncreaseWithParams(XRStatsPlank*, const Value&) {
    // Opens the popup for target "0", the own profile, the one that has a stats section.
    ask("XRStatsPopup", Value::dictionary({{"target_pid", "0"}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
}

// ---- row controls ------------------------------------------------------------------------------

void XRProfileLayer::pressRanks(const Value&, const Value&) {
    click();
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformation(this, Value("XRBattleRankLayer"));
}

void XRProfileLayer::assetClick(const Value&, const Value& params) {
    click();
    ask("XRAssetPopup", Value::dictionary({{"index", params["index"]}, {"items", params["items"]}, {"type", params["type"]}}));
}

void XRProfileLayer::lieutenantClick(const Value&, const Value& hero) {
    click();
    // Both switches are false, so from a profile the hero can be looked at but not assigned or
    // given a skin.
    ask("XRLieutenantAssignPopup", Value::dictionary({{"lieutenant", hero}, {"canAssign", false}, {"canSelectSkins", false}}));
}

void XRProfileLayer::pressOptionDuel(const Value&, const Value& params) {
    // Set before sending, because identifierAttackStartResult chooses the next screen by it.
    duelBool_ = true;
    click();
    startBattle(params);
}

void XRProfileLayer::pressOptionInvade(const Value&, const Value& params) {
    duelBool_ = false;
    click();
    startBattle(params);
}

void XRProfileLayer::startBattle(const Value& params) {
    // Works on a copy: the parameters belong to the button's listener and are used again at the
    // next press.
    Value request = params.isDictionary() ? params.copy() : Value::dictionary();
    request.setObjectForKey(Value("from_outside_battle"), Value(true));
    send("battle_list_battle_action", request);
}

void XRProfileLayer::pressOptionAddAlly(const Value&, const Value& params) {
    click();
    send("hire_ally", params);
}

void XRProfileLayer::pressRemoveAlly(const Value&, const Value& params) {
    click();
    send("remove_ally", params);
}

void XRProfileLayer::pressOptionPostWall(const Value&, const Value& params) {
    click();
    // Asks for permission first; the wall opens when identifierCanChatWithPlayer gets a yes with
    // this context.
    send("can_chat_with_player", Value::dictionary({{"player_id", params["target_pid"]}, {"context", "wall"}}));
}

void XRProfileLayer::pressOptionChat(const Value&, const Value& params) {
    click();
    send("can_chat_with_player", Value::dictionary({{"player_id", params["player_id"]}, {"context", "chat"}}));
}

void XRProfileLayer::toggleChatBlockPressed(const Value&, const Value& params) {
    // The press changes nothing by itself. The popup gets the opposite action of the current
    // state, and the toggle moves when that action's reply reports success.
    const Value dialog = Value::dictionary({
        {"close_action", chatIsBlocked_ ? "chat_unblock_player" : "chat_block_player"},
        {"close_params", Value::dictionary({{"target_id", params["player_id"]}})},
        {"title", chatIsBlocked_ ? chatUnblockPopupTitle_ : chatBlockPopupTitle_},
        {"message", chatIsBlocked_ ? chatUnblockPopupMsg_ : chatBlockPopupMsg_},
        {"show_buttons", true},
    });
    if (auto shell = baseDelegate()) shell->baseLayerShowGenericPopup(this, dialog);
}

// Stores the state even when there is no toggle, as on the own profile; the popup texts and the
// action are chosen by it.
void XRProfileLayer::setChatBlock(bool blocked) {
    chatIsBlocked_ = blocked;
    if (auto toggle = chatBlockToggle_.lock()) toggle->gotoAndPlay(Value(blocked ? "toggle_on" : "toggle_off"));
}

void XRProfileLayer::pressChangeMessage(const Value&, const Value&) {
    click();
    startTextEntry(entryContext("finishMessageInput:"));
}

void XRProfileLayer::finishMessageInput(const Value& text) {
    // An empty entry leaves the current message as it is.
    if (text.stringValue().empty()) return;
    send("set_message", Value::dictionary({{"msg", text}}));
}

void XRProfileLayer::pressPackPlank(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "use_pack");
    const std::string type = params["type"].stringValue();
    // The type was translated with the same key when the row was filled, so the comparison holds
    // in any language. It chooses between "an Energy Pack" and "a Stamina Pack".
    const std::string message = type == text("comm_energy", "Energy")
                                    ? format("profile_use_pack_1", "Are you sure you want to use an %1$@ Pack right now?", {Value(type)})
                                    : format("profile_use_pack_2", "Are you sure you want to use a %1$@ Pack right now?", {Value(type)});
    // The identifier, such as "use_energy_pack", becomes the action behind the confirmation, and
    // its reply comes back to identifierPacksModified.
    const Value dialog = Value::dictionary({
        {"close_action", params["identifier"]},
        {"title", text("comm_are_you_sure", "Are you sure?")},
        {"message", message},
        {"show_buttons", true},
        {"cancel_override", text("comm_no_caps", "NO")},
    });
    if (auto shell = baseDelegate()) shell->baseLayerShowGenericPopup(this, dialog);
}

// ---- text entry --------------------------------------------------------------------------------

Value XRProfileLayer::entryContext(const std::string& handler, const Value& bound) {
    // Describes what to do with a finished text: a handler name, and optionally a value bound to
    // it. The handler comes first, so a context without a bound value still names it.
    return Value::dictionaryUntilAbsent({{"handler", handler}, {"bound", bound}});
}

// The context travels with the entry view and comes back in textEntryViewDoneContext, so the layer
// need not remember what the text is for.
void XRProfileLayer::startTextEntry(const Value& context) {
    if (textEntryView_) textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 7, context);
}

void XRProfileLayer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    finishEntry(view.text(), context);
}

void XRProfileLayer::finishEntry(const std::string& text, const Value& context) { profile::runEntry(*this, text, context); }

// Calls the handler named in the context on the target. The handler must be in the target's
// handler table; empty text or an empty name ends the entry without a call.
void profile::runEntry(Object& target, const std::string& text, const Value& context) {
    if (text.empty()) return;
    const std::string handler = context["handler"].stringValue();
    if (handler.empty()) return;
    // The presence of the key, not its value, decides the number of arguments:
    // "finishMessageInput:" takes the text alone, "wallPost:withParams:" the text and the bound
    // value.
    if (context.hasKey("bound"))
        target.perform(handler, {Value(text), context["bound"]});
    else
        target.perform(handler, {Value(text)});
}
