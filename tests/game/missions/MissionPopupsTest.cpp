// The mission popups, the details clips, the stage strip and the result clip.

#include <gmock/gmock.h>

#include "MissionsFixture.h"
#include "game/heroes/records/XRInventoryItem.h"
#include "game/missions/XRJobPopups.h"
#include "game/shell/XRClipWrappers.h"

using namespace missiontest;

namespace {

// Adds the shell's popups to the missions fixture. The tests of the details, the strip and the
// result clip further down run on MissionsTest itself and do without them.
struct PopupsTest : MissionsTest {
    void SetUp() override {
        MissionsTest::SetUp();
        useShellPopups();
    }
    // A picture the popup loads, present in the graphics folder.
    void picture(const std::string& path) {
        // The same placeholder is copied whatever the path, so a test can tell that a picture was
        // loaded, but not which one by its looks. Overwriting lets a path be set up twice.
        std::filesystem::create_directories((root / path).parent_path());
        std::filesystem::copy_file(xrtest::sampleGraphics() / "placeholder/panel.png", root / path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

}  // namespace

TEST_F(PopupsTest, AMasteredJobShowsGoldStarsToItsLevelAndTakesATapAfterASecond) {
    auto popup = showResults<XRJobMasteredPopup>(Value::dictionary({{"level", 3}, {"name", "Docks"}}));
    ASSERT_TRUE(popup);
    // This local hides the fixture's own "root", the folder that picture() writes to; within this
    // test the name means the popup's clip.
    auto root = popup->mV();
    // Level 3 turns stars 1 to 3 gold and leaves 4 and 5 grey.
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(at(root, "star_" + std::to_string(k) + "|star")->linkageName(), k <= 3 ? "gold_star" : "grey_star") << k;
    EXPECT_EQ(textAt(root, "info_txt_wrapper|txt"), "Docks");
    EXPECT_EQ(textAt(root, "mastered_title|title"), "MISSION COMPLETE!");
    EXPECT_EQ(textAt(root, "stat_reward_holder|stat_txt"), "+1 Stat Point!");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"job_mastered"});
    // The popup opens without a click handler, so an early tap cannot dismiss it. The handler is
    // there by 1.2 seconds.
    EXPECT_FALSE(KTClipEvents::hasEventType(*root, "ON_CLICK"));
    seconds(1.2);
    EXPECT_TRUE(KTClipEvents::hasEventType(*root, "ON_CLICK"));
    // Its timeline's end closes it and tells the map.
    seconds(3);
    // No tap was made, so the message and the close below come from the timeline alone, within 4.2
    // seconds of opening. The recorded arguments leave out the sender, which makes args[1] the
    // identifier.
    const auto told = delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].args[1], Value("job_mastered_popup_close"));
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PopupsTest, TheBossPhoneRingsUntilAButtonAndOnlyEnterSummons) {
    // Mastering the area's final job wakes its boss: the map hands the boss
    // to the shell as local data, and the shell opens the phone.
    auto map = showMap(area(1, {quest(10, {{"is_final", 1}}), quest(11)}));
    ASSERT_TRUE(map);
    // Progress 4 of 4 on the job marked "is_final" is what wakes the boss. "rival_name" becomes
    // the phone's title, and the boss's key and level come back later in the summons.
    reply("do_job", Value::dictionary({{"success", true}, {"questId", 10}, {"progress", 4}, {"progress_req", 4},
                                       {"progress_level", 1}, {"rival_name", "Ogre"},
                                       {"compl_evt", Value::dictionary({{"text", "He is coming."}})},
                                       {"boss", Value::dictionary({{"key", "ogre_key"}, {"lvl", 12}})}}));
    ASSERT_TRUE(passOnLocalData());
    auto popup = opened<XRJobPhonePopup>();
    ASSERT_TRUE(popup);
    auto contents = at(popup->mV(), "centered_contents|popup");
    int warnings = 0;
    // Walks the whole tree under the popup, since the warnings have no names to ask for. It is a
    // std::function because a plain lambda cannot call itself by name.
    std::function<void(const sg::NodePtr&)> count = [&](const sg::NodePtr& node) {
        if (text(node) == "WARNING! - ") ++warnings;
        for (const auto& child : node->children()) count(child);
    };
    count(contents);
    EXPECT_EQ(warnings, 14);
    EXPECT_EQ(textAt(contents, "title_txt"), "Ogre");
    EXPECT_EQ(textAt(contents, "enter_btn|btn|txt"), "ENTER FIGHT!");
    // One loop is started for the whole ringing, so every way out has to stop it; the stop calls
    // are counted below.
    ASSERT_EQ(delegate->callsNamed("baseLayer:playLoopSound:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("baseLayer:playLoopSound:")[0].args[0], Value("boss_calling_loop"));

    click(at(contents, "enter_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"boss_summon_action"});
    // The key goes back as it came, and the boss's level 12 is sent as "lvl_range".
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"key", "ogre_key"}, {"fightIfExists", true}, {"lvl_range", 12}}));
    EXPECT_EQ(delegate->callsNamed("baseLayer:stopLoopSound:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);

    // The boss button rings again; hanging up sends nothing and stops the ringing.
    click(map->currentArea()->getChildByName("boss_btn"));
    ASSERT_TRUE(passOnLocalData());
    // Forgets the first phone's summons, so that the check for an empty list below speaks of
    // hanging up alone.
    dataFactory->clear();
    auto again = opened<XRJobPhonePopup>();
    // The first phone is still held by "popup", so a different pointer proves that a new phone
    // opened and that the checks below do not read the old one.
    ASSERT_NE(again, popup);
    ASSERT_TRUE(again);
    click(at(again->mV(), "centered_contents|popup|close_btn"));
    EXPECT_TRUE(dataFactory->submitted.empty());
    // The count runs over the whole test: one stop from entering the fight and one from hanging
    // up.
    EXPECT_EQ(delegate->callsNamed("baseLayer:stopLoopSound:").size(), 2u);
    // Once hung up, the phone's buttons take no more clicks, so a late press on "enter" cannot
    // send a summons.
    EXPECT_FALSE(again->mouseChildren());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PopupsTest, ANewAreaShowsItsPictureAndClosesAfterATap) {
    // The file name carries the stage id, 4, which the popup's data gives as "stage_id".
    picture("dynamic_images/area_v2_4_on.png");
    auto popup = showResults<XRUnlockPopup>(Value::dictionary({{"stage_id", 4}, {"name", "Harbor"}}));
    ASSERT_TRUE(popup);
    // The picture has to be loaded before its holder can be asked for children.
    settle();
    auto image = at(popup->mV(), "centered_contents|popup|image_holder|icon_holder");
    EXPECT_FALSE(image->children().empty());
    EXPECT_EQ(textAt(popup->mV(), "centered_contents|popup|image_holder|txt"), "Harbor");
    EXPECT_EQ(textAt(popup->mV(), "centered_contents|popup|new_area_txt|txt"), "New area unlocked!");
    auto centered = popup->centeredContents();
    // The popup is given half a second before the tap that has to close it.
    seconds(0.5);
    click(at(popup->mV(), "centered_contents|popup"));
    EXPECT_EQ(labelOf(centered), "close");
    // The frame is noted after the first tap. Had the second tap started the closing again, the
    // timeline would have jumped back and the frame would differ.
    const int frame = centered->currentFrame();
    click(at(popup->mV(), "centered_contents|popup"));  // a second tap while closing
    EXPECT_EQ(centered->currentFrame(), frame);
    seconds(1);
    // Two taps still give one close, and it comes when the closing timeline has run, not at the
    // tap.
    EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
}

TEST_F(PopupsTest, TheAreaStoryFallsBackToItsPlainPicture) {
    // This is the one story picture put in the folder, under the very path the data names, so a
    // filled holder means that this file was used.
    picture("story/harbor.png");
    auto popup = showResults<XRJobAreaPopup>(Value::dictionary({{"description", "Long ago"}, {"story_image", "story/harbor.png"}}));
    ASSERT_TRUE(popup);
    settle();
    auto contents = at(popup->mV(), "centered_contents|popup");
    EXPECT_FALSE(at(contents, "icon_holder")->children().empty());
    // The data has no title, so the field must be emptied rather than keep the text of the layout.
    EXPECT_EQ(textAt(contents, "title_txt"), "");
    EXPECT_EQ(textAt(contents, "info_txt"), "Long ago");
    EXPECT_EQ(textAt(contents, "continue_btn|btn|txt"), "CONTINUE");
    click(at(contents, "continue_btn"));
    // The story leaves by the animated close with the label "close", not by the plain
    // "basePopupClose:" of the popups above.
    const auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args[0], Value("close"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// ---- details clips, stage strip, result clip ------------------------------------------------------

// The details of a job: its name, progress held at full, rewards, cost and
// story; a job result rewrites the rewards, progress and story, the bar
// growing to the new progress rather than jumping.
TEST_F(MissionsTest, TheDetailsShowTheJobAndAResultRewritesThem) {
    // Job 10 stands at 6 of 4, past its end, to show that both the percentage and the bar stop at
    // full. Its money reward is a pair, which is shown as a range, "+$100-$200".
    auto screen = showMap(area(1, {quest(10, {{"money_reward", Value::array({100, 200})}, {"exp_reward", 5}, {"energy", 3},
                                              {"progress", 6}, {"progress_req", 4}, {"progress_level", 1},
                                              {"story", "The docks are quiet."}}),
                                   quest(11, {{"progress", 1}, {"progress_req", 4}}), quest(12, {{"is_final", 1}})}));
    ASSERT_TRUE(screen);
    // Jobs are counted from 1 here, so this opens job 10, the first in the list.
    clickJob(screen, 1);
    auto details = screen->openPopup();
    ASSERT_TRUE(details);
    struct Text {
        const char* path;
        const char* shown;
    };
    // "when" goes into the failure message, since the same paths are checked three times with
    // different jobs.
    auto expectTexts = [&](std::initializer_list<Text> texts, const char* when) {
        for (const Text& t : texts) EXPECT_EQ(textAt(details, t.path), t.shown) << when << ": " << t.path;
    };
    expectTexts({{"name_txt", "Job 10"}, {"percent_txt", "100%"}, {"cash_txt", "+$100-$200"}, {"xp_txt", "+5 XP"},
                 {"energy_txt", "-3"}, {"info_txt_scroll|desc|txt", "The docks are quiet."}},
                "job 10");
    EXPECT_FLOAT_EQ(details->progress_bar()->scaleX(), 1.0f);

    // Another job's details replace them, with nothing left of the first.
    screen->jobAreaSelectJob(screen->currentArea().get(), Value(11));
    // The clip is reused, not built again, so a field that the new job does not fill has to be
    // cleared. Job 11 has no money, energy or story, and 1 of 4 gives 25% and a scale of 0.25.
    ASSERT_EQ(screen->openPopup(), details);
    expectTexts({{"name_txt", "Job 11"}, {"percent_txt", "25%"}, {"cash_txt", ""}, {"energy_txt", ""},
                 {"info_txt_scroll|desc|txt", ""}},
                "job 11");
    EXPECT_FLOAT_EQ(details->progress_bar()->scaleX(), 0.25f);

    // A result names its gains differently from a job's record: "goldGain", "expGain" and
    // "energySpent" in place of "money_reward", "exp_reward" and "energy". All of them land in the
    // same fields.
    reply("do_job", Value::dictionary({{"success", true}, {"questId", 11}, {"progress", 3}, {"progress_req", 4},
                                       {"progress_level", 0}, {"goldGain", 150}, {"expGain", 6}, {"energySpent", 2},
                                       {"story", "The crates are ours."}}));
    expectTexts({{"name_txt", "Job 11"}, {"percent_txt", "75%"}, {"cash_txt", "+$150"}, {"xp_txt", "+6 XP"},
                 {"energy_txt", "-2"}, {"info_txt_scroll|desc|txt", "The crates are ours."}},
                "result");
    // The percentage text already says 75% while the bar has not moved yet. It reaches 3 of 4, or
    // 0.75, within the following second.
    EXPECT_FLOAT_EQ(details->progress_bar()->scaleX(), 0.25f);
    seconds(1);
    EXPECT_FLOAT_EQ(details->progress_bar()->scaleX(), 0.75f);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST(ChallengeOdds, TheOddsLabelFollowsTheRatio) {
    // The values sit close to the limits: 0.8111 is still "good" while 0.811 is "medium", and
    // 0.256 is already "zero". The first entry is spelled out as a std::pair because the list
    // takes its type from it; the bare braces after it could not supply one.
    for (const auto& [ratio, label] : {std::pair{1.0, "great"}, {0.9, "good"}, {0.8111, "good"}, {0.811, "medium"},
                                       {0.7, "medium"}, {0.5, "bad"}, {0.3, "no_chance"}, {0.256, "zero"}, {0.2, "zero"}})
        EXPECT_EQ(XRJobsLayerChallengeContents::frameLabelForProgress(ratio), label) << ratio;
}

TEST_F(MissionsTest, AChallengeShowsItsHeroesFromTheLastHolderAndItsOdds) {
    const Value heroes = Value::array({Value::dictionary({{"image", "heroes/a.png"}}), Value::dictionary({{"image", "heroes/b.png"}})});
    // Job 11 has odds and no required items, so it is open. Job 12 lacks an item, 0 of 1 gems, so
    // it is locked. requirement() takes the number owned before the number needed.
    auto screen = showMap(area(1, {quest(10), challengeQuest(11, {{"progress", 9}, {"progress_req", 10}, {"lt_rolls", heroes}}),
                                   challengeQuest(12, {{"req_items", Value::array({requirement(3, "loot", 0, 1,
                                                                                               {{"name", "Gem"},
                                                                                                {"help", "boss fight"},
                                                                                                {"image", "x.png"}})})}})}));
    ASSERT_TRUE(screen);
    clickJob(screen, 2);
    auto challenge = std::dynamic_pointer_cast<XRJobsLayerChallengeContents>(screen->openPopup());
    ASSERT_TRUE(challenge);
    // The holders are numbered from 1. Those from 3 on are visible and grey, while 1 and 2 are
    // hidden.
    for (int k = 1; k <= 5; ++k) {
        auto holder = std::dynamic_pointer_cast<XRHolderWrapper>(challenge->getChildByName("lieutenant_holder_" + std::to_string(k)));
        EXPECT_EQ(holder->isVisible(), k >= 3) << k;
        if (k >= 3) EXPECT_TRUE(holder->grayscale()) << k;
    }
    // Progress 9 of 10 is a ratio of 0.9, which the odds table above names "good".
    EXPECT_EQ(labelOf(challenge->bar_mask()), "good");
    EXPECT_FALSE(challenge->locked()->isVisible());

    // The other challenge still lacks its gem.
    screen->jobAreaSelectJob(screen->currentArea().get(), Value(12));
    // The same clip now shows job 12, so the lock that was hidden for job 11 has to be switched on
    // again.
    EXPECT_EQ(screen->openPopup(), challenge);
    EXPECT_TRUE(challenge->locked()->isVisible());
    EXPECT_EQ(textAt(challenge, "locked|txt"), "Gem");
    // The fixed texts are written after the lock's own.
    EXPECT_EQ(textAt(challenge, "locked|found_txt"), "FOUND IN THIS AREA'S BOSS FIGHT");
}

TEST_F(MissionsTest, AShortRequirementIsRedUntilTheJobIsDoneAndItsTapAsksForTheItem) {
    // Item 1 is short with 1 of 2 and item 2 is complete with 2 of 2. The hero needs 0 and has 0,
    // which counts as met, so its holder stays white.
    auto screen = showMap(area(1, {quest(10, {{"req_items", Value::array({requirement(1, "loot", 1, 2), requirement(2, "loot", 2, 2)})},
                                              {"general", requirement(7, "lieutenant", 0, 0)}}),
                                   quest(11), quest(12)}));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    auto contents = std::dynamic_pointer_cast<XRJobsLayerJobContents>(screen->openPopup());
    ASSERT_TRUE(contents);
    // Taken from the map's own area data, where job 10 is at index 0, to compare with the list
    // that the tap hands on.
    const Value items = screen->areaItem()["jobs"].at(0)["items"];
    ASSERT_EQ(items.count(), 2u);
    const sg::Color3B white{255, 255, 255};
    EXPECT_EQ(contents->lieutenant_holder()->color(), white);
    EXPECT_NE(contents->requirementHolder(0)->color(), white);
    EXPECT_EQ(contents->requirementHolder(1)->color(), white);
    // Marks the job as done without a reply. The short item turns white although its numbers have
    // not changed.
    contents->forceJobPerformed();
    EXPECT_EQ(contents->requirementHolder(0)->color(), white);

    // Shown anew, the short requirement asks for the item.
    screen->jobAreaSelectJob(screen->currentArea().get(), Value(10));
    click(contents->requirementHolder(0));
    const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRAssetPopup"));
    // The index is the tapped holder's place in the list. The whole list goes along, both items,
    // and not the short one alone.
    EXPECT_EQ(asked[0].args[1]["index"], Value(0));
    EXPECT_EQ(asked[0].args[1]["items"], items);
    // The loader is the map screen itself, the same object and not a copy.
    EXPECT_EQ(asked[0].args[1]["loader"].asObject(), screen);
}

TEST_F(MissionsTest, TheStageStripCentresTheSelectedTabWithinItsContent) {
    auto screen = showMap(area(1, {quest(10), quest(11), quest(12)}), stages(6));
    ASSERT_TRUE(screen);
    auto header = screen->jobsLayerInterface()->header();
    auto pane = header->stage_navigator_scroll();
    // No "selected_stage": the first.
    auto first = std::dynamic_pointer_cast<XRJobsLayerStageHolder>(pane->getChildByName("stage_1"));
    EXPECT_TRUE(first->selected());
    // The selected tab takes no mouse, so the stage already shown cannot be asked for again.
    EXPECT_FALSE(first->mouseEnabled());
    // Scrolling right gives a negative x. Stage 4 can be centred, at -190. Stage 6 lies two tabs
    // of 100 further on and would need -390, but the strip stops at its end, -280. Stage 1 is
    // likewise held at 0, so no empty space shows before the first tab.
    for (const auto& [id, x] : {std::pair{4, -190.0f}, {6, -280.0f}, {1, 0.0f}}) {
        header->setSelectedStage(Value(id));
        EXPECT_FLOAT_EQ(pane->scrollPosition().x, x) << id;
    }
    // The area's stage selects its tab.
    EXPECT_FLOAT_EQ(pane->getChildByName("stage_2")->position().x, 100);
    // A job reply's stage list with its selection.
    replyResults("do_job", Value::dictionary({{"do_job", Value::dictionary({{"success", false}})},
                                              {"stage_list", stages(6, {{"selected_stage", 5}})}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<XRJobsLayerStageHolder>(pane->getChildByName("stage_5"))->selected());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The sample map's strip: two open areas and the locked area the map
// opens on. Each tab shows one of its three looks, named and tinted; a
// finger on an open tab moves to its area, and the tab of the area shown
// takes no finger.
TEST_F(MissionsTest, StageTabsShowSelectedOpenOrLockedAndAFingerMovesToAnOpenOne) {
    auto screen = showSample<XRJobsLayer>();
    ASSERT_TRUE(screen);
    // The area may arrive some frames after the screen, so the loop runs until it is there, for 5
    // seconds at most.
    loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
    hangFromTop();
    auto pane = screen->jobsLayerInterface()->header()->stage_navigator_scroll();
    // Looks the tab up by name at each call, so the checks after the reply do not hold on to a tab
    // from before it.
    auto tab = [&](int id) { return std::dynamic_pointer_cast<XRJobsLayerStageHolder>(pane->getChildByName("stage_" + std::to_string(id))); };
    enum Look { Open, Selected, Locked };
    const sg::Color3B white{255, 255, 255}, grey{128, 128, 128};
    // An ASSERT inside a lambda leaves the lambda and not the test; here it keeps the checks below
    // it off a null tab. The three visibility checks together demand that exactly one look shows.
    auto expectLook = [&](int id, Look look, const char* name) {
        auto t = tab(id);
        ASSERT_TRUE(t) << id;
        EXPECT_EQ(t->getChildByName("stage_on")->isVisible(), look == Selected) << id;
        EXPECT_EQ(t->getChildByName("stage_off")->isVisible(), look == Open) << id;
        EXPECT_EQ(t->getChildByName("stage_locked")->isVisible(), look == Locked) << id;
        EXPECT_EQ(text(t->getChildByName("txt")), name) << id;
        EXPECT_EQ(t->getChildByName("txt")->color(), look == Locked ? grey : white) << id;
    };
    expectLook(1, Open, "Harbor");
    expectLook(2, Open, "Market");
    expectLook(3, Locked, "Old Town");  // shown, yet locked: no "on" look

    // The tab of the area shown takes no finger; an open one sends its area.
    EXPECT_NE(xrtest::touchClip(tab(3)).kind, xrtest::TouchOutcome::Tapped);
    EXPECT_TRUE(dataFactory->submitted.empty());
    ASSERT_EQ(xrtest::touchClip(tab(1)).kind, xrtest::TouchOutcome::Tapped);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"set_stage"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"stage", 1}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // The reply makes area 1 the one shown. Tab 1 takes the selected look and stops taking
    // fingers, while tab 3 keeps its locked look.
    ASSERT_TRUE(replyFromSample("set_stage.json"));
    expectLook(1, Selected, "Harbor");
    expectLook(2, Open, "Market");
    expectLook(3, Locked, "Old Town");
    dataFactory->clear();
    EXPECT_NE(xrtest::touchClip(tab(1)).kind, xrtest::TouchOutcome::Tapped);
    EXPECT_TRUE(dataFactory->submitted.empty());
    // The locked tab is pressed like an open one, but answers with the "Stage Locked" popup in
    // place of a request.
    EXPECT_EQ(xrtest::touchClip(tab(3)).kind, xrtest::TouchOutcome::Tapped);
    EXPECT_TRUE(dataFactory->submitted.empty()) << "a locked area is never asked for";
    EXPECT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:").back().args[0]["title"], Value("Stage Locked"));
}

TEST_F(MissionsTest, AResultClipShowsTheTextsAndAnEmptyMaterialWithoutOne) {
    auto screen = showMap(area(1, {quest(10), quest(11), quest(12)}));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    // Kept in a variable because the same result is sent twice, the second time without its
    // material.
    Value done = Value::dictionary({{"success", true}, {"questId", 10}, {"progress", 1}, {"progress_req", 4},
                                    {"progress_level", 0}, {"goldGain", 100}, {"expGain", 5}, {"energySpent", 3},
                                    {"zerite_results", 2}});
    reply("do_job", done);
    auto clip = screen->currentJobResult();
    ASSERT_TRUE(clip);
    EXPECT_EQ(textAt(clip, "cash_results|txt"), "+$100");
    EXPECT_EQ(textAt(clip, "energy_results|txt"), "-3");
    EXPECT_EQ(textAt(clip, "zerite_results|txt"), "+2");
    // Once it has left, a result without material shows none.
    click(clip);
    seconds(1);
    done.asDictionary()->removeObjectForKey(Value("zerite_results"));
    reply("do_job", done);
    ASSERT_TRUE(screen->currentJobResult());
    // Makes sure that the text below is read from a new clip, not from the old one that showed
    // "+2".
    ASSERT_NE(screen->currentJobResult(), clip);
    EXPECT_EQ(textAt(screen->currentJobResult(), "zerite_results|txt"), "");
}
