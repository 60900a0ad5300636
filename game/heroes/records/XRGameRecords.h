/*
 * Declares game records in pairs: a mutable twin that is filled from a server reply or with sample
 * data, and a read-only record for the code that uses it. One field list per kind is expanded in
 * both twins, so they offer the same fields. Data goes from the reply through the static
 * fillFromServer of the mutable class into its fields, and is then read through the twin. Nested
 * heroes and progress are stored as plain values and made into records again by accessors such as
 * ltRecord() and buildingProgress().
 */
#pragma once
// Boss, opponent and other game records, each a read-only record with its
// XRMutable twin:
//
//   XRBossItem -> XREmpireBossItem    summonable and alliance bosses
//   XRPlayerItem -> XRInvadePlayerItem  a duel opponent (with its hero)
//   XRExecutionPlankItem              a finishing move offered after a won fight
//   XRClassItem                       a hero class; classNameForClassId
//   XREmpireUpgradeItem               an alliance upgrade funded by donations
//   XRFavorPackItem                   a premium currency pack
//   XRTimePlankItem (an XRProgressInfo), XRNewsItem

#include <memory>
#include <string>
#include <vector>

#include "game/heroes/records/XRProgressInfo.h"
#include "game/heroes/records/XRRecordPair.h"

// A forward declaration is enough, as the class appears here just inside shared_ptr in method
// declarations. Code that uses the hero itself needs XRLieutenantItem.h.
class XRLieutenantItem;

// Each F pair gives a field's name and its capitalized form, which the setter uses: currentHealth
// goes with setCurrentHealth. A field added to a list reaches both twins, but stays unset until a
// fill or a caller writes it.
#define XR_BOSS_FIELDS(F)                                                                              \
    F(bossKey, BossKey) F(key, Key) F(image, Image) F(info, Info) F(name, Name)                       \
    F(currentHealth, CurrentHealth) F(maxHealth, MaxHealth) F(maxAttackers, MaxAttackers)             \
    F(numberOfAttackers, NumberOfAttackers) F(timeLeft, TimeLeft) F(ownerId, OwnerId)                 \
    F(ownerName, OwnerName) F(isPublic, IsPublic) F(fastestTime, FastestTime) F(stars, Stars)         \
    F(code, Code) F(state, State) F(requirements, Requirements) F(lvl_range, Lvl_range)               \
    F(banner, Banner) F(summonable, Summonable) F(summon_gift_id, Summon_gift_id) F(isEvent, IsEvent) \
    F(fpsEnabled, FpsEnabled)
// Added to the boss fields, not a replacement for them; the empire classes inherit the rest.
#define XR_EMPIRE_BOSS_FIELDS(F) F(votes, Votes) F(canUpVote, CanUpVote)
// lt holds the hero in Value form. The server fill doesn't write items, so whoever needs it has to
// set it.
#define XR_PLAYER_FIELDS(F)                                                                            \
    F(name, Name) F(rankName, RankName) F(level, Level) F(health, Health) F(max_health, Max_health)    \
    F(rank, Rank) F(lt, Lt) F(player_id, Player_id) F(rank_img, Rank_img) F(items, Items)
// The fills inherited from the player classes write none of these four fields; they have to be set
// separately.
#define XR_INVADE_PLAYER_FIELDS(F)                                                                     \
    F(invadeItems, InvadeItems) F(invadeItemCounts, InvadeItemCounts)                                 \
    F(opponentItemCounts, OpponentItemCounts) F(allies, Allies)
// locked is a text that names the requirement, not a flag, and is unset for an unlocked move.
// tokens is the stamina cost as text.
#define XR_EXECUTION_FIELDS(F)                                                                         \
    F(name, Name) F(info, Info) F(bonus, Bonus) F(attack_id, Attack_id) F(image, Image)               \
    F(locked, Locked) F(sort_order, Sort_order) F(tokens, Tokens)
#define XR_CLASS_FIELDS(F) F(name, Name) F(image, Image) F(description, Description) F(specialty, Specialty)
// requiredCash is the cost and currentCash what has been donated so far. state is not sent by the
// server but worked out by the fill from the build time, the requirements and the cash.
#define XR_EMPIRE_UPGRADE_FIELDS(F)                                                                    \
    F(name, Name) F(requiredCash, RequiredCash) F(description_txt, Description_txt) F(info, Info)     \
    F(icon, Icon) F(buildTime, BuildTime) F(currentCash, CurrentCash) F(level, Level)                 \
    F(upgradeID, UpgradeID) F(availableDonations, AvailableDonations) F(canBuild, CanBuild)           \
    F(towerFormationID, TowerFormationID) F(building_progress, Building_progress)                     \
    F(contributors, Contributors) F(donationTiers, DonationTiers) F(requirements, Requirements)       \
    F(state, State)
// price is text, and starburstLinkageName is an icon name built from the reply's "special" word.
// Both may be unset.
#define XR_FAVOR_PACK_FIELDS(F)                                                                        \
    F(info, Info) F(iconName, IconName) F(starburstLinkageName, StarburstLinkageName)                 \
    F(starburstText, StarburstText) F(description, Description) F(price, Price)                       \
    F(IAPProductId, IAPProductId)
#define XR_TIME_PLANK_FIELDS(F) F(players, Players) F(time, Time)
#define XR_NEWS_FIELDS(F) F(title, Title) F(date, Date) F(text, Text) F(icon, Icon)

// ---- mutable twins -------------------------------------------------------------------------

class XRMutableBossItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableBossItem, KTMutableItem)
    XR_BOSS_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableBossItem& r, const XRServerRead& read);
    // Makes a numbered sample by way of the server fill.
    static void fillForTestFactory(XRMutableBossItem& r, int index);
};

// Has no sample fill of its own. The inherited one calls the boss fill, so its samples carry no
// votes and no canUpVote.
class XRMutableEmpireBossItem : public XRMutableBossItem {
    XR_MUTABLE_RECORD(XRMutableEmpireBossItem, XRMutableBossItem)
    XR_EMPIRE_BOSS_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableEmpireBossItem& r, const XRServerRead& read);
};

class XRMutablePlayerItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutablePlayerItem, KTMutableItem)
    XR_PLAYER_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutablePlayerItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutablePlayerItem& r, int index);
};

// Declares no fills, so the static ones of the player class apply, and they take this record as a
// plain player.
class XRMutableInvadePlayerItem : public XRMutablePlayerItem {
    XR_MUTABLE_RECORD(XRMutableInvadePlayerItem, XRMutablePlayerItem)
    XR_INVADE_PLAYER_FIELDS(XR_RECORD_FIELD)
};

// The fill prepares finished display texts, so info, bonus and locked can't be read back as
// numbers.
class XRMutableExecutionPlankItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableExecutionPlankItem, KTMutableItem)
    XR_EXECUTION_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableExecutionPlankItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableExecutionPlankItem& r, int index);
};

// Its sample fill writes name and description directly and doesn't pass through fillFromServer.
class XRMutableClassItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableClassItem, KTMutableItem)
    XR_CLASS_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableClassItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableClassItem& r, int index);
};

// The fill depends on the current time, since it decides whether a build is still running. The
// stored state is therefore that of the moment of the fill and doesn't change by itself when the
// build ends.
class XRMutableEmpireUpgradeItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableEmpireUpgradeItem, KTMutableItem)
    XR_EMPIRE_UPGRADE_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableEmpireUpgradeItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableEmpireUpgradeItem& r, int index);
};

// The fill leaves the price and the starburst icon unset when the reply has nothing for them.
class XRMutableFavorPackItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableFavorPackItem, KTMutableItem)
    XR_FAVOR_PACK_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableFavorPackItem& r, const XRServerRead& read);
    static void fillForTestFactory(XRMutableFavorPackItem& r, int index);
};

// Builds on the progress record: its fill runs the progress fill and then adds players and time.
class XRMutableTimePlankItem : public XRMutableProgressInfo {
    XR_MUTABLE_RECORD(XRMutableTimePlankItem, XRMutableProgressInfo)
    XR_TIME_PLANK_FIELDS(XR_RECORD_FIELD)
    static void fillFromServer(XRMutableTimePlankItem& r, const XRServerRead& read);
};

class XRMutableNewsItem : public KTMutableItem {
    XR_MUTABLE_RECORD(XRMutableNewsItem, KTMutableItem)
    XR_NEWS_FIELDS(XR_RECORD_FIELD)
    // No reply carries news records; only placeholders fill them.
    static void fillFromServer(XRMutableNewsItem&, const XRServerRead&) {}
    static void fillForTestFactory(XRMutableNewsItem& r, int index);
};

// ---- read-only records -----------------------------------------------------------------

class XRBossItem : public KTItem {
    // Names the class, its base and its mutable twin; the records below follow the same pattern.
    XR_RECORD(XRBossItem, KTItem, XRMutableBossItem)
    XR_BOSS_FIELDS(XR_RECORD_FIELD)
    // Health left as a share of the maximum, 0 to 1 (0 when neither has any).
    float percentage() const;
};

// The two empire boss classes derive from the two boss classes in parallel, so percentage() works
// here too.
class XREmpireBossItem : public XRBossItem {
    XR_RECORD(XREmpireBossItem, XRBossItem, XRMutableEmpireBossItem)
    XR_EMPIRE_BOSS_FIELDS(XR_RECORD_FIELD)
};

// ltRecord() makes the hero record from the stored lt value when asked, so a caller that needs it
// repeatedly should keep the result.
class XRPlayerItem : public KTItem {
    XR_RECORD(XRPlayerItem, KTItem, XRMutablePlayerItem)
    XR_PLAYER_FIELDS(XR_RECORD_FIELD)
    std::shared_ptr<XRLieutenantItem> ltRecord() const;
};

class XRInvadePlayerItem : public XRPlayerItem {
    XR_RECORD(XRInvadePlayerItem, XRPlayerItem, XRMutableInvadePlayerItem)
    XR_INVADE_PLAYER_FIELDS(XR_RECORD_FIELD)
};

class XRExecutionPlankItem : public KTItem {
    XR_RECORD(XRExecutionPlankItem, KTItem, XRMutableExecutionPlankItem)
    XR_EXECUTION_FIELDS(XR_RECORD_FIELD)
    // By sort_order as an integer, lowest first: below zero when this one
    // comes first.
    int compareByServerExecutionSort(const XRExecutionPlankItem& other) const;
    // The same comparison for calls by handler name: 0 when the other value is no such record.
    Value compareByServerExecutionSortByName(const Value& other);
};

class XRClassItem : public KTItem {
    XR_RECORD(XRClassItem, KTItem, XRMutableClassItem)
    XR_CLASS_FIELDS(XR_RECORD_FIELD)
    // "specops", "brawler" or "blaster" for a class id (1, 2, 3, or the
    // word itself); "brawler" for anything else.
    static std::string classNameForClassId(const Value& classId);
    // Wraps the static lookup in a Value for calls by handler name; it uses the argument and not
    // this record's fields.
    Value classNameForClassIdByName(const Value& classId) { return Value(classNameForClassId(classId)); }
};

// state: 0 requirements not met, 1 short of items or cash, 2 ready to build,
// 3 building, 4 ready (no requirements).
class XREmpireUpgradeItem : public KTItem {
    // The state is a stored field, so reading it doesn't check the clock or the cash again.
    XR_RECORD(XREmpireUpgradeItem, KTItem, XRMutableEmpireUpgradeItem)
    XR_EMPIRE_UPGRADE_FIELDS(XR_RECORD_FIELD)
    std::shared_ptr<XRProgressInfo> buildingProgress() const { return XRProgressInfo::recordFromValue(building_progress()); }
    // In the server's order, as the fill stored them. The extra keys such as "name_txt" and
    // "lvl_txt" were put on the heroes by the fill.
    std::vector<std::shared_ptr<XRLieutenantItem>> contributorRecords() const;
};

class XRFavorPackItem : public KTItem {
    XR_RECORD(XRFavorPackItem, KTItem, XRMutableFavorPackItem)
    XR_FAVOR_PACK_FIELDS(XR_RECORD_FIELD)
};

// Inherits the progress accessors and adds players and time, in parallel to its mutable twin.
class XRTimePlankItem : public XRProgressInfo {
    XR_RECORD(XRTimePlankItem, XRProgressInfo, XRMutableTimePlankItem)
    XR_TIME_PLANK_FIELDS(XR_RECORD_FIELD)
};

class XRNewsItem : public KTItem {
    XR_RECORD(XRNewsItem, KTItem, XRMutableNewsItem)
    XR_NEWS_FIELDS(XR_RECORD_FIELD)
};
