// Item records from server dictionaries: the type table, what each class
// reads and derives, progress countdowns, copies and lookups by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/XRDefines.h"
#include "game/heroes/records/XRInventoryFactory.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "platform/foundation/Clock.h"
#include "RecordTests.h"

namespace {

using recordtest::json;

// Gives each test its own clock, so times read by the records stay fixed until a test moves them.
// The current clock and the login strings are shared by the whole process, so both are set back
// after each test.
class Records : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    // The current clock is a bare pointer to a member of the fixture and has to be cleared before
    // that member is destroyed. The login strings are reset because one hero test sets a graphics
    // URL, while the same test first expects the default one.
    void TearDown() override {
        Clock::setCurrent(nullptr);
        XRDefines::resetLoginStrings();
    }
    TestClock clock;
};

}  // namespace

TEST_F(Records, TypeCodesChooseTheRecordClass) {
    // An empty class name stands for a code without a record class. 1450 lies between the known
    // codes 1400 and 1500 and still has no class, so a code is not rounded down to its neighbour.
    // -200 shows that the sign counts too.
    struct Case {
        long long code;
        const char* className;
    } cases[] = {{200, "XRLieutenantItem"}, {1450, ""},           {0, ""},
                 {2200, "XRGearItem"},      {1500, "XRPropertyItem"}, {500, "XRWeaponItem"},
                 {1400, "XRVehicleItem"},   {-200, ""}};
    const Value server = json(R"({"id":"7","name":"Thing"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(XRInventoryFactory::classForType(c.code), c.className);
        auto item = XRInventoryFactory::itemForTypeForServerWithTranslations(c.code, server, Value());
        // Tests the first character, so the empty name takes the branch where the factory has to
        // return a null pointer instead of a record of some base class.
        if (*c.className == 0) {
            EXPECT_EQ(item, nullptr);
        } else {
            // An ASSERT leaves the test here when the pointer is null, since the checks below
            // dereference it.
            ASSERT_NE(item, nullptr);
            EXPECT_STREQ(item->className(), c.className);
            EXPECT_EQ(item->objectForKey("name"), Value("Thing"));
            // The test factory has to agree with the server path on the class, so both are held to
            // the same type table.
            EXPECT_EQ(XRInventoryFactory::itemForTypeForTestFactory(c.code, 1)->className(), item->className());
        }
    }
}

TEST_F(Records, OwnedComesFromAmountForEquipmentButNotForHeroes) {
    const Value server = json(R"({"owned":4,"power":12,"is_unlocked":1})");
    // The dictionary has "owned" but no "amount", so the weapon's count stays absent. It neither
    // falls back to the 4 nor turns into a zero.
    EXPECT_TRUE(XRWeaponItem::populateItemFromServerWithTranslations(server, Value())->owned().isAbsent());
    EXPECT_EQ(XRLieutenantItem::populateItemFromServerWithTranslations(server, Value())->owned(), Value(4));
    // With both keys sent, "amount" wins, and its text "2" is kept as text instead of being made a
    // number.
    EXPECT_EQ(XRGearItem::populateItemFromServerWithTranslations(json(R"({"owned":4,"amount":"2"})"), Value())->owned(),
              Value("2"));

    // The power text: weapons and vehicles make text of a number, gear keeps it.
    EXPECT_EQ(XRWeaponItem::populateItemFromServerWithTranslations(server, Value())->power_txt(), Value("12"));
    EXPECT_EQ(XRVehicleItem::populateItemFromServerWithTranslations(server, Value())->power_txt(), Value("12"));
    EXPECT_EQ(XRGearItem::populateItemFromServerWithTranslations(server, Value())->power_txt(), Value(12));
    // A power that is neither text nor number reads as the empty text.
    EXPECT_EQ(XRWeaponItem::populateItemFromServerWithTranslations(json(R"({"power":[1]})"), Value())->power_txt(),
              Value(""));
    // A missing power differs from one of the wrong kind: the field stays absent here, where the
    // list above gave a text.
    EXPECT_TRUE(XRWeaponItem::populateItemFromServerWithTranslations(json("{}"), Value())->power_txt().isAbsent());
}

TEST_F(Records, EquipmentTextsAndLocking) {
    // The attack comes as text and the defense as a number, so the stat lines below have to accept
    // both kinds. "description" is sent to show which classes pass it on as info.
    const Value server = json(R"({"name":"Pulse rifle","attack":"12","defense":3,"description":"ignored",
                                  "cost":1500,"is_unlocked":0})");
    std::vector<std::shared_ptr<XREquipItem>> items = {
        XRWeaponItem::populateItemFromServerWithTranslations(server, Value()),
        XRGearItem::populateItemFromServerWithTranslations(server, Value()),
        XRVehicleItem::populateItemFromServerWithTranslations(server, Value())};
    // One dictionary goes through three classes and is checked through their common base, so a
    // change to the shared texts in one class alone shows up here under its class name.
    for (const auto& item : items) {
        SCOPED_TRACE(item->className());
        EXPECT_EQ(item->info(), Value(""));
        // The name is put in capitals, and the last line is a fixed phrase because these classes
        // do not take the description as info. The plain equip record below shows its description
        // in that place.
        EXPECT_EQ(item->reward_txt(), "PULSE RIFLE\n12 Atk/3 Def\nNo bonus power");
        EXPECT_EQ(item->crate_stats(), "12 Atk / 3 Def");
        EXPECT_EQ(item->missing_description(), "12 Atk / 3 Def\nCost: $1,500");
        EXPECT_EQ(item->locked(), Value(true));
    }
    // Without "is_unlocked" an item is locked too; with a true one it is not.
    EXPECT_EQ(XRGearItem::populateItemFromServerWithTranslations(json("{}"), Value())->locked(), Value(true));
    // The locked flag is the inverse of "is_unlocked", and it accepts a boolean as well as the 0
    // used above.
    EXPECT_EQ(XRGearItem::populateItemFromServerWithTranslations(json(R"({"is_unlocked":true})"), Value())->locked(),
              Value(false));

    // A plain equip record keeps its description as info; without stats the
    // missing row shows the cost alone.
    auto plain = XREquipItem::populateItemFromServerWithTranslations(json(R"({"name":"x","description":"Shiny",
                                                                            "attack":1,"buy_value":20})"), Value());
    // A missing stat leaves its place empty instead of reading as zero, hence the gap between the
    // slash and "Def".
    EXPECT_EQ(plain->reward_txt(), "X\n1 Atk/ Def\nShiny");
    // An attack without a defense is not enough for the stat line. The price comes from
    // "buy_value" here, while the items above took theirs from "cost".
    EXPECT_EQ(plain->missing_description(), "Cost: $20");
    auto inventory = XRInventoryItem::populateItemFromServerWithTranslations(server, Value());
    // The inventory base leaves the name in its own case, adds no stat line and does keep the
    // description. The capitals and stats above therefore belong to the equipment classes.
    EXPECT_EQ(inventory->reward_txt(), "Pulse rifle\nignored");
    EXPECT_EQ(inventory->crate_stats(), "");
    EXPECT_EQ(inventory->attack(), Value("12"));   // read as it came; equipment reads a number
    EXPECT_EQ(items[0]->attack(), Value::integer64(12));
}

TEST_F(Records, PropertyIncomeAndCostLines) {
    // With only a name sent, the derived texts still have to be complete lines: income and cost
    // read as $0 and the count as 0. A missing limit leaves nothing after the slash.
    auto bare = XRPropertyItem::populateItemFromServerWithTranslations(json(R"({"name":"Depot"})"), Value());
    EXPECT_EQ(bare->property_with_buff(), Value(false));
    EXPECT_EQ(bare->power_txt(), Value("INCOME: $0/hr"));
    EXPECT_EQ(bare->info_2(), Value("COST: $0\nOWNED: 0/"));
    EXPECT_EQ(bare->info(), Value(""));

    auto dear = XRPropertyItem::populateItemFromServerWithTranslations(
        json(R"({"buy_value":2000000000,"income":12500,"amount":2,"limit":5})"), Value());
    // A price of 2,000,000,000 is shown as "N/A" instead of a figure, while the count and limit
    // beside it are still written out.
    EXPECT_EQ(dear->info_2(), Value("COST: N/A\nOWNED: 2/5"));
    EXPECT_EQ(dear->power_txt(), Value("INCOME: $12,500/hr"));
    EXPECT_EQ(dear->owned(), Value(2));

    // A type of 1200 with a power text makes a property with a buff, even when the type arrives as
    // text. The power then replaces the income line, and the count is worded as a level: amount 1
    // of limit "10" reads "LEVEL: 1/10".
    auto buffed = XRPropertyItem::populateItemFromServerWithTranslations(
        json(R"({"type":"1200","power":"+5% atk","buy_value":1000,"amount":1,"limit":"10"})"), Value());
    EXPECT_EQ(buffed->property_with_buff(), Value(true));
    EXPECT_EQ(buffed->power_txt(), Value("+5% atk"));
    EXPECT_EQ(buffed->info_2(), Value("COST: $1,000\nLEVEL: 1/10"));
}

TEST_F(Records, HeroRequirementsBackgroundsAndHolder) {
    // An empty requirement is present but asks for nothing, so the hero is open. The missing
    // rarity falls back to the common background.
    auto open = XRLieutenantItem::populateItemFromServerWithTranslations(json(R"({"required":""})"), Value());
    EXPECT_EQ(open->locked(), Value(false));
    EXPECT_EQ(open->requirement(), Value(""));
    EXPECT_EQ(open->bg(), Value("lt_common_bg"));
    EXPECT_EQ(open->is_lieutenant(), Value(true));
    EXPECT_EQ(open->starText(), Value("Get from server"));
    // A missing "items" key reads as an empty list. A null sent by the server is kept as null
    // instead, as the test of wrong kinds checks.
    EXPECT_EQ(open->items_array(), Value::array());
    EXPECT_EQ(open->holder_filename(),
              Value(XRDefines::defaultGraphicsUrl() + "lieutenant_portraits/lieutenant.xml"));

    // Has to come after the checks on the default URL and before the next hero is built, whose
    // holder file is expected under the new address.
    XRDefines::setStringsFromLoginDict(Value::dictionary({{"akamai_server_url_short", "https://g.test/s/"}}));
    auto closed = XRLieutenantItem::populateItemFromServerWithTranslations(
        json(R"({"required":"Level 10","rarity":"epic","power":{"desc":"Rally"},"faction":"none"})"), Value());
    // The same text decides two fields: a requirement that is not empty locks the hero and is also
    // shown as it came.
    EXPECT_EQ(closed->locked(), Value(true));
    EXPECT_EQ(closed->requirement(), Value("Level 10"));
    EXPECT_EQ(closed->bg(), Value("lt_epic_bg"));
    EXPECT_EQ(closed->powerText(), Value("Rally"));
    EXPECT_EQ(closed->holder_filename(), Value("https://g.test/s/lieutenant_portraits/lieutenant.xml"));

    // "none" and "all" have images with "affiliation" in the name, while "rebels" goes straight
    // into the file name as icon_rebels.png. Code that treated the three alike would ask for the
    // wrong image.
    struct Case {
        const char* faction;
        const char* image;
    } factions[] = {{"none", "common_graphics/icon_affiliation_none.png"},
                    {"all", "common_graphics/icon_affiliation_all.png"},
                    {"rebels", "common_graphics/icon_rebels.png"}};
    for (const Case& c : factions) {
        auto hero = XRLieutenantItem::populateItemFromServerWithTranslations(Value::dictionary({{"faction", c.faction}}),
                                                                             Value());
        EXPECT_EQ(hero->factionImageName(), c.image);
    }
}

TEST_F(Records, HeroSkinChoices) {
    // Entries of "skins" become skin records in the order sent. Counts and ids that arrive as text
    // are read as numbers, so owned "1" gives 1 and unlock_id "4" gives 4.
    auto listed = XRLieutenantItem::populateItemFromServerWithTranslations(
        json(R"({"image_full":"f.png","skins":[{"name":"Night","owned":"1","img_full":"n.png","unlock_id":"4"},
                                              {"name":"Day","owned":0}]})"), Value());
    auto skins = listed->skinChoices().asArray();
    // Stops the test before the list is dereferenced when the field holds something other than an
    // array.
    ASSERT_TRUE(skins);
    ASSERT_EQ(skins->count(), 2u);
    auto night = recordIn<XRLieutenantSkinItem>(skins->at(0));
    ASSERT_TRUE(night);
    EXPECT_EQ(night->name(), Value("Night"));
    EXPECT_EQ(night->owned(), Value::integer64(1));
    EXPECT_EQ(night->fullImage(), Value("n.png"));
    EXPECT_EQ(night->unlockId(), Value::integer64(4));
    EXPECT_EQ(recordIn<XRLieutenantSkinItem>(skins->at(1))->name(), Value("Day"));

    // The skins value is a text, not a list, so the hero's own name and full image make up a
    // single skin that counts as owned. Screens that show skins then still have one to show.
    auto fallback = XRLieutenantItem::populateItemFromServerWithTranslations(
        json(R"({"name":"Vex","image_full":"vex.png","skins":"none"})"), Value());
    ASSERT_EQ(fallback->skinChoices().count(), 1u);
    auto only = recordIn<XRLieutenantSkinItem>(fallback->skinChoices().at(0));
    ASSERT_TRUE(only);
    EXPECT_EQ(only->fullImage(), Value("vex.png"));
    EXPECT_EQ(only->name(), Value("Vex"));
    EXPECT_TRUE(only->owned().boolValue());

    // The fallback needs "image_full". Without it no skin is made up, and the field is an empty
    // array instead of a skin without a picture.
    auto none = XRLieutenantItem::populateItemFromServerWithTranslations(json(R"({"name":"Vex"})"), Value());
    EXPECT_EQ(none->skinChoices(), Value::array());
}

TEST_F(Records, TranslationsRenameValueReadsButNotRawOnes) {
    // Each entry maps the key a record asks for to the key the server used. The dictionary below
    // holds both "rarity" and "general_rarity", so a read that skipped the table would show up as
    // "common".
    const Value portrait = Value::dictionary(
        {{"rarity", "general_rarity"}, {"stars", "general_stars"}, {"image", "general"}, {"image_large", "general_large"},
         {"denominations", "general_denominations"}});
    auto hero = XRLieutenantItem::populateItemFromServerWithTranslations(
        json(R"({"rarity":"common","general_rarity":"legendary","general_stars":"3","general":"s.png",
                 "general_large":"l.png","denominations":[1,5],"general_denominations":[9]})"),
        portrait);
    EXPECT_EQ(hero->rarity(), Value("legendary"));
    EXPECT_EQ(hero->rarity_text(), Value("legendary"));
    // The background follows the translated rarity, so it has to be derived from the value already
    // read and not from the server's plain "rarity" key.
    EXPECT_EQ(hero->bg(), Value("lt_legendary_bg"));
    EXPECT_EQ(hero->star(), Value::integer64(3));
    EXPECT_EQ(hero->image_small_filename(), Value("s.png"));
    EXPECT_EQ(hero->image_filename(), Value("l.png"));
    // This list is read past the table: the plain key's [1,5] is kept although the table points to
    // [9]. Moving this field to a translated read would change which list the hero gets.
    EXPECT_EQ(hero->denominations(), Value::array({Value(1), Value(5)}));
}

TEST_F(Records, AKeyTheServerLeavesOutRemovesWhatABaseSet) {
    // The inventory base reads "image"; the hero reads "image_large" over it.
    auto hero = XRLieutenantItem::populateItemFromServerWithTranslations(json(R"({"image":"small.png"})"), Value());
    // The base first stores "small.png" under image_filename, then the hero reads its own key,
    // finds nothing and takes the value away. Skipping the write for a missing key would leave the
    // small picture in the large one's place.
    EXPECT_TRUE(hero->image_filename().isAbsent());
    // The key itself has to be gone, not merely hold an empty value, because code that lists or
    // copies the record would still see it.
    EXPECT_FALSE(hero->containsKey(Value("image_filename")));
    EXPECT_EQ(hero->image_small_filename(), Value("small.png"));
    // The level of an equip record comes from "min_level"; a hero's from "level".
    EXPECT_TRUE(XRLieutenantItem::populateItemFromServerWithTranslations(json(R"({"min_level":4})"), Value())
                    ->level()
                    .isAbsent());
}

TEST_F(Records, TechLabRecipe) {
    // The outer dictionary is the recipe and "reward" is the thing it makes. Both carry an "id"
    // and a "buy_value", with different values, so the checks below can tell which of the two a
    // field was taken from.
    auto recipe = XRTechLabItem::populateItemFromServerWithTranslations(
        json(R"({"id":"r9","help":"Combine parts","reward_owned":2,"canCombine":true,"buy_value":5000,
                 "ingredients":[{"name":"Bolt","count":3,"owned":99},{"name":"Wire","amt":4}],
                 "reward":{"id":"w1","type":500,"name":"Arc gun","image":"arc.png","attack":"7","defense":2,
                           "buy_value":1200,"rarity":"rare","build_time":30},
                 "building_progress":{"time_remaining":30,"build_time":30,"quantity_left":1}})"),
        Value());
    EXPECT_EQ(recipe->alchemy_id(), Value("r9"));
    EXPECT_EQ(recipe->item_id(), Value("w1"));
    EXPECT_EQ(recipe->item_type(), Value(500));
    EXPECT_EQ(recipe->name(), Value("Arc gun"));
    EXPECT_EQ(recipe->image_filename(), Value("arc.png"));
    // The stats and the price of 1200 come from the reward, while the owned count comes from the
    // recipe's "reward_owned". The recipe's own 5000 appears only in cost().
    EXPECT_EQ(recipe->info(), Value("7 Atk / 2 Def\nCost: $1,200\nOwned: 2"));
    EXPECT_EQ(recipe->info_2(), Value("Combine parts"));
    EXPECT_EQ(recipe->help_txt(), Value("Combine parts"));
    EXPECT_EQ(recipe->cost(), Value(5000));
    EXPECT_EQ(recipe->canCreate(), Value(true));
    EXPECT_EQ(recipe->owned(), Value(2));
    EXPECT_EQ(recipe->build_time(), Value(30));
    ASSERT_EQ(recipe->componentArray().count(), 2u);
    auto bolt = recordIn<XRInventoryItem>(recipe->componentArray().at(0));
    ASSERT_TRUE(bolt);
    EXPECT_EQ(bolt->name(), Value("Bolt"));
    // For an ingredient the owned number is its "count" of 3, and the entry's own "owned" of 99 is
    // passed over.
    EXPECT_EQ(bolt->owned(), Value(3));
    EXPECT_EQ(recordIn<XRInventoryItem>(recipe->componentArray().at(1))->needed(), Value(4));
    auto progress = recipe->buildingProgress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->info(), Value("BUILDING 1"));
    // The clock has not moved since the record was built, so the full 30 seconds are still left.
    EXPECT_DOUBLE_EQ(progress->time_left_number(), 30);

    // A reward or ingredient list of the wrong kind reads as absent.
    auto odd = XRTechLabItem::populateItemFromServerWithTranslations(
        json(R"({"reward":"w1","ingredients":{"a":1},"building_progress":[1]})"), Value());
    EXPECT_EQ(odd->componentArray(), Value::array());
    EXPECT_TRUE(odd->name().isAbsent());
    // The info line is built even without a usable reward, with zeros for the stats, the price and
    // the count, while the name stays absent.
    EXPECT_EQ(odd->info(), Value("0 Atk / 0 Def\nCost: $0\nOwned: 0"));
    EXPECT_FALSE(odd->buildingProgress());
}

TEST_F(Records, ProgressCountdowns) {
    // The total is build_time times quantity_left, and percentage is (total - left) / total. Three
    // units of 60 s with 120 s left give a total of 180 and 60/180 = 1/3. The share is not
    // clamped: 61 s left of 60 gives -1/60, and 90 s overdue gives 150/60 = 2.5. A total of zero
    // cannot be divided by, so the share is 0 while time is left and 1 once it is over. Minutes
    // round up, so 61 s reads "2M".
    struct Case {
        const char* name;
        const char* server;
        // Seconds the clock moves on after the record is built, so the expected time left is
        // time_remaining less this number.
        double advance;
        float total;
        double left;
        double percentage;
        const char* timeLeft;
        Value info;
    } cases[] = {
        {"three units", R"({"time_remaining":120,"build_time":60,"quantity_left":3})", 0, 180, 120, 1.0 / 3, "2M",
         Value("BUILDING 3")},
        {"no units, time left", R"({"time_remaining":120,"build_time":60,"quantity_left":0})", 0, 0, 120, 0, "2M",
         Value()},
        {"no units, time over", R"({"time_remaining":120,"build_time":60,"quantity_left":0})", 121, 0, -1, 1, "< 1M",
         Value()},
        {"59 s", R"({"time_remaining":59,"build_time":60,"quantity_left":1})", 0, 60, 59, 1.0 / 60, "< 1M",
         Value("BUILDING 1")},
        {"61 s", R"({"time_remaining":61,"build_time":60,"quantity_left":1})", 0, 60, 61, -1.0 / 60, "2M",
         Value("BUILDING 1")},
        {"overdue", R"({"time_remaining":10,"build_time":60,"quantity_left":1})", 100, 60, -90, 2.5, "< 1M",
         Value("BUILDING 1")},
        {"not started", R"({"start_txt":"Tap to build","build_time":60})", 0, 0, 0, 1, "COMPLETE",
         Value("Tap to build")},
        {"one second, half gone", R"({"time_remaining":1,"build_time":1,"quantity_left":1})", 0.5, 1, 0.5, 0.5,
         "< 1M", Value("BUILDING 1")},
        {"half a second, a quarter gone", R"({"time_remaining":0.5,"build_time":0.5,"quantity_left":1})", 0.125, 0.5,
         0.375, 0.25, "< 1M", Value("BUILDING 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case starts again at the default time, so the advances of earlier
        // cases do not add up.
        TestClock local;
        Clock::setCurrent(&local);
        // The record has to be built before the clock moves: it takes its time stamp from the
        // clock at this point, and the time left is counted from that.
        auto p = XRProgressInfo::populateItemFromServerWithTranslations(json(c.server), Value());
        local.setNow(TestClock::kDefaultStart + c.advance);
        EXPECT_FLOAT_EQ(p->time_total_number().floatValue(), c.total);
        EXPECT_NEAR(p->time_left_number(), c.left, 1e-6);
        EXPECT_NEAR(p->percentage(), c.percentage, 1e-9);
        EXPECT_EQ(p->time_left(), c.timeLeft);
        EXPECT_EQ(p->info(), c.info);
    }
    // The last local clock ended with the loop, so the fixture's clock has to be current again
    // before another record asks for the time.
    Clock::setCurrent(&clock);
    auto three = XRProgressInfo::populateItemFromServerWithTranslations(
        json(R"({"time_remaining":120,"build_time":60,"quantity_left":3})"), Value());
    // The stamp is set back to when the work would have begun: 180 s in total less 120 s left
    // means 60 s have passed.
    EXPECT_DOUBLE_EQ(three->time_stamp().doubleValue(), TestClock::kDefaultStart - 60);
    EXPECT_EQ(three->quantity(), Value::integer64(3));
}

TEST_F(Records, ProgressStatusLines) {
    // "UPGRADING" appears where the thing is already owned and has a power, with the ownership
    // given by "amount" or "previous_owned". Taking away the power, or setting the amount to 0,
    // brings back "BUILDING" and the quantity. Type 130 is worded as learning.
    struct Case {
        const char* server;
        const char* info;
    } cases[] = {
        {R"({"time_remaining":5,"quantity_left":1,"amount":1,"power":"x","type":1500})", "UPGRADING"},
        {R"({"time_remaining":5,"quantity_left":1,"previous_owned":2,"power":1,"build_slot_type":2})", "UPGRADING"},
        {R"({"time_remaining":5,"quantity_left":1,"amount":1,"type":1500})", "BUILDING 1"},   // no power
        {R"({"time_remaining":5,"quantity_left":2,"amount":0,"power":1,"type":1200})", "BUILDING 2"},   // not owned
        {R"({"time_remaining":5,"quantity_left":1,"type":130})", "LEARNING"},
        {R"({"time_remaining":5,"quantity_left":"3"})", "BUILDING 3"},
    };
    for (const Case& c : cases) {
        auto p = XRProgressInfo::populateItemFromServerWithTranslations(json(c.server), Value());
        EXPECT_EQ(p->info(), Value(c.info)) << c.server;
    }
    // An item whose dictionary counts down carries the progress record.
    auto item = XRPropertyItem::populateItemFromServerWithTranslations(
        json(R"({"time_remaining":5,"quantity_left":1,"amount":1,"power":"x","type":1200})"), Value());
    ASSERT_TRUE(item->buildingProgress());
    EXPECT_EQ(item->buildingProgress()->info(), Value("UPGRADING"));
}

TEST_F(Records, SortingByLockAndPrice) {
    // The cases differ only in cost, lock and amount, the three values the order depends on.
    auto make = [](const char* text) { return XRWeaponItem::populateItemFromServerWithTranslations(json(text), Value()); };
    auto lockedCheap = make(R"({"cost":10,"is_unlocked":0})");
    auto lockedOwned = make(R"({"cost":10,"is_unlocked":0,"amount":1})");
    auto openDear = make(R"({"cost":500,"is_unlocked":1})");
    auto openCheap = make(R"({"cost":"20","is_unlocked":1})");
    // The lock outweighs the price: a locked item for 10 sorts after an open one for 500. The next
    // check swaps the two sides, since a sort needs the signs to be opposite.
    EXPECT_GT(lockedCheap->compareByLockAndPriceMaxedStay(*openDear), 0);
    EXPECT_LT(openDear->compareByLockAndPriceMaxedStay(*lockedCheap), 0);
    EXPECT_LT(lockedOwned->compareByLockAndPriceMaxedStay(*openDear), 0);   // owned: by cost
    EXPECT_LT(openCheap->compareByLockAndPriceMaxedStay(*openDear), 0);
    EXPECT_GT(openDear->compareByLockAndPriceMaxedStay(*openCheap), 0);
    // Both are locked and cost 10, so they compare as equal although only one of them is owned.
    EXPECT_EQ(lockedCheap->compareByLockAndPriceMaxedStay(*lockedOwned), 0);
    EXPECT_EQ(lockedCheap->compareByPrice(*lockedOwned), 0);
}

TEST_F(Records, RecordsAreDictionariesAndCopiesStayApart) {
    auto hero = XRLieutenantItem::populateItemFromServerWithTranslations(json(R"({"name":"Vex","stars":2})"), Value());
    // Where a dictionary is expected.
    Value asDictionary = hero->asValue();
    ASSERT_TRUE(asDictionary.isDictionary());
    EXPECT_EQ(asDictionary["info"], Value("Vex"));
    EXPECT_EQ(asDictionary.intForKey("star"), 2);
    // A plain record refuses its setters by throwing. A change goes through a mutable copy, as the
    // next steps do.
    EXPECT_THROW(hero->setStar(Value(3)), UnrecognizedOperation);

    auto editable = XRMutableLieutenantItem::dictionaryWithDictionary(asDictionary);
    editable->setStar(Value(4));
    editable->setObjectForKey(Value("selected"), Value(true));
    // Turning the copy back into a plain record keeps both the changed star and "selected", a key
    // the class does not read from the server itself.
    auto changed = XRLieutenantItem::dictionaryWithDictionary(editable->asValue());
    EXPECT_EQ(changed->star(), Value(4));
    EXPECT_EQ(changed->objectForKey("selected"), Value(true));
    // The original still has its 2 stars, so the mutable copy did not write through to the record
    // it was made from.
    EXPECT_EQ(hero->star(), Value::integer64(2));
    EXPECT_FALSE(hero->containsKey(Value("selected")));

    // By class name, as the data layer reaches records.
    const Value server = json(R"({"name":"Vex","stars":2,"skins":[{"name":"A"}],"time_remaining":3})");
    auto byName = Object::createByName("XRLieutenantItem");
    ASSERT_TRUE(byName);
    // The method is named by text, with a colon for each argument, and has to give the same record
    // as the direct call below.
    Value built = byName->perform("populateItemFromServer:withTranslations:", server, Value());
    auto direct = XRLieutenantItem::populateItemFromServerWithTranslations(server, Value());
    auto record = recordIn<XRLieutenantItem>(built);
    ASSERT_TRUE(record);
    // Equal counts together with the walk over the direct record's keys prove that neither side
    // has a key the other lacks.
    EXPECT_EQ(record->count(), direct->count());
    for (size_t i = 0; i < direct->count(); ++i) {
        const Value key = direct->keyAt(i);
        if (key == Value("skinChoices") || key == Value("building_progress")) continue;   // new nested records
        EXPECT_EQ(record->objectForKey(key), direct->objectForKey(key)) << key.description();
    }
    auto table = Object::createByName("XRInventoryFactory");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->perform("classForType:", Value(1400)), Value("XRVehicleItem"));
    EXPECT_TRUE(recordIn<XRGearItem>(table->perform("itemForType:forServer:withTranslations:", Value(600), server,
                                                     Value())));
    // Through a call by name, a code without a class comes back as an absent value, where the
    // direct call gives a null pointer.
    EXPECT_TRUE(table->perform("itemForType:forServer:withTranslations:", Value(1450), server, Value()).isAbsent());
    EXPECT_TRUE(ClassRegistry::isKindOf("XRMutableGiftItem", "XRMutableWeaponItem"));
    EXPECT_TRUE(ClassRegistry::isKindOf("XRLieutenantItem", "XREquipItem"));
}

TEST_F(Records, ServerValuesOfTheWrongKindGiveDefaults) {
    // Each value is present but of an unexpected kind, which is a different path from a missing
    // key. The number 5 as a requirement does not lock the hero, and the null rarity gives the
    // common background.
    const Value odd = json(R"({"skins":{"a":1},"power":"strong","items":null,"required":5,"rarity":null,
                               "stars":[1],"time_remaining":"soon","quantity_left":-1})");
    auto hero = XRLieutenantItem::populateItemFromServerWithTranslations(odd, Value());
    EXPECT_EQ(hero->skinChoices(), Value::array());
    EXPECT_TRUE(hero->powerText().isAbsent());
    EXPECT_EQ(hero->locked(), Value(false));
    EXPECT_EQ(hero->bg(), Value("lt_common_bg"));
    EXPECT_TRUE(hero->star().isAbsent());
    EXPECT_TRUE(hero->items_array().isNull());
    // Nothing here is a dictionary: every class still gives a record.
    for (const Value& server : {Value(), Value::array({Value(1)}), Value("text"), Value::null()}) {
        // Building has to succeed for each pairing of code and server value, and the missing id
        // must leave no item_id key behind.
        for (long long code : {200, 500, 600, 1200, 1400}) {
            auto item = XRInventoryFactory::itemForTypeForServerWithTranslations(code, server, Value());
            ASSERT_TRUE(item);
            EXPECT_FALSE(item->containsKey(Value("item_id")));
        }
        EXPECT_TRUE(XRTechLabItem::populateItemFromServerWithTranslations(server, Value()));
        EXPECT_EQ(XRProgressInfo::populateItemFromServerWithTranslations(server, Value())->time_left(), "COMPLETE");
    }
}
