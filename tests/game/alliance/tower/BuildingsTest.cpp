// The building info panels and building clips: texts, pack lines and
// buttons, the picture chosen for a building, and the nuke silo's rocket.

#include <gtest/gtest.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/alliance/tower/XREmpireBattleBuildings.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace {

// The extra fields go into the inner building, replacing a default of the same key: {"hitpoints",
// 0} takes the place of 80. The outer keys own_tower, battleEnded and empire_id are out of their
// reach, so a test that needs another battleEnded sets it on the result.
Value hospital(bool own, std::initializer_list<std::pair<const char*, Value>> extra = {}) {
    Value b = Value::dictionary({{"type_str", "hospital"}, {"name", "Infirmary"}, {"level", 3}, {"hitpoints", 80},
                                 {"point_value", 120}, {"defender_slots", 4}, {"shield", 0}, {"formation_id", "f9"},
                                 {"health_pack_info", Value::dictionary({{"num_packs", 6}})}});
    for (const auto& [k, v] : extra) b.setObjectForKey(Value(k), v);
    return Value::dictionary({{"building", b}, {"own_tower", own}, {"battleEnded", false}, {"empire_id", 11}});
}

TEST(BuildingPictures, ChooseTheSymbolByKindStateAndSide) {
    const std::string lib = war::kBuildingsLibrary;
    EXPECT_EQ(XREveBuildingInfo::pictureOf(hospital(true)), std::make_pair(lib, std::string("building_hospital")));
    EXPECT_EQ(XREveBuildingInfo::pictureOf(hospital(false)), std::make_pair(lib, std::string("building_hospital_red")));
    // Without hit points the kind no longer counts: a hospital becomes rubble. The side still
    // does, so the enemy's rubble keeps the _red ending.
    EXPECT_EQ(XREveBuildingInfo::pictureOf(hospital(false, {{"hitpoints", 0}})),
              std::make_pair(lib, std::string("building_rubble_red")));
    // Half a hit point is rubble as well, so destruction is not a plain comparison with zero.
    EXPECT_EQ(XREveBuildingInfo::pictureOf(hospital(true, {{"hitpoints", 0.5}})),
              std::make_pair(lib, std::string("building_rubble")));
    const Value display = Value::dictionary({{"xml", "event/own.xml"}, {"linkage", "fort"}});
    // A display entry wins over both kind and side: this is an enemy hospital, yet neither its
    // kind nor a _red ending appears in the symbol.
    EXPECT_EQ(XREveBuildingInfo::pictureOf(hospital(false, {{"display", display}})), std::make_pair(std::string("event/own.xml"), std::string("fort")));
}

struct BuildingsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/missions/training/layouts");
        // Only the two panels are exported, as panel() asks for them by name. The large one adds
        // active_btn and disabled_btn, the pair that swaps when packs can no longer be used.
        library("tower/panels.xml", R"(fps 30
symbol caption text value= width=200 height=40 font=Verdana-Bold size=10 color=FFFFFF lineType=multiline
symbol box clip
symbol btn clip
  child status_txt caption
symbol active clip
  child button btn
symbol info - class=XREveBuildingInfo export=1
  child image_holder box
  child name_txt caption
  child info_txt caption
  child info_btn box
  child special_txt caption
  child help_text_popup box
symbol info_large - class=XREveBuildingInfoLarge export=1
  child image_holder box
  child name_txt caption
  child info_txt caption
  child info_btn box
  child special_txt caption
  child help_text_popup box
  child active_btn active
  child disabled_btn btn
)");
    }
    // The library arrives through a callback, so the loop runs until the panel is there or 5
    // seconds have passed. On a timeout the result is null, which is why callers assert it first.
    template <class T>
    std::shared_ptr<T> panel(const char* symbol) {
        std::shared_ptr<T> out;
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion("tower/panels.xml", [&](const KTLibraryPtr& lib) {
            out = KTMovieClip::movieWithLibraryAndLinkName<T>(lib, symbol);
        });
        loop->runUntil([&] { return out != nullptr; }, 5.0);
        return out;
    }
    // Settles first, because the picture may come in after the populate has returned. An empty
    // string means that the holder has no child.
    std::string picture(const std::shared_ptr<XREveBuildingInfo>& p) {
        settle();
        auto holder = p->image_holder();
        return holder->children().empty() ? "" : std::dynamic_pointer_cast<KTMovieClip>(holder->children().front())->instanceName();
    }
};

TEST_F(BuildingsTest, AnEnemyHospitalIsRedWithoutPacks) {
    auto p = panel<XREveBuildingInfo>("info");
    ASSERT_TRUE(p);
    // Populated with no loader, so the picture has to come without one. The six packs in the data
    // must not show for an enemy building.
    p->populateWithDictionaryAndLoader(hospital(false), nullptr);
    EXPECT_EQ(text(p->name_txt()), "<color:#F00000>Infirmary (LV 3)</color>");
    EXPECT_EQ(text(p->info_txt()), "Value: 120 PTS\nHP: 80\nDefender Slots: 4");
    EXPECT_EQ(text(p->special_txt()), "");
    EXPECT_FALSE(p->info_btn()->isVisible());
    EXPECT_EQ(picture(p), "building_hospital_red");
}

TEST_F(BuildingsTest, AnOwnHospitalCountsItsPacksUntilTheBattleEnds) {
    auto p = panel<XREveBuildingInfoLarge>("info_large");
    ASSERT_TRUE(p);
    p->populateWithDictionaryAndLoader(hospital(true), nullptr);
    EXPECT_EQ(text(p->name_txt()), "<color:#04C1F8>Infirmary (LV 3)</color>");
    EXPECT_EQ(text(p->special_txt()), "Health Pack: 6");
    EXPECT_FALSE(p->disabled_btn()->isVisible());
    EXPECT_TRUE(p->active_btn()->mouseEnabled());
    EXPECT_EQ(text(p->active_btn()->getChildByNameSequence("button|status_txt")), "Use Health Pack");
    EXPECT_EQ(picture(p), "building_hospital");

    const Value params = Value::dictionary({{"tower_formation_id", "f9"}, {"empire_id", 11}});
    // The click's target and its parameters are checked here, then the handler is called directly
    // below. Together they cover the way from the tap to the notification.
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*p->active_btn(), "ON_CLICK", "pressHealthPack:withParams:", params));
    // The posted parameters arrive as the observer's third argument. A shorter call leaves an
    // empty Value, which fails the comparison.
    Value posted;
    const auto id = NotificationCenter::defaultCenter().addObserver(
        "xrEmpireBattleUseHealthPack", Callback([&](std::span<const Value> a) { posted = a.size() > 2 ? a[2] : Value(); }));
    p->pressHealthPackWithParams(Value(), params);
    // The callback writes into a local variable through a reference, and the center is shared, so
    // the observer must go before the test returns.
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(posted, params);

    // battleEnded belongs to the outer dictionary. The same panel is filled again with six packs
    // still in the data, so the zero comes from the ended battle alone and the buttons must swap
    // back.
    Value ended = hospital(true);
    ended.setObjectForKey(Value("battleEnded"), Value(true));
    p->populateWithDictionaryAndLoader(ended, nullptr);
    EXPECT_EQ(text(p->special_txt()), "Health Pack: 0");
    EXPECT_TRUE(p->disabled_btn()->isVisible());
    EXPECT_FALSE(p->active_btn()->mouseEnabled());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(BuildingsTest, AShieldedBuildingShowsItsShield) {
    auto p = panel<XREveBuildingInfo>("info");
    ASSERT_TRUE(p);
    // The kind "main" is drawn as building_hq. A shield of 9 puts its own line where the hit
    // points stood, although hitpoints is still 80.
    p->populateWithDictionaryAndLoader(hospital(true, {{"type_str", "main"}, {"shield", 9}}), nullptr);
    EXPECT_EQ(text(p->info_txt()), "Value: 120 PTS\nShield Integrity: 9\nDefender Slots: 4");
    EXPECT_EQ(picture(p), "building_hq");
    auto building = std::dynamic_pointer_cast<KTMovieClip>(p->image_holder()->children().front());
    EXPECT_TRUE(building->getChildByName("shield")->isVisible());
}

// Flat, unlike hospital(): the kind is type_id, the hit points are health, and own_tower is a
// number rather than a flag.
Value nukeBuilding(bool own, Value info) {
    return Value::dictionary({{"type_id", "nuke"}, {"health", 10}, {"own_tower", own ? 1 : 0}, {"nuke_info", info}});
}

TEST_F(BuildingsTest, TheSiloReadiesHidesAndLaunchesItsRocketOnce) {
    std::shared_ptr<XREmpireBattleBuildingNuke> silo;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(war::kBuildingsLibrary, [&](const KTLibraryPtr& lib) {
        silo = KTMovieClip::movieWithLibraryAndLinkName<XREmpireBattleBuildingNuke>(lib, "building_nuke");
    });
    loop->runUntil([&] { return silo != nullptr; }, 5.0);
    ASSERT_TRUE(silo);
    auto inner = std::dynamic_pointer_cast<KTMovieClip>(silo->getChildByName("nuke"));
    auto rocket = inner->getChildByName("rocket");
    // Launch times below are set against the real clock, as seconds before this moment.
    const double now = secondsSince1970();

    // Launched 100 seconds ago with 60 to wait: the wait is over, so the rocket has left and is
    // hidden.
    silo->populateWithDictionaryAndLoader(nukeBuilding(true, Value::dictionary({{"time_launched", now - 100}, {"time_until_launch", 60},
                                                                               {"has_launched", true}})),
                                          nullptr);
    EXPECT_FALSE(rocket->isVisible());
    // Shown again by hand, so that the visibility checked two populates later tells whether either
    // of them hid the rocket.
    rocket->setVisible(true);
    silo->populateWithDictionaryAndLoader(nukeBuilding(true, Value::dictionary({{"time_launched", now}, {"time_until_launch", 60},
                                                                               {"has_launched", true}})),
                                          nullptr);
    EXPECT_EQ(inner->currentFrameLabel(), "ready");
    // Launched this very second, its activation short: neither gone nor readied.
    inner->gotoAndStop(Value(0));
    // One of the two activation tokens is missing, which keeps the silo from getting ready. The
    // step back to frame 0 is needed because the "ready" label of the populate before could
    // otherwise remain.
    silo->populateWithDictionaryAndLoader(
        nukeBuilding(true, Value::dictionary({{"time_launched", now}, {"time_until_launch", 0}, {"has_launched", true},
                                              {"current_activation_tokens", 1}, {"required_activation_tokens", 2}})),
        nullptr);
    EXPECT_TRUE(rocket->isVisible());
    EXPECT_NE(inner->currentFrameLabel(), "ready");
    // However often the silo is filled, it may observe only once, or one launch would be handled
    // several times. An own silo listens to its own side's notification and not to the other's.
    for (int i = 0; i < 3; ++i) silo->populateWithDictionaryAndLoader(nukeBuilding(true, Value::dictionary()), nullptr);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(war::kYourNukeLaunch), 1u);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(war::kTheirNukeLaunch), 0u);

    // The other side's launch is posted first, while the clip is not yet at "launch"; afterwards
    // the label could no longer tell the two apart.
    NotificationCenter::defaultCenter().post(war::kTheirNukeLaunch);
    EXPECT_NE(inner->currentFrameLabel(), "launch");
    NotificationCenter::defaultCenter().post(war::kYourNukeLaunch);
    EXPECT_EQ(inner->currentFrameLabel(), "launch");
    // The rocket disappears about a second after the launch: still there at 0.9 seconds, gone at
    // 0.9 + 0.2 = 1.1.
    loop->advance(0.9);
    EXPECT_TRUE(rocket->isVisible());
    loop->advance(0.2);
    EXPECT_FALSE(rocket->isVisible());

    // The center outlives the silo, so the silo has to take its observer out when it is destroyed.
    silo.reset();
    inner.reset();
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(war::kYourNukeLaunch), 0u);
}

}  // namespace
