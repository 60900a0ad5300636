/*
 * Fills hero records and the skins that belong to them. A hero goes through the equipment fill
 * first and then replaces several shared fields, because the server uses other keys for heroes and
 * screens expect other contents in them. Skins are built as records of their own and stored in the
 * hero as an array of values. The portrait library name is set in init and not touched by either
 * fill, so it survives both.
 */
#include "game/heroes/records/XRLieutenantItem.h"

#include <vector>

#include "game/data/XRDefines.h"

using namespace XRRecordText;

namespace {

// The two special words get icons of their own: "none" gives
// "common_graphics/icon_affiliation_none.png". Any other word goes into the name unchanged.
std::string factionImage(const Value& faction) {
    std::string name = of(faction);
    if (name == "none") name = "affiliation_none";
    else if (name == "all") name = "affiliation_all";
    return "common_graphics/icon_" + name + ".png";
}

}  // namespace

// ---- skins -----------------------------------------------------------------------------

void XRMutableLieutenantSkinItem::fillFromServer(XRMutableLieutenantSkinItem& r, const XRServerRead& read) {
    // Flags, counts and ids are read as numbers, while names and pictures are kept as they come.
    r.setCanUnlock(read.number("can_unlock"));
    r.setSmallImage(read.value("image"));
    r.setCutoutImage(read.value("image_large"));
    r.setFullImage(read.value("img_full"));
    r.setName(read.value("name"));
    r.setOwned(read.number("owned"));
    r.setUnlockCategory(read.number("unlock_cat"));
    r.setUnlockId(read.number("unlock_id"));
    r.setUnlockRequireTxt(read.value("req_text"));
}

void XRMutableLieutenantSkinItem::fillForTestFactory(XRMutableLieutenantSkinItem& r, int index) {
    r.setName(Value("Skin " + std::to_string(index)));
    r.setFullImage(Value("lieutenants/full/skin_" + std::to_string(index) + ".png"));
    // Only the skin with index 0 is owned, so a sample list has both owned and unowned skins.
    r.setOwned(Value(index == 0 ? 1 : 0));
    r.setCanUnlock(Value(1));
}

// ---- heroes ----------------------------------------------------------------------------

bool XRMutableLieutenantItem::init() {
    // With no server address the text is just the path after it, so the field is set in either
    // case.
    setHolder_filename(
        Value(XRDefines::akamaiServerUrlShort().value_or(std::string()) + "lieutenant_portraits/lieutenant.xml"));
    return true;
}

void XRMutableLieutenantItem::fillFromServer(XRMutableLieutenantItem& r, const XRServerRead& read) {
    // Must come first: it writes level from "min_level", info from the description and
    // is_lieutenant as false, and all three are replaced below.
    XRMutableEquipItem::fillFromServer(r, read);
    r.setLevel(read.value("level"));
    r.setLevelMax(read.value("level_max"));
    // For heroes the main picture is the large one; "image", which is the main picture of other
    // items, becomes the small one.
    r.setImage_filename(read.value("image_large"));
    r.setImage_small_filename(read.value("image"));
    const Value fullImage = read.value("image_full");
    r.setImage_full_filename(fullImage);
    // Info holds the hero's name; the description goes to infoText further down.
    r.setInfo(read.value("name"));
    const Value rarity = read.value("rarity");
    r.setRarity(rarity);
    const std::string rarityWord = of(rarity);
    // A rarity of "rare" gives "lt_rare_bg"; an empty one falls back on "lt_common_bg".
    r.setBg(Value("lt_" + (rarityWord.empty() ? std::string("common") : rarityWord) + "_bg"));
    // Texts are immutable: every hero shares the one placeholder.
    static const Value kStarText("Get from server");
    r.setStarText(kStarText);
    // A hero's power is a dictionary, and only its "desc" is kept.
    r.setPowerText(read.value("power").objectForKey("desc"));
    r.setInfoText(read.value("description"));
    const Value required = read.value("required");
    // Only a non-empty text locks the hero. The same test fills locked and requirement, so a
    // locked hero has a text to show and an unlocked one has an empty text.
    const bool needsSomething = required.isText() && !required.asText().empty();
    r.setLocked(Value(needsSomething));
    r.setRequirement(Value(needsSomething ? required.asText() : std::string()));
    r.setFaction(read.value("faction"));
    r.setIs_lieutenant(Value(true));
    r.setClasses(read.value("classes"));
    r.setStar(read.number("stars"));
    r.setBattle_rank_id(read.number("rank_id"));
    r.setEmpire_rank_id(read.number("rank"));
    r.setEmpire_rank_img(read.value("empire_member_rank_img"));
    r.setEmpire_rank_sorting_priority(read.value("empire_member_rank_priority"));
    const Value items = read.value("items");
    // Readers get an empty array instead of an absent value when the server sends no items.
    r.setItems_array(items.isAbsent() ? Value::array() : items);

    // Skins: the server's list, else one owned default from the full image.
    std::vector<Value> skins;
    // A list from the server is used as it is, even when empty; the default skin is made only when
    // there is no list and a full image exists.
    if (auto list = read.value("skins").asArray()) {
        skins.reserve(list->count());
        for (const Value& entry : *list)
            skins.push_back(XRLieutenantSkinItem::populateItemFromServerWithTranslations(entry, Value())->asValue());
    } else if (!fullImage.isNil()) {
        // Written with the server's own skin keys, so that it passes through the same fill as a
        // real skin. It has no small or cutout image.
        const Value defaultSkin =
            Value::dictionary({{"img_full", fullImage}, {"name", read.value("name")}, {"owned", Value(true)}});
        skins.push_back(XRLieutenantSkinItem::populateItemFromServerWithTranslations(defaultSkin, Value())->asValue());
    }
    r.setSkinChoices(Value::array(std::move(skins)));
    r.setCurrentSkinSelection(read.number("equipped_skin"));
    r.setCanBuy(read.number("can_buy"));
}

void XRMutableLieutenantItem::fillForTestFactory(XRMutableLieutenantItem& r, int index) {
    // Sets name, info, rarity and picture for a plain item, which are then replaced with hero
    // values.
    XRMutableEquipItem::fillForTestFactory(r, index);
    const std::string n = std::to_string(index);
    r.setName(Value("Hero " + n));
    r.setInfo(Value("Hero " + n));
    r.setImage_filename(Value("lieutenants/large/hero_" + n + ".png"));
    r.setImage_small_filename(Value("lieutenants/small/hero_" + n + ".png"));
    r.setRarity(Value("common"));
    r.setBg(Value("lt_common_bg"));
    // Stars run from 0 to 4 and classes from 1 to 3 for indexes from 0 up: index 7 gives 2 stars,
    // class 2 and level 8.
    r.setStar(Value(index % 5));
    r.setLevel(Value(index + 1));
    r.setLevelMax(Value(50));
    r.setClasses(Value::array({Value(index % 3 + 1)}));
    r.setIs_lieutenant(Value(true));
    // Matches the server fill, where an unlocked hero has an empty requirement.
    r.setLocked(Value(false));
    r.setRequirement(Value(std::string()));
    r.setItems_array(Value::array());
    r.setSkinChoices(Value::array());
}

// Both twins use the one helper, so their icons cannot differ.
std::string XRMutableLieutenantItem::factionImageName() const { return factionImage(faction()); }
std::string XRLieutenantItem::factionImageName() const { return factionImage(faction()); }

XR_RECORD_HANDLERS(XRLieutenantSkinItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableLieutenantSkinItem);
XR_RECORD_HANDLERS(XRLieutenantItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableLieutenantItem);
