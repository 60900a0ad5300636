// Game records from arbitrary server dictionaries: every type code and every
// record class builds a record, and every derived value reads, whatever
// kinds of values the dictionary holds; never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/heroes/records/XRGameRecords.h"
#include "game/heroes/records/XRInventoryFactory.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "platform/foundation/Json.h"

namespace {

// One parsed dictionary is built into record after record of different classes, and their derived
// values are read and dropped. The entry point first goes through the inventory factory by type
// code, then calls the record classes directly, and ends with the mission and other game records.
// The read helpers for items and progress return at once on null, so callers hand them the results
// of builders, casts and lookups unchecked. Nested records go back through those same helpers.
// Besides crashes, a broken promise between factory and class lookup, or a wrong skin entry,
// traps.
void readProgress(const std::shared_ptr<XRProgressInfo>& p) {
    if (!p) return;
    (void)p->time_left_number();
    (void)p->percentage();
    (void)p->time_left();
}

void readItem(const std::shared_ptr<KTItem>& item) {
    if (!item) return;
    // The casts are separate tests without else, so an item that fits several of these classes
    // gets the readings of each.
    if (auto inventory = std::dynamic_pointer_cast<XRInventoryItem>(item)) {
        (void)inventory->reward_txt();
        (void)inventory->crate_stats();
        readProgress(inventory->buildingProgress());
    }
    if (auto equip = std::dynamic_pointer_cast<XREquipItem>(item)) {
        (void)equip->missing_description();
        (void)equip->compareByLockAndPriceMaxedStay(*equip);
    }
    if (auto hero = std::dynamic_pointer_cast<XRLieutenantItem>(item)) {
        (void)hero->factionImageName();
        // The count is tested first, so entry 0 exists when it is looked up; a first entry that is
        // no skin record traps.
        if (hero->skinChoices().count() > 0 && !recordIn<XRLieutenantSkinItem>(hero->skinChoices().at(0)))
            __builtin_trap();
    }
    if (auto recipe = std::dynamic_pointer_cast<XRTechLabItem>(item)) {
        // A component that is itself a recipe comes through here again, so the recursion goes as
        // deep as the records nest.
        for (size_t i = 0; i < recipe->componentArray().count(); ++i)
            readItem(recordIn<XRInventoryItem>(recipe->componentArray().at(i)));
    }
}

// Area, job and stage are all built from the same dictionary and used without a null test, so each
// builder must return a record whatever keys are absent.
void readMissions(const Value& server, const Value& translations) {
    auto area = XRJobAreaItem::populateItemFromServerWithTranslations(server, translations);
    for (const auto& job : area->jobRecords()) {
        (void)job->bossRecord();
        for (const auto& item : job->itemRecords()) readItem(item);
        for (const auto& hero : job->challengeLieutenantRecords()) readItem(hero);
    }
    (void)area->secretJobRecords();
    auto job = XRJobItem::populateItemFromServerWithTranslations(server, translations);
    readItem(job->lieutenantRecord());
    auto stage = XRJobStageItem::populateItemFromServerWithTranslations(server, translations);
    (void)stage->unlockedQuestDescription();
    (void)stage->locked_image();
}

void readGameRecords(const Value& server, const Value& translations) {
    (void)XREmpireBossItem::populateItemFromServerWithTranslations(server, translations)->percentage();
    readItem(XRInvadePlayerItem::populateItemFromServerWithTranslations(server, translations)->ltRecord());
    auto move = XRExecutionPlankItem::populateItemFromServerWithTranslations(server, translations);
    (void)move->compareByServerExecutionSort(*move);
    (void)XRClassItem::classNameForClassId(server.objectForKey("class_id"));
    auto upgrade = XREmpireUpgradeItem::populateItemFromServerWithTranslations(server, translations);
    readProgress(upgrade->buildingProgress());
    for (const auto& hero : upgrade->contributorRecords()) readItem(hero);
    (void)XRFavorPackItem::populateItemFromServerWithTranslations(server, translations);
    // The plank record is passed as progress info, so its time and percentage readings run as
    // well.
    readProgress(XRTimePlankItem::populateItemFromServerWithTranslations(server, translations));
    // A plain dictionary read through recordFromValue as a screen reads it.
    (void)XRJobAreaItem::recordFromValue(server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Value server = parseJson(std::string(reinterpret_cast<const char*>(data), size));
    // Arrays, numbers and other non-dictionaries stop here; the asDictionary call below relies on
    // it.
    if (!server.isDictionary()) return 0;
    // The dictionary's first entry doubles as translations when it is one.
    const Value first = server.count() > 0 ? server.asDictionary()->valueAt(0) : Value();
    // With {"a": {"x": 1}} the translations are {"x": 1}; with {"type": 500} the first entry is a
    // number, so they stay an empty Value.
    const Value translations = first.isDictionary() ? first : Value();

    static const long long kCodes[] = {200, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400,
                                       1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 1450, 0};
    for (long long code : kCodes) {
        auto item = XRInventoryFactory::itemForTypeForServerWithTranslations(code, server, translations);
        // Item and class name must agree: a code with a class name has to give an item, one
        // without has to give null. For a null item and an empty name both sides are true, so
        // nothing traps.
        if (!item != XRInventoryFactory::classForType(code).empty()) __builtin_trap();
        readItem(item);
    }
    // Here the code comes from the input, so values outside the table above are reached too, this
    // time with empty translations.
    readItem(XRInventoryFactory::itemForTypeForServerWithTranslations(server.longForKey("type"), server, Value()));
    readItem(XRInventoryItem::populateItemFromServerWithTranslations(server, translations));
    readItem(XRPurchaseItem::populateItemFromServerWithTranslations(server, translations));
    readItem(XREquipItem::populateItemFromServerWithTranslations(server, translations));
    readItem(XRGiftItem::populateItemFromServerWithTranslations(server, translations));
    readItem(XRTechLabItem::populateItemFromServerWithTranslations(server, translations));
    (void)XRLieutenantSkinItem::populateItemFromServerWithTranslations(server, translations);
    readProgress(XRProgressInfo::populateItemFromServerWithTranslations(server, translations));
    readMissions(server, translations);
    readGameRecords(server, translations);
    return 0;
}
