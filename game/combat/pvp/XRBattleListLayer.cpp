/*
 * Fills a table of opponents and turns a tap on a row into a fight request or a profile popup.
 * Configuration stores the opponents array, and the table then asks for its count, row height and
 * cells, each cell binding its controls with its own opponent as the listener's parameter.
 * startFight submits the request and keeps the chosen kind in duelBool_, which the reply handler
 * reads to open the matching screen. The row logic sits in a base class that gets its layout and
 * arena flag from the subclass, while the subclass here adds the header, tabs and scrolling.
 */
#include "game/combat/pvp/XRBattleListLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// These strings are what listeners and replies use to find a method. They must match
// kXRBattleRowListeners and the dataMap entries exactly, since the compiler cannot check them.
XR_HANDLERS(XROpponentListLayer, XR_HANDLER("warClick:withParams:", warClickWithParams),
            XR_HANDLER("duelClick:withParams:", duelClickWithParams), XR_HANDLER("pressImage:params:", pressImageParams),
            XR_HANDLER("identifier:attackStartResult:", identifierAttackStartResult));
XR_HANDLERS(XRBattleListLayer, XR_HANDLER("rankClick:withParams:", rankClickWithParams));

using namespace pvp;
using XRViewData::upperCase;

// ---- row ---------------------------------------------------------------------------------------

std::string XRBattleListPlank::infoText(const Value& o) {
    // Each step wraps the text built so far, so the order of the three blocks fixes the order on
    // screen. With level 12, army size 5, rank text "captain" and rank id 4, the default patterns
    // give "LV12", then "LV12 - AGENTS:5", then a second line "CAPTAIN(4)".
    std::string info;
    if (!o["level"].isNil())
        info = format("comm_player_level_format", "LV%1$d", {Value(static_cast<long long>(o["level"].longValue()))});
    if (!o["army_size"].isNil())
        info = format("battle_allies", "%1$@ - AGENTS:%2$d",
                      {Value(info), Value(static_cast<long long>(o["army_size"].longValue()))});
    if (!o["rank_txt"].isNil())
        info = stringWithFormat("%@\n%@(%d)", Value(info), Value(upperCase(textOf(o["rank_txt"]))), o["rank_id"].longValue());
    return info;
}

void XRBattleListPlank::populateWithDictionaryAndLoader(const Value& o, const ObjectPtr& loader) {
    // The base plank gets only the nested "lt" dictionary, not the whole opponent. It runs first
    // so that the texts written below have the last word on any label both of them touch.
    if (!o["lt"].isNil()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(o["lt"], loader);
    setText(name_txt(), upperCase(textOf(o["name_txt"])));
    const std::string empire = textOf(o["empire_txt"]);
    // A name such as "wolves" becomes "[WOLVES]". An empty one writes an empty string instead of
    // "[]", which also clears what a reused cell showed before.
    setText(empire_txt(), empire.empty() ? std::string() : "[" + upperCase(empire) + "]");
    setText(info_txt(), infoText(o));
    if (!o["leader_seat"].isNil())
        heroes::loadImage(loader, faction_holder(), Value(XRDefines::getImageForClass(o["leader_seat"])));
    // A picture named by the data wins. When rank_image is missing or empty the path is built from
    // the id, so rank_id 4 gives "battle_rank_2/rank_4.png".
    const Value rank = textOf(o["rank_image"]).empty()
                           ? Value(stringWithFormat("battle_rank_2/rank_%@.png", Value(textOf(o["rank_id"]))))
                           : o["rank_image"];
    heroes::loadImage(loader, rank_holder(), rank);
}

// ---- opponents' table ---------------------------------------------------------------------------

XROpponentListLayer::~XROpponentListLayer() {
    // Undoes the assignment made at the end of XRBattleListLayer::configureWithDictionary, so the
    // shell stops using this screen's table for scrolling. The raw pointer is needed here, because
    // shared_from_this() no longer works inside a destructor.
    if (auto d = baseDelegate()) d->baseLayerAssignScrollViewDelegate(this, nullptr);
}

int XROpponentListLayer::KTTableViewNumberOfElements(KTTableView*) { return static_cast<int>(opponents_.count()); }

// Cell positions and the total scroll height both come from this value, so they stay in step when
// the device type changes the height.
float XROpponentListLayer::KTTableViewGetRowHeight(KTTableView*) {
    const RowLayout rows = rowLayout();
    return KTLibrary::useTabletAssets() ? rows.tabletHeight : rows.height;
}

KTMovieClipPtr XROpponentListLayer::KTTableViewClipAtIndex(KTTableView* table, int index) {
    // An index outside the list gives no cell, which also protects the opponents_.at() call below.
    if (index < 0 || static_cast<size_t>(index) >= opponents_.count()) return nullptr;
    const RowLayout rows = rowLayout();
    // A recycled cell is preferred, and a new one is built from the linkage only when the table
    // has none to offer.
    KTMovieClipPtr cell = table ? table->dequeueCell() : nullptr;
    if (!cell) cell = clipOf(getAssetForLinkName(rows.linkage));
    if (!cell) return nullptr;
    cell->setInstanceName(std::to_string(index));
    // Rows run downwards, towards negative y. In the fight list on a phone, row 2 sits at -222 -
    // 73 * 2 = -368.
    cell->setPosition({0, -rows.offset - KTTableViewGetRowHeight(table) * static_cast<float>(index)});
    cell->setZOrder(100);
    auto plank = clipOf(cell->getChildByName("plank"));
    // A cell without a plank is still returned in its place, but it has no texts and no listeners.
    if (!plank) return cell;
    setButtonText(plank->getChildByName("war_btn"), text("battle_war", "WAR"));
    setButtonText(plank->getChildByName("duel_btn"), text("battle_duel", "DUEL"));
    auto self = shared_from_this();
    // The opponent travels with each listener as its parameter, so the click handlers need no
    // index and do not look into the table again.
    const Value opponent = opponents_.at(static_cast<size_t>(index));
    for (const auto& l : kXRBattleRowListeners) listen(plank->getChildByName(l.control), self, l.handler, opponent);
    plank->populateWithDictionaryAndLoader(opponent, self);
    return cell;
}

// Takes off the listeners that KTTableViewClipAtIndex added, walking the same array so the two
// cannot drift apart. Without this a recycled cell could still answer a tap for its former
// opponent.
void XROpponentListLayer::KTTableViewRemovingClip(KTTableView*, const KTMovieClipPtr& clip) {
    auto plank = clip ? clipOf(clip->getChildByName("plank")) : nullptr;
    if (!plank) return;
    for (const auto& l : kXRBattleRowListeners)
        if (auto control = clipOf(plank->getChildByName(l.control)))
            KTClipEvents::removeEventListener(*control, "ON_CLICK", this, l.handler);
}

void XROpponentListLayer::KTTableViewPrepareClipForReuse(KTTableView*, const KTMovieClipPtr& clip) {
    // Frames count from zero here, so a clip of 10 frames stops at 9. The max keeps a clip without
    // frames at 0 instead of -1.
    if (clip) clip->gotoAndStop(Value(std::max(0, clip->frameCount() - 1)));
}

void XROpponentListLayer::startFight(const Value& opponent, bool duel) {
    // The action name has to equal the key in the subclass's dataMap, because that entry leads the
    // reply to identifierAttackStartResult.
    submit(this, "battle_list_battle_action", fightStartParams(opponent["id"], duel, arenaFights()));
    duelBool_ = duel;
    sound(this, "attack_button_press");
}

void XROpponentListLayer::warClickWithParams(const Value&, const Value& opponent) { startFight(opponent, false); }
void XROpponentListLayer::duelClickWithParams(const Value&, const Value& opponent) { startFight(opponent, true); }

void XROpponentListLayer::pressImageParams(const Value&, const Value& opponent) {
    // Only the id is passed on, not the whole opponent dictionary.
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", opponent["id"]}}));
    click(this);
}

void XROpponentListLayer::identifierAttackStartResult(const Value&, const Value& data) {
    openFightFromStart(this, data, duelBool_);
}

// ---- screen ------------------------------------------------------------------------------------

bool XRBattleListLayer::initWithDictionary(const Value& d) { return initWithLinkageAndDictionary("menu_battle_list", d); }

const Value& XRBattleListLayer::dataMap() const {
    static const Value map = Value::dictionary({{"battle_list_battle_action", "identifier:attackStartResult:"}});
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    return map;
}

void XRBattleListLayer::movedToForegroundAfterInterval() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRBattleListLayer"), Value());
}

void XRBattleListLayer::configureWithDictionary(const Value& d) {
    auto root = listInterface();
    if (!root) return;
    auto self = shared_from_this();
    root->setTableViewDelegate(sharedSelfAs<XRBattleListLayer>());
    setTitle(this, text("battle_title", "FIGHT"));
    if (auto info = root->player_info()) info->populateWithDictionaryAndLoader(d["self"], self);
    // Anything but an array, a missing key included, becomes an empty list. The table then counts
    // zero rows.
    opponents_ = d["opponents"].isArray() ? d["opponents"] : Value::array();

    if (auto hero = root->hero_holder()) {
        heroes::loadImage(self, hero->getChildByName("icon_holder"), Value(kPortrait));
        hero->gotoAndPlay(Value("fade_in"));
    }
    if (auto tabs = root->buttons()) {
        tabs->setTabs(true);
        // Only the rank button needs a listener, because setTabs(true) hides the plain list
        // button.
        listen(tabs->rank_btn(), self, "rankClick:withParams:");
    }
    listen(root->player_info(), self, "rankClick:withParams:");

    // Must follow the assignment of opponents_, whose count it uses. Ten opponents on a phone give
    // 73 * 10 + 222 = 952.
    setScrollHeight(this, KTTableViewGetRowHeight(root.get()) * static_cast<float>(opponents_.count()) + kOffset, true);
    sound(this, "UI_slides_in");
    if (auto shell = baseDelegate()) shell->baseLayerAssignScrollViewDelegate(this, root);
}

// ---- controls ----------------------------------------------------------------------------------

void XRBattleListLayer::rankClickWithParams(const Value&, const Value&) {
    askScene(this, "XRBattleRankLayer");
    click(this);
}
