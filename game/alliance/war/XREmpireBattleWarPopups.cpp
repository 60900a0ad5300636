/*
 * Fills and drives the war's popups and the status plank from dictionaries. Each popup's
 * configureWithDictionary finds its inner clip, hands it the dictionary with the popup itself as
 * loader, and then wires the buttons by handler name. On the rewards side the dictionary travels
 * down the nested clips: the contents set the title and the scroll pane, the scroll contents split
 * the data into a coin header and two boards, and each board fills its slots. Missing clips are
 * tolerated along the way, so a layout may lack a part. Closing goes through the popup's base
 * delegate.
 */
#include "game/alliance/war/XREmpireBattleWarPopups.h"

#include <algorithm>

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Handlers.h"

// The strings are the names that listen() is given in the configure methods below. A name changed
// in one place must be changed in the other, or the tap no longer finds its method.
XR_HANDLERS(XREmpireBattleSelectPopup, XR_HANDLER("pressCloseButton", pressCloseButton),
            XR_HANDLER("pressEmpireBattleButton", pressEmpireBattleButton),
            XR_HANDLER("pressEmpireHomeButton", pressEmpireHomeButton));
XR_HANDLERS(XREmpireBattleRewardsPopup, XR_HANDLER("pressCloseButton", pressCloseButton));

using namespace war;

namespace {

// Height of a node's bounds; a null node or bounds that are not valid count as 0, so the
// arithmetic on heights below needs no checks of its own.
float heightOf(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.y - box.min.y : 0;
}

// Both popups close through here. The popup does not remove itself: it tells its base delegate
// that it was closed, with "close" as the button value, and without a delegate nothing happens.
void closeWithAnimation(KTLayerBase* popup) {
    if (auto d = popup->baseDelegate()) d->basePopupCloseWithAnimationEnd(popup, Value("close"), Value());
}

}  // namespace

// ---- location choice ----------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XREmpireBattleSelectPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XREmpireBattleSelectPopup::scaledContents() { return clipAt(mV(), "background"); }

// Without the inner popup clip the method leaves before any listener is attached. The texts are
// written after populating, so the localized titles are what remains on these labels; the second
// argument of text() is the English wording.
void XREmpireBattleSelectPopup::configureWithDictionary(const Value& params) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    auto self = shared_from_this();
    popup->populateWithDictionaryAndLoader(params, self);
    listen(popup->getChildByName("close_btn"), self, "pressCloseButton");
    listen(popup->getChildByName("empire_war"), self, "pressEmpireBattleButton");
    listen(popup->getChildByName("empire_home"), self, "pressEmpireHomeButton");
    setTextLabel(popup->getChildByName("title_txt"), text("home_empire_choose", "CHOOSE EMPIRE LOCATION"));
    setTextLabel(popup->getChildByName("war_txt"), text("home_empire_war", "EMPIRE WAR"));
    setTextLabel(popup->getChildByName("home_txt"), text("home_empire_home", "EMPIRE HOME"));
}

void XREmpireBattleSelectPopup::closePopup() { closeWithAnimation(this); }

void XREmpireBattleSelectPopup::pressCloseButton() {
    sound(this, "cancel_and_back_button_press");
    closePopup();
}

// The scene is asked for while the popup is still open, and only then is it closed. The war scene
// gets the time zone offset as its parameters; the home scene below is asked for without any.
void XREmpireBattleSelectPopup::pressEmpireBattleButton() {
    click(this);
    askScene(this, "XREmpireBattleWarLayer", timeZoneParams());
    closePopup();
}

void XREmpireBattleSelectPopup::pressEmpireHomeButton() {
    click(this);
    askScene(this, "XREmpireLayer");
    closePopup();
}

// ---- rewards ------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XREmpireBattleRewardsPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

// The popup passes itself as loader, which is how the contents find the layer whose library holds
// the title clips.
void XREmpireBattleRewardsPopup::configureWithDictionary(const Value& rewards) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    popup->populateWithDictionaryAndLoader(rewards, shared_from_this());
    listen(popup->getChildByName("close_btn"), shared_from_this(), "pressCloseButton");
}

void XREmpireBattleRewardsPopup::pressCloseButton() {
    click(this);
    closeWithAnimation(this);
}

// A value that is not an array counts as invalid too. One entry with two or more keys is enough to
// make the board valid: entry sizes 1, 1, 3 give false, while 1, 0, 1 give true.
bool XREmpireBattleRewardsContents::hasInvalidCount(const Value& board) {
    const auto list = board.asArray();
    if (!list || list->count() == 0) return true;
    return std::all_of(list->begin(), list->end(), [](const Value& entry) { return entry.count() <= 1; });
}

// Chooses the title by the "victory" flag, fills the scroll contents, and then shortens the scroll
// area when neither board has real entries. The base class is populated first, and the lookups of
// children come after it.
void XREmpireBattleRewardsContents::populateWithDictionaryAndLoader(const Value& rewards, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(rewards, loader);
    const bool victory = rewards["victory"].boolValue();
    auto layer = heroes::layerOf(loader);
    // The title is built from the loader's layer. With no layer or no such symbol the title stays
    // null, and the holder keeps what it has.
    if (auto title = layer ? clipOf(layer->getAssetForLinkName(victory ? "title_victory" : "title_defeat")) : nullptr) {
        setTextLabel(title->getChildByName("txt"), victory ? text("comm_victory_caps_exclamation", "VICTORY!")
                                                           : text("comm_defeat_caps_exclamation", "DEFEAT!"));
        if (auto holder = clipOf(getChildByName("title_holder"))) {
            // An earlier title is taken out first, so populating the same clip again does not
            // stack two titles in the holder.
            holder->removeChildByName("title");
            holder->addChildWithName(title, "title");
        }
    }
    auto pane = clipOf(getChildByName("rewardScroll"));
    if (!pane) return;
    pane->setScrollRubberBanding(true);
    auto contents = clipOf(pane->getChildByName("rewards_scroll_contents"));
    if (contents) contents->populateWithDictionaryAndLoader(rewards, loader);
    // One valid board is enough to keep both boards shown and the pane's scroll size as it is.
    // Everything below runs only when both are invalid.
    if (!hasInvalidCount(rewards["empireLeaderboard_1"]) || !hasInvalidCount(rewards["empireLeaderboard_2"])) return;
    auto winners = contents ? contents->getChildByName("winners") : nullptr;
    // Both values are heights: H of the pane, W of the winners board. They are measured before the
    // boards are hidden further down.
    const float H = heightOf(pane.get()), W = heightOf(winners.get());
    pane->setScrollAutoSize(false);
    // The height of two boards is taken off, with the losers board assumed as tall as the winners
    // one. H = 400 and W = 150 leave 100; H = 400 and W = 250 would give -100, which is held at 0.
    // Automatic sizing is switched off first, since the size is now set by hand.
    KTScrollPane::forceScrollContentSize(*pane, {320, std::max(0.f, H - 2 * W)}, false);
    setShown(winners, false);
    if (contents) setShown(contents->getChildByName("losers"), false);
}

// Splits one flat dictionary into smaller ones, so that the header and the boards read plain keys
// and need not know which side they show.
void XREmpireBattleRewardsPopupScrollContents::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(r, loader);
    setTextLabel(getChildByName("empire_points_txt"), textOf(r["empire_txt"]));
    if (auto header = clipOf(getChildByName("rewards_class_coins")))
        header->populateWithDictionaryAndLoader(Value::dictionary({{"standardClassCoinReward", r["standardClassCoinReward"]},
                                                                   {"bonusClassCoinReward", r["bonusClassCoinReward"]}}),
                                                loader);
    // The suffix picks the side's keys: "winners" reads empireLeaderboard_1 and empireName_1,
    // "losers" reads the same keys ending in _2. The "victory" flag plays no part here, so the
    // data must already be in that order.
    const std::pair<const char*, const char*> boards[] = {{"winners", "1"}, {"losers", "2"}};
    for (const auto& [name, n] : boards)
        if (auto board = clipOf(getChildByName(name)))
            board->populateWithDictionaryAndLoader(
                Value::dictionary({{"leaderboard", r[std::string("empireLeaderboard_") + n]},
                                   {"empireName", r[std::string("empireName_") + n]}}),
                loader);
}

void XREmpireBattleRewardsPopupContentHeader::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(r, loader);
    setTextLabel(getChildByNameSequence("class_coins_txt_wrapper|txt"), textOf(r["standardClassCoinReward"]));
    setTextLabel(getChildByNameSequence("bonus_txt_wrapper|txt"), textOf(r["bonusClassCoinReward"]));
}

// Slots are numbered from 1 in the layout and entries from 0 in the list, so slot_1 shows entry 0
// and slot_7 entry 6. Entries after the seventh are not shown, and a slot missing from the layout
// is skipped.
void XREmpireBattleRewardsPopupLeaderboard::populateWithDictionaryAndLoader(const Value& b, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(b, loader);
    setTextLabel(getChildByName("name_txt"), textOf(b["empireName"]));
    for (int i = 1; i <= 7; ++i)
        if (auto slot = clipOf(getChildByName("slot_" + std::to_string(i))))
            slot->populateWithDictionaryAndLoader(b["leaderboard"][i - 1], loader);
}

void XREmpireBattleStatusPopupContents::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    heroes::loadImage(loader, getChildByName("icon_holder"), s["img"]);
    setTextLabel(getChildByName("info_txt"), textOf(s["info"]));
    setTextLabel(getChildByName("health_txt"), textOf(s["health"]));
    // A status without a bonus writes an empty text instead of skipping the label, so a plank that
    // is filled again does not keep the bonus of its earlier status.
    setTextLabel(getChildByName("bonus_txt"), s.hasKey("bonus") ? textOf(s["bonus"]) : std::string());
    setShown(getChildByName("view_results_btn"), false);
}
