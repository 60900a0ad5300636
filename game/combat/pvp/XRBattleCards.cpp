/*
 * Fills the player cards and the result card of player fights from server records. The war card
 * (XRInvadePlayer) first sorts a side's units into lists by type code, then stacks one titled list
 * per section; the duel card (XRDuelPlayer) places its rows directly while reading the units. Both
 * write name, rank, level and health through XRBattlePlayerInfo and both carry a running y
 * downwards, so the order of the steps decides the layout. Clicks on equipment go by handler name
 * to XRBattlePlayer, which passes them to the movie clip delegate. The result popup chooses its
 * texts and colours by victory and by arena, and reports touches and its timeout to a delegate of
 * its own.
 */
#include "game/combat/pvp/XRBattleCards.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRInventoryFactory.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// The string must stay identical to the one given to listen() in both cards below, because the
// click finds its method by this name and the compiler cannot check the match.
XR_HANDLERS(XRBattlePlayer, XR_HANDLER("assetClick:params:", assetClickParams));
XR_HANDLERS(XRBattlePopupInterface, XR_HANDLER("battlePopupTimedTransition", battlePopupTimedTransition));

using namespace pvp;
using XRViewData::upperCase;

// The array order is the order of the lists on the war card, not the numeric order of the codes. A
// code that is not in the table is left off that card altogether. The duel card takes only titles
// from here and has its own order.
const XRBattleSection kXRBattleSections[6] = {
    {200, "home_lieutenants_title", "HEROES"},   {2200, "item_brawler_tech_caps", "BRAWLER TECH"},
    {2100, "item_blaster_tech_caps", "BLASTER TECH"}, {2000, "item_tech_caps", "TECH"},
    {500, "item_weapon_caps", "WEAPON"},         {1300, "item_gear_caps", "GEAR"},
};

namespace {

constexpr long long kHeroCode = 200;

// Returns a pointer into the static table, so it stays valid and must not be freed; an unknown
// code gives null.
const XRBattleSection* sectionFor(long long code) {
    for (const auto& s : kXRBattleSections)
        if (s.code == code) return &s;
    return nullptr;
}

std::string sectionTitle(const XRBattleSection& s) { return text(s.key, s.title); }

// Reduces a server value to a whole number before it is put into a %d placeholder.
Value integer(const Value& v) { return Value(static_cast<long long>(v.longValue())); }

// Does nothing when the holder is not a clip, the loader gives no layer or the file name is empty.
// Callers rely on this and pass child lookups and server fields straight in; the holder then keeps
// what it already shows.
void loadInto(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& file, bool keepAspect = false) {
    auto clip = clipOf(holder);
    KTLayerBase* layer = heroes::layerOf(loader);
    if (!clip || !layer || textOf(file).empty()) return;
    layer->loadImageToHolderWithFilenamePreserveAspectRatio(clip.get(), file, keepAspect);
}

// Rows are stacked along y only, so x is fixed at 0. A null node is accepted.
void place(const sg::NodePtr& node, float y) {
    if (node) node->setPosition({0, y});
}

// A clip of the card's own library.
std::shared_ptr<KTMovieClip> assetOf(const KTMovieClip& card, const std::string& linkage) {
    // A card without a library yields null, and so may an unknown linkage name, which is why the
    // callers test the clip before placing it.
    const auto& library = card.library();
    if (!library) return nullptr;
    return clipOf(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(library->definitionForLinkName(linkage),
                                                                                       library, {0, 0}));
}

// The rank picture of a rank number: "battle_rank_2/rank_N.png".
Value rankPicture(const Value& rank) { return Value(stringWithFormat("battle_rank_2/rank_%@.png", Value(textOf(rank)))); }

}  // namespace

// ---- player info -------------------------------------------------------------------------------

void XRBattlePlayerInfo::show(const std::string& name, const std::string& rank, const std::string& level,
                              const Value& rankImage, const ObjectPtr& loader) {
    setText(name_txt(), name);
    setLabel(rank_txt_clip(), rank);
    setLabel(info_txt_clip(), level);
    // An empty picture name leaves the present rank picture in place and does not clear it.
    if (!textOf(rankImage).empty()) loadInto(loader, rank_holder(), rankImage);
}

void XRBattlePlayerInfo::showHealth(float ratio, bool useMask) {
    health_ = std::clamp(ratio, 0.f, 1.f);
    if (auto bar = progress_bar()) bar->setProgressUseMask(ratio, useMask);
}

// Reads a flat record with the player's fields at the top level. The war and duel cards do not
// come this way: they take the fields from side["self"], then call show() and showHealth()
// themselves, with the mask switched on.
void XRBattlePlayerInfo::configureWithDictionaryAndLoader(const Value& p, const ObjectPtr& loader) {
    showHealth(healthRatio(p["health"], p["max_health"]), false);
    show(p["name"].stringValue(), p["rankName"].stringValue(), textOf(p["level"]), p["rank"], loader);
}

// ---- card base ---------------------------------------------------------------------------------

void XRBattlePlayer::configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader) {
    if (auto info = player_info()) info->configureWithDictionaryAndLoader(side, loader);
}

XRBattlePlayerDelegate* XRBattlePlayer::battlePlayerDelegate() const {
    // The cast gives null when the delegate is missing or does not implement this interface. A
    // click is then dropped in assetClickParams without any effect.
    return dynamic_cast<XRBattlePlayerDelegate*>(movieClipDelegate().get());
}

void XRBattlePlayer::assetClickParams(const Value&, const Value& params) {
    if (auto d = battlePlayerDelegate()) d->battlePlayerShowAssetPopupWithParams(this, params);
}

// ---- war card ----------------------------------------------------------------------------------

std::string XRInvadePlayer::starsText(const Value& star) {
    // The stored star count starts at zero: 0 is shown as "[1 Star]" and 2 as "[3 Stars]". The
    // saturating addition keeps the largest possible value from overflowing.
    const Value shown(static_cast<long long>(XRViewData::saturatingAdd(star.longValue(), 1)));
    // The singular is chosen by the stored value, not the shown one, so the test is star < 1.
    return star.longValue() < 1 ? format("battle_hero_star", "[%1$d Star]", {shown})
                                : format("battle_hero_stars", "[%1$d Stars]", {shown});
}

// Works in two passes: the units are first collected into lists by code, then drawn. This way the
// server's order of types does not matter, while the order of entries inside a type is kept.
void XRInvadePlayer::configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader) {
    const Value self = side["self"];
    if (auto allies = clipOf(allies_txt_clip())) {
        setLabel(allies, integerText(self["allies"]));
        setText(allies->getChildByName("allies_txt"), text("allies_header", "AGENTS:"));
    }
    // Joins title and index, so "Captain" with index 4 becomes "CAPTAIN[4]".
    const std::string rank = stringWithFormat("%1$@[%2$d]", Value(upperCase(self["battle_rank_title"].stringValue())),
                                              self["rank_idx"].longValue());
    // The server's own picture name wins; without one the name is built from the index, so index 4
    // gives "battle_rank_2/rank_4.png".
    const Value image = textOf(self["battle_rank_image"]).empty() ? rankPicture(self["rank_idx"]) : self["battle_rank_image"];
    if (auto info = player_info()) {
        info->show(upperCase(self["name"].stringValue()), rank,
                   format("comm_player_level_format_space", "LV %1$d", {integer(self["level"])}), image, loader);
        info->showHealth(healthRatio(self["health"], self["max_health"]), true);
    }

    // The forces by type code, each entry's record in the server's order.
    std::map<long long, std::vector<Value>> lists;
    // Hero records get their picture names through this mapping. The portrait step at the end
    // reads image_filename from these records, so that key has to remain.
    const Value heroTranslations = Value::dictionary({{"image_filename", "image_large"}, {"image_small_filename", "image"}});
    // The old rows go before anything else is read, so filling the card a second time does not
    // stack new rows on old ones, and a side without units ends with an empty list.
    heroes::empty(list_holder());
    const DictionaryPtr units = side["units"].asDictionary();
    for (size_t u = 0; units && u < units->count(); ++u) {
        const Value key = units->keyAt(u);
        // Unit keys may arrive as a number or as text; 500 and "500" both end up as code 500.
        const long long code = key.isNumber() ? key.longValue() : Value(textOf(key)).longValue();
        if (!sectionFor(code)) continue;
        const Value entries = units->valueAt(u);
        for (size_t e = 0; e < entries.count(); ++e) {
            const Value entry = entries.at(e);
            // Finds the first element that is a dictionary with an image, wherever it stands in
            // the entry. For [7, {image: ...}, 3] the search stops at 1 and the count is then read
            // from index 2. If nothing matches, at equals the entry's count and the entry is
            // skipped.
            size_t at = 0;
            while (at < entry.count() && !(entry.at(at).isDictionary() && !entry.at(at).objectForKey("image").isNil())) ++at;
            if (at >= entry.count()) continue;
            const Value server = entry.at(at);
            if (code == kHeroCode) {
                // Heroes carry no amount: each entry is one hero and later counts as 1 in the
                // title's total.
                auto hero = XRInventoryFactory::itemForTypeForServerWithTranslations(code, server, heroTranslations);
                if (hero) lists[code].push_back(hero->asValue());
                continue;
            }
            auto item = XRInventoryFactory::itemForTypeForServerWithTranslations(code, server, Value());
            if (!item) continue;
            // The count follows the item; an entry without one counts 1.
            const Value count = at + 1 < entry.count() ? entry.at(at + 1) : Value();
            // The amount is written between mutate() and commitChanges(), and asValue() is taken
            // only after the commit. Keep this order so that the list receives the item with its
            // amount.
            item->mutate();
            // A number or a text is accepted, so "12" becomes 12; nil or any other kind of value
            // becomes 1.
            item->setObjectForKey(Value("amount_added"), count.isNumber() || count.isText() ? integer(count) : Value(1));
            item->commitChanges();
            lists[code].push_back(item->asValue());
        }
    }

    // y starts at 0 and falls. Each list returns the y where it ended, which is the start of the
    // next one.
    float y = 0;
    bool first = true;
    // Walking the section table, and not the map, gives the display order; the map would run by
    // code and put 500 and 1300 ahead of 2200.
    for (const auto& s : kXRBattleSections) {
        auto it = lists.find(s.code);
        if (it == lists.end() || it->second.empty()) continue;
        // The gap goes only between lists that are drawn, so empty sections leave no hole and the
        // first list starts at 0.
        if (!first) y -= kListGap;
        first = false;
        y = createListWithItemsForKeyAtOffsetWithLoaderAndTitle(it->second, s.code, y, loader, sectionTitle(s));
    }

    // Portraits of the first heroes.
    if (auto holder = icon_holder()) {
        // Removes the portraits of an earlier fill by name; the new group is added under the same
        // name.
        holder->removeChildByName("lt_attach");
        // Indexing creates an empty list when the side has no heroes, so shown becomes 0 and no
        // portrait group is made.
        const auto& heroesList = lists[kHeroCode];
        const size_t shown = std::min<size_t>(heroesList.size(), kPortraitsShown);
        if (shown > 0) {
            // There is a separate clip for each number of portraits. With three heroes, and
            // kPortraitsShown at least 3, it is "lieutenant_display_3", whose slots lt_1 to lt_3
            // take heroes 0 to 2 of the list.
            auto display = assetOf(*this, stringWithFormat("lieutenant_display_%lu", static_cast<unsigned long long>(shown)));
            if (display) {
                holder->addChildWithName(display, "lt_attach");
                for (size_t k = 1; k <= shown; ++k)
                    loadInto(loader, display->getChildByName(stringWithFormat("lt_%lu", static_cast<unsigned long long>(k))),
                             heroesList[k - 1]["image_filename"]);
            }
        }
    }
}

float XRInvadePlayer::createListWithItemsForKeyAtOffsetWithLoaderAndTitle(const std::vector<Value>& items, long long key,
                                                                         float y, const ObjectPtr& loader,
                                                                         const std::string& title) {
    auto holder = list_holder();
    // With no holder or no items y comes back unchanged, so the caller can go on stacking from the
    // same place.
    if (!holder || items.empty()) return y;
    const bool heroesList = key == kHeroCode;
    if (!heroesList) {
        if (auto asset = clipOf(assetOf(*this, "equipment_invade_item"))) {
            place(asset, y);
            // The rounded y serves as a distinguishing suffix, since each list's picture stands at
            // a different height.
            holder->addChildWithName(asset, stringWithFormat("asset_holder_%d", static_cast<long long>(std::lround(y))));
            loadInto(loader, asset, items.front()["image_filename"]);
            // The click carries the whole list and starts at index 0, which matches the picture
            // shown, that of the first item. The section title travels as the type.
            listen(asset, shared_from_this(), "assetClick:params:",
                   Value::dictionary({{"index", 0}, {"items", Value::array(items)}, {"type", title}}));
            // Moves the title and lines below the picture. Heroes have no picture here, so their
            // title stands at the y passed in.
            y -= asset->holderSize().height;
        }
    }
    auto titleClip = clipOf(assetOf(*this, "equipment_section_title"));
    // The title is placed now but gets its text after the loop, because it shows a total that is
    // not known yet.
    if (titleClip) {
        place(titleClip, y);
        holder->addChildWithName(titleClip, "title_" + title);
    }
    y -= kFirstEntry;
    unsigned long long total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        std::string line;
        if (heroesList) {
            line = stringWithFormat("%@ %@", Value(item["name"].stringValue()), Value(starsText(item["star"])));
            total += 1;
        } else {
            // An item without an amount counts as 1. The total ignores negative amounts although
            // the line prints them: 3, -1 and 2 add up to 5.
            const long long amount = item["amount_added"].isNil() ? 1 : item["amount_added"].longValue();
            line = stringWithFormat("%@ (%d)", Value(item["name"].stringValue()), amount);
            total += static_cast<unsigned long long>(std::max<long long>(0, amount));
        }
        auto entry = clipOf(assetOf(*this, "equipment_invade_item_text"));
        // The total has already been raised at this point, so an entry without a clip is still
        // counted, but it takes up no height.
        if (!entry) continue;
        setLabel(entry, line);
        // Without a rarity the label keeps the colour it has in the clip.
        if (!item["rarity"].isNil()) setLabelColor(entry, XRDefines::getColorForRarityString(item["rarity"].stringValue()));
        place(entry, y);
        holder->addChildWithName(entry, stringWithFormat("entry_%@_%d", Value(title), static_cast<long long>(i)));
        y -= kEntryStep;
    }
    // Heroes are totalled by entry and equipment by amount, so two weapon lines of 3 and 4 give
    // "x7", not "x2".
    if (titleClip) setLabel(titleClip, stringWithFormat("%@ x%u", Value(title), total));
    return y;
}

// ---- duel card ---------------------------------------------------------------------------------

void XRDuelPlayer::configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader) {
    const Value self = side["self"];
    Value image = self["rank_img"];
    // Tries the server's picture, then one built from the rank number, then nothing; in the last
    // case show() leaves the rank holder alone.
    if (textOf(image).empty()) image = self["rank"].isNil() ? Value() : rankPicture(self["rank"]);
    if (auto info = player_info()) {
        info->show(upperCase(self["name"].stringValue()),
                   stringWithFormat("%@[%d]", Value(upperCase(self["rankName"].stringValue())), self["rank"].longValue()),
                   format("comm_player_level_format_space", "LV %1$d", {integer(self["level"])}), image, loader);
        info->showHealth(healthRatio(self["health"], self["max_health"]), true);
    }

    auto anchor = content_anchor();
    // The player's info has been written by now, so a card without an anchor still shows it and
    // only lacks the units.
    if (!anchor) return;
    anchor->removeAllChildren();
    // This card's own order: heroes first, and blaster tech before brawler tech, unlike the
    // section table. The portrait test on row 0 below depends on heroes coming first.
    static constexpr long long kOrder[] = {200, 2100, 2200, 2000, 500, 1300};
    const Value units = side["units"];
    // Counts rows across all types, so child names do not repeat: one hero and one item give
    // "hero_0" and "item_1".
    long long row = 0;
    float y = 0;
    for (long long code : kOrder) {
        // The units may be keyed by number or by text, so both forms of the code are tried.
        Value list = units.objectForKey(Value(code));
        if (list.isNil()) list = units.objectForKey(std::to_string(code));
        if (list.count() == 0) continue;
        // The title waits for the first usable entry, so a section whose entries are all malformed
        // shows no title.
        bool titled = false;
        bool anyHero = false;
        for (size_t e = 0; e < list.count(); ++e) {
            const Value entry = list.at(e);
            if (!entry.isArray() || entry.count() == 0) continue;
            const Value item = entry.at(0);
            if (code == kHeroCode) {
                auto holder = clipOf(assetOf(*this, "hero_info_holder"));
                if (!holder) continue;
                // Stars are stored from zero here too: 2 loads icon_star_3.png. The lower bound of
                // 0 keeps a negative value out of the file name.
                const long long stars = std::max<long long>(0, XRViewData::saturatingAdd(item["stars"].longValue(), 1));
                loadInto(loader, holder->getChildByName("star_holder"),
                         Value(stringWithFormat("common_graphics/icon_star_%d.png", stars)));
                setLabel(holder->getChildByName("hero_name_txt"), item["name"].stringValue());
                setLabelColor(holder->getChildByName("hero_name_txt"),
                              XRDefines::getColorForRarityString(item["rarity"].stringValue()));
                setLabel(holder->getChildByName("class_name_txt"), XRDefines::getNameForClass(item["class_current"]));
                place(holder, y);
                anchor->addChildWithName(holder, stringWithFormat("hero_%d", row));
                // Only the hero in row 0 can fill the large portrait; when that one has no large
                // image, later heroes do not take its place.
                if (row == 0 && item["image_large"].isText() && !item["image_large"].asText().empty())
                    loadInto(loader, icon_holder(), item["image_large"]);
                ++row;
                y -= kHeroStep;
                anyHero = true;
                continue;
            }
            const XRBattleSection* section = sectionFor(code);
            if (!titled && section) {
                titled = true;
                if (auto title = clipOf(assetOf(*this, "equipment_section_title"))) {
                    setLabel(title, sectionTitle(*section));
                    place(title, y - kTitleLift);
                    anchor->addChildWithName(title, stringWithFormat("section_%d", code));
                }
                // The step is taken even when the title clip could not be made, so the items keep
                // their distance.
                y -= kTitleStep;
            }
            auto clip = clipOf(assetOf(*this, "equipment_item"));
            if (!clip) continue;
            setLabel(clip, item["name"].stringValue());
            setLabelColor(clip, XRDefines::getColorForRarityString(item["rarity"].stringValue()));
            // Item icons ask for the aspect ratio to be kept, which the other pictures on these
            // cards do not.
            loadInto(loader, clip->getChildByName("icon_holder"), item["image"], true);
            place(clip, y);
            anchor->addChildWithName(clip, stringWithFormat("item_%d", row));
            // Each item opens on its own, in a list of one, with a fixed type. The war card sends
            // the full section list and its title instead.
            listen(clip, shared_from_this(), "assetClick:params:",
                   Value::dictionary({{"index", 0}, {"items", Value::array({item})}, {"type", kAssetPopupType}}));
            ++row;
            y -= kItemStep;
        }
        // Added where the row steps are subtracted, so a positive value pulls the next section up
        // towards the last hero.
        if (anyHero) y += kAfterHeroes;
    }
}

// ---- result card -------------------------------------------------------------------------------

void XRBattlePopupArenaBattlePoints::populateWithDictionaryAndLoader(const Value& result, const ObjectPtr&) {
    // A negative number brings its own minus sign, while zero and above get a plus: -12 stays
    // "-12", 15 becomes "+15" and 0 becomes "+0" in the colour of a gain.
    const long long n = result["rank_results"].longValue();
    const std::string value = n < 0 ? stringWithFormat("<color:#E91E08>%d</color>", n)
                                    : stringWithFormat("<color:#88ED23>+%d</color>", n);
    if (auto v = battle_points_value()) v->setLabelText(value);
    // Clears the message label so that text from the clip or an earlier result does not remain
    // beside the number.
    if (auto m = battle_points_msg()) m->setLabelText("");
}

XRBattlePopupDelegate* XRBattlePopupInterface::battlePopupDelegate() const {
    return dynamic_cast<XRBattlePopupDelegate*>(movieClipDelegate().get());
}

// Touch and timeout reach the delegate as separate calls, both with this popup as the argument.
// Without a matching delegate neither has any effect.
void XRBattlePopupInterface::buttonPress() {
    if (auto d = battlePopupDelegate()) d->battlePopupTouched(this);
}

void XRBattlePopupInterface::battlePopupTimedTransition() {
    if (auto d = battlePopupDelegate()) d->battlePopupTimeUp(this);
}

void XRBattlePopupInterface::configureWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    const bool arena = r["is_arena"].boolValue();
    const bool victory = r["victory"].boolValue();
    // Skips a missing wrapper, so one function can fill layouts that lack some of the fields.
    auto write = [](const auto& wrapper, const std::string& value) {
        if (wrapper) wrapper->setLabelText(value);
    };
    // The minus is part of the format, so the server value is taken as the size of the loss: 35
    // gives "-35 HP". Stamina works the same way.
    write(health_results(), format("comm_hp_loss", "-%1$d HP", {integer(r["health_results"])}));
    write(stamina_results(), stringWithFormat("-%d", r["stamina_results"].longValue()));
    write(damage_results(), format("battle_damage", "%1$d DAMAGE", {integer(r["damage_results"])}));
    if (auto points = battle_points_results()) points->populateWithDictionaryAndLoader(r, loader);
    // The arena shows the contribution points, other fights the rank picture; only one of the two
    // is filled.
    if (arena) write(bullet_casings_points_results(), stringWithFormat("+%d", r["contribution"].longValue()));
    else if (auto rank = rank_results()) loadInto(loader, rank->getChildByName("icon_holder"), r["rank_image"]);

    // The amount is formatted once without a sign; the outcome below puts a plus or a minus before
    // the dollar sign.
    const std::string money = "$" + KTConstants::formatMoneyFromNumber(r["cash_results"]);
    const Value xp(textOf(r["xp_results"]));
    const Value points(textOf(r["rank_results"]));
    write(xp_results(), format("comm_xp_gain", "+%1$@ XP", {xp}));
    if (!arena) write(zerite_results(), "+" + textOf(r["zerite_results"]));
    if (victory) {
        // A critical hit is announced only for an arena fight that was won; any other win reads
        // "GOOD SHOT!".
        if (arena && r["isCritical"].boolValue()) {
            write(goodshot(), text("battle_critical_hit", "CRITICAL HIT!"));
            setLabelColor(goodshot(), XRDefines::getColorForRarityString("legendary"));
        } else {
            write(goodshot(), text("battle_good_shot", "GOOD SHOT!"));
        }
        write(cash_results(), "+" + money);
        if (!arena) write(rank_results(), format("battle_points_gained", "+%1$@ BATTLE POINTS", {points}));
        setLabelColor(cash_results(), kGain);
    } else {
        write(goodshot(), text("comm_defeat_caps_exclamation", "DEFEAT!"));
        write(cash_results(), "-" + money);
        // No sign is added here, unlike in the victory text: a value of -8 already reads "-8
        // BATTLE POINTS", while a win of 8 reads "+8 BATTLE POINTS".
        if (!arena) write(rank_results(), format("battle_points", "%1$@ BATTLE POINTS", {points}));
        // A defeat gives these six labels the loss colour; a victory sets the gain colour on the
        // cash alone.
        for (const sg::NodePtr& n : {sg::NodePtr(cash_results()), sg::NodePtr(rank_results()), sg::NodePtr(stamina_results()),
                                     sg::NodePtr(goodshot()), sg::NodePtr(xp_results()), sg::NodePtr(zerite_results())})
            setLabelColor(n, kLoss);
    }
    // Stands outside the branches because lost health takes the loss colour after a victory as
    // well.
    setLabelColor(health_results(), kLoss);
}
