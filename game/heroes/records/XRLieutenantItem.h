/*
 * Declares the hero record, which extends equipment, and the skin record, which stands outside the
 * item tree, each with its mutable twin. Both twins of a pair expand the same field list. A hero
 * holds its skins as values in skinChoices, and currentSkinSelection keeps the server's number for
 * the equipped one.
 */
#pragma once
// The hero record and a hero's skins.

#include <string>

#include "game/heroes/records/XRInventoryItem.h"

// Its name and owned fields are separate from those of inventory items, since a skin derives
// straight from the framework's item class.
#define XR_SKIN_FIELDS(F)                                                                               \
    F(canUnlock, CanUnlock) F(smallImage, SmallImage) F(cutoutImage, CutoutImage) F(fullImage, FullImage) \
    F(name, Name) F(owned, Owned) F(unlockCategory, UnlockCategory) F(unlockId, UnlockId)               \
    F(unlockRequireTxt, UnlockRequireTxt)
// Only what equipment lacks is listed. The hero's level, locked flag and three picture names use
// the inherited fields.
#define XR_LIEUTENANT_FIELDS(F)                                                                         \
    F(levelMax, LevelMax) F(bg, Bg) F(starText, StarText) F(powerText, PowerText) F(infoText, InfoText) \
    F(requirement, Requirement) F(faction, Faction) F(holder_filename, Holder_filename)                 \
    F(classes, Classes) F(star, Star) F(battle_rank_id, Battle_rank_id) F(empire_rank_id, Empire_rank_id) \
    F(empire_rank_img, Empire_rank_img) F(empire_rank_sorting_priority, Empire_rank_sorting_priority)   \
    F(items_array, Items_array) F(skinChoices, SkinChoices) F(currentSkinSelection, CurrentSkinSelection) \
    F(canBuy, CanBuy) F(experience, Experience) F(progress, Progress) F(nextText, NextText)

class XRMutableLieutenantSkinItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableLieutenantSkinItem, KTMutableItem)
    XR_SKIN_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableLieutenantSkinItem& r, const XRServerRead& read);
    // Leaves the unlock category, id and text unset.
    static void fillForTestFactory(XRMutableLieutenantSkinItem& r, int index);
};

class XRLieutenantSkinItem : public KTItem {
    XR_RECORD(XRLieutenantSkinItem, KTItem, XRMutableLieutenantSkinItem)
    XR_SKIN_FIELDS(XR_RECORD_FIELD)
};

class XRMutableLieutenantItem : public XRMutableEquipItem {
    XR_MUTABLE_RECORD(XRMutableLieutenantItem, XRMutableEquipItem)
    XR_LIEUTENANT_FIELDS(XR_RECORD_FIELD)
    // A new hero record already names the portrait library of the current
    // graphics address.
    bool init();
    // Expects the full server dictionary of a hero, with its skins nested inside.
    static void fillFromServer(XRMutableLieutenantItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableLieutenantItem& r, int index);
    // Computed from the faction field on each call, so it follows a later setFaction.
    std::string factionImageName() const;
};

// Filled through its twin, as the other records are; the inherited reward text shows the name
// twice, once in capitals and once as info.
class XRLieutenantItem : public XREquipItem {
    XR_RECORD(XRLieutenantItem, XREquipItem, XRMutableLieutenantItem)
    XR_LIEUTENANT_FIELDS(XR_RECORD_FIELD)
    // "common_graphics/icon_<faction>.png"; "none" and "all" have their own icons.
    std::string factionImageName() const;
};
