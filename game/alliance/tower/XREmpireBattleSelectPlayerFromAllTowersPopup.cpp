/*
 * Shows a popup of players grouped by the building they are assigned to, and reports the tapped
 * one to the delegate that opened it. Configuring it requests the player data; the reply is
 * regrouped into lists keyed by building id and then laid out as a column of tiers in the scroll
 * pane. Tapping a tier's background folds or unfolds it, shifts the tiers below and resizes the
 * scroll content. Tiers are found again by their numbered names, so the numbering has to stay
 * without gaps. Picking a player calls the delegate first and closes the popup afterwards.
 */
#include "game/alliance/tower/XREmpireBattleSelectPlayerFromAllTowersPopup.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRGameRecords.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// The strings here are the ones passed to listen and returned by dataMap, so renaming a handler
// means changing both places.
XR_HANDLERS(XREmpireBattleSelectPlayerFromAllTowersPopup, XR_HANDLER("identifier:handlePlayerData:", identifierHandlePlayerData),
            XR_HANDLER("pressClose", pressClose), XR_HANDLER("tappedPlayer:withParams:", tappedPlayerWithParams),
            XR_HANDLER("expandContract:withParams:", expandContractWithParams));

using namespace war;

namespace {

// Rows needed for n cards at three a row, rounded up: 4 cards take 2 rows, 0 cards take none.
float rows(size_t n) { return std::ceil(static_cast<float>(n) / 3.f); }

std::string tierName(size_t n) { return "tier_" + std::to_string(n); }

}  // namespace

// Both values are kept for the pick: the params go back to the delegate unchanged with the tapped
// record.
bool XREmpireBattleSelectPlayerFromAllTowersPopup::initWithDictionary(const Value& d) {
    closeParams_ = d["params"];
    allTowersDelegate_ = ParentBox::childOf(d["delegate"]);
    return initWithLinkageAndDictionary("popup_move_players", d);
}

const Value& XREmpireBattleSelectPlayerFromAllTowersPopup::dataMap() const {
    static const Value map = Value::dictionary({{"empireBattleGuildPlayersData", "identifier:handlePlayerData:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XREmpireBattleSelectPlayerFromAllTowersPopup::centeredContents() {
    return clipAt(mV(), "centered_contents");
}

std::shared_ptr<KTMovieClip> XREmpireBattleSelectPlayerFromAllTowersPopup::scroll() const {
    return clipAt(mV(), "centered_contents|popup|assign_scroll");
}

// Auto size is turned off, so the content height must be set by hand after the tiers are laid out
// and again after each fold.
void XREmpireBattleSelectPlayerFromAllTowersPopup::configureWithDictionary(const Value&) {
    askScene(this, "empireBattleGuildPlayersData");
    listen(clipAt(mV(), "centered_contents|popup|close_btn"), shared_from_this(), "pressClose");
    if (auto pane = scroll()) {
        pane->setScrollRubberBanding(true);
        pane->setScrollAutoSize(false);
    }
}

// Turns the reply's flat member list into lists of hero records keyed by building id, and carries
// buildings, title and info over as they are. Entries that cannot be read as a hero record are
// dropped.
Value XREmpireBattleSelectPlayerFromAllTowersPopup::parseServerData(const Value& entry) {
    Value members = Value::dictionary();
    for (size_t i = 0; i < entry["members"].count(); ++i) {
        const Value m = entry["members"][i];
        // The entry read as a hero record, which stays write-protected
        // outside the window the member's own keys are written in.
        auto hero = heroes::heroRecord(m);
        if (!hero) continue;
        // A member without a form dictionary gets one pointing at kNoTower, which puts them in the
        // group that layTiers shows as unassigned.
        Value form = m["building_form_id"];
        if (!form.isDictionary())
            form = Value::dictionary({{"bid", kNoTower}, {"slt", Value(0)}, {"def", Value(false)}});
        const Value fields[][2] = {
            {Value("rarity"), m["general_rarity"]},
            {Value("stars"), m["general_stars"]},
            {Value("rank_id"), m["rank_idx"]},
            {Value("player_id"), m["id"]},
            {Value("lvl_txt"),
             Value(format("comm_player_level_format", "LV%1$d", {Value(static_cast<long long>(m["level"].longValue()))}))},
            {Value("symbol"), m["symbol"]},
            {Value("level"), m["level"]},
            {Value("building_form_id"), form},
            {Value("image_small_filename"), m["general"]},
            {Value("name_txt"), m["name"]},
            {Value("class"), Value(XRClassItem::classNameForClassId(m.hasKey("class") ? m["class"] : Value(2)))},
        };
        hero->mutate();
        for (const auto& [key, value] : fields) hero->setObjectForKey(key, value);
        hero->commitChanges();
        const Value record = hero->asValue();
        const Value key(textOf(form["bid"]));
        // Later members of the same building append to the list fetched here without storing it
        // again, so this relies on the fetched value sharing its contents with the one in the
        // dictionary.
        Value list = members[key.stringValue()];
        if (!list.isArray()) {
            list = Value::array();
            members.setObjectForKey(key, list);
        }
        list.append(record);
    }
    Value out = Value::dictionary({{"members", members}, {"buildings", entry["buildings"]}});
    out.setObjectForKey(Value("title"), entry["title"]);
    out.setObjectForKey(Value("info"), entry["info"]);
    return out;
}

void XREmpireBattleSelectPlayerFromAllTowersPopup::identifierHandlePlayerData(const Value&, const Value& data) {
    // Accepts the payload either wrapped under its request key or passed directly.
    const Value entry = data.hasKey("empireBattleGuildPlayersData") ? data["empireBattleGuildPlayersData"] : data;
    const Value parsed = parseServerData(entry);
    auto popup = clipAt(mV(), "centered_contents|popup");
    auto pane = scroll();
    if (!popup || !pane) return;
    setTextLabel(popup->getChildByName("title"), textOf(parsed["title"]));
    setTextLabel(popup->getChildByName("info_txt"), textOf(parsed["info"]));
    const float height = layTiers([this](const std::string& symbol) { return clipOf(getAssetForLinkName(symbol)); },
                                  shared_from_this(), pane, parsed);
    KTScrollPane::forceScrollContentSize(*pane, {pane->scrollRect().size.width, height}, true);
}

// Builds the tiers from top to bottom and returns their total height as a positive number. Y
// starts at 0 and goes negative as tiers are added, since lower positions have smaller y. It works
// from its arguments alone, without reading the popup's fields.
float XREmpireBattleSelectPlayerFromAllTowersPopup::layTiers(const std::function<KTMovieClipPtr(const std::string&)>& make,
                                                             const ObjectPtr& self, const KTMovieClipPtr& pane,
                                                             const Value& parsed) {
    float Y = 0;
    size_t n = 0;
    auto newTier = [&](const std::string& title) -> KTMovieClipPtr {
        auto tier = make("plank_assignment");
        if (!tier) return nullptr;
        setTextLabel(tier->getChildByNameSequence("plank|title_txt"), title);
        tier->setPosition({0, Y});
        listen(tier->getChildByNameSequence("plank|bg"), self, "expandContract:withParams:");
        // Clears a tier already under this name, so a repeated reply does not leave two clips with
        // the same number.
        pane->removeChildByName(tierName(n));
        pane->addChildWithName(tier, tierName(n));
        // The number advances only when a tier was really added; the loops that walk the tiers
        // stop at the first missing name.
        ++n;
        return tier;
    };
    auto addCard = [&](const KTMovieClipPtr& holder, const Value& record, const std::string& name, sg::Point at, bool last) {
        auto card = make("plank_roster");
        if (!card || !holder) return;
        // Cards in a building's tier stop on their highest frame index, while unassigned cards
        // stay on the frame they start with.
        if (last) card->gotoAndStop(Value(static_cast<long long>(card->frameCount() - 1)));
        card->populateWithDictionaryAndLoader(record, self);
        // The record is bound to the listener, so the tap handler receives the whole player rather
        // than having to look it up.
        listen(card, self, "tappedPlayer:withParams:", record);
        card->setPosition(at);
        holder->addChildWithName(card, name);
    };
    // Fills left to right, then down. Index 4 lands in column 1 of row 1, one kCardStep right of
    // kCardX and one kRowStep below top.
    auto cardAt = [](size_t i, float top) {
        return sg::Point{kCardX + kCardStep * static_cast<float>(i % 3), top - kRowStep * static_cast<float>(i / 3)};
    };
    const Value members = parsed["members"];
    const Value loose = members[kNoTower];
    if (loose.count() > 0) {
        if (auto tier = newTier(text("unassigned_caps", "UNASSIGNED"))) {
            auto holder = clipAt(tier, "plank|holder");
            for (size_t i = 0; i < loose.count(); ++i)
                addCard(holder, loose[i], "defender_" + std::to_string(i), cardAt(i, 0), false);
        }
        // Moves the next tier below the unassigned one: with 4 loose players, two rows plus the
        // title.
        Y = -(kRowStep * rows(loose.count()) + kTitle);
    }
    const Value towers = parsed["buildings"];
    for (size_t t = 0; t < towers.count(); ++t) {
        const Value tower = towers[t];
        const Value group = members[textOf(tower["id"])];
        // A building nobody is assigned to gets no tier, takes no height and uses up no tier
        // number.
        if (group.count() == 0) continue;
        std::vector<Value> defenders, attackers;
        // The def flag decides the side; within each side the order of the reply is kept.
        for (size_t i = 0; i < group.count(); ++i)
            (group[i]["building_form_id"]["def"].boolValue() ? defenders : attackers).push_back(group[i]);
        auto tier = newTier(XRViewData::upperCase(textOf(tower["name"])));
        auto holder = tier ? clipAt(tier, "plank|holder") : nullptr;
        if (holder && !defenders.empty()) {
            if (auto label = make("defense")) {
                setTextLabel(label, format("defensive_slots", "Defensive Slots (%1$lu/%2$@)",
                                           {Value(static_cast<long long>(defenders.size())), Value(textOf(tower["defender_slots"]))}));
                holder->addChildWithName(label, "defenders");
            }
            for (size_t i = 0; i < defenders.size(); ++i)
                addCard(holder, defenders[i], "defender_" + std::to_string(i), cardAt(i, -kTitle), true);
        }
        // Where the attackers' label starts inside the holder: at the top without defenders,
        // otherwise below their title and rows. Four defenders give two rows, so A is -(2 *
        // kRowStep + kTitle).
        const float A = defenders.empty() ? 0 : -(kRowStep * rows(defenders.size()) + kTitle);
        if (holder && !attackers.empty()) {
            if (auto label = make("offense")) {
                setTextLabel(label, format("offensive_slots", "Offensive Slots (%1$lu)", {Value(static_cast<long long>(attackers.size()))}));
                label->setPosition({0, A});
                holder->addChildWithName(label, "attackers");
            }
            for (size_t i = 0; i < attackers.size(); ++i)
                addCard(holder, attackers[i], "attacker_" + std::to_string(i), cardAt(i, A - kTitle), true);
        }
        // Each side is rounded up to full rows separately because attackers start on a new row.
        // Four defenders and two attackers take 2 + 1 = 3 rows plus 81, although six cards on one
        // side would take 2 rows plus 54.
        const float height = !defenders.empty() && !attackers.empty()
                                 ? kRowStep * (rows(defenders.size()) + rows(attackers.size())) + 81
                                 : kRowStep * rows(group.count()) + 54;
        Y -= height;
    }
    return -Y;
}

// A tier whose holder is hidden counts as kClosedTier whatever its bounds say; an open one is
// measured from its drawn bounds, and invalid bounds count as 0.
float XREmpireBattleSelectPlayerFromAllTowersPopup::tierHeight(const std::shared_ptr<KTMovieClip>& tier) {
    auto holder = clipAt(tier, "plank|holder");
    if (!tier || (holder && !holder->isVisible())) return kClosedTier;
    const CGBBox box = kt::getBounds(tier.get());
    return box.valid() ? box.max.y - box.min.y : 0;
}

void XREmpireBattleSelectPlayerFromAllTowersPopup::expandContractWithParams(const Value& background, const Value&) {
    click(this);
    auto pane = scroll();
    if (!pane) return;
    toggleTier(pane, background.asObject().get());
    setScrollAreaHeight();
}

// One pass from top to bottom. The shift d stays 0 up to and including the tapped tier, which is
// recognised by the identity of its background clip, so only the tiers below it move.
void XREmpireBattleSelectPlayerFromAllTowersPopup::toggleTier(const KTMovieClipPtr& pane, const Object* tapped) {
    float d = 0;
    for (size_t n = 0;; ++n) {
        auto tier = clipOf(pane->findChildByName(tierName(n)));
        if (!tier) break;
        tier->setPosition({tier->position().x, tier->position().y + d});
        auto bg = tier->getChildByNameSequence("plank|bg");
        if (!bg || static_cast<const Object*>(bg.get()) != tapped) continue;
        auto holder = clipAt(tier, "plank|holder");
        if (!holder) continue;
        // Must be measured before the visibility flips, as tierHeight depends on it.
        const float before = tierHeight(tier);
        holder->setVisible(!holder->isVisible());
        if (auto arrow = clipAt(tier, "plank|arrow")) arrow->gotoAndPlay(Value(holder->isVisible() ? "open" : "close"));
        // Closing makes this positive and lifts the tiers below; opening makes it negative and
        // pushes them down. A tier going from 300 to 50 moves the rest up by 250.
        d = before - tierHeight(tier);
    }
}

// Adds up the tiers as they now stand, open or closed, so it has to run after toggleTier.
void XREmpireBattleSelectPlayerFromAllTowersPopup::setScrollAreaHeight() {
    auto pane = scroll();
    if (!pane) return;
    float sum = 0;
    for (size_t n = 0;; ++n) {
        auto tier = clipOf(pane->findChildByName(tierName(n)));
        if (!tier) break;
        sum += tierHeight(tier);
    }
    KTScrollPane::forceScrollContentSize(*pane, {pane->scrollRect().size.width, sum}, false);
}

void XREmpireBattleSelectPlayerFromAllTowersPopup::pressClose() {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// The delegate is called with this popup, the record and the stored params, in that order. If it
// no longer exists, the pick is dropped and the popup still closes.
void XREmpireBattleSelectPlayerFromAllTowersPopup::tappedPlayerWithParams(const Value&, const Value& record) {
    if (auto target = std::dynamic_pointer_cast<Object>(allTowersDelegate_.lock())) {
        const Value args[] = {Value(std::static_pointer_cast<Object>(shared_from_this())), record, closeParams_};
        target->performWith(kPickHandler, args);
    }
    actionClose();
}

// Closes the same way as pressClose but with the click sound, since a pick is not a cancel.
void XREmpireBattleSelectPlayerFromAllTowersPopup::actionClose() {
    click(this);
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
