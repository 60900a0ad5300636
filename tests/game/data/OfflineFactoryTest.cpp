// The offline data factory: every request answered a second later with
// samples in view form, draws from a seeded source, and the social calls
// failing with their own texts.

#include <filesystem>
#include <functional>
#include <set>

#include "DataTestSupport.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTEncoding.h"
#include "game/data/TestDataFactory.h"
#include "game/heroes/records/XRGameRecords.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "platform/foundation/Paths.h"
#include "tests/support/SourceTree.h"

namespace OfflineFactoryTest {

using namespace datatest;

namespace {

// Counts the logout notices and drops the two other calls, so a test can tell that exactly one
// logout reached the owner.
struct Owner : KTDataFactoryOwnerProtocol {
    int logouts = 0;
    void dataFactoryLoginFailedWithError(const Error&) override {}
    void dataFactoryLogoutComplete() override { ++logouts; }
    void dataFactoryMustUpdateUrl(const std::string&, const Value&) override {}
};

// Each test gets a fixture of its own, and with it a new factory, delegate and owner. The tests
// set the random source themselves and move the loop's clock through reply(), so answers depend
// neither on chance nor on real time.
class OfflineFactoryTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path to = fs::path(Paths::bundle()) / "offline";
        // copy_file does not create folders, so the target folder has to exist before the loop. An
        // existing folder is no error here.
        fs::create_directories(to);
        // Takes only the .json files directly in the folder; the iterator does not go down into
        // subfolders, so the graphics are not copied. copy_file throws if the target is already
        // there, so the bundle folder must start without these samples.
        for (const auto& entry : fs::directory_iterator(xrtest::sourceTree() / "bundle" / "offline"))
            if (entry.path().extension() == ".json") fs::copy_file(entry.path(), to / entry.path().filename());
        // Made after the copy, so the samples are in place from the factory's construction on,
        // whenever it comes to read them.
        factory = make<TestDataFactory>();
        delegate = std::make_shared<RecordingDelegate>();
        factory->assignDelegate(delegate);
        factory->assignDataFactoryOwner(owner);
    }
    void TearDown() override {
        // The source belongs to the process, not to the fixture. Without this reset the fixed
        // draws of one test would carry over into the next.
        KTRandom::setSource(nullptr);
        DataTest::TearDown();
    }
    // Gives the names of a dictionary's entries in sorted order. A value that is no dictionary
    // gives the empty set, so a missing answer shows up as a failed comparison and not as a null
    // access.
    static std::set<std::string> keys(const Value& d) {
        std::set<std::string> out;
        if (auto dict = d.asDictionary())
            for (const Value& k : dict->allKeys()) out.insert(k.stringValue());
        return out;
    }
    // The first draw of the seed modulo m, as the factory's first draw sees it.
    static uint32_t firstDraw(uint64_t seed) {
        // The scoped source keeps this draw to itself. A caller must still set a new source of the
        // same seed before the request, so that the factory starts at draw one as well.
        KTRandom::ScopedSource source(KTRandom::seededSource(seed));
        // The widest range is drawn, so the caller can apply the modulus it needs, as with "% 10"
        // for the popup.
        return static_cast<uint32_t>(KTRandom::randomIntegerWithMinimumMaximum(0, INT32_MAX));
    }
    // What the delegate receives for a request, after a second.
    // The loading notice comes at once, the answer only after the second.
    Value reply(const std::function<void()>& request) {
        // The delegate keeps everything it has received, also from earlier calls in the same test,
        // so the checks below compare with the counts taken here and not with zero.
        const size_t before = delegate->received.size();
        const size_t noticed = delegate->loading.size();
        request();
        loop.runUntilIdle();
        // EXPECT and not ASSERT in this helper: the fatal form returns without a value, which a
        // function returning a Value does not allow.
        EXPECT_EQ(delegate->loading.size(), noticed + 1) << "no loading notice at once";
        EXPECT_EQ(delegate->received.size(), before) << "answered before the second was up";
        // The loop's clock moves only by these calls. Stopping at 0.9 and then going on by 0.1
        // pins the answer between the two: one sent at 0.5 would fail the check here, and one due
        // at 1.5 would not be there at the end.
        loop.advance(0.9);
        loop.runUntilIdle();
        EXPECT_EQ(delegate->received.size(), before) << "answered before the second was up";
        loop.advance(0.1);
        loop.runUntilIdle();
        // With no answer an absent value goes back, so the caller's own checks fail; back() on an
        // empty list would be undefined.
        return delegate->received.size() > before ? delegate->received.back() : Value();
    }

    std::shared_ptr<TestDataFactory> factory;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

}  // namespace

TEST_F(OfflineFactoryTest, TheTableHoldsEveryIdentifierAndSixteenEmptySamples) {
    // The 130 identifiers of the offline table ("profileWall" is listed twice,
    // with the same builder)...
    const std::set<std::string> table = {
        "XRBattleRankLayer", "XRHomeLayer", "XRNewsLayer", "profileWall", "newsNewsTabs", "XRPropertiesLayer",
        "XRDuelLayer", "XRInvadeLayer", "XRBattleListLayer", "XRBattleExecutionLayer", "XRReputationLayer",
        "XRResearchLayer", "researchData", "XRAlliesLayer", "XROracleLayer", "XRLieutenantsLayer",
        "XRLieutenantAssignPopup", "XRBossListLayer", "XRGenericPopup", "XRBossSummonPopup", "XRTechLabLayer",
        "techLabDataRefresh", "bossListCreate", "bossListPublic", "bossListYours", "oracleCrateDynamic",
        "oracleMarket", "alliesHire", "alliesYours", "lieutenantsAssign", "XRChooseClassPopup", "XRMissingPopup",
        "lieutenantsCombine", "XRJobsLayer", "stage_list", "jobsData", "jobResultData", "XRStatsPopup",
        "XRBossFightInfoPopup", "bossFightAttackResult", "XRBossFightAttackPopup", "XRBossFightLayer",
        "bossFightMakePublic", "XRHealPopup", "XRBankPopup", "bankData", "chatMainData", "chatMessageData",
        "chatBossData", "chatRoomData", "chatRoomListData", "chatContactList", "chatPrivateData", "chatEmpireData",
        "XRProfileLayer", "profileStats", "XRGiftPopup", "set_message", "XRProfilePopup", "XRShopLayer",
        "shopWeaponsSubpage", "shopGearSubpage", "shopTechSubpage", "propertyData", "XRPurchaseItemExpandedLayer",
        "XREmpireLayer", "XREmpireListLayer", "XREmpireChangeBannerPopup", "XREmpireDecidePopup",
        "XREmpirePendingRequestsPopup", "XREmpireManagePopup", "XREmpireCreatePopup", "XREmpireSettingsPopup",
        "empireManageDataRefresh", "XRSettingsFeedbackPopup", "XRSettingsHelpPopup", "XRCrateSinglePopup",
        "XRCrateTriplePopup", "XRExecutionFailurePopup", "XRExecutionSuccessPopup", "XRLevelUpPopup",
        "XRLieutenantUpPopup", "XRRankUpPopup", "playerData", "XRRewardPopup", "miniChatData", "XRCashPopup",
        "XREnergyPopup", "XRStaminaPopup", "classChoiceData", "XRSpeedUpPopup", "XRMoreLayer", "XRJobMasteredPopup",
        "boss_fight_ally_execute_fail", "boss_fight_ally_execute_success", "boss_fight_ally_hit",
        "boss_fight_bonus_cta", "boss_fight_bonus_cta_required", "boss_fight_bonus_lieutenant",
        "boss_fight_attack_cta_help", "boss_fight_attack_dead", "boss_fight_attack_execute_fail",
        "boss_fight_attack_execute_success", "boss_fight_attack_regular_hit", "boss_fight_attack_small_crit",
        "boss_fight_attack_small_damage", "empireBossData", "empire_add_boss_action", "empireBattleHomeData",
        "empireHomeData", "seasonalLeaderboardData", "seasonalLeaderboardBossData", "intro_choose_class",
        "is_registered", "XRJobAreaPopup", "XRJobPhonePopup", "account_bind", "account_retrieve",
        "XRAccountTransfer", "intro_choose_name", "boss_fight_attack_failure", "boss_fight_attack_success",
        "XRChatPopup", "nil_data", "XRQuickTipsPopup", "XREmpireOtherLayer", "change_name", "XRCrateLayer",
        "XRDailyPromoLayer", "XRScratcherLayer"};
    // A set swallows repeated names, so this count shows that the list above has no name twice and
    // has lost none. It is fatal because the comparisons below rest on the list.
    ASSERT_EQ(table.size(), 130u);
    // ...and the research, goals and fight rows of later screens.
    const std::set<std::string> extras = {"perform_research", "get_achievement_data", "claim_achievement",
                                          "get_starter_achievement_data", "claim_starter_achievement",
                                          "XRAchievementClaimedPopup", "XRArenaBattleListLayer", "arenaListData",
                                          "arenaRewardData", "arena_opt_in_or_cancel", "battle_list_battle_action",
                                          "battle_attack", "XRBossFPSFightLayer", "seasonalLeaderboardBattleData",
                                          "shopWeaponsSubpageTab", "shopGearSubpageTab", "shopTechSubpageTab"};
    // The 17 extras share no name with the 130 of the table, so the union holds 147 names. The
    // sample table has 148 pairs, since "profileWall" takes two of them.
    std::set<std::string> expected = table;
    expected.insert(extras.begin(), extras.end());
    std::set<std::string> named;
    for (const auto& [identifier, builder] : factory->selectors()) named.insert(identifier);
    EXPECT_EQ(named, expected);
    // 131 pairs of the table and the extras.
    EXPECT_EQ(TestDataFactory::sampleTable().size(), 131u + extras.size());
    // Collects the different builders of the "profileWall" rows. Two rows with the same builder
    // leave one element, equal to the one in selectors(), so it does not matter which of the rows
    // a lookup by name finds.
    std::set<std::string> wallBuilders;
    for (const auto& [identifier, builder] : TestDataFactory::sampleTable())
        if (std::string_view(identifier) == "profileWall") wallBuilders.insert(builder);
    EXPECT_EQ(wallBuilders, std::set<std::string>{factory->selectors().at("profileWall")});
    std::set<std::string> empty;
    for (const auto& [identifier, builder] : factory->selectors()) {
        const Value sample = factory->getDictionaryForString(identifier);
        // A sample that is no dictionary stops the test here, so it cannot pass for one of the
        // empty samples counted on the next line.
        ASSERT_TRUE(sample.isDictionary()) << identifier;
        if (sample.count() == 0) empty.insert(identifier);
    }
    // The whole set is compared, so the test fails both when a listed sample gains entries and
    // when another one turns up empty.
    EXPECT_EQ(empty, (std::set<std::string>{
                         "XRAlliesLayer", "XROracleLayer", "XRLieutenantsLayer", "XRLieutenantAssignPopup",
                         "XRBossListLayer", "XRProfileLayer", "XRSettingsFeedbackPopup", "XRCashPopup",
                         "XREnergyPopup", "XRStaminaPopup", "XRMoreLayer", "intro_choose_name",
                         "boss_fight_attack_failure", "boss_fight_attack_success", "XRChatPopup", "nil_data"}));
    // Records stand in the samples where the files name them.
    EXPECT_EQ(factory->getDictionaryForString("playerData")["lt"]["name"].isAbsent(), false);
    EXPECT_EQ(factory->getDictionaryForString("miniChatData")["chats"].count(), 2u);
}

TEST_F(OfflineFactoryTest, AScreenRequestGetsTheLoadingNoticeThenItsSampleAfterASecond) {
    // Seeds whose first draw adds a popup and seeds whose first draw does not.
    int withPopup = 0, without = 0;
    // Looks for two seeds of each kind and stops as soon as it has them, or after seed 59. About
    // one seed in ten adds a popup, so the first few seeds alone may not contain any.
    for (uint64_t seed = 1; seed < 60 && (withPopup < 2 || without < 2); ++seed) {
        const bool popup = firstDraw(seed) % 10 == 0;
        // Skips a kind that already has its two runs. With two seeds without a popup done, for
        // instance, the loop only goes on for seeds whose first draw is a multiple of ten.
        if ((popup && withPopup >= 2) || (!popup && without >= 2)) continue;
        SCOPED_TRACE(seed);
        // A new source of the same seed starts again at its first draw, so the factory draws the
        // number that decided "popup" above.
        KTRandom::setSource(KTRandom::seededSource(seed));
        // Cleared so that entry 0 below is this request's notice. The received answers need no
        // clearing, because reply() compares counts.
        delegate->loading.clear();
        const Value got = reply([&] {
            factory->getInformationForIdentifierWithParams(Value("XRNewsLayer"), Value::dictionary({{"tab", "all"}}));
        });
        ASSERT_EQ(delegate->loading.size(), 1u);
        EXPECT_EQ(delegate->loading[0], Value("XRNewsLayer"));
        auto k = keys(got);
        EXPECT_TRUE(k.count("XRNewsLayer") && k.count("playerData") && k.count("miniChatData"));
        EXPECT_EQ(got["XRNewsLayer"]["news"].count(), 3u);
        if (popup) {
            ++withPopup;
            // Four entries are the screen, the player data, the mini chat and one popup. The check
            // is fatal because, after the three known names are erased, the line with k.begin()
            // needs exactly one name to be left.
            ASSERT_EQ(k.size(), 4u);
            k.erase("XRNewsLayer"), k.erase("playerData"), k.erase("miniChatData");
            EXPECT_TRUE(std::set<std::string>({"XRLevelUpPopup", "XRLieutenantUpPopup", "XRRankUpPopup"}).count(*k.begin()));
        } else {
            ++without;
            EXPECT_EQ(k.size(), 3u);
        }
    }
    // Both counts must be reached; otherwise the loop ran out of seeds and one of the branches
    // above was checked too little or not at all.
    EXPECT_EQ(withPopup, 2);
    EXPECT_EQ(without, 2);
}

TEST_F(OfflineFactoryTest, CreatingAFactoryLeavesTheProcessDrawsAsTheyWere) {
    // Set after SetUp() has already made a factory, so only the making of the second one below can
    // disturb the sequence.
    KTRandom::setSource(KTRandom::seededSource(7));
    (void)KTRandom::randomIntegerWithMinimumMaximum(0, INT32_MAX);
    auto another = make<TestDataFactory>();
    ASSERT_TRUE(another);
    // The seeded source goes on with its second draw.
    auto expected = KTRandom::seededSource(7);
    (void)expected();
    // The range 0 to INT32_MAX holds 2147483648 numbers, hence the modulus. The generator beside
    // it has dropped one value, as the test did before making the factory. A draw during
    // construction would put the left side at the third value.
    EXPECT_EQ(static_cast<uint32_t>(KTRandom::randomIntegerWithMinimumMaximum(0, INT32_MAX)), expected() % 2147483648u);
}

TEST_F(OfflineFactoryTest, RequestsAnsweredUnderAnotherNameOrWithTheRequest) {
    // A seed whose draws add no popup to any of these answers.
    KTRandom::setSource(KTRandom::seededSource(firstDraw(3) % 10 ? 3 : 4));
    // Sends one request and gives back the whole answer, so the brackets after each call pick the
    // entry by the name it was answered under. Each call waits out its own second in reply().
    const auto scene = [&](const char* id, Value params) {
        return reply([&] { factory->getInformationForIdentifierWithParams(Value(id), params); });
    };
    // Without a room name the request gets the list of rooms under the list's name; with
    // "room_name" set it gets the room under the name it asked for.
    EXPECT_FALSE(scene("chatRoomData", Value::dictionary())["chatRoomListData"].isAbsent());
    EXPECT_FALSE(scene("chatRoomData", Value::dictionary({{"room_name", "General"}}))["chatRoomData"].isAbsent());
    const Value speedUp = scene("XRSpeedUpPopup", Value::dictionary({{"slot", 2}}))["XRSpeedUpPopup"];
    // The parameters come back under "item": the slot 2 that was sent, and beside it the
    // identifier of the request, which the parameters did not hold.
    EXPECT_EQ(speedUp["item"]["slot"], Value(2));
    EXPECT_EQ(speedUp["item"]["identifier"], Value("XRSpeedUpPopup"));
    EXPECT_FALSE(speedUp["options"].isAbsent());
    // The boss fight is asked for with no parameters at all and is answered under the name of the
    // class choice.
    EXPECT_FALSE(scene("XRBossFightLayer", Value())["XRChooseClassPopup"].isAbsent());
}

// A list row hands its record as the request's parameters (the boss list's
// rows do): the answer carries them, and the row's record stays as it was.
TEST_F(OfflineFactoryTest, ARequestWhoseParametersAreARowsRecordIsAnswered) {
    // Every draw gives 1, and 1 % 10 is not 0, so no popup joins the answer. The record built on
    // the next line is the same in each run too.
    KTRandom::setSource([] { return 1u; });
    const Value boss = XRBossItem::populateItemFromTestFactory(3)->asValue();
    const Value answer = reply([&] { factory->getInformationForIdentifierWithParams(Value("XRSpeedUpPopup"), boss); });
    EXPECT_EQ(boss["bossKey"], Value("boss_3"));
    EXPECT_EQ(answer["XRSpeedUpPopup"]["item"]["bossKey"], Value("boss_3"));
    EXPECT_EQ(answer["XRSpeedUpPopup"]["item"]["identifier"], Value("XRSpeedUpPopup"));
    // The answer's item has an "identifier" and the row's record has none, so the two are separate
    // dictionaries. Were the record itself put into the answer, the added entry would show up
    // here.
    EXPECT_TRUE(boss["identifier"].isAbsent());
}

// A sample's record marker may carry the row's own fields, as a reply's row
// does: the alliance screen's members are hero records with their names,
// levels and ranks, their other fields the record's own.
TEST_F(OfflineFactoryTest, ARecordMarkersFieldsStandOnItsRecord) {
    KTRandom::setSource([] { return 1u; });
    const Value answer = reply([&] { factory->getInformationForIdentifierWithParams(Value("XREmpireLayer"), Value()); });
    const Value members = answer["XREmpireLayer"]["allies"];
    // The checks below read members 0 and 1, so fewer than two ends the test here.
    ASSERT_GE(members.count(), 2u);
    const Value first = members[0];
    // The cast gives null for a plain dictionary, which is how the test tells a real record from a
    // dictionary that merely has the same fields.
    auto record = std::dynamic_pointer_cast<KTRecordBase>(first.asDictionary());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->className(), "XRLieutenantItem");
    // "name_txt" comes from the fields beside the marker, while "name" further down is the
    // record's own "Hero 0". Both stand on the same record, so neither side has wiped out the
    // other.
    EXPECT_EQ(first["name_txt"], Value("Rook"));
    EXPECT_EQ(first["lvl_txt"], Value("LV10"));
    EXPECT_EQ(first["empire_rank_id"].longValue(), 4);
    EXPECT_EQ(first["name"], Value("Hero 0"));
    // The marker's own keys only say which record to build, and must not be left behind as fields
    // of it.
    EXPECT_TRUE(first["@record"].isAbsent() && first["index"].isAbsent());
    EXPECT_EQ(members[1]["name_txt"], Value("Mara"));
    EXPECT_EQ(answer["XREmpireLayer"]["identifier"], Value("empireHomeData"));
}

// A crate's drops are read as the server's drops are, by item type: each is
// a record of the class the inventory reads that type as, with its tier's
// rarity and its own fields.
TEST_F(OfflineFactoryTest, ACratesDropsAreRecordsOfTheirItemTypesClass) {
    KTRandom::setSource([] { return 1u; });
    const Value crate = reply([&] { factory->getInformationForIdentifierWithParams(Value("XRCrateLayer"), Value()); })["XRCrateLayer"];
    // "row" counts from zero within the tier's drops. Row 1 is gear in the rare tier and a weapon
    // in the common one, so the class cannot come from the position; nor can it come from the
    // tier, as rare row 2 is a vehicle.
    const struct {
        const char* tier;
        size_t row;
        const char* className;
        const char* name;
    } cases[] = {
        {"epic", 0, "XRWeaponItem", "Plasma Rifle"},
        {"rare", 1, "XRGearItem", "Riot Shield"},
        {"rare", 2, "XRVehicleItem", "Hover Bike"},
        {"common", 1, "XRWeaponItem", "Crowbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tier) + " " + c.name);
        const Value drop = crate[c.tier]["drops"][c.row];
        auto record = std::dynamic_pointer_cast<KTRecordBase>(drop.asDictionary());
        ASSERT_TRUE(record) << drop.description();
        EXPECT_EQ(record->className(), c.className);
        EXPECT_EQ(drop["name"], Value(c.name));
        // The tier's key in the crate and the rarity on the drop are the same text, such as "epic"
        // for the Plasma Rifle.
        EXPECT_EQ(drop["rarity"], Value(c.tier));
        EXPECT_FALSE(drop["cost"].isNil()) << "the record's own fields are lost";
        EXPECT_TRUE(drop["@item_type"].isAbsent());
    }
}

// Every picture the samples name, the records' pictures among them, is in
// the offline graphics folder, where the offline client reads it.
TEST_F(OfflineFactoryTest, EveryPictureTheSamplesNameIsInTheOfflineGraphics) {
    namespace fs = std::filesystem;
    // Read from the source tree, because SetUp() copies only the .json samples into the test's
    // bundle.
    const fs::path graphics = xrtest::sourceTree() / "bundle" / "offline" / "graphics";
    std::set<std::string> missing;
    // Goes down through arrays and dictionaries to the texts. It is a std::function because the
    // lambda has to call itself by name. Records are walked as dictionaries, which brings in the
    // pictures they name.
    std::function<void(const Value&)> visit = [&](const Value& v) {
        if (auto items = v.asArray()) {
            for (const Value& item : *items) visit(item);
        } else if (auto entries = v.asDictionary()) {
            for (size_t i = 0; i < entries->count(); ++i) visit(entries->valueAt(i));
        } else if (v.isText()) {
            const std::string name = v.asText();
            // The length check keeps a bare ".png" from counting as a picture name.
            const bool picture = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".jpg"));
            // Missing names are gathered and not reported one by one, so a single run lists them
            // all, each of them once.
            if (picture && !fs::is_regular_file(graphics / name)) missing.insert(name);
        }
    };
    for (const auto& [identifier, builder] : TestDataFactory::sampleTable()) visit(factory->getDictionaryForString(identifier));
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST_F(OfflineFactoryTest, ActionsAnswerTheirResponseIdentifiers) {
    // An absent "entry" only asks that the answer is there under the name in "answer". Any other
    // value must match it in full, so Value::dictionary() demands an empty entry and not just a
    // present one.
    struct Case {
        const char* action;
        Value params;
        const char* answer;
        Value entry;
    } cases[] = {
        {"heal_player", Value(), "nil_data", Value::dictionary()},
        {"upgrade_stats", Value(), "nil_data", Value::dictionary()},
        {"bank_withdraw", Value(), "bankData", Value()},
        {"wall_comment", Value(), "profileWall", Value()},
        {"chest_purchase", Value::dictionary({{"amount", 3}}), "XRCrateTriplePopup", Value()},
        {"collect_job", Value::dictionary({{"stage", 2}}), "jobsData", Value()},
        {"missing_purchase", Value::dictionary({{"id", "77"}, {"item_category", "500"}, {"amount", "2"}}), "missing_purchase",
         Value::dictionary({{"items", Value::array({Value::dictionary({{"item_category", "500"}, {"id", "77"}, {"amount", "2"}})})}})},
        {"is_registered", Value(), "is_registered", Value()},
        {"boss_fight_collect_action", Value(), "boss_fight_attack_small_crit", Value()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.action);
        // The seed's draws add no popup: the answer holds three entries.
        for (uint64_t seed = 1;; ++seed) {
            KTRandom::setSource(KTRandom::seededSource(seed));
            const Value got = reply([&] { factory->submitUserActionWithParams(Value(c.action), c.params); });
            // The three entries are the answer, the player data and the mini chat. A popup makes
            // four, and then the request is sent again with the next seed.
            if (got.count() != 3) continue;
            ASSERT_FALSE(got[c.answer].isAbsent()) << got.description();
            if (!c.entry.isAbsent()) EXPECT_EQ(got[c.answer], c.entry);
            // Only this action gets a closer look: stage 2 went in as a parameter, so the area
            // must carry the id 2 and the map named after it.
            if (std::string(c.action) == "collect_job") {
                // The stage's area as the map reads it: its map library and its jobs.
                auto area = XRJobAreaItem::recordFromValue(got["jobsData"]);
                ASSERT_TRUE(area);
                EXPECT_EQ(area->stage_id().longValue(), 2);
                EXPECT_EQ(area->stage_area(), Value("maps/area_2/area_2.xml"));
                EXPECT_EQ(area->jobRecords().size(), 3u);
                EXPECT_FALSE(area->boss_id().isNil());
            }
            break;
        }
    }
    // "do_job": the job result, or the missing items naming the quest.
    std::set<std::string> seen;
    // The draw decides which of the two answers comes, so seeds are tried until both have been
    // seen, at most up to 39. The size check after the loop fails if one of them never came.
    for (uint64_t seed = 1; seen.size() < 2 && seed < 40; ++seed) {
        KTRandom::setSource(KTRandom::seededSource(seed));
        const Value got = reply([&] { factory->submitUserActionWithParams(Value("do_job"), Value::dictionary({{"questId", 13}})); });
        if (!got["XRMissingPopup"].isAbsent()) {
            EXPECT_EQ(got["XRMissingPopup"]["job_id"], Value(13));
            seen.insert("missing");
        }
        if (!got["do_job"].isAbsent()) {
            // The attempt's view holds the job's result: a job record of the quest asked for.
            auto job = std::dynamic_pointer_cast<XRJobItem>(got["do_job"]["do_job"].asDictionary());
            // Null if the entry is a plain dictionary or a record of another class. The check must
            // be fatal, as the next lines go through the pointer.
            ASSERT_TRUE(job) << got["do_job"].description();
            EXPECT_EQ(job->job_id(), Value(13));
            EXPECT_FALSE(job->cash_txt().isNil());
            seen.insert("result");
        }
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(OfflineFactoryTest, ActionsWithoutAnEntryStillCloseTheLoadingNotice) {
    for (const char* action : {"get_audio_settings", "buy_more_scratcher", "claim_scratcher"}) {
        SCOPED_TRACE(action);
        const Value got = reply([&] { factory->submitUserActionWithParams(Value(action), Value()); });
        // The complete set of names is compared, so an entry for the action, or a popup added to
        // the answer, would fail as well.
        EXPECT_EQ(keys(got), (std::set<std::string>{"playerData", "miniChatData"}));
    }
}

// The loop is never run in this test: the errors, the logout notice and the answer to the lost
// focus must all be there as soon as the calls return.
TEST_F(OfflineFactoryTest, SocialCallsFailAndTheOwnerHearsOfTheLogout) {
    factory->connectToFacebook();
    factory->facebookReauthWithPublishPermissions(Value());
    factory->getFacebookFriends();
    factory->sendFacebookAppRequestWithSuggestedFBidsAndMetaData("m", Value(), Value());
    factory->postToFacebookWallWithImgUrlAndLinkWithLinkTitle("t", "i", "l", "lt");
    factory->postMessageToTwitter("t");
    factory->receivedTokenFromApple({1, 2});
    // The one call here whose result is checked: it returns false and also reports an error, the
    // eighth after those of the seven calls above.
    EXPECT_FALSE(factory->processRemoteNotification(Value::dictionary()));
    // In the order of the calls above, since the loop below pairs errors and texts by index.
    // Moving a call means moving its text.
    const std::vector<std::string> texts = {"Could not connect to facebook", "Could not reauth with facebook",
                                            "Could not get facebook friends", "Could not send facebook app request",
                                            "Could not post to facebook wall", "Could not post message to Twitter",
                                            "Could not handle token", "Could not process remote notification"};
    ASSERT_EQ(delegate->errors.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(delegate->errors[i].description(), texts[i]);
        EXPECT_EQ(delegate->errors[i].code(), 1);
        EXPECT_EQ(delegate->errors[i].domain(), kKTErrorDomain);
    }
    EXPECT_EQ(delegate->errors[0].reason(), "This is the test data factory");
    // The last error writes "datafactory" as one word where the first has two. The comparison is
    // exact, so the two reasons cannot share one constant.
    EXPECT_EQ(delegate->errors[7].reason(), "This is the test datafactory");

    factory->logout();
    EXPECT_EQ(owner->logouts, 1);
    factory->losingFocus();
    ASSERT_FALSE(delegate->received.empty());
    // Unlike a screen request, this answer comes without the wait of a second: the clock has not
    // moved since the call.
    EXPECT_EQ(delegate->received.back(), Value::dictionary({{"losing_focus", Value::dictionary()}}));
    // Nothing leaves through a transport: the factory has none.
    EXPECT_FALSE(factory->jsonClass());
}

}  // namespace OfflineFactoryTest
