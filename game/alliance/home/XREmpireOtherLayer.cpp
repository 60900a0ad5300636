/*
 * Shows one alliance with its members in sorted pages, and handles joining it, its trophies and
 * its member profiles. Everything shown of the members comes from roster_: reset loads it,
 * changedSort sorts and pages it, and showPlanks draws the current page. The page and sort buttons
 * open a selection list whose answer returns by selector, changes roster_ through chooseFromList
 * and leads back to one of those two redraws.
 */
#include "game/alliance/home/XREmpireOtherLayer.h"

#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireOtherLayer, XR_HANDLER("pageSelect", pageSelect), XR_HANDLER("sortSelect", sortSelect),
            XR_HANDLER("trophies:withParams:", trophiesWithParams), XR_HANDLER("joinEmpire:params:", joinEmpireParams),
            XR_HANDLER("pressPlayerPlank:withParams:", pressPlayerPlankWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup));

using namespace alliance;

void XREmpireOtherLayer::configureWithDictionary(const Value& d) {
    auto root = otherInterface();
    auto self = shared_from_this();
    if (root) root->populateWithDictionaryAndLoader(d, self);
    auto sorts = root ? root->button_holder() : nullptr;
    if (sorts) {
        listen(sorts->page_btn(), self, "pageSelect");
        listen(sorts->sort_btn(), self, "sortSelect");
    }
    // The reset must come before changedSort, which sorts whatever members the roster holds. It
    // also puts the roster on page 1, sorted by level.
    roster_.reset(d.objectForKey("allies"));
    changedSort(true);
    if (sorts) sorts->setCurrentPage(roster_.currentPage - 1);
    const Value trophies = d.objectForKey("trophies");
    // Listening only for a non-empty array means the trophy popup is never asked for with nothing
    // to show.
    if (root && trophies.isArray() && trophies.count() > 0) listen(root->trophy_holder(), self, "trophies:withParams:", trophies);
    if (auto menu = assetOf(this, "subnav_join_empire")) {
        auto button = menu->getChildByName("join_btn");
        setButtonText(button, text("comm_join_caps", "JOIN"));
        // The whole dictionary is bound to the button, and joinEmpireParams takes the id from it.
        listen(button, self, "joinEmpire:params:", d);
        setMenu(this, menu);
    }
}

void XREmpireOtherLayer::changedSort(bool toOrigin) {
    // This names the record field that the officers sort compares.
    roster_.sortAndPage("empire_rank_id");
    showPlanks(toOrigin);
}

void XREmpireOtherLayer::showPlanks(bool toOrigin) {
    auto root = otherInterface();
    if (!root) return;
    if (auto sorts = root->button_holder()) {
        sorts->setCurrentSort(roster_.currentSort);
        // The roster counts pages from 1 while the clip is given a number one lower, so page 1
        // goes in as 0.
        sorts->setCurrentPage(roster_.currentPage - 1);
    }
    // The height follows the number of planks really placed, not the size of the roster.
    const size_t n = fillMemberPlanks(*this, root->holder(), roster_.page());
    setScrollHeight(this, memberPageHeight(n, kBase), toOrigin);
}

void XREmpireOtherLayer::pageSelect() { offerPages(*this, roster_, true); }
void XREmpireOtherLayer::sortSelect() { offerSorts(*this, roster_); }

void XREmpireOtherLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(this); }

void XREmpireOtherLayer::selectionListClosePopup(const Value& list) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}

void XREmpireOtherLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    switch (chooseFromList(roster_, textOf(option), userData)) {
        // A new page keeps the order, so a redraw is enough. A new sort has to reorder and cut the
        // pages again first, which changedSort does before drawing.
        case RosterChoice::Page: showPlanks(false); break;
        case RosterChoice::Sort: changedSort(false); break;
        case RosterChoice::None: break;
    }
}

void XREmpireOtherLayer::pressPlayerPlankWithParams(const Value&, const Value& member) {
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", member.objectForKey("player_id")}}));
    sound(this, "click");
}

void XREmpireOtherLayer::joinEmpireParams(const Value&, const Value& d) {
    click(this);
    // The id is read under "empireId" but sent under "guild_id".
    submit(this, "empire_join_action", Value::dictionary({{"guild_id", d.objectForKey("empireId")}}));
}

void XREmpireOtherLayer::trophiesWithParams(const Value&, const Value& trophies) {
    click(this);
    askScene(this, "XREmpireTrophyPopup", Value::dictionary({{"trophies", trophies}}));
}
