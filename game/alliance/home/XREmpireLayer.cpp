/*
 * Runs the alliance screen, whose four tabs take turns in one holder. A tab button merely asks for
 * a scene; when its data arrives, the handler named in dataMap swaps in the tab's segment clip,
 * and a hookup method fills it, adds listeners and moves the tab highlight. Later choices work on
 * state kept from that data: the roster for members, the battle dictionary and last tapped
 * building for swaps, and the page, tier and season filters for leaderboards. Hookups must
 * therefore follow installSegment, since many helpers find their clip through segment().
 */
#include "game/alliance/home/XREmpireLayer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Clock.h"
#include "game/heroes/records/XRGameRecords.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Binds selector strings to methods. A string given to listen or held in dataMap has to match its
// entry here letter for letter, and the colons count the values passed: "home:" takes one,
// "pageSelect" none.
XR_HANDLERS(XREmpireLayer, XR_HANDLER("segmentButtonIdentifier:homeData:", segmentButtonIdentifierHomeData),
            XR_HANDLER("segmentButtonIdentifier:bossData:", segmentButtonIdentifierBossData),
            XR_HANDLER("segmentButtonIdentifier:battleData:", segmentButtonIdentifierBattleData),
            XR_HANDLER("segmentButtonIdentifier:leadersData:", segmentButtonIdentifierLeadersData),
            XR_HANDLER("identifier:empireLeadersBoss:", identifierEmpireLeadersBoss),
            XR_HANDLER("identifier:empireLeadersBattle:", identifierEmpireLeadersBattle),
            XR_HANDLER("refreshFeaturedBossList:data:", refreshFeaturedBossListData),
            XR_HANDLER("refreshEmpireBattlePeacetime:data:", refreshEmpireBattlePeacetimeData),
            XR_HANDLER("playerHasQuitEmpire:data:", playerHasQuitEmpireData), XR_HANDLER("home:", home),
            XR_HANDLER("battle:", battle), XR_HANDLER("bosses:", bosses), XR_HANDLER("leaders:", leaders),
            XR_HANDLER("settings:", settings), XR_HANDLER("activity:", activity),
            XR_HANDLER("trophies:withParams:", trophiesWithParams),
            XR_HANDLER("pressPlayerPlank:withParams:", pressPlayerPlankWithParams),
            XR_HANDLER("pageSelect", pageSelect), XR_HANDLER("sortSelect", sortSelect),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("addBossClick:withParams:", addBossClickWithParams),
            XR_HANDLER("empireLayer:bossSelected:", empireLayerBossSelected),
            XR_HANDLER("pressLeaderboardPlank:withParams:", pressLeaderboardPlankWithParams),
            XR_HANDLER("leaderBoardBossEventHandler:withParams:", leaderBoardBossEventHandlerWithParams),
            XR_HANDLER("leaderBoardBattleEventHandler:withParams:", leaderBoardBattleEventHandlerWithParams),
            XR_HANDLER("leaderPageSelect", leaderPageSelect), XR_HANDLER("leaderSortTierSelect", leaderSortTierSelect),
            XR_HANDLER("leaderSortTimeSelect", leaderSortTimeSelect),
            XR_HANDLER("battleTimeEditButtonSelected:withParams:", battleTimeEditButtonSelectedWithParams),
            XR_HANDLER("selectedBattlefieldBuilding:withParams:", selectedBattlefieldBuildingWithParams),
            XR_HANDLER("selectedMoveSlot:withParams:", selectedMoveSlotWithParams));

using namespace alliance;

namespace {

constexpr const char* kHomeOfficersKey = "empire_rank_sorting_priority";
// These two names do double duty: they are the scene names asked for and the keys in dataMap that
// lead the answer to a leaderboard fill. They also become the back identifier.
constexpr const char* kBossLeaders = "seasonalLeaderboardBossData";
constexpr const char* kBattleLeaders = "seasonalLeaderboardBattleData";

// The tab clip of a tab's button holder by its name, or null.
KTMovieClipPtr tabOf(const std::shared_ptr<XREmpireInterface>& root, const char* name) {
    auto buttons = root ? root->button_holder() : nullptr;
    return buttons ? clipOf(buttons->getChildByName(name)) : nullptr;
}

}  // namespace

// Built on the first call and then shared by all layers of this class. Adding a boss and voting
// share one handler because both end in a rebuilt boss tab. The leaderboard has three entries:
// "seasonalLeaderboardData" installs the whole tab, the other two refill a board that is already
// up.
const Value& XREmpireLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"empireHomeData", "segmentButtonIdentifier:homeData:"},
        {"empireBossData", "segmentButtonIdentifier:bossData:"},
        {"empireBattleHomeData", "segmentButtonIdentifier:battleData:"},
        {"seasonalLeaderboardData", "segmentButtonIdentifier:leadersData:"},
        {kBossLeaders, "identifier:empireLeadersBoss:"},
        {kBattleLeaders, "identifier:empireLeadersBattle:"},
        {"empire_add_boss_action", "refreshFeaturedBossList:data:"},
        {"empire_boss_vote_action", "refreshFeaturedBossList:data:"},
        {"empire_battle_swap_buildings_action", "refreshEmpireBattlePeacetime:data:"},
        {"empire_quit_action", "playerHasQuitEmpire:data:"},
    });
    return map;
}

void XREmpireLayer::configureWithDictionary(const Value& d) {
    auto root = userInterface();
    auto buttons = root ? root->button_holder() : nullptr;
    auto self = shared_from_this();
    if (buttons) {
        listen(buttons->home_btn(), self, "home:");
        listen(buttons->battle_btn(), self, "battle:");
        listen(buttons->bosses_btn(), self, "bosses:");
        listen(buttons->leaders_btn(), self, "leaders:");
        // Selects home as a starting point; the hookup of the tab opened below moves the
        // highlight, so this choice lasts when no identifier matches.
        setCurrentTab(buttons->home_btn());
        const std::pair<const char*, std::string> labels[] = {
            {"home_btn", text("home_title", "HOME")},
            {"battle_btn", text("empire_battle_caps", "BATTLE")},
            {"bosses_btn", text("boss_title", "BOSSES")},
            {"leaders_btn", text("empire_leaders_caps", "LEADERS")},
        };
        // Each tab consists of two clips, such as "home_btn" and "home_btn_on", and setCurrentTab
        // shows one of them at a time, so both need the label.
        for (const auto& [name, label] : labels) {
            setButtonText(buttons->getChildByName(name), label);
            setButtonText(buttons->getChildByName(std::string(name) + "_on"), label);
        }
    }
    // The opening dictionary is itself the data of the first tab. The two narrower leaderboard
    // names also take the full leaders path, since fillLeaderboard does nothing until a board has
    // been installed.
    const std::string identifier = textOf(d.objectForKey("identifier"));
    if (identifier == "empireHomeData") segmentButtonIdentifierHomeData(Value(identifier), d);
    else if (identifier == "empireBossData") segmentButtonIdentifierBossData(Value(identifier), d);
    else if (identifier == "empireBattleHomeData") segmentButtonIdentifierBattleData(Value(identifier), d);
    else if (identifier == "seasonalLeaderboardData" || identifier == kBossLeaders || identifier == kBattleLeaders)
        segmentButtonIdentifierLeadersData(Value("seasonalLeaderboardData"), d);
    setTitle(this, text("empire_title", "ALLIANCE"));
}

// The typed accessors homeSegment, battleSegment and leaderSegment cast this result, so each gives
// null while another tab is up, and its callers can then return early.
KTMovieClipPtr XREmpireLayer::segment() const {
    auto root = userInterface();
    auto holder = root ? root->holder() : nullptr;
    return holder ? clipOf(holder->findChildByName("child")) : nullptr;
}

KTMovieClipPtr XREmpireLayer::installSegment(const std::string& symbol, const Value& data, bool fill) {
    auto root = userInterface();
    auto holder = root ? root->holder() : nullptr;
    auto clip = assetOf(this, symbol);
    // Checked before the old segment is removed, so a symbol that can't be made leaves the current
    // tab in place.
    if (!holder || !clip) return nullptr;
    // The old clip goes first because segment() looks up by name and expects a single "child".
    if (holder->findChildByName("child")) holder->removeChildByName("child");
    holder->addChildWithName(clip, "child");
    // Filling happens after the clip is in the holder. The leaderboard passes false here because
    // fillLeaderboard populates the board itself.
    if (fill) clip->populateWithDictionaryAndLoader(data, shared_from_this());
    return clip;
}

void XREmpireLayer::setCurrentTab(const KTMovieClipPtr& tab) {
    auto root = userInterface();
    for (const char* name : {"home_btn", "battle_btn", "bosses_btn", "leaders_btn"}) {
        auto normal = tabOf(root, name);
        // Tabs are compared by pointer. For the bosses tab, "bosses_btn" is hidden and
        // "bosses_btn_on" shown, and the other three the other way round; a null tab selects none.
        const bool selected = normal && normal == tab;
        setShown(normal, !selected);
        setShown(tabOf(root, (std::string(name) + "_on").c_str()), selected);
    }
}

// ---- home ------------------------------------------------------------------------------------------

std::shared_ptr<XREmpireHome> XREmpireLayer::homeSegment() const { return std::dynamic_pointer_cast<XREmpireHome>(segment()); }

void XREmpireLayer::segmentButtonIdentifierHomeData(const Value&, const Value& data) {
    auto scene = installSegment("menu_empire_own", data, true);
    if (scene) hookupHome(data, scene);
    // Set even when the segment couldn't be installed; the same holds for the battle and boss
    // tabs.
    currentBackIdentifier_ = "XREmpireLayer";
}

void XREmpireLayer::hookupHome(const Value& data, const KTMovieClipPtr& scene) {
    // The roster is replaced first, because the button labels and the planks below are read from
    // it.
    roster_.reset(data.objectForKey("allies"));
    auto root = userInterface();
    setCurrentTab(tabOf(root, "home_btn"));
    auto home = std::dynamic_pointer_cast<XREmpireHome>(scene);
    auto self = shared_from_this();
    auto sorts = home ? home->button_holder() : nullptr;
    if (sorts) {
        // The roster counts pages from 1 and setCurrentPage takes an index from 0, hence the
        // subtraction.
        sorts->setCurrentPage(roster_.currentPage - 1);
        sorts->setCurrentSort(roster_.currentSort);
        listen(sorts->page_btn(), self, "pageSelect");
        listen(sorts->sort_btn(), self, "sortSelect");
    }
    listen(tabOf(root, "settings_btn"), self, "settings:");
    if (auto header = home ? home->header() : nullptr) {
        if (auto notifications = header->notifications()) listen(notifications->notifications_empire(), self, "settings:");
        listen(header->activity_btn(), self, "activity:");
    }
    const Value trophies = data.objectForKey("trophies");
    // The trophy holder reacts to a click when there is at least one trophy. The array is bound as
    // the parameter and comes back in trophiesWithParams.
    if (home && trophies.isArray() && trophies.count() > 0) listen(home->trophy_holder(), self, "trophies:withParams:", trophies);
    // Depends on the new clip already being installed: homeFillPlanks finds it through segment(),
    // not through the scene argument.
    changedHomeSort(true);
    setMenu(this, nullptr);
    // XREmpireHome fills the bodies of the pages but not their titles, so these are added here.
    // The pages are found through the scroller, where startPanel put them.
    if (auto pages = std::dynamic_pointer_cast<XREmpirePanelScroll>(home ? home->panelPages() : nullptr)) {
        const std::pair<std::shared_ptr<KTCustomType>, std::string> titles[] = {
            {pages->news(), text("news_title", "NEWS")},
            {pages->stats(), text("profile_stats", "STATS")},
            {pages->boss(), text("empire_featured_caps", "FEATURED BOSS")},
            {pages->motto(), text("empire_motto_caps", "MOTTO")},
        };
        for (const auto& [page, title] : titles)
            if (page) setText(page->getChildByName("title"), title);
        // The featured boss page acts as a second bosses button.
        listen(pages->boss(), self, "bosses:");
    }
}

// Sorts and pages the roster before the planks are drawn from it. The flag is passed down to the
// scroll height call: true for a freshly opened tab, false after a choice from the sort list.
void XREmpireLayer::changedHomeSort(bool toOrigin) {
    roster_.sortAndPage(kHomeOfficersKey);
    homeFillPlanks(toOrigin);
}

void XREmpireLayer::homeFillPlanks(bool toOrigin) {
    auto home = homeSegment();
    if (!home) return;
    if (auto sorts = home->button_holder()) {
        // The labels are renewed here because page changes and sort changes both pass through this
        // method.
        sorts->setCurrentSort(roster_.currentSort);
        sorts->setCurrentPage(roster_.currentPage - 1);
    }
    // The scroll height follows the number returned for the current page, not the length of the
    // whole roster.
    const size_t n = fillMemberPlanks(*this, home->holder(), roster_.page());
    setScrollHeight(this, memberPageHeight(n, kHomeBase), toOrigin);
}

// Both methods just open a list; the choice comes back through
// selectionListDoneWithOptionsUserData, where chooseFromList applies it to the same roster.
void XREmpireLayer::pageSelect() { offerPages(*this, roster_, false); }
void XREmpireLayer::sortSelect() { offerSorts(*this, roster_); }

// ---- tabs and buttons ------------------------------------------------------------------------------

void XREmpireLayer::home(const Value&) {
    click(this);
    // The highlight doesn't move here. It changes in the hookup once the data is in, so the tab
    // shown as selected keeps matching the segment on screen; the other three tabs work alike.
    askScene(this, "empireHomeData");
}

void XREmpireLayer::battle(const Value&) {
    click(this);
    // The user's offset from UTC goes with this request, and likewise with the building swap and
    // the call for the war layer.
    askScene(this, "empireBattleHomeData",
             Value::dictionary({{"time_zone_offset", KTConstants::userSystemTimeZoneOffsetFromUTC()}}));
}

void XREmpireLayer::bosses(const Value&) {
    click(this);
    askScene(this, "empireBossData");
}

void XREmpireLayer::leaders(const Value&) {
    click(this);
    askScene(this, "seasonalLeaderboardData");
}

void XREmpireLayer::settings(const Value&) {
    click(this);
    askScene(this, "XREmpireSettingsPopup");
}

void XREmpireLayer::activity(const Value&) {
    click(this);
    submit(this, "XREmpireActivityPopup", Value());
}

void XREmpireLayer::trophiesWithParams(const Value&, const Value& trophies) {
    click(this);
    askScene(this, "XREmpireTrophyPopup", Value::dictionary({{"trophies", trophies}}));
}

void XREmpireLayer::pressPlayerPlankWithParams(const Value&, const Value& member) {
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", member.objectForKey("player_id")}}));
    click(this);
}

void XREmpireLayer::playerHasQuitEmpireData(const Value&, const Value&) { goesOnBack_ = false; }

// ---- selection lists -------------------------------------------------------------------------------

void XREmpireLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(this); }

void XREmpireLayer::selectionListClosePopup(const Value& list) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}

void XREmpireLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    const std::string label = textOf(option);
    // Cancel comes back as an ordinary option label, so it has to be caught before the label is
    // matched against pages, sorts or filters.
    if (label == cancelLabel()) return;
    // The three leaderboard lists put "isLeaderboard" into their user data, which tells their
    // answers from those of the member roster.
    if (userData.objectForKey("isLeaderboard").boolValue()) handleBossLeaderboardSortOrPageChangeWithSelectionParams(label, userData);
    // A page choice needs just the planks refilled, while a sort choice has to run sortAndPage
    // again before the fill.
    switch (chooseFromList(roster_, label, userData)) {
        case RosterChoice::Page: homeFillPlanks(false); break;
        case RosterChoice::Sort: changedHomeSort(false); break;
        case RosterChoice::None: break;
    }
}

// ---- battle ----------------------------------------------------------------------------------------

namespace {

const sg::Color3B kCurrentSlotGrey{166, 166, 166}, kOtherSlotBlack{0, 0, 0};

// Gives "slot_3" for 3. The same names serve as keys in "buildingInfo" and as clip names, which is
// what ties a building's data to its place on screen.
std::string slotKey(int n) { return "slot_" + std::to_string(n); }

}  // namespace

std::shared_ptr<XRBattlefieldPeaceful> XREmpireLayer::battleSegment() const {
    return std::dynamic_pointer_cast<XRBattlefieldPeaceful>(segment());
}

void XREmpireLayer::segmentButtonIdentifierBattleData(const Value&, const Value& data) {
    if (auto scene = installSegment("menu_battlefield", data, true)) {
        setLabel(scene->findChildByName("relocate_header"), text("empire_select_new_location", "SELECT NEW LOCATION"));
        setLabel(scene->findChildByName("move_player_header"), text("empire_select_building", "SELECT BUILDING TO MOVE"));
        static const char* const numbers[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        // Slots count from 1 and the word table from 0: slot 4 looks up "comm_num_four" and falls
        // back to "4".
        for (int n = 1; n <= 9; ++n)
            setLabel(scene->findChildByName(slotKey(n)),
                     text(std::string("comm_num_") + numbers[n - 1], std::to_string(n)));
        hookupBattleWithScene(data, scene);
    }
    currentBackIdentifier_ = "empireBattleHomeData";
}

// Takes the answer to a swap. The whole segment is installed anew, so the buildings, their click
// parameters and the countdown are all made again from the new data.
void XREmpireLayer::refreshEmpireBattlePeacetimeData(const Value&, const Value& data) {
    segmentButtonIdentifierBattleData(Value("empireBattleHomeData"), data);
}

void XREmpireLayer::hookupBattleWithScene(const Value& data, const KTMovieClipPtr& scene) {
    // Stored before anything else, because the click parameters built further down are read from
    // this member and not from the argument.
    peacetimeBattleDictionary_ = data;
    setCurrentTab(tabOf(userInterface(), "battle_btn"));
    const Value own = data.objectForKey("ownEmpire");
    auto self = shared_from_this();
    auto header = clipOf(scene->findChildByName("header_1"));
    if (header) {
        setLabel(header->getChildByName("next_battle_txt"), text("empire_next_battle_caps", "NEXT BATTLE:"));
        auto edit = header->getChildByName("edit_btn");
        setButtonText(edit, text("comm_edit_caps", "EDIT"));
        // The time data is bound to the edit button now and handed on to the popup as it stands
        // when the button is pressed.
        listen(edit, self, "battleTimeEditButtonSelected:withParams:", own.objectForKey("timeData"));
    }
    setClickDelegates();
    touchEventsShouldBeEnabledForBuildings(true);
    // The countdown starts at this moment: "timerCount" is used as the duration from now, and the
    // timer ticks at an interval of 1.0. With a count of zero, or no label to write to, no new
    // timer is made.
    const double now = secondsSince1970(), count = own.objectForKey("timeData").objectForKey("timerCount").doubleValue();
    auto label = std::dynamic_pointer_cast<KTLabel>(labelOf(header ? header->getChildByName("time_txt") : nullptr));
    if (now > 0 && count > 0 && label) {
        // The earlier timer is stopped before its pointer is replaced, since afterwards nothing
        // here could reach it.
        if (preBattleTimer_) preBattleTimer_->stop();
        // Kept before it starts: its ticks are told apart by identity.
        preBattleTimer_ = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, now, count, 1.0);
        preBattleTimer_->start();
    }
    setMenu(this, nullptr);
    setScrollHeight(this, 0, true);
}

// Builds what a click on building n carries. The dictionary goes to the options popup and is kept
// as the last selected building, so its keys have several readers: "data" holds the record whose
// "building" gives the swap its first id, and "slotNumber" is the key the move callback reads.
Value XREmpireLayer::buildingParameters(int n) const {
    const Value own = peacetimeBattleDictionary_.objectForKey("ownEmpire");
    // shared_from_this on a const object gives a pointer to const, and the delegate entry needs a
    // plain node, hence the cast.
    auto self = std::dynamic_pointer_cast<sg::Node>(const_cast<XREmpireLayer*>(this)->shared_from_this());
    return Value::dictionary({{"data", own.objectForKey("buildingInfo").objectForKey(slotKey(n))},
                              {"isOfficer", own.objectForKey("isOfficer")},
                              {"slotNumber", Value(static_cast<long long>(n))},
                              {"delegate", ParentBox::valueWithChild(self)},
                              {"empire_id", own.objectForKey("empireId")}});
}

// Pairs each click area with the building of the same number, so "click_5" has "slot_5" as its
// delegate. Areas that are not an XRDelegatedClip are passed over.
void XREmpireLayer::setClickDelegates() {
    auto segment = battleSegment();
    auto field = segment ? segment->battlefield() : nullptr;
    if (!field) return;
    for (int n = 1; n <= 9; ++n)
        if (auto area = std::dynamic_pointer_cast<XRDelegatedClip>(field->findChildByName("click_" + std::to_string(n))))
            area->setMovieClipDelegate(std::dynamic_pointer_cast<Object>(field->findChildByName(slotKey(n))));
}

// Switched off while a new location is being chosen, so that a tap on a building doesn't open its
// options in the middle of a move.
void XREmpireLayer::touchEventsShouldBeEnabledForBuildings(bool on) {
    auto segment = battleSegment();
    auto field = segment ? segment->battlefield() : nullptr;
    if (!field) return;
    auto self = shared_from_this();
    for (int n = 1; n <= 9; ++n) {
        auto area = clipOf(field->findChildByName("click_" + std::to_string(n)));
        if (!area) continue;
        // The parameters are computed when the listener is added, so a change of the battle
        // dictionary reaches the clicks after this has run again. The removal below must name the
        // same target and selector string as this call.
        if (on) listen(area, self, "selectedBattlefieldBuilding:withParams:", buildingParameters(n));
        else KTClipEvents::removeEventListener(*area, "ON_CLICK", self.get(), "selectedBattlefieldBuilding:withParams:");
    }
}

// The counterpart for the nine target slots. The current slot matters when switching on; callers
// that switch off pass 0.
void XREmpireLayer::touchEventsShouldBeEnabledForBuildingMoveGridWithCurrentSlot(bool on, long currentSlot) {
    auto segment = battleSegment();
    if (!segment) return;
    auto self = shared_from_this();
    const Value info = peacetimeBattleDictionary_.objectForKey("ownEmpire").objectForKey("buildingInfo");
    for (int n = 1; n <= 9; ++n) {
        auto grid = clipOf(segment->findChildByName(slotKey(n)));
        if (!grid) continue;
        if (on) {
            // The building's own slot is greyed but still takes clicks, and choosing it works as a
            // way to cancel: selectedMoveSlotWithParams finds the same formation id on both sides.
            setLabelColor(grid, n == currentSlot ? kCurrentSlotGrey : kOtherSlotBlack);
            listen(grid, self, "selectedMoveSlot:withParams:",
                   Value::dictionary({{"data", info.objectForKey(slotKey(n))}, {"slotNumber", Value(static_cast<long long>(n))}}));
        } else {
            KTClipEvents::removeEventListener(*grid, "ON_CLICK", self.get(), "selectedMoveSlot:withParams:");
        }
    }
}

void XREmpireLayer::selectedBattlefieldBuildingWithParams(const Value&, const Value& params) {
    // Remembered because the move is finished much later, in selectedMoveSlotWithParams, whose own
    // parameters describe just the target.
    lastSelectedBuilding_ = params;
    sound(this, "stamina_button_press");
    askScene(this, "XREmpireBattleBuildingOptionsPopup", params);
}

void XREmpireLayer::battlefieldPeacefulBuildingOptionsMoveSelected(KTLayerBase*, const Value& params) {
    if (auto segment = battleSegment()) segment->gotoAndPlay(Value("new_location_menu"));
    // From here taps belong to the slot grid instead of the buildings; selectedMoveSlotWithParams
    // reverses both switches.
    touchEventsShouldBeEnabledForBuildings(false);
    touchEventsShouldBeEnabledForBuildingMoveGridWithCurrentSlot(true, static_cast<long>(params.objectForKey("slotNumber").longValue()));
}

void XREmpireLayer::selectedMoveSlotWithParams(const Value&, const Value& params) {
    // The first id comes from the remembered building and the second from the tapped slot. With 12
    // and 15 the swap is submitted as tower_id1 12 and tower_id2 15; with 12 and 12 nothing is
    // sent and the menu plays its way back.
    const Value a = lastSelectedBuilding_.objectForKey("data").objectForKey("building").objectForKey("formation_id");
    const Value target = params.objectForKey("data").objectForKey("building");
    const Value b = target.objectForKey("formation_id");
    // A slot without a building has nothing to swap with: it goes back as
    // the building's own slot does.
    if (!target.isDictionary() || a.isAbsent() || b.isAbsent() || b.isNil() || number(a) == number(b)) {
        sound(this, "cancel_and_back_button_press");
        if (auto segment = battleSegment()) segment->gotoAndPlay(Value("back_2"));
    } else {
        click(this);
        // The board isn't changed locally. The new arrangement shows when the answer reaches
        // refreshEmpireBattlePeacetimeData through dataMap.
        submit(this, "empire_battle_swap_buildings_action",
               Value::dictionary({{"tower_id1", a}, {"tower_id2", b},
                                  {"time_zone_offset", KTConstants::userSystemTimeZoneOffsetFromUTC()}}));
    }
    // Runs after a swap and after a cancel alike, so the buildings take taps again in either case.
    touchEventsShouldBeEnabledForBuildings(true);
    touchEventsShouldBeEnabledForBuildingMoveGridWithCurrentSlot(false, 0);
}

void XREmpireLayer::battleTimeEditButtonSelectedWithParams(const Value&, const Value& timeData) {
    sound(this, "stamina_button_press");
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XREmpireBattleTimePopup", timeData);
}

void XREmpireLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                                     double) {
    // Drops ticks of a timer that a later hookup has replaced, which would otherwise write an old
    // countdown into the label.
    if (!timer || timer != preBattleTimer_.get() || !label) return;
    setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()), KTConstants::returnFormattedTime(remaining));
}

void XREmpireLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    // The identity check matters more here: without it a replaced timer running out would call up
    // the war layer too early.
    if (!timer || timer != preBattleTimer_.get()) return;
    askScene(this, "XREmpireBattleWarLayer",
             Value::dictionary({{"time_zone_offset", KTConstants::userSystemTimeZoneOffsetFromUTC()}}));
}

void XREmpireLayer::onExit() {
    // The timer was given this layer as its delegate, so it is stopped and let go before the layer
    // leaves; a countdown ending later must not ask for the war layer from a closed screen.
    if (preBattleTimer_) {
        preBattleTimer_->stop();
        preBattleTimer_.reset();
    }
    XRLayerBase::onExit();
}

// ---- bosses ----------------------------------------------------------------------------------------

void XREmpireLayer::segmentButtonIdentifierBossData(const Value&, const Value& data) {
    auto scene = installSegment("menu_vote_boss", data, true);
    if (scene) hookupBoss(data, scene);
    currentBackIdentifier_ = "XREmpireLayer";
}

// Receives the answers to adding a boss and to a vote. The list is built again from the data, and
// the scroll position returns to the origin.
void XREmpireLayer::refreshFeaturedBossListData(const Value&, const Value& data) {
    segmentButtonIdentifierBossData(Value("empireBossData"), data);
}

void XREmpireLayer::hookupBoss(const Value& data, const KTMovieClipPtr& scene) {
    setCurrentTab(tabOf(userInterface(), "bosses_btn"));
    auto segment = std::dynamic_pointer_cast<XREmpireVoteBoss>(scene);
    if (auto header = segment ? segment->header() : nullptr) setText(header->getChildByName("txt"), text("empire_vote_caps", "VOTE"));
    const Value bosses = data.objectForKey("bosses");
    // The helper fills and positions the rows but adds them to no holder; they are handed to the
    // segment's holder in the animation call below.
    const Planks rows = addEmpirePlanksWithDictionariesHeight("plank_boss_list", bosses, static_cast<int>(kBossRowHeight));
    auto self = shared_from_this();
    // Makes this layer the delegate of each plank, the way by which votes and selections reach the
    // empireBossPlank methods.
    for (const auto& row : rows)
        if (auto plank = std::dynamic_pointer_cast<XRDelegatedClip>(row->getChildByName("plank"))) plank->setMovieClipDelegate(self);
    if (segment) animatePlanksWithHolderOnTimeline(rows, segment->holder(), segment.get());
    // The boss tab is the one that brings its own sub-menu; the other hookups clear it by passing
    // null to setMenu.
    if (auto menu = assetOf(this, "subnav_add_boss")) {
        auto button = menu->getChildByName("add_boss_btn");
        setButtonText(button, text("empire_add_boss_caps", "ADD BOSS"));
        listen(button, self, "addBossClick:withParams:");
        setMenu(this, menu);
    }
    setScrollHeight(this, static_cast<float>(bosses.count()) * kBossRowHeight + kBossBase, true);
}

KTLayerBase::Planks XREmpireLayer::addEmpirePlanksWithDictionariesHeight(const std::string& symbol, const Value& dictionaries,
                                                                         int height) {
    Planks out;
    auto self = shared_from_this();
    for (size_t i = 0; i < dictionaries.count(); ++i) {
        auto clip = assetOf(this, symbol);
        // The symbol is the same for each row, so after one failure the loop ends and the rows
        // made so far are returned.
        if (!clip) break;
        // Rows go downwards from 0: with a height of 100, the third row (i = 2) sits at y = -200.
        clip->setPosition({0, -static_cast<float>(i) * static_cast<float>(height)});
        // The data goes to the inner "plank" when the clip has one that can take it, otherwise to
        // the clip itself.
        if (auto plank = std::dynamic_pointer_cast<KTCustomType>(clip->getChildByName("plank")))
            plank->populateWithDictionaryAndLoader(dictionaries.at(i), self);
        else clip->populateWithDictionaryAndLoader(dictionaries.at(i), self);
        out.push_back(clip);
    }
    return out;
}

void XREmpireLayer::addBossClickWithParams(const Value&, const Value&) {
    click(this);
    submit(this, "empire_add_boss_action", Value());
}

// Sends 1 for a vote up and 0 for a vote down. A value that gives no boss record is ignored. The
// list on screen waits for the refreshed data rather than counting the vote itself.
void XREmpireLayer::vote(const Value& value, int up) {
    auto boss = XREmpireBossItem::recordFromValue(value);
    if (!boss) return;
    submit(this, "empire_boss_vote_action",
           Value::dictionary({{"vote", Value(static_cast<long long>(up))}, {"boss_key", boss->bossKey()}, {"owner_id", boss->ownerId()}}));
}

void XREmpireLayer::empireBossPlankVoteUpBoss(XREmpireBossPlank*, const Value& boss) { vote(boss, 1); }
void XREmpireLayer::empireBossPlankVoteDownBoss(XREmpireBossPlank*, const Value& boss) { vote(boss, 0); }
// The plank callback and the "empireLayer:bossSelected:" selector end in the same method; its
// first argument is unused, so an empty value will do.
void XREmpireLayer::empireBossPlankSelectedBoss(XREmpireBossPlank*, const Value& boss) { empireLayerBossSelected(Value(), boss); }

void XREmpireLayer::empireLayerBossSelected(const Value&, const Value& value) {
    auto boss = XREmpireBossItem::recordFromValue(value);
    if (!boss) return;
    askScene(this, boss->isEvent().boolValue() ? "XRBossFPSEventFightLayer" : "XRBossFPSFightLayer",
             Value::dictionary({{"boss_key", boss->bossKey()}, {"owner_id", boss->ownerId()}}));
}

// ---- leaderboards ----------------------------------------------------------------------------------

std::shared_ptr<XREmpireLeaderBoard> XREmpireLayer::leaderSegment() const {
    return std::dynamic_pointer_cast<XREmpireLeaderBoard>(segment());
}

std::string XREmpireLayer::identifierForListType(const Value& listType) {
    // List type 1 means the boss board and every other number the battle board, the same test
    // hookupLeaders makes.
    return number(listType) == 1 ? kBossLeaders : kBattleLeaders;
}

void XREmpireLayer::segmentButtonIdentifierLeadersData(const Value&, const Value& data) {
    auto scene = installSegment("menu_leaderboard", data, false);
    // Has to come before the hookup: fillLeaderboard replaces this identifier with that of the
    // boss or battle board, and the later assignment wins.
    currentBackIdentifier_ = "XREmpireLayer";
    if (scene) hookupLeaders(data, scene);
}

void XREmpireLayer::hookupLeaders(const Value& data, const KTMovieClipPtr& scene) {
    auto board = std::dynamic_pointer_cast<XREmpireLeaderBoard>(scene);
    if (!board) return;
    board->setCurrentInfoTxt(std::string());
    setCurrentTab(tabOf(userInterface(), "leaders_btn"));
    auto buttons = board->button_holder();
    // The data decides which board opens, so the kind buttons are set from it before the matching
    // fill runs.
    const bool boss = number(data.objectForKey("list_type")) == 1;
    if (buttons) buttons->showKind(boss);
    // Calls the same two methods that later page, tier and season answers arrive at, so a first
    // fill and a refill take one path.
    if (boss) identifierEmpireLeadersBoss(Value(kBossLeaders), data);
    else identifierEmpireLeadersBattle(Value(kBattleLeaders), data);
    if (buttons) {
        const std::string battleLabel = text("empire_battle_caps", "BATTLE"), bossLabel = text("boss_title", "BOSSES");
        setButtonText(buttons->battle_btn(), battleLabel);
        setButtonText(buttons->battle_btn_on(), battleLabel);
        setButtonText(buttons->boss_btn(), bossLabel);
        setButtonText(buttons->boss_btn_on(), bossLabel);
        auto self = shared_from_this();
        listen(buttons->page_btn(), self, "leaderPageSelect");
        listen(buttons->sort_btn(), self, "leaderSortTierSelect");
        listen(buttons->season_holder(), self, "leaderSortTimeSelect");
        listen(buttons->boss_btn(), self, "leaderBoardBossEventHandler:withParams:");
        listen(buttons->battle_btn(), self, "leaderBoardBattleEventHandler:withParams:");
    }
    setMenu(this, nullptr);
}

void XREmpireLayer::identifierEmpireLeadersBoss(const Value&, const Value& data) { fillLeaderboard(data, false); }
void XREmpireLayer::identifierEmpireLeadersBattle(const Value&, const Value& data) { fillLeaderboard(data, true); }

void XREmpireLayer::fillLeaderboard(const Value& data, bool battle) {
    // An answer that comes in after the user has moved to another tab finds no board and is
    // dropped, leaving the state below untouched.
    auto board = leaderSegment();
    if (!board) return;
    // From here the state behind the three selection lists is replaced. The list methods and the
    // request builder read these members, so they must describe the board on screen.
    leaderCurrentPage_ = static_cast<long>(number(data.objectForKey("current_page")));
    maxLeaderPages_ = static_cast<long>(number(data.objectForKey("total_pages")));
    leaderboardListType_ = data.objectForKey("list_type");
    // Tiers belong to the battle board. For bosses the filter and its options are emptied, so no
    // tier from an earlier battle board lingers.
    leaderboardTierSort_ = battle ? data.objectForKey("filter") : Value();
    leaderboardTierFilters_ = battle ? data.objectForKey("filter_options") : Value();
    leaderboardTimeSort_ = data.objectForKey("time_filter");
    leaderboardTimeFilters_ = data.objectForKey("time_filter_options");
    typeOptions_ = data.objectForKey("type_options");
    auto buttons = board->button_holder();
    // With fewer than two pages there is nothing to choose, so the page button is hidden.
    if (buttons) setShown(buttons->page_btn(), maxLeaderPages_ >= 2);
    board->setCurrentPage(leaderCurrentPage_);
    if (battle && leaderboardTierFilters_.count() > 0) board->setCurrentSort(textOf(leaderboardTierSort_.objectForKey("title")));
    else board->hideSortButton();

    const Value rank = data.objectForKey("rank");
    const Value place = rank.objectForKey("current_rank_desc");
    // The boss board has no tiers; the fixed 1 lets it pass the test for tier 0 below, which then
    // rests on the place alone.
    const int64_t tier = battle ? number(rank.objectForKey("tier")) : 1;
    const std::string current = format("empire_current_rank_format", "Your Current Rank: #%1$@", {Value(textOf(place))});
    // A place of 0 or a tier of 0 counts as unranked.
    if (number(place) != 0 && tier != 0) {
        // Red marks a rank that belongs to the list on view. In tier 3 at place 12, viewing tier 3
        // gives "Your Current Rank: #12" in red, while viewing tier 2 names the own tier before
        // "#12" and is white. On the boss board a rank is always shown in red.
        if (!battle || number(leaderboardTierSort_.objectForKey("tier")) == tier) {
            board->setCurrentInfoTxt(current);
            board->makeInfoTextRed();
        } else {
            board->setCurrentInfoTxt(format("empire_your_rank_format", "Your Rank: %1$@ #%2$@",
                                            {Value(textOf(rank.objectForKey("tier_name"))), Value(textOf(place))}));
            board->makeInfoTextWhite();
        }
    } else {
        board->setCurrentInfoTxt(text("empire_unranked_phrase", "Your Alliance is currently UNRANKED"));
        board->makeInfoTextWhite();
    }
    board->populateWithDictionaryAndLoader(data, shared_from_this());
    leadersFillPlanksWithData(board, data.objectForKey("leaders"));
    // Going back leads to this kind of board rather than to the general identifier set when the
    // tab was installed.
    currentBackIdentifier_ = battle ? kBattleLeaders : kBossLeaders;
}

void XREmpireLayer::leadersFillPlanksWithData(const KTMovieClipPtr& scene, const Value& rows) {
    auto board = std::dynamic_pointer_cast<XREmpireLeaderBoard>(scene);
    auto holder = board ? board->holder() : nullptr;
    if (!holder) return;
    // Old rows go before the new ones are checked, so an answer without an array of rows leaves an
    // empty list, not the previous one.
    holder->removeAllChildren();
    if (!rows.isArray()) return;
    Planks planks;
    auto self = shared_from_this();
    for (size_t i = 0; i < rows.count(); ++i) {
        auto clip = assetOf(this, "plank_leaderboard");
        if (!clip) break;
        const Value row = rows.at(i);
        clip->populateWithDictionaryAndLoader(row, self);
        clip->setPosition({0, -kLeaderRowHeight * static_cast<float>(i)});
        // The row itself is bound to the click, which is how pressLeaderboardPlankWithParams gets
        // the alliance's id without looking the row up again.
        listen(clip, self, "pressLeaderboardPlank:withParams:", row);
        planks.push_back(clip);
    }
    animatePlanksNowWithHolder(planks, holder);
    setScrollHeight(this, static_cast<float>(rows.count()) * kLeaderRowHeight + kLeaderBase, true);
}

void XREmpireLayer::pressLeaderboardPlankWithParams(const Value&, const Value& row) {
    click(this);
    askScene(this, "XREmpireOtherLayer",
             Value::dictionary({{"guild_id", row.objectForKey("empire").objectForKey("empireid")}}));
}

void XREmpireLayer::switchKind(const Value&, bool boss) {
    click(this);
    auto board = leaderSegment();
    // The buttons switch at once, before the answer arrives; the rows stay as they are until the
    // new board's data is filled in.
    if (auto buttons = board ? board->button_holder() : nullptr) buttons->showKind(boss);
    const char* name = boss ? "BOSS" : "BATTLE";
    Value key;
    // The options are keyed by type, and the key of the entry with the wanted name is what gets
    // sent: an entry 1 with the name "BOSS" gives leaderboard_type 1. The name is compared with
    // fixed English text, apart from the translated button labels. When names repeat, the last one
    // wins; with no match the request goes without parameters.
    if (auto options = typeOptions_.asDictionary())
        for (size_t i = 0; i < options->count(); ++i)
            if (textOf(options->valueAt(i).objectForKey("name")) == name) key = options->keyAt(i);
    askScene(this, boss ? kBossLeaders : kBattleLeaders,
             key.isAbsent() ? Value() : Value::dictionary({{"leaderboard_type", key}}));
}

void XREmpireLayer::leaderBoardBossEventHandlerWithParams(const Value& clip, const Value&) { switchKind(clip, true); }
void XREmpireLayer::leaderBoardBattleEventHandlerWithParams(const Value& clip, const Value&) { switchKind(clip, false); }

void XREmpireLayer::leaderPageSelect() {
    click(this);
    Value labels = Value::array();
    for (long page = 1; page <= maxLeaderPages_; ++page)
        labels.append(Value(format("comm_page_num", "Page %1$d", {Value(static_cast<long long>(page))})));
    // A page outside the list shows the first page selected (the last one when above).
    Value current;
    // Turns the one-based page into an index kept within the list: of 5 pages, page 3 gives index
    // 2, page 7 gives 4 and page 0 gives 0.
    if (labels.count() > 0)
        current = labels.at(leaderCurrentPage_ < 1 ? 0 : static_cast<size_t>(std::min<long>(leaderCurrentPage_, maxLeaderPages_) - 1));
    // A choice comes back as its label, not as a number, so the labels travel along as user data
    // and the handler finds the page by its position among them.
    showList(this, labels, text("comm_pages", "Pages"), current,
             Value::dictionary({{"leaderPage", labels}, {"isLeaderboard", Value(true)}}));
}

namespace {

// Keeps the order of the filters, one title for each. The list shows these titles, and
// filterTitled later goes the other way, from the chosen title back to its filter.
Value titlesOf(const Value& filters) {
    Value out = Value::array();
    for (size_t i = 0; i < filters.count(); ++i) out.append(Value(textOf(filters.at(i).objectForKey("title"))));
    return out;
}

// The last filter whose title is the label, or absent.
Value filterTitled(const Value& filters, const std::string& label) {
    Value found;
    for (size_t i = 0; i < filters.count(); ++i)
        if (textOf(filters.at(i).objectForKey("title")) == label) found = filters.at(i);
    return found;
}

}  // namespace

void XREmpireLayer::leaderSortTierSelect() {
    click(this);
    // Titles are shown, but the full filters go along as user data, because the request needs the
    // tier number behind the chosen title.
    showList(this, titlesOf(leaderboardTierFilters_), text("empire_tiers", "Tiers"),
             Value(textOf(leaderboardTierSort_.objectForKey("title"))),
             Value::dictionary({{"leaderTierSort", leaderboardTierFilters_}, {"isLeaderboard", Value(true)}}));
}

void XREmpireLayer::leaderSortTimeSelect() {
    click(this);
    // Works as the tier list does; here the chosen filter supplies two values, the season's id and
    // its year.
    showList(this, titlesOf(leaderboardTimeFilters_), text("empire_season", "Seasons"),
             Value(textOf(leaderboardTimeSort_.objectForKey("title"))),
             Value::dictionary({{"leaderTimeSort", leaderboardTimeFilters_}, {"isLeaderboard", Value(true)}}));
}

void XREmpireLayer::handleBossLeaderboardSortOrPageChangeWithSelectionParams(const std::string& label, const Value& userData) {
    // Starts from the filters in force and replaces just what was chosen, so a new page keeps the
    // season and tier, and a new tier keeps the season.
    Value seasonId = leaderboardTimeSort_.objectForKey("season_id");
    Value seasonYear = leaderboardTimeSort_.objectForKey("season_year");
    Value tier = leaderboardTierSort_.objectForKey("tier");
    long page = leaderCurrentPage_;
    if (userData.hasKey("leaderPage")) {
        const Value labels = userData.objectForKey("leaderPage");
        // "Page 3" matches index 2 and gives page 3. A label that matches nothing leaves the
        // current page, and the test below then ends without a request, as it does when the same
        // page is picked again.
        for (size_t i = 0; i < labels.count(); ++i)
            if (textOf(labels.at(i)) == label) page = static_cast<long>(i) + 1;
        if (page == leaderCurrentPage_) return;
    } else if (userData.hasKey("leaderTierSort")) {
        // Picking the tier already on view sends nothing; the season branch has the same check.
        if (label == textOf(leaderboardTierSort_.objectForKey("title"))) return;
        tier = filterTitled(userData.objectForKey("leaderTierSort"), label).objectForKey("tier");
    } else if (userData.hasKey("leaderTimeSort")) {
        if (label == textOf(leaderboardTimeSort_.objectForKey("title"))) return;
        const Value season = filterTitled(userData.objectForKey("leaderTimeSort"), label);
        seasonId = season.objectForKey("season_id");
        seasonYear = season.objectForKey("season_year");
    }
    if (seasonId.isNil()) seasonId = Value(100);
    if (seasonYear.isNil()) seasonYear = Value(1);
    // Overrides even a tier just chosen: the boss board, season id 100 and season year 1 each
    // force tier 0.
    if (number(leaderboardListType_) == 1 || number(seasonId) == 100 || number(seasonYear) == 1) tier = Value(0);
    Value params = Value::dictionary({{"leaderboard_type", leaderboardListType_},
                                      {"page", Value(static_cast<long long>(page))},
                                      {"season_id", seasonId},
                                      {"season_year", seasonYear}});
    // The tier is left out of the request when nil, while the other four entries are sent each
    // time.
    if (!tier.isNil()) params.setObjectForKey(Value("tier"), tier);
    // Asks under the boss or battle name, so the answer refills the installed board instead of
    // building the whole tab again.
    askScene(this, identifierForListType(leaderboardListType_), params);
}
