/*
 * Runs the heroes screen with its assign, combine and fusion tabs. A tab tap asks the base
 * delegate for data, and the reply comes back through dataMap() to a handler that puts a scene
 * into the menu and fills it. On the assign tab the carousel reports the selected seat by relay
 * event, and that seat decides which heroes the grid lists. Seat changes go into a local copy of
 * the seats first and are then submitted, singly or as a group when another seat was emptied on
 * the way. The next assign reply replaces that local state.
 */
#include "game/heroes/XRLieutenantsLayer.h"

#include <cmath>
#include <map>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/library/KTLibrary.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/heroes/XRSeatAssignment.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRUserInterface.h"

using namespace heroes;

namespace {

// Relay event -> handler.
constexpr std::pair<const char*, const char*> kEvents[] = {
    {"xrLieutenantLoadoutSelected", "loadoutSelected:"},
    {"xrLieutenantLeaderSelected", "leaderSelected:"},
    {"xrForceAssignSeat", "gotForceAssignSeatNotification:"},
    {"xrOnTapSelectedCarouselItem", "onTapSelectedLieutenant:"},
    {"xrOnChangeSelectedCarouselItem", "onChangeSelectedLieutenant:"},
    {"xrPickBestHeroes", "pickBestForAllSeats:"},
};

// Each name also has a twin ending in "_on", shown in its place while its tab is open.
constexpr const char* kTabButtons[] = {"buy_btn", "combine_btn", "fusion_btn"};

// The tab a button stands for.
std::string tabOf(const std::string& button) {
    // Matches the start of the name, so "buy_btn_on" gives "buy" too. A name that starts with
    // neither prefix counts as fusion.
    if (button.rfind("buy_btn", 0) == 0) return "buy";
    if (button.rfind("combine_btn", 0) == 0) return "combine";
    return "fusion";
}

}  // namespace

// onExit() removes the observers as well; doing it here covers a layer destroyed without that
// call.
XRLieutenantsLayer::~XRLieutenantsLayer() { XRNotificationCenter::removeObserver(this); }

bool XRLieutenantsLayer::initWithDictionary(const Value& d) { return initWithLinkageAndDictionary("menu_lieutenants", d); }

const Value& XRLieutenantsLayer::dataMap() const {
    // Reply name -> handler; the handler texts must match those registered at the end of the file.
    // Assigning and purchasing share the handler of the assign tab, so their replies refresh the
    // seats and the hero list in the same way as opening the tab.
    static const Value map = Value::dictionary({
        {"lieutenantsAssign", "identifier:assignReady:"},
        {"assign_lieutenant", "identifier:assignReady:"},
        {"purchase_lieutenant", "identifier:assignReady:"},
        {"select_loadout", "identifier:updateInnerCircle:"},
        {"make_leader", "identifier:madeLeader:"},
        {"unlock_lt_skin", "identifier:refreshLieutenantsList:"},
        {"update_lt_skin_selection", "identifier:refreshLieutenantsList:"},
        {"lieutenantsCombine", "identifier:combineReady:"},
        {"lieutenantsCombined", "identifier:combineResultsReady:"},
        {"XRLieutenantCombinePopup", "identifier:combineResultsReady:"},
        {"lieutenant_chosen", "identifier:fusionLieutenantChosen:"},
        {"lieutenant_not_chosen", "identifier:fusionLieutenantChosen:"},
        {"XRLieutenantFusePopup", "identifier:clearFusion:"},
    });
    return map;
}

std::shared_ptr<XRLieutenantsInterface> XRLieutenantsLayer::root() const {
    return std::dynamic_pointer_cast<XRLieutenantsInterface>(mV());
}

std::shared_ptr<KTMovieClip> XRLieutenantsLayer::scene() const {
    auto r = root();
    auto menu = r ? r->menu() : nullptr;
    // Looked up by name on each call, so it follows whatever clip was last added as "scene". It is
    // null after one tab's scene was removed and before the next is added.
    return menu ? clipOf(menu->findChildByName("scene")) : nullptr;
}

std::shared_ptr<XRLieutenantChairsScroll> XRLieutenantsLayer::carousel() const {
    // Null unless the assign clip is up, so carousel updates that arrive on another tab do
    // nothing.
    auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(scene());
    auto header = assign ? assign->header() : nullptr;
    return header ? header->hero_holder() : nullptr;
}

XRPersistentUILayer* XRLieutenantsLayer::persistentShell() const {
    // Null when the delegate is another kind of layer; scrolling the menu and blocking the
    // navigation are then skipped.
    return dynamic_cast<XRPersistentUILayer*>(baseDelegate().get());
}

void XRLieutenantsLayer::request(const char* identifier, const Value& params) {
    auto d = baseDelegate();
    if (!d) return;
    if (params.isNil()) d->baseLayerGetSceneInformation(this, Value(identifier));
    else d->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

void XRLieutenantsLayer::submit(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRLieutenantsLayer::showPopup(const Value& dictionary) {
    if (auto d = baseDelegate()) d->baseLayerShowGenericPopup(this, dictionary);
}

void XRLieutenantsLayer::click() {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
}

void XRLieutenantsLayer::sound(const char* name) {
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, name);
}

void XRLieutenantsLayer::setScrollHeight(float height, bool toOrigin) {
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, height, toOrigin);
}

void XRLieutenantsLayer::attachScene(const std::shared_ptr<KTMovieClip>& s) {
    if (auto d = baseDelegate()) d->baseLayerAssignScrollViewDelegate(this, s);
}

// ---- configuration and tabs --------------------------------------------------------------------

void XRLieutenantsLayer::configureWithDictionary(const Value& params) {
    auto r = root();
    if (!r) return;
    // Hidden until there is data for it; the assign and combine replies fill it.
    if (auto holder = r->notification_holder()) setShown(holder->getChildByName("notification"), false);
    const std::string combine = text("hero_combine_tab", "COMBINE");
    const std::string buy = text("hero_buy_assign_tab", "BUY/ASSIGN");
    const std::string fusion = text("hero_fusion_tab", "FUSION");
    // Both versions of a button carry the label, since switching tabs just swaps which of the two
    // is visible.
    setButtonText(r->combine_btn(), combine);
    setButtonText(r->combine_btn_on(), combine);
    setButtonText(r->buy_btn(), buy);
    setButtonText(r->buy_btn_on(), buy);
    setButtonText(r->fusion_btn(), fusion);
    setButtonText(r->fusion_btn_on(), fusion);
    auto self = sharedSelfAs<Object>();
    // The "_on" versions get no listener: they stand for the tab that is already open.
    listen(r->combine_btn(), self, "setCombine:");
    listen(r->buy_btn(), self, "setAssign:");
    listen(r->fusion_btn(), self, "setFusion:");
    if (auto d = baseDelegate()) d->baseLayerSetTitleString(this, text("hero_title", "HEROES"));

    // A start tab that is missing, not text or unknown opens the assign tab. The setters are
    // called directly, because the press handlers would play the click sound.
    const std::string start = params.objectForKey("start_tab").isText() ? params.objectForKey("start_tab").asText() : "";
    if (start == "combine") setCombine();
    else if (start == "fusion") setFusion();
    else setAssign();

    for (const auto& [event, handler] : kEvents) XRNotificationCenter::addObserverWithSelectorForKey(self, handler, event);
}

void XRLieutenantsLayer::pressAssign(const Value&, const Value&) {
    click();
    setAssign();
}

void XRLieutenantsLayer::pressCombine(const Value&, const Value&) {
    click();
    setCombine();
}

void XRLieutenantsLayer::pressFusion(const Value&, const Value&) {
    click();
    setFusion();
}

void XRLieutenantsLayer::setAssign() {
    // The fusion choice is given up as soon as the assign tab is asked for. setCombine() leaves
    // that to clearSceneSetTabAndBackground(), which runs when its reply arrives.
    clearFusion();
    request("lieutenantsAssign");
}

// This just asks for the data. The tab changes in identifierCombineReady(), so the old scene stays
// up in the meantime.
void XRLieutenantsLayer::setCombine() { request("lieutenantsCombine"); }


void XRLieutenantsLayer::detachGrid() {
    // The scroll view and the table let go first and the layer's own reference is dropped last, so
    // neither still draws from the grid when it is released.
    if (auto d = baseDelegate()) d->baseLayerAssignScrollViewDelegate(this, nullptr);
    if (auto table = std::dynamic_pointer_cast<KTTableView>(scene())) table->setTableViewDelegate({});
    tableDelegate_.reset();
}

void XRLieutenantsLayer::clearSceneSetTabAndBackground(const std::string& tab) {
    auto r = root();
    if (!r) return;
    // Must run before the menu is emptied: detachGrid() finds the table through scene(), which
    // searches the menu.
    if (!fusionScene_ && scene()) detachGrid();
    if (auto menu = r->menu()) menu->removeAllChildren();
    clearFusion();
    fusionScene_.reset();
    // Stops on the last frame. Frames count from zero, so a clip of 10 stops at 9, and max() keeps
    // a clip without frames at 0.
    r->gotoAndStop(Value(std::max(0, r->frameCount() - 1)));
    // For "combine", combine_btn hides and combine_btn_on shows, while the other two pairs do the
    // reverse.
    for (const char* button : kTabButtons) {
        const bool current = tabOf(button) == tab;
        setShown(r->getChildByName(button), !current);
        setShown(r->getChildByName(std::string(button) + "_on"), current);
    }
    if (auto bg = r->bg()) {
        bg->removeChildByName("background");
        // The combine tab is the one tab given a background, "bg_combine"; the others are left
        // with the old one removed.
        if (tab == "combine")
            if (auto background = getAssetForLinkName("bg_" + tab)) bg->addChildWithName(background, "background");
    }
    // runAssignReply() compares with this to decide whether the scene on screen can be kept.
    currentTab_ = tab;
}

// ---- the assign tab ----------------------------------------------------------------------------

void XRLieutenantsLayer::identifierAssignReady(const Value&, const Value& data) { runAssignReply(data); }

void XRLieutenantsLayer::runAssignReply(const Value& data) {
    auto r = root();
    if (!r) return;
    if (auto holder = r->notification_holder())
        if (auto badge = clipOf(holder->getChildByName("notification"))) badge->populateWithDictionaryAndLoader(data, sharedSelfAs<Object>());
    auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(scene());
    // An assign scene that is already up is kept and filled again, so a purchase or a new seating
    // doesn't rebuild the screen. It is created anew when another tab was open or the menu holds
    // no such scene.
    if (currentTab_ != "buy" || !assign) {
        clearSceneSetTabAndBackground("buy");
        assign = std::dynamic_pointer_cast<XRLieutenantAssign>(getAssetForLinkName("menu_assign"));
        if (assign && r->menu()) r->menu()->addChildWithName(assign, "scene");
    }
    const Value header = data.objectForKey("header");
    mSeatsAvailable = number(header.objectForKey("generals_unlocked"));

    mLieutenants = assignableHeroes(data.objectForKey("lieutenants"));
    // The sorted list serves pickBestForAllSeats(); the grid is built from mLieutenants.
    mLieutenantsSorted = sortedByTotalPower(mLieutenants);

    // The seats; the heroes they name read as records too.
    mSeatedLieutenants = Value::dictionary();
    if (auto chairs = header.objectForKey("chairs").asDictionary())
        for (size_t i = 0; i < chairs->count(); ++i) {
            // The seat is copied before its hero is replaced, which leaves the reply's own data as
            // it came. An entry that isn't a dictionary becomes an empty seat, so later code can
            // read each seat the same way.
            Value seat = chairs->valueAt(i).isDictionary() ? chairs->valueAt(i).copy() : Value::dictionary();
            if (seat.objectForKey("lt").isDictionary()) seat.setObjectForKey(Value("lt"), heroValue(seat.objectForKey("lt")));
            mSeatedLieutenants.setObjectForKey(chairs->keyAt(i), seat);
        }
    // The reply overrides local edits: no seat counts as our own copy any more, the next grid
    // returns to the top, and group submitting ends.
    ownSeats_.clear();
    mSnapToOrigin = true;
    updateAllHeroes_ = false;

    if (assign) {
        // The scene gets the reply with the converted seats in place of the raw ones. The header
        // is copied as well as the reply around it, since writing to the nested header would
        // change the original.
        Value view = data.copy();
        if (view.isDictionary() && header.isDictionary()) {
            Value h = header.copy();
            h.setObjectForKey(Value("chairs"), mSeatedLieutenants);
            view.setObjectForKey(Value("header"), h);
        }
        assign->populateWithDictionaryAndLoader(view, sharedSelfAs<Object>());
    }
    // A reply also ends a forced choice, so the buttons and the navigation are freed again.
    disableForceAssignHero();
}

void XRLieutenantsLayer::identifierUpdateInnerCircle(const Value&, const Value& data) {
    if (auto s = scene()) s->populateWithDictionaryAndLoader(data, sharedSelfAs<Object>());
    runAssignReply(data);
}

// The reply's data is not used; the whole assign tab is requested afresh so that the new skin
// shows up in it.
void XRLieutenantsLayer::identifierRefreshLieutenantsList(const Value&, const Value&) { setAssign(); }

void XRLieutenantsLayer::onChangeSelectedLieutenant(const Value& params) {
    const Value value = params.objectForKey("value");
    if (!value.isNil()) {
        // Stored first because later actions depend on it: a tapped plank opens for this seat, and
        // picking the best heroes sends it along.
        mSelectedSeat = textOf(value);
        if (auto c = carousel()) c->updateChairSelectedAndLoader(Value(mSelectedSeat), sharedSelfAs<Object>());
        updateLieutenantList(mSelectedSeat);
    }
    // The first event is silent; clearing the flag lets the later ones play the swipe sound.
    if (!initialLoad_) sound("swipe_hero");
    initialLoad_ = false;
}

void XRLieutenantsLayer::onTapSelectedLieutenant(const Value&) {
    if (auto shell = persistentShell())
        if (auto holder = shell->menuHolder()) KTScrollPane::scrollToOrigin(*holder, 0.001f, {0, 317});
}

void XRLieutenantsLayer::updateLieutenantList(const std::string& seat) {
    auto s = std::dynamic_pointer_cast<KTTableView>(scene());
    if (!s) return;
    const Value eligible = eligibleForSeat(mLieutenants, seat);
    if (eligible.count() == 0) return;

    // The old planks are cleaned up and the scroll view is released while the old grid is still in
    // place; the new grid is created and handed over after that.
    cleanupPlankChildren(s.get());
    if (auto d = baseDelegate()) d->baseLayerAssignScrollViewDelegate(this, nullptr);
    auto grid = std::make_shared<AssignTableDelegate>();
    grid->initWithPlanksAndLayer(eligible, sharedSelfAs<KTLayerBase>());
    // Held in a member so that the grid outlives this method whatever the table does with its
    // reference.
    tableDelegate_ = grid;
    s->setTableViewDelegate(std::static_pointer_cast<KTTableViewDelegate>(grid));

    auto r = root();
    const float menuY = r && r->menu() ? r->menu()->position().y : 0;
    // Rows are rounded up, which needs the float division. On a phone 7 heroes in 3 columns take 3
    // rows, so the height is 277 + 3 x 210 = 907, less the menu's y.
    const float rows = std::ceil(static_cast<float>(eligible.count()) / static_cast<float>(grid->columns()));
    const float height = 277 - menuY + grid->rowHeight() * rows;
    // A scene that has played past the label jumps back to it, so the planks come in again with
    // the new heroes. One still before the label, or without it, plays on and just gets its height
    // and delegate.
    const int restart = s->getFrameIndexFromLabel("restartPlanks");
    if (restart >= 0 && s->currentFrame() > restart) {
        setScrollHeight(height, mSnapToOrigin);
        attachScene(s);
        // On a plain seat change the call above was told not to go to the origin, so the shell's
        // pane is scrolled here instead.
        if (!mSnapToOrigin)
            if (auto shell = persistentShell())
                if (auto holder = shell->menuHolder()) KTScrollPane::scrollToOrigin(*holder, 0.001f);
        s->gotoAndPlay(Value("restartPlanks"));
    } else {
        setScrollHeight(height, true);
        attachScene(s);
    }
    // Good for one grid: it stays off for seat changes until a reply or a forced seat turns it on
    // again.
    mSnapToOrigin = false;
}

void XRLieutenantsLayer::plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr& delegate,
                                                                                 const KTMovieClipPtr& plank,
                                                                                 const Value& entry) {
    auto grid = std::dynamic_pointer_cast<KTPlankTableDelegate>(delegate);
    if (!grid || !plank) return;
    auto self = sharedSelfAs<Object>();
    if (grid->getId() == AssignTableDelegate::kId) {
        // A hero that is neither owned nor buyable gets no tap at all. The entry is attached as
        // the parameter, so the handler receives the hero without looking it up by position.
        if (isOwned(entry) || entry.objectForKey("canBuy").boolValue())
            KTClipEvents::attachEventListener(*plank, "ON_CLICK", self, "plankSelected:withParams:", entry);
    } else if (grid->getId() == CombineTableDelegate::kId) {
        // An unlocked stack of 2 or more goes to the confirmation; the rest go to the notice.
        const bool more = number(entry.objectForKey("amount")) < 2 || entry.objectForKey("locked").boolValue();
        KTClipEvents::attachEventListener(*plank, "ON_CLICK", self,
                                          more ? "moreNeeded:withParams:" : "combinePlankSelected:withParams:", entry);
    }
}

void XRLieutenantsLayer::plankTableDelegateRemoveEventListeners(const ObjectPtr& delegate, const KTMovieClipPtr& plank) {
    auto grid = std::dynamic_pointer_cast<KTPlankTableDelegate>(delegate);
    if (!grid || !plank) return;
    if (grid->getId() == AssignTableDelegate::kId) {
        KTClipEvents::removeEventListener(*plank, "ON_CLICK", this, "plankSelected:withParams:");
    } else if (grid->getId() == CombineTableDelegate::kId) {
        // Which of the two was attached depended on the entry, and the entry isn't passed here, so
        // both are removed.
        KTClipEvents::removeEventListener(*plank, "ON_CLICK", this, "combinePlankSelected:withParams:");
        KTClipEvents::removeEventListener(*plank, "ON_CLICK", this, "moreNeeded:withParams:");
    }
}

void XRLieutenantsLayer::plankSelectedWithParams(const Value&, const Value& hero) {
    click();
    // The popups work on a seat, so a tap does nothing until the carousel has reported one.
    if (mSelectedSeat.empty()) return;
    Value canAssign = hero.objectForKey("canAssign");
    // A locked seat overrides the hero's own flag: the popup still opens, but with "canAssign" at
    // 0.
    if (seatLocked(mSelectedSeat, mSeatsAvailable)) canAssign = Value(0);
    const Value params = Value::dictionary({{"lieutenant", hero},
                                            {"canAssign", canAssign},
                                            {"assignSeat", Value(mSelectedSeat)},
                                            {"canSelectSkins", Value(true)},
                                            {"seatedLieutenants", mSeatedLieutenants}});
    // The same record opens the selection list for an owned hero and the assign popup for one not
    // owned yet.
    request(isOwned(hero) ? "XRHeroSelectionList" : "XRLieutenantAssignPopup", params);
}

// ---- leader and loadouts -----------------------------------------------------------------------

void XRLieutenantsLayer::leaderSelected(const Value& params) {
    // The presence of the key decides, not its value; an event without it gets the explanation
    // instead of a request.
    if (params.hasKey("seat_id")) {
        submit("make_leader", params);
        return;
    }
    showPopup(Value::dictionary({{"title", text("hero_invalid_leader_title", "INVALID LEADER SLOT")},
                                 {"message", text("hero_invalid_leader_desc", "The leader slot must not be empty.")}}));
}

void XRLieutenantsLayer::identifierMadeLeader(const Value&, const Value& data) {
    // Patches just the leader mark in the carousel and the equipment in the header. The seats, the
    // hero list and the grid stay as they are.
    if (auto c = carousel()) c->updateLeaderPositionAndLoader(data.objectForKey("leader_seat"), sharedSelfAs<Object>());
    if (auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(scene()))
        if (auto header = assign->header()) header->updateEquipment(data.objectForKey("equipment"));
}

// The reply to this action goes to identifierUpdateInnerCircle(), which refreshes the seats and
// heroes along with the scene.
void XRLieutenantsLayer::loadoutSelected(const Value& params) { submit("select_loadout", params); }

// ---- seating -----------------------------------------------------------------------------------

void XRLieutenantsLayer::pickBestForAllSeats(const Value&) {
    const Value chosen = pickBest(mLieutenantsSorted, mSeatsAvailable);
    // With no pick there is nothing to send, and the dictionary access below is not reached for an
    // absent result.
    if (chosen.count() == 0) return;
    Value groups = Value::dictionary();
    auto map = chosen.asDictionary();
    for (size_t i = 0; i < map->count(); ++i) {
        const Value hero = map->valueAt(i);
        // Each hero goes along with the skin it wears now, so seating it this way doesn't change
        // its look.
        groups.setObjectForKey(map->keyAt(i), Value::dictionary({{"lt", hero}, {"skin", wornSkinId(hero)}}));
    }
    submit("assign_lieutenant_multiple",
           multipleAssignParams(groups, mSelectedSeat.empty() ? Value() : Value(mSelectedSeat)));
}

void XRLieutenantsLayer::gotForceAssignSeatNotification(const Value& params) {
    if (!mSeatedLieutenants.isDictionary()) mSeatedLieutenants = Value::dictionary();
    // Seats become our own copies once; the one-off speech bubble goes.
    auto seats = mSeatedLieutenants.asDictionary();
    for (size_t i = 0; i < seats->count(); ++i) {
        const std::string key = textOf(seats->keyAt(i));
        // insert() reports false for a seat that was already copied since the last reply, and that
        // seat is skipped. runAssignReply() empties the set again.
        if (!ownSeats_.insert(key).second) continue;
        const Value seat = seats->valueAt(i);
        Value copy = seat.isDictionary() ? seat.copy() : Value::dictionary();
        if (auto d = copy.asDictionary()) d->removeObjectForKey(Value("bubble_msg"));
        seats->setObjectForKey(seats->keyAt(i), copy);
    }
    const std::string assignSeat = textOf(params.objectForKey("assign_seat"));
    Value target = mSeatedLieutenants.objectForKey(assignSeat);
    // A seat the reply didn't name is created here and marked as our own, so the loop above won't
    // copy it on the next call. The variable refers to the dictionary stored in the map, so the
    // writes below change the seat itself.
    if (!target.isDictionary()) {
        target = Value::dictionary();
        ownSeats_.insert(assignSeat);
        mSeatedLieutenants.setObjectForKey(Value(assignSeat), target);
    }
    const Value hero = heroValue(params.objectForKey("assign_lt"));
    target.setObjectForKey(Value("lt"), hero);
    // The mark of a seat changed since the last reply, with or without a skin.
    target.setObjectForKey(Value("skin"), params.hasKey("skin") ? params.objectForKey("skin") : Value::null());

    // The seat named here loses its hero and must be filled next, so nothing is submitted yet. If
    // a hero moves from seat 2 to seat 1, seat 1 gets the hero, seat 2 is emptied and offered, and
    // the hero then picked for seat 2 sends both seats together.
    const Value forced = params.objectForKey("force_assign_seat");
    if (!forced.isNil()) {
        mSnapToOrigin = true;
        if (auto left = mSeatedLieutenants.objectForKey(textOf(forced)).asDictionary()) left->removeObjectForKey(Value("lt"));
        forceAssignHero(textOf(forced));
        updateAllHeroes_ = true;
        return;
    }
    if (updateAllHeroes_) {
        Value groups = Value::dictionary();
        for (size_t i = 0; i < seats->count(); ++i) {
            const Value seat = seats->valueAt(i);
            // The "skin" key marks a changed seat even when its value is null. Seats without the
            // key, or without a hero, are left out of the group.
            if (!seat.objectForKey("lt").isDictionary() || !seat.hasKey("skin")) continue;
            groups.setObjectForKey(seats->keyAt(i), seat);
        }
        if (groups.count() > 0) submit("assign_lieutenant_multiple", multipleAssignParams(groups, Value(assignSeat)));
        // The group flag stays set here; the next assign reply clears it.
        return;
    }
    Value single = Value::dictionary({{"seat_id", Value(assignSeat)},
                                      {"remap_output_action", "1"},
                                      {"inv_id", hero.objectForKey("item_id")},
                                      {"gen_category", hero.objectForKey("item_category")}});
    // Without a skin the key is left out rather than sent as null.
    if (!params.objectForKey("skin").isNil()) single.setObjectForKey(Value("skin"), params.objectForKey("skin"));
    submit("assign_lieutenant", single);
}

void XRLieutenantsLayer::forceAssignHero(const std::string& seat) {
    // The carousel is told which seat must be filled, and the scene's buttons, the navigation and
    // the tabs are blocked until then. Leaving now would strand seat changes that exist just in
    // this layer.
    if (auto c = carousel()) c->updateChairsForceSelectAndLoader(mSeatedLieutenants, Value(seat), sharedSelfAs<Object>());
    if (auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(scene())) assign->setDisableButtons(true);
    if (auto shell = persistentShell())
        if (auto ui = shell->userInterface()) ui->activateBlockNavBehavior();
    if (auto r = root())
        for (const char* button : kTabButtons) {
            setEnabledLook(r->getChildByName(button), false);
            // The "_on" button has no listener to switch off, so lowering its opacity is enough.
            if (auto on = clipOf(r->getChildByName(std::string(button) + "_on"))) on->setOpacity(100);
        }
}

void XRLieutenantsLayer::disableForceAssignHero() {
    // Undoes forceAssignHero() step by step, so a block added there needs its release here. It
    // runs after each assign reply, blocked or not, and so has to tolerate having nothing to undo.
    if (auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(scene())) assign->setDisableButtons(false);
    if (auto shell = persistentShell())
        if (auto ui = shell->userInterface()) ui->deactivateBlockNavBehavior(true);
    if (auto r = root())
        for (const char* button : kTabButtons) {
            setEnabledLook(r->getChildByName(button), true);
            if (auto on = clipOf(r->getChildByName(std::string(button) + "_on"))) on->setOpacity(255);
        }
}

// ---- the combine tab ---------------------------------------------------------------------------

Value XRLieutenantsLayer::sortLieutenants(const Value& entries) {
    // Puts heroes that have a pair first and lists each hero's stars from high to low. Given hero
    // 7 at star 0 and star 2 with one each, and hero 9 at star 1 with two, the order is hero 9,
    // then hero 7 at star 2, then hero 7 at star 0.
    struct Group {
        std::map<int64_t, Value> byStar;   // ordered by star; never sized by one
        bool combinable = false;
    };
    std::vector<std::pair<int64_t, Group>> groups;
    if (auto list = entries.asArray())
        for (const Value& entry : *list) {
            const int64_t id = number(entry.objectForKey("id"));
            // A plain search over a vector keeps the heroes in the order they first appear, which
            // a map keyed by id would lose.
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == id; });
            if (it == groups.end()) it = groups.insert(groups.end(), {id, Group{}});
            // There is one place per star: a repeated id and star replaces the earlier entry.
            it->second.byStar[number(entry.objectForKey("star"))] = entry;
            // One pair moves the hero's whole group to the front, single copies at other stars
            // included.
            if (number(entry.objectForKey("amount")) >= 2) it->second.combinable = true;
        }
    Value out = Value::array();
    for (bool combinable : {true, false})
        for (const auto& [id, group] : groups) {
            if (group.combinable != combinable) continue;
            for (auto it = group.byStar.rbegin(); it != group.byStar.rend(); ++it) out.append(it->second);
        }
    return out;
}

void XRLieutenantsLayer::identifierCombineReady(const Value&, const Value& data) {
    auto r = root();
    if (!r) return;
    if (auto holder = r->notification_holder())
        if (auto badge = clipOf(holder->getChildByName("notification"))) badge->populateWithDictionaryAndLoader(data, sharedSelfAs<Object>());
    // Unlike the assign tab, this scene is rebuilt on each reply, so the list after a combine
    // starts from a fresh table.
    clearSceneSetTabAndBackground("combine");
    auto combine = std::dynamic_pointer_cast<KTTableView>(getAssetForLinkName("menu_combine"));
    if (!combine || !r->menu()) return;
    setText(combine->getChildByName("txt"),
            text("hero_combine_info", "Combine TWO IDENTICAL heroes to increase their star rank and power!"));
    r->menu()->addChildWithName(combine, "scene");
    const Value ordered = sortLieutenants(data.objectForKey("lieutenants"));
    auto grid = std::make_shared<CombineTableDelegate>();
    grid->initWithPlanksAndLayer(ordered, sharedSelfAs<KTLayerBase>());
    tableDelegate_ = grid;
    combine->setTableViewDelegate(std::static_pointer_cast<KTTableViewDelegate>(grid));
    const float rows = std::ceil(static_cast<float>(ordered.count()) / static_cast<float>(grid->columns()));
    // The 80 is the combine grid's own y offset. On a phone 4 stacks take 2 rows, so the height is
    // 80 + 2 x 155 = 390, less the menu's y.
    setScrollHeight(80 - r->menu()->position().y + grid->rowHeight() * rows, true);
    attachScene(combine);
}

void XRLieutenantsLayer::combinePlankSelectedWithParams(const Value&, const Value& entry) {
    click();
    // Joins category, hero id and the first of the stack's "ids": 3, 12 and 987 give "3_12_987".
    // The one key is used for both heroes of the pair.
    const std::string key = textOf(entry.objectForKey("item_category")) + "_" + textOf(entry.objectForKey("id")) + "_" +
                            textOf(entry.objectForKey("ids").at(0));
    // The combine is not submitted here; its action and parameters are handed to the popup along
    // with the question.
    showPopup(Value::dictionary({{"title", text("hero_confirmation", "Confirmation")},
                                 {"message", text("hero_confirmation_desc", "Combine these heroes?")},
                                 {"show_buttons", Value(true)},
                                 {"close_action", "combine_lieutenants"},
                                 {"close_params", Value::dictionary({{"general1", Value(key)}, {"general2", Value(key)}})}}));
}

void XRLieutenantsLayer::moreNeededWithParams(const Value&, const Value& entry) {
    click();
    // Stored stars count from zero, so a "star" of 2 is worded as 3-star, the same step
    // starLinkage() takes for the picture.
    showPopup(Value::dictionary(
        {{"title", text("hero_getting_close", "Getting close!")},
         {"message", format("hero_more_needed", "You need just one more %1$d-star %2$@ hero to reach the next star level!",
                            {Value(static_cast<long long>(number(entry.objectForKey("star")) + 1)), entry.objectForKey("name")})}}));
}

void XRLieutenantsLayer::identifierCombineResultsReady(const Value&, const Value& data) {
    // Success asks for the combine list again, because the stacks have changed. Otherwise the
    // reply itself serves as the popup's dictionary, so its title and message are shown as they
    // came.
    if (data.objectForKey("successful").boolValue()) {
        setCombine();
        return;
    }
    showPopup(data);
    sound("fail");
}

// ---- leaving -----------------------------------------------------------------------------------

void XRLieutenantsLayer::onExit() {
    // The scroll view is released before the grid and the scenes are dropped, and the observers go
    // before the seats and heroes are emptied, so no relay event meets half-cleared state. The
    // base class leaves last.
    if (auto d = baseDelegate()) d->unassignScrollViewDelegate(this);
    XRNotificationCenter::removeObserver(this);
    tableDelegate_.reset();
    fusionScene_.reset();
    clearFusion();
    mLieutenants = Value();
    mLieutenantsSorted = Value();
    mSeatedLieutenants = Value();
    mSelectedSeat.clear();
    currentTab_.clear();
    XRLayerBase::onExit();
}

// Calls arrive by these texts, so each must match its use in dataMap(), kEvents or a listener
// exactly. "setAssign:", "setCombine:" and "setFusion:" lead to the press methods, which add the
// click sound, and not to the setters of the same name.
XR_HANDLERS(XRLieutenantsLayer, XR_HANDLER("identifier:assignReady:", identifierAssignReady),
            XR_HANDLER("identifier:updateInnerCircle:", identifierUpdateInnerCircle),
            XR_HANDLER("identifier:madeLeader:", identifierMadeLeader),
            XR_HANDLER("identifier:refreshLieutenantsList:", identifierRefreshLieutenantsList),
            XR_HANDLER("identifier:combineReady:", identifierCombineReady),
            XR_HANDLER("identifier:combineResultsReady:", identifierCombineResultsReady),
            XR_HANDLER("loadoutSelected:", loadoutSelected), XR_HANDLER("leaderSelected:", leaderSelected),
            XR_HANDLER("gotForceAssignSeatNotification:", gotForceAssignSeatNotification),
            XR_HANDLER("onTapSelectedLieutenant:", onTapSelectedLieutenant),
            XR_HANDLER("onChangeSelectedLieutenant:", onChangeSelectedLieutenant),
            XR_HANDLER("pickBestForAllSeats:", pickBestForAllSeats), XR_HANDLER("setAssign:", pressAssign),
            XR_HANDLER("setCombine:", pressCombine), XR_HANDLER("setFusion:", pressFusion),
            XR_HANDLER("plankSelected:withParams:", plankSelectedWithParams),
            XR_HANDLER("combinePlankSelected:withParams:", combinePlankSelectedWithParams),
            XR_HANDLER("moreNeeded:withParams:", moreNeededWithParams),
            XR_HANDLER("identifier:clearFusion:", identifierClearFusion),
            XR_HANDLER("identifier:fusionLieutenantChosen:", identifierFusionLieutenantChosen),
            XR_HANDLER("fusionStarLoaded:", fusionStarLoaded),
            XR_HANDLER("pressAddMainFuseLieutenent", pressAddMainFuseLieutenent),
            XR_HANDLER("pressAddOtherFuseLieutenent", pressAddOtherFuseLieutenent), XR_HANDLER("pressFuse", pressFuse),
            XR_HANDLER("pressInfo", pressInfo), XR_HANDLER("showFusionOptions:withParams:", showFusionOptionsWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup));
