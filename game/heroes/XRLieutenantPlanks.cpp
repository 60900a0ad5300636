/*
 * Fills the clips that draw a hero: the row that fetches a portrait, the portrait clip itself, and
 * the planks of the assign and combine grids. Filling a row starts a load and returns;
 * lieutenantHolderComplete() later scales the clip that arrived, hands it the same hero record and
 * puts it into the row. A populate counter ties the two halves together, so a portrait meant for
 * an earlier hero is dropped. The grid delegates at the end set the cell geometry for phone or
 * tablet and pass each entry on to the cell's plank.
 */
#include "game/heroes/XRLieutenantPlanks.h"

#include <algorithm>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"

using namespace heroes;

namespace {


// A symbol of the clip's own library into the holder, replacing what it held.
void placeAsset(KTMovieClip& owner, const ObjectPtr& loader, const std::shared_ptr<KTMovieClip>& holder,
                const std::string& linkage) {
    KTLayerBase* layer = layerOf(loader);
    // These checks come before the removal, so a missing holder, layer or library leaves the old
    // symbol in place. A linkage the library doesn't have leaves the holder empty.
    if (!holder || !layer || !owner.library()) return;
    holder->removeAllChildren();
    if (auto asset = layer->getAssetForLinkNameInLibrary(linkage, owner.library())) holder->addChildWithName(asset, linkage);
}

}  // namespace

// ---- the common plank --------------------------------------------------------------------------

void XRLieutenantCommonPlank::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    if (auto holder = icon_holder()) holder->removeChildByName("lieutenant_holder");
    // Counted up before the return for an empty address, so a load still under way for the
    // previous hero is disowned even when the new hero has no file.
    const uint64_t generation = ++populateCount_;
    const std::string url = libraryAddress(hero.objectForKey("holder_filename"));
    if (url.empty()) return;
    // Hero, loader and generation travel with the request and come back under "params". The symbol
    // comes from the virtual plankLinkage(), which is how the expanded rows get a different
    // portrait from the same code.
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(
        url, plankLinkage(), sharedSelfAs<Object>(), "lieutenantHolderComplete:",
        Value::dictionary({{"lt", hero}, {"loader", Value(loader)}, {"generation", Value(static_cast<long long>(generation))}}));
}

void XRLieutenantCommonPlank::lieutenantHolderComplete(const Value& result) {
    const Value params = result.objectForKey("params");
    // A later populate owns the row now.
    if (params.objectForKey("generation").longValue() != static_cast<long long>(populateCount_)) return;
    auto portrait = std::dynamic_pointer_cast<KTMovieClip>(result.objectForKey("mv").asObject());
    auto holder = icon_holder();
    if (!portrait || !holder) return;
    portrait->setVisible(true);
    // Each axis is stretched on its own to fit the holder: with the default plank size of 108, a
    // holder 54 wide gives a scale of 0.5. A size of 0 keeps the scale at 1, so the portrait
    // doesn't vanish.
    const sg::Size size = holder->holderSize();
    portrait->setScaleX(size.width > 0 ? size.width / plankWidth() : 1.0f);
    portrait->setScaleY(size.height > 0 ? size.height / plankHeight() : 1.0f);
    portrait->setPosition({0, 0});
    const Value hero = params.objectForKey("lt");
    portrait->populateWithDictionaryAndLoader(hero, params.objectForKey("loader").asObject());
    // A second completion for the same populate would pass the generation check, so the name is
    // cleared again to keep one portrait in the holder.
    holder->removeChildByName("lieutenant_holder");
    holder->addChildWithName(portrait, "lieutenant_holder");
    fixBoundsUpwards();
    // The dark tint goes to the frame and the picture; the star and rank holders are not tinted
    // here.
    if (hero.objectForKey("darkenLtFrame").boolValue()) {
        if (auto container = std::dynamic_pointer_cast<XRLieutenantContainer>(portrait)) {
            if (auto frame = container->frame_holder()) frame->setColor({85, 85, 85});
            if (auto picture = container->lieutenant_holder()) picture->setColor({85, 85, 85});
        }
    }
}

void XRLieutenantCommonPlank::clear() {
    // Makes a load in flight stale, so its portrait can't refill the row after it was cleared.
    ++populateCount_;
    if (auto holder = icon_holder()) holder->removeChildByName("lieutenant_holder");
}

// ---- portraits ---------------------------------------------------------------------------------

std::string XRLieutenantContainer::starLinkage(const Value& star) {
    // Stored stars count from zero: 0 gives "star_1", 4 gives "star_5", and 8 or more stays at
    // "star_9". A missing or negative value ends below 1 and returns the empty string, which hides
    // the stars.
    const int64_t stars = std::min<int64_t>(star.isNil() ? 0 : number(star) + 1, 9);
    return stars >= 1 ? "star_" + std::to_string(stars) : std::string();
}

Value XRLieutenantContainer::pictureFor(const Value& hero) {
    // Tested before the file names, so an invisible hero's own picture is not returned even when
    // the record has one. Below, a file name that is present but empty counts as missing.
    if (hero.objectForKey("invisible").boolValue()) return Value(kUnknownPortrait);
    for (const char* key : {"image_small_filename", "image_filename"})
        if (!textOf(hero.objectForKey(key)).empty()) return hero.objectForKey(key);
    return Value();
}

void XRLieutenantContainer::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    const std::string rarity = textOf(hero.objectForKey("rarity"));
    placeAsset(*this, loader, frame_holder(), rarity.empty() ? "frame_common" : "frame_" + rarity);

    // Emptied first because pictureFor() can return an absent value, and the picture of the hero
    // shown before must not stay.
    empty(lieutenant_holder());
    loadImage(loader, lieutenant_holder(), pictureFor(hero));

    const std::string star = starLinkage(hero.objectForKey("star"));
    if (!star.empty()) placeAsset(*this, loader, star_holder(), star);
    // Hidden rather than emptied: an old star symbol stays in the holder, out of sight, until a
    // later hero with stars replaces it. The two rank holders below work the same way.
    setShown(star_holder(), !star.empty());

    const Value rank = hero.objectForKey("battle_rank_id");
    // Presence decides here, not the number: a rank of 0 still loads "rank_0.png".
    if (!rank.isNil()) loadImage(loader, rank_holder(), Value("battle_rank_2/rank_" + textOf(rank) + ".png"));
    setShown(rank_holder(), !rank.isNil());

    const std::string empire = textOf(hero.objectForKey("empire_rank_img"));
    if (!empire.empty()) loadImage(loader, empire_rank_holder(), Value(empire));
    setShown(empire_rank_holder(), !empire.empty());
}

std::string XRLieutenantContainerExpanded::factionImage(const Value& symbol) {
    static const char* const kIcons[] = {"common_graphics/icon_mafia.png", "common_graphics/icon_syndicate.png",
                                         "common_graphics/icon_cartel.png", "common_graphics/icon_street.png"};
    // Symbol 2 picks index 1, the syndicate icon. Clamping keeps the index inside the table: 0
    // gives the first icon and 7 the last.
    return kIcons[std::clamp<int64_t>(number(symbol), 1, 4) - 1];
}

void XRLieutenantContainerExpanded::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    XRLieutenantContainer::populateWithDictionaryAndLoader(hero, loader);
    // Tested for presence first, since factionImage() would clamp a missing symbol to a real
    // faction.
    if (const Value symbol = hero.objectForKey("symbol"); !symbol.isNil())
        loadImage(loader, faction_holder(), Value(factionImage(symbol)));
    // The class becomes part of a file name, so it is used just for the four names listed; another
    // class loads no icon.
    const std::string cls = textOf(hero.objectForKey("class"));
    if (cls == "enforcer" || cls == "heavy_weapons" || cls == "assassin" || cls == "sniper")
        loadImage(loader, class_holder(), Value("common_graphics/icon_class_" + cls + ".png"));
    setText(lvl_txt(), textOf(hero.objectForKey("lvl_txt")));
    setText(name_txt(), textOf(hero.objectForKey("name_txt")));
    setText(empire_txt(), textOf(hero.objectForKey("empire_txt")));
}

// ---- planks ------------------------------------------------------------------------------------

void XRLieutenantPlank::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    // This starts the portrait load and returns, so the name below doesn't wait for the portrait.
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(hero, loader);
    setText(info_txt(), textOf(hero.objectForKey("name")));
}

void XRLieutenantCombinePlank::populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    XRLieutenantPlank::populateWithDictionaryAndLoader(entry, loader);
    const Value amount = entry.objectForKey("amount");
    const bool locked = entry.objectForKey("locked").boolValue();
    // Label and buttons are set for both outcomes, because a recycled plank may still show the
    // opposite state.
    setShown(max_star_txt(), locked);
    if (locked) setText(max_star_txt(), text("hero_max_star", "MAX STAR LEVEL"));
    setShown(combine_btn(), !locked);
    setShown(locked_combine_btn(), locked);
    const std::string combine = text("hero_combine", "COMBINE");
    for (const auto& button : {combine_btn(), locked_combine_btn()})
        if (button) setText(button->getChildByName("txt"), combine);
    // Combining takes two of the same hero, so an amount of 1 greys the button and 2 doesn't.
    // XRLieutenantsLayer uses the same threshold to choose the tap handler, so the two must change
    // together.
    const bool single = number(amount) < 2;
    setGrey(combine_btn(), single, single ? 50 : 0);
    // Overwrites the hero name that the parent call put into the same text, so it has to come
    // after that call.
    setText(info_txt(), format("hero_owned", "Owned: %1$@", {amount}));
}

std::string XRLieutenantAssignPlank::bonusText(const Value& bonus) {
    const int64_t b = number(bonus);
    if (b == 0) return std::string();
    // to_string writes no plus sign, so the sign is chosen here and the number made positive.
    return std::string("(") + (b > 0 ? "+" : "-") + std::to_string(b > 0 ? b : -b) + ")";
}

void XRLieutenantAssignPlank::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    auto c = contents();
    if (c) {
        // The contents are a hero row themselves: this call starts the portrait load and writes
        // the name that is coloured next.
        c->populateWithDictionaryAndLoader(hero, loader);
        const Value rarity = hero.objectForKey("rarity");
        if (auto name = c->info_txt(); name && !rarity.isNil()) name->setColor(XRDefines::getColorForRarityString(textOf(rarity)));
    }
    setButtonText(purchase_btn(), text("comm_purchase_caps", "PURCHASE"));
    if (!c) return;
    setButtonText(c->assign_btn(), text("hero_view", "VIEW"));
    loadImage(loader, c->icon_attack(), Value("common_graphics/icon_attack.png"));
    loadImage(loader, c->icon_defense(), Value("common_graphics/icon_defense.png"));

    const bool owned = isOwned(hero);
    const bool heroLocked = hero.objectForKey("locked").boolValue();
    // A hero not owned yet is shown at level 1; an owned one replaces this with the stored level,
    // which counts from zero, plus one.
    int64_t level = 1;
    // Owning a hero or being able to buy it outweighs the "locked" flag. From here on the view
    // button goes with an owned hero, the purchase button and the cost with one that isn't.
    if (!heroLocked || owned || hero.objectForKey("canBuy").boolValue()) {
        c->setColor({255, 255, 255});
        setShown(locked(), false);
        setShown(c->assign_btn(), owned);
        setGrey(purchase_btn(), false);
        setShown(purchase_btn(), !owned);
        setShown(c->cost_txt(), !owned);
        if (owned) level = number(hero.objectForKey("level")) + 1;
        else setText(c->cost_txt(), "$" + KTConstants::formatMoneyFromNumber(hero.objectForKey("cost")));
    } else {
        c->setColor({100, 100, 100});
        setShown(locked(), true);
        setShown(c->assign_btn(), false);
        setShown(c->cost_txt(), false);
        // A hero record keeps the server's "required" text as its requirement.
        std::string required = textOf(hero.objectForKey("required"));
        if (required.empty()) required = textOf(hero.objectForKey("requirement"));
        auto plate = locked();
        setText(plate ? plate->getChildByName("info_txt") : nullptr, required);
        // With a requirement to show, the purchase button stays visible but grey next to the
        // reason; without one it is hidden. The layer attaches no tap to a plank in this state.
        if (!required.empty()) {
            setShown(purchase_btn(), true);
            setGrey(purchase_btn(), true);
        } else {
            setShown(purchase_btn(), false);
        }
    }
    const int64_t maxLevel = number(hero.objectForKey("maxLevel"));
    // The level is capped for display: a stored level of 10 with a maximum of 10 counts as 11 and
    // reads "LV 10/10".
    setText(c->level_txt(), format("hero_level_comp", "LV %1$d/%2$d",
                                   {Value(static_cast<long long>(std::min(level, maxLevel))),
                                    Value(static_cast<long long>(maxLevel))}));
    setText(c->attack_txt(), textOf(hero.objectForKey("attack")));
    setText(c->defense_txt(), textOf(hero.objectForKey("defense")));
    setText(c->bonus_attack_txt(), bonusText(hero.objectForKey("modifiedAttack")));
    setText(c->bonus_defense_txt(), bonusText(hero.objectForKey("modifiedDefense")));
    const auto classes = classesOf(hero);
    // Both are emptied first, since a hero with one class fills just the first holder and would
    // otherwise keep the previous hero's second icon.
    empty(c->class_holder());
    empty(c->class_holder_sub());
    if (!classes.empty()) loadImage(loader, c->class_holder(), Value(XRDefines::getImageForClass(Value(classes[0]))));
    if (classes.size() >= 2) loadImage(loader, c->class_holder_sub(), Value(XRDefines::getImageForClass(Value(classes[1]))));
}

void XRPlankLieutenant::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(dictionary, loader);
    if (auto badge = combine_notification()) badge->populateWithDictionaryAndLoader(dictionary, loader);
}

// ---- grid delegates ----------------------------------------------------------------------------

void XRLieutenantGridDelegate::layOut(bool tablet, const char* linkage, float phoneRow, float tabletRow, float yOffset,
                                      int stopFrame) {
    // The base table places the cells from these fields. In the combine grid on a phone, entry 4
    // falls in column 1 of row 1, so x is 1 x 105 + 5 = 110 and y is -80 - 155 = -235.
    setAssetName(linkage);
    numberOfColumns_ = tablet ? 4 : 3;
    rowHeight_ = tablet ? tabletRow : phoneRow;
    rowWidth_ = tablet ? 79 : 105;
    rowXOffset_ = tablet ? 2 : 5;
    rowYOffset_ = yOffset;
    stopFrame_ = stopFrame;
}

void XRLieutenantGridDelegate::populatePlankWithDictionaryAndLoader(const KTMovieClipPtr& cell, const Value& entry,
                                                                    const std::shared_ptr<KTLayerBase>& loader) {
    if (!cell) return;
    // The cell is just a holder, so its symbol needs a child named "plank"; without one the cell
    // stays unfilled.
    if (auto plank = clipOf(cell->getChildByName("plank"))) plank->populateWithDictionaryAndLoader(entry, loader);
}

bool CombineTableDelegate::initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer) {
    KTPlankTableDelegate::initWithPlanksAndLayer(std::move(entries), layer);
    layOut(KTLibrary::useTabletAssets(), "lieutenant_plank_2", 155, 118, 80, 11);
    return true;
}

bool AssignTableDelegate::initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer) {
    KTPlankTableDelegate::initWithPlanksAndLayer(std::move(entries), layer);
    // XRLieutenantsLayer repeats the 277 in its scroll height, as it does the 80 of the combine
    // grid, so a change here needs one there.
    layOut(KTLibrary::useTabletAssets(), "lieutenant_plank_1", 210, 160, 277, 9);
    return true;
}

// The load calls back by this text, so it must match the selector given to the loader letter for
// letter, colon included.
XR_HANDLERS(XRLieutenantCommonPlank, XR_HANDLER("lieutenantHolderComplete:", lieutenantHolderComplete));
