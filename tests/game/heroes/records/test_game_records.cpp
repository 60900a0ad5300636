// Boss, opponent and other game records, the class operations the data layer
// reaches by name, and recordFromValue on every record class.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data/XRServerDataFactory.h"
#include "game/heroes/records/XRGameRecords.h"
#include "game/heroes/records/XRInventoryFactory.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "platform/foundation/Clock.h"
#include "RecordTests.h"

namespace {

using recordtest::json;
using recordtest::read;

// A record's entries as a plain dictionary (records compare by identity).
Value entries(const KTRecordBase& record) { return Value(std::make_shared<OrderedDictionary>(*record.values())); }

// Reads game records from small server dictionaries and checks the values derived from them,
// mostly through the records' own accessors. The data layer also reaches some operations by name,
// so several tests call the same operation directly and through perform() and expect equal
// results. The last two tests walk over the record classes: one checks registration and reading by
// name, the other which values recordFromValue accepts. The fixture puts a test clock in place of
// the current one, so that times change only when a test advances them.
class GameRecords : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    // The clock is a member of the fixture and is registered by address, so it has to be taken out
    // before the fixture is destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }
    TestClock clock;
};

}  // namespace

TEST_F(GameRecords, BossHealthAndNames) {
    // The share is current over maximum health, held between 0 and 1: 30 / 120 = 0.25, 300 / 200
    // is cut to 1 and -5 / 200 is raised to 0. Numbers written as text count too. A maximum of
    // zero cannot be divided by: with health left the share is 1, without any it is 0.
    struct Case {
        const char* server;
        float percentage;
    } cases[] = {
        {R"({"cur_health":30,"max_health":120})", 0.25f}, {R"({"cur_health":0,"max_health":0})", 0.0f},
        {R"({"cur_health":50,"max_health":0})", 1.0f},     {R"({"cur_health":"50","max_health":"200"})", 0.25f},
        {R"({"cur_health":300,"max_health":200})", 1.0f}, {R"({"cur_health":-5,"max_health":200})", 0.0f},
        {R"({})", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_FLOAT_EQ(read<XRBossItem>(c.server)->percentage(), c.percentage);
    }
    // Without a name the record falls back to boss_name, and info repeats the result. The flag "1"
    // arrives as text and is read as the number 1.
    auto named = read<XRBossItem>(R"({"boss_name":"Kane","creator_name":"Ava","fps_enabled":"1","reqs":[1]})");
    EXPECT_EQ(named->name(), Value("Kane"));
    EXPECT_EQ(named->info(), Value("Kane"));
    EXPECT_EQ(named->ownerName(), Value("Ava"));
    EXPECT_EQ(named->fpsEnabled(), Value(1));
    EXPECT_EQ(named->requirements(), Value::array({1}));
    // When both are present, name wins over boss_name.
    EXPECT_EQ(read<XRBossItem>(R"({"name":"Vex","boss_name":"Kane"})")->name(), Value("Vex"));
    // The alliance record takes its votes from the server's likes and still has the name handling
    // of the plain boss record.
    auto alliance = read<XREmpireBossItem>(R"({"name":"Vex","likes":4,"canUpVote":true})");
    EXPECT_EQ(alliance->votes(), Value(4));
    EXPECT_EQ(alliance->canUpVote(), Value(true));
    EXPECT_EQ(alliance->name(), Value("Vex"));
}

TEST_F(GameRecords, PlayersAndTheirHero) {
    // player_id wins over id when both are sent. The record also builds a hero record from the
    // same dictionary, with the player's large image as its picture and the player's name as its
    // info.
    auto both = read<XRPlayerItem>(R"({"id":1,"player_id":"p9","name":"Ava","image_large":"ava.png","rank_idx":3})");
    EXPECT_EQ(both->player_id(), Value("p9"));
    EXPECT_EQ(both->rank(), Value(3));
    ASSERT_TRUE(both->ltRecord());
    EXPECT_EQ(both->ltRecord()->image_filename(), Value("ava.png"));
    EXPECT_EQ(both->ltRecord()->info(), Value("Ava"));
    auto plain = read<XRInvadePlayerItem>(R"({"id":1,"battle_rank_title":"Captain"})");
    // With no player_id the record takes id as it came, here the number 1 and not text.
    EXPECT_EQ(plain->player_id(), Value(1));
    EXPECT_EQ(plain->rank(), Value(""));
    EXPECT_EQ(plain->rankName(), Value("Captain"));
}

TEST_F(GameRecords, FinishingMoves) {
    // The field is read by property name, so one table can cover several accessors. In info,
    // percent is already a whole percentage, and the stamina line is dropped only when arena is
    // true; a missing arena acts like false. In power, percent is a fraction and only the first
    // entry is used.
    struct Case {
        const char* server;
        const char* field;
        Value expected;
    } cases[] = {
        {R"({"arena":true,"percent":40,"cost":15})", "info", Value("Efficiency:40%")},
        {R"({"arena":false,"percent":40,"cost":15})", "info", Value("Efficiency:40%\n15 Stamina")},
        {R"({"percent":"40","cost":"15"})", "info", Value("Efficiency:40%\n15 Stamina")},
        {R"({"power":[{"percent":0.75,"text":"Crit\\nUp"},{"percent":0.1}]})", "bonus", Value("75% Crit\nUp")},
        {R"({"power":[{"percent":0.57,"text":"Stun"}]})", "bonus", Value("57% Stun")},
        {R"({"power":[]})", "bonus", Value()},
        {R"({"unlocked":0,"required":"LV 20"})", "locked", Value("REQUIRED: LV 20")},
        {R"({"unlocked":1,"required":"LV 20"})", "locked", Value()},
        {R"({"cost":15})", "tokens", Value("15")},
        {R"({"id":4,"image":"x.png","execution_sort":2})", "attack_id", Value(4)},
    };
    // Two bonus cases need care. The server text holds a backslash followed by n, which must
    // become a real line break. And 0.57 * 100 comes out just below 57 in floating point, so
    // cutting off the decimals would show 56% where 57% is expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.field);
        EXPECT_EQ(read<XRExecutionPlankItem>(c.server)->valueForProperty(c.field), c.expected);
    }

    std::vector<std::shared_ptr<XRExecutionPlankItem>> moves = {read<XRExecutionPlankItem>(R"({"execution_sort":3})"),
                                                                read<XRExecutionPlankItem>(R"({"execution_sort":"1"})"),
                                                                read<XRExecutionPlankItem>(R"({"execution_sort":2})")};
    // The comparison returns a negative, zero or positive number, and only a negative one puts the
    // left record first. The input order 3, "1", 2 mixes text and numbers, so the values have to
    // be compared as numbers.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const auto& a, const auto& b) { return a->compareByServerExecutionSort(*b) < 0; });
    // Sorting does not convert the stored value: the first record still holds the text "1" and the
    // others hold numbers.
    EXPECT_EQ(moves[0]->sort_order(), Value("1"));
    EXPECT_EQ(moves[1]->sort_order(), Value(2));
    EXPECT_EQ(moves[2]->sort_order(), Value(3));
    // The data layer sorts through the operation by name.
    EXPECT_EQ(moves[2]->perform("compareByServerExecutionSort:", moves[0]->asValue()), Value(1));
    // A record compared with itself gives 0, which a sort needs for a consistent order.
    EXPECT_EQ(moves[0]->perform("compareByServerExecutionSort:", moves[0]->asValue()), Value(0));
}

TEST_F(GameRecords, ClassNamesForClassIds) {
    // The names blaster and specops stand for themselves, and the numbers 1 and 3 map to specops
    // and blaster. The rest ends at brawler: 0, -1, 7, an unknown name and no value at all. An
    // unexpected id therefore still yields a usable class name.
    struct Case {
        Value id;
        const char* name;
    } cases[] = {{Value("blaster"), "blaster"}, {Value("specops"), "specops"}, {Value(1), "specops"},
                 {Value("2"), "brawler"},       {Value(3), "blaster"},         {Value(0), "brawler"},
                 {Value(), "brawler"},          {Value(7), "brawler"},         {Value(-1), "brawler"},
                 {Value("rogue"), "brawler"}};
    auto byName = Object::createByName("XRClassItem");
    ASSERT_TRUE(byName);
    // The data factory forwards to the class record it reaches by name.
    auto factory = make<XRServerDataFactory>();
    // Each id goes through three routes, the direct call, the call by name and the data factory,
    // which must agree; a change to the mapping has to reach all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.description());
        EXPECT_EQ(XRClassItem::classNameForClassId(c.id), c.name);
        EXPECT_EQ(byName->perform("classNameForClassId:", c.id), Value(c.name));
        EXPECT_EQ(factory->classNameForClassId(c.id), c.name);
    }
}

TEST_F(GameRecords, AllianceUpgradeStates) {
    const double now = clock.now();
    // Despite its name, remaining_time is a moment on the clock and not a duration: now + 100
    // means that the build ends in 100 seconds. A build still running gives state 3, although the
    // donations already cover the cost.
    auto building = XREmpireUpgradeItem::populateItemFromServerWithTranslations(
        Value::dictionary({{"remaining_time", now + 100}, {"time", 300}, {"cost", 500}, {"donation_level", 500}}), Value());
    EXPECT_EQ(building->state(), Value(3));
    ASSERT_TRUE(building->buildingProgress());
    // The total comes from time, 300 seconds, and the time left from the end moment minus the
    // clock, 100 seconds.
    EXPECT_FLOAT_EQ(building->buildingProgress()->time_total_number().floatValue(), 300.0f);
    EXPECT_DOUBLE_EQ(building->buildingProgress()->time_left_number(), 100.0);
    clock.advance(40);
    // The record is not read again: the time left is worked out from the clock at each call, so 40
    // seconds later it is 100 - 40 = 60.
    EXPECT_DOUBLE_EQ(building->buildingProgress()->time_left_number(), 60.0);

    // None of these builds is running. Requirements marked as not met give 0, even with 900
    // donated towards 500. Otherwise state 1 means something is short, either donations (400 of
    // 500) or an item (1 owned of 3). With both covered the state is 2. When the server sends no
    // requirements at all, full funding gives 4 instead, and short funding still gives 1.
    struct Case {
        const char* server;
        int state;
    } cases[] = {
        {R"({"remaining_time":1,"cost":500,"donation_level":900,"requirements":{"met":0}})", 0},
        {R"({"cost":500,"donation_level":500,"requirements":{"met":1,"missing":[{"item":"Crate","amt_req":3,"owned":1}]}})", 1},
        {R"({"cost":500,"donation_level":500,"requirements":{"met":1,"missing":[{"item":"Crate","amt_req":3,"owned":3}]}})", 2},
        {R"({"cost":500,"donation_level":500,"requirements":{"met":1}})", 2},
        {R"({"cost":500,"donation_level":400,"requirements":{"met":1}})", 1},
        {R"({"cost":500,"donation_level":500})", 4},
        {R"({"cost":500,"donation_level":400})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        auto upgrade = read<XREmpireUpgradeItem>(c.server);
        EXPECT_EQ(upgrade->state(), Value(c.state));
        // A build that is over has no start moment: it reads COMPLETE.
        ASSERT_TRUE(upgrade->buildingProgress());
        EXPECT_EQ(upgrade->buildingProgress()->time_left(), "COMPLETE");
    }

    auto funded = read<XREmpireUpgradeItem>(R"({"rank":2,"tower_formation_id":"4","options":[10,100],
        "requirements":{"met":1,"missing":[{"item":"Crate","amt_req":3,"owned":1},{"met":0,"text":"Level 5"}]},
        "contributors":[{"name":"Ava","level":7,"id":"p1","contribution":300,"rank_idx":1,"image_large":"a.png"},
                        {"name":"Bo","level":3,"id":"p2","contribution":200}]})");
    EXPECT_EQ(funded->canBuild(), Value(true));
    // The formation id is sent as the text "4" and read as a number.
    EXPECT_EQ(funded->towerFormationID(), Value(4));
    EXPECT_EQ(funded->donationTiers(), Value::array({10, 100}));
    ASSERT_EQ(funded->requirements().count(), 2u);
    EXPECT_EQ(funded->requirements().at(0)["met"], Value(1));
    EXPECT_EQ(funded->requirements().at(1)["met"], Value(0));
    // Contributors become records keyed by the names of the text fields that show them: name turns
    // into name_txt, level 7 into the ready text "LV7", and id into player_id. The second
    // contributor lacks a rank and an image and still gets a record.
    auto contributors = funded->contributorRecords();
    ASSERT_EQ(contributors.size(), 2u);
    EXPECT_EQ(contributors[0]->objectForKey("name_txt"), Value("Ava"));
    EXPECT_EQ(contributors[0]->objectForKey("lvl_txt"), Value("LV7"));
    EXPECT_EQ(contributors[0]->objectForKey("player_id"), Value("p1"));
    EXPECT_EQ(contributors[0]->image_filename(), Value("a.png"));
    EXPECT_EQ(contributors[1]->objectForKey("lvl_txt"), Value("LV3"));
    // With an empty dictionary the answer is absent and not false, so a caller comparing it with
    // false would miss this case.
    EXPECT_TRUE(read<XREmpireUpgradeItem>("{}")->canBuild().isAbsent());
}

TEST_F(GameRecords, PacksAndSmallRecords) {
    // The linkage name is "icon_" followed by special, so gold gives icon_gold. The price is
    // always text: the number 4.99 becomes "4.99", and a price sent as text, further down, keeps
    // its form.
    auto pack = read<XRFavorPackItem>(R"({"title":"Pile","special":"gold","dollar":4.99,"iap_product_id":"fp.1"})");
    EXPECT_EQ(pack->starburstLinkageName(), Value("icon_gold"));
    EXPECT_EQ(pack->price(), Value("4.99"));
    EXPECT_EQ(pack->info(), Value("Pile"));
    EXPECT_EQ(pack->IAPProductId(), Value("fp.1"));
    EXPECT_TRUE(read<XRFavorPackItem>(R"({"special":""})")->starburstLinkageName().isAbsent());
    EXPECT_EQ(read<XRFavorPackItem>(R"({"dollar":"0.99"})")->price(), Value("0.99"));

    auto plank = read<XRTimePlankItem>(R"({"time_remaining":60,"build_time":60,"quantity_left":1,"players":3,"time":"1h"})");
    EXPECT_EQ(plank->players(), Value(3));
    EXPECT_EQ(plank->time(), Value("1h"));
    // The 60 seconds remaining read as one minute because the test clock has not moved since the
    // record was made. The separate time field is passed through as sent and has no part in this.
    EXPECT_EQ(plank->time_left(), "1M");
    // The news record keeps nothing of the server's dictionary, so it has no entries; only the
    // test factory fills one.
    EXPECT_EQ(read<XRNewsItem>(R"({"title":"x"})")->count(), 0u);
    EXPECT_GT(XRNewsItem::populateItemFromTestFactory(1)->count(), 0u);
}

TEST_F(GameRecords, EveryClassIsRegisteredWithItsBaseAndReadsByName) {
    // The base is the registered one. A mutable twin has a mutable base in its turn, so
    // XRMutableEmpireBossItem sits on XRMutableBossItem and not on XREmpireBossItem.
    struct Case {
        const char* name;
        const char* base;
    } cases[] = {
        {"XRJobAreaItem", "KTItem"},          {"XRMutableJobAreaItem", "KTMutableItem"},
        {"XRJobItem", "KTItem"},              {"XRJobBossItem", "KTItem"},
        {"XRSecretJobItem", "KTItem"},        {"XRJobStageItem", "KTItem"},
        {"XRBossItem", "KTItem"},             {"XREmpireBossItem", "XRBossItem"},
        {"XRMutableEmpireBossItem", "XRMutableBossItem"},
        {"XRPlayerItem", "KTItem"},           {"XRInvadePlayerItem", "XRPlayerItem"},
        {"XRExecutionPlankItem", "KTItem"},   {"XRClassItem", "KTItem"},
        {"XREmpireUpgradeItem", "KTItem"},    {"XRFavorPackItem", "KTItem"},
        {"XRTimePlankItem", "XRProgressInfo"}, {"XRMutableTimePlankItem", "XRMutableProgressInfo"},
        {"XRNewsItem", "KTItem"},
    };
    const Value server = json(R"({"id":3,"name":"Thing"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassRegistry::baseName(c.name), c.base);
        auto prototype = Object::createByName(c.name);
        ASSERT_TRUE(prototype);
        // The twins are filled through a differently named operation from the read-only classes,
        // so the class name's prefix decides which one is called.
        const bool mutableTwin = std::string_view(c.name).starts_with("XRMutable");
        const Value record = prototype->perform(mutableTwin ? "populateForServer:withTranslations:"
                                                            : "populateItemFromServer:withTranslations:",
                                                server, Value());
        ASSERT_TRUE(record.asDictionary());
        // Checking the class of the result catches a class that merely inherits its base's
        // operation: XREmpireBossItem would then produce an XRBossItem.
        EXPECT_STREQ(std::dynamic_pointer_cast<Object>(record.asDictionary())->className(), c.name);
        if (!mutableTwin) {
            const Value placeholder = prototype->perform("populateItemFromTestFactory:", Value(2));
            ASSERT_TRUE(placeholder.asDictionary());
            EXPECT_STREQ(std::dynamic_pointer_cast<Object>(placeholder.asDictionary())->className(), c.name);
        }
    }
}

TEST_F(GameRecords, RecordFromValue) {
    // A record of the class (or a subclass) is itself.
    auto boss = read<XRBossItem>(R"({"name":"Vex"})");
    // Compares pointers: the very same object must come back, not a copy with equal entries.
    EXPECT_EQ(XRBossItem::recordFromValue(boss->asValue()), boss);
    auto alliance = read<XREmpireBossItem>(R"({"name":"Vex"})");
    EXPECT_EQ(XRBossItem::recordFromValue(alliance->asValue()), alliance);
    // A base record is not turned into a subclass record. Although it can be read as a dictionary,
    // it is not treated as server data, and the result is null.
    EXPECT_EQ(XREmpireBossItem::recordFromValue(boss->asValue()), nullptr);

    // A plain dictionary reads as the server's, without translations.
    const Value server = json(R"({"name":"Vex","cur_health":5,"max_health":10,"img":"v.png"})");
    auto fromPlain = XRBossItem::recordFromValue(server);
    ASSERT_TRUE(fromPlain);
    // Both ways of reading the dictionary must give the same entries, so the shortcut cannot drift
    // from the full call with absent translations.
    EXPECT_EQ(entries(*fromPlain), entries(*XRBossItem::populateItemFromServerWithTranslations(server, Value())));
    EXPECT_FLOAT_EQ(fromPlain->percentage(), 0.5f);

    // The mutable twin as a read-only copy; another record kind, a number,
    // text and nothing are no record.
    auto twin = XRMutableJobStageItem::populateForServerWithTranslations(json(R"({"id":7})"), Value());
    // The twin is of another class than the one asked for, so a new read-only record is made from
    // it. The image path below, built from id 7, shows that the derived values come along.
    auto stage = XRJobStageItem::recordFromValue(twin->asValue());
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->on_image(), Value("dynamic_images/area_v2_7_on.png"));
    // A wrong kind of value gives null without any error, so callers have to test the result
    // before they use it.
    EXPECT_EQ(XRJobStageItem::recordFromValue(boss->asValue()), nullptr);
    EXPECT_EQ(XRBossItem::recordFromValue(Value(4)), nullptr);
    EXPECT_EQ(XRBossItem::recordFromValue(Value("Vex")), nullptr);
    EXPECT_EQ(XRBossItem::recordFromValue(Value()), nullptr);

    // The same by name, and on the item records.
    EXPECT_TRUE(Object::createByName("XRJobItem")->perform("recordFromValue:", Value(4)).isAbsent());
    // Called by name, the operation takes a plain dictionary and returns a value that holds the
    // hero record; the lines below turn that value back into a typed record.
    const Value hero = Object::createByName("XRLieutenantItem")->perform("recordFromValue:", json(R"({"name":"Ava"})"));
    ASSERT_TRUE(XRLieutenantItem::recordFromValue(hero));
    EXPECT_EQ(XRLieutenantItem::recordFromValue(hero)->info(), Value("Ava"));
    auto weapon = XRWeaponItem::populateItemFromServerWithTranslations(json("{}"), Value());
    // A weapon is accepted where an inventory item is asked for and comes back as the same object,
    // so its own class is kept.
    EXPECT_EQ(XRInventoryItem::recordFromValue(weapon->asValue()), weapon);
}
