// The mission map screen: configuration, areas arriving, selecting and
// running jobs, applying job replies, the result clips, and the follow-ups
// (navigation, leaving, collecting, bought requirements, highlights,
// stages and the boss).

#include <gmock/gmock.h>

#include "MissionsFixture.h"
#include "framework/ui/widgets/KTPaging.h"

using namespace missiontest;

namespace {

const Value kAnimatedFirstJob = area(3, {job(1), job(2), job(3, {{"locked", true}})});

std::vector<Value> popupArea() {
    return {job(10, {{"energy", 5}}), job(11, {{"job_level", 1}, {"progress_ratio", 0.5}}),
            job(12, {{"is_final", true}, {"locked", true}})};
}

}  // namespace

TEST_F(MissionsTest, ConfiguringTellsTheShellAndWritesTheFixedTexts) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    ASSERT_EQ(delegate->callsNamed("baseLayer:setTitleString:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:")[0].args[0], Value("MISSIONS"));
    const auto scroll = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].args, (std::vector<Value>{Value(0.0f), Value(true)}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"jobs_UI_window"});

    EXPECT_EQ(textAt(screen->jobPopup(), "bg|required_title_txt"), "REQUIRED");
    EXPECT_EQ(textAt(screen->jobPopup(), "bg|gain_title_txt"), "GAIN");
    EXPECT_EQ(textAt(screen->challengePopup(), "locked|found_txt"), "FOUND IN THIS AREA'S BOSS FIGHT");
    EXPECT_EQ(textAt(screen->challengePopup(), "great|title"), "GREAT");
    EXPECT_EQ(textAt(screen->challengePopup(), "bg|win_txt"), "WIN:");
    EXPECT_EQ(textAt(screen->leaveSubNav(), "leave_btn|btn|txt"), "LEAVE");
    EXPECT_EQ(textAt(screen->jobSubNav(), "job_btn|btn|txt"), "DO JOB");
    EXPECT_EQ(textAt(screen->challengeSubNav(), "collect_btn|btn|txt"), "COLLECT");
    EXPECT_EQ(screen->currentClientEnergy(), Value(50));
    EXPECT_TRUE(screen->mapScrollArea()->scrollEnabled());
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, AnAreaThatLoadsAfterANewerOneWasAskedForIsDropped) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    screen->identifierSetNewStage(Value("set_stage"), area(2, popupArea()));
    screen->identifierSetNewStage(Value("set_stage"), area(3, popupArea()));
    settle();
    loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
    settle();
    auto pane = screen->mapScrollArea();
    ASSERT_EQ(pane->subclipNames().size(), 1u);
    EXPECT_EQ(pane->subclipNames()[0], "maps/area_3/area_3.xml");
    EXPECT_STREQ(screen->currentArea()->className(), "XRJobAreaAnimated");
    EXPECT_EQ(screen->areaItem()["stage_id"], Value(3));

    // An area library that does not load leaves the pane empty; the header still moves.
    screen->identifierSetNewStage(Value("set_stage"),
                                  area(1, popupArea(), {{"stage_area", "maps/area_9/area_9.xml"}}));
    settle();
    EXPECT_EQ(screen->currentArea(), nullptr);
    EXPECT_TRUE(screen->mapScrollArea()->findChildByName("maps/area_9/area_9.xml"));
}

TEST_F(MissionsTest, ThePlayersFirstJobZoomsOutThenSlowlyToTheJobUnlessATutorialHoldsItBack) {
    auto screen = showMap(kAnimatedFirstJob);
    ASSERT_TRUE(screen);
    auto area = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(area);
    auto pane = screen->mapScrollArea();
    EXPECT_EQ(area->selectedJobButton(), area->getChildByName("job_1"));
    EXPECT_FLOAT_EQ(area->zoomSpeed(), 1.0f);  // back to normal once the zoom started
    // 0.25 s at speed 0.14: still zooming after 1.7 s, done by 1.8 s.
    seconds(1.7);
    EXPECT_GT(pane->numberOfRunningActions(), 0u);
    seconds(0.15);
    EXPECT_EQ(pane->numberOfRunningActions(), 0u);
    EXPECT_TRUE(pane->scrollEnabled());

    // A slide-in popup open when the area arrives: the zoom waits for its close.
    screen->identifierShowSlideInPopup(Value(), Value());
    screen->identifierSetNewStage(Value("set_stage"), kAnimatedFirstJob);
    loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
    auto second = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->selectedJobButton(), nullptr);
    deliver("slide_in_popup_close", Value());
    EXPECT_EQ(second->selectedJobButton(), second->getChildByName("job_1"));
    EXPECT_FALSE(screen->waitingOnTutorialPopupToDoInitialZoom());
}

TEST_F(MissionsTest, ATapOnAJobOpensItsDetailsAndTheRightBar) {
    auto screen = showMap(area(1, {job(10), job(11, {{"challenge", true}, {"challenge_lock", Value::dictionary({{"locked", true}})}}),
                                   job(12, {{"challenge", true}, {"progress_ratio", 0.3}})}));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    auto root = screen->jobsLayerInterface();
    EXPECT_EQ(screen->currentJobID(), Value(10));
    EXPECT_EQ(screen->openPopup(), screen->jobPopup());
    EXPECT_EQ(labelOf(root), "open");
    EXPECT_EQ(screen->currentSubNav(), screen->jobSubNav());
    EXPECT_FALSE(screen->mapScrollArea()->mouseEnabled());
    EXPECT_FALSE(root->header()->mouseChildren());
    EXPECT_EQ(delegate->sounds().back(), "click");
    const auto menus = delegate->callsNamed("baseLayer:setSecondaryMenus:");
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus.back().args[0].at(0).asObject(), screen->jobSubNav());
    auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(screen->jobPopup()->job_image());
    ASSERT_TRUE(swipe);
    EXPECT_FALSE(swipe->hasSwipeListeners());
    frames(45);
    EXPECT_TRUE(swipe->hasSwipeListeners());  // armed at frame 41

    struct Case {
        int64_t id;
        std::shared_ptr<XRJobsLayerSubNav> bar;
        bool collectActive;
    };
    auto collect = screen->challengeSubNav()->collect_btn();
    for (const Case& c : {Case{11, screen->leaveSubNav(), false}, Case{12, screen->challengeSubNav(), true}}) {
        screen->jobAreaSelectJob(screen->currentArea().get(), Value(c.id));
        EXPECT_EQ(screen->currentSubNav(), c.bar) << c.id;
        EXPECT_EQ(screen->openPopup(), screen->challengePopup()) << c.id;
        EXPECT_EQ(collect->grayscale(), !c.collectActive) << c.id;
        EXPECT_EQ(KTClipEvents::hasEventType(*collect, "ON_CLICK"), c.collectActive) << c.id;
    }
    // Exactly 0.256 keeps it grey.
    deliver("do_job", Value::dictionary({{"do_job", job(12, {{"challenge", true}, {"progress_ratio", 0.256}})}}));
    EXPECT_TRUE(collect->grayscale());
    EXPECT_FALSE(KTClipEvents::hasEventType(*collect, "ON_CLICK"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST(JobsLayerCheck, TheClientSideCheckLooksAtEnergyTheHeroAndEveryItem) {
    const Value hero = Value::dictionary({{"owned", 0}, {"needed", 1}});
    const Value ownedHero = Value::dictionary({{"owned", 1}, {"needed", 1}});
    const Value shortItem = Value::dictionary({{"owned", "2"}, {"needed", 3}});
    const Value item = Value::dictionary({{"owned", 3}, {"needed", "3"}});
    struct Case {
        Value job;
        int energy;
        bool can;
    } cases[] = {
        {job(1, {{"energy", 12}}), 10, false},
        {job(1, {{"energy", 12}}), 12, true},
        {job(1, {{"energy", 1}, {"lieutenant", hero}}), 10, false},
        {job(1, {{"energy", 1}, {"lieutenant", ownedHero}, {"items", Value::array({item, shortItem})}}), 10, false},
        {job(1, {{"energy", 1}, {"lieutenant", ownedHero}, {"items", Value::array({item})}}), 10, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(c.job, Value(c.energy)), c.can)
            << c.job.description();
    EXPECT_FALSE(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(Value(), Value(10)));
}

TEST_F(MissionsTest, AJobIsSentByTheBarWithThePopupOpenAndBySecondTapOnTheMap) {
    auto popupMap = showMap(area(1, popupArea()));
    ASSERT_TRUE(popupMap);
    clickJob(popupMap, 1);
    clickBar(popupMap, popupMap->jobSubNav(), popupMap->jobSubNav()->job_btn());
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 10}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // A locked or unknown job sends nothing.
    dataFactory->clear();
    for (const Value& id : {Value(12), Value(99)}) {
        popupMap->jobAreaShowJobPopup(popupMap->currentArea().get(), id);
        popupMap->jobClickParams(Value(), Value());
    }
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(MissionsTest, AnAnimatedJobIsSelectedByTheFirstTapAndRunByTheSecond) {
    auto screen = showMap(area(3, {job(5, {{"energy", 10}}), job(6, {{"energy", 60}}), job(7)},
                               {{"current_job", 7}, {"currentPlayerEnergy", 20}}));
    ASSERT_TRUE(screen);
    auto area = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(area);
    // The current job is selected as the area arrives; a scroll lets go of it.
    EXPECT_EQ(area->selectedJobButton(), area->getChildByName("job_3"));
    seconds(0.5);
    screen->onAreaScrolledOrZoomed();
    dataFactory->clear();

    clickJob(screen, 1);
    auto button = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(area->getChildByName("job_1"));
    ASSERT_TRUE(button);
    EXPECT_EQ(area->selectedJobButton(), button);
    EXPECT_EQ(labelOf(button->animation()), "open");
    EXPECT_TRUE(area->getChildByName("info_btn_1")->isVisible());
    EXPECT_FALSE(area->getChildByName("info_btn_2")->isVisible());
    auto other = at(area, "job_2");
    EXPECT_FALSE(other->mouseEnabled());
    EXPECT_FALSE(other->getChildByName("job_txt")->isVisible());
    EXPECT_TRUE(dataFactory->submitted.empty());
    seconds(0.5);
    EXPECT_EQ(labelOf(button->animation()), "attack_1");

    clickJob(screen, 1);
    EXPECT_EQ(labelOf(button->animation()), "attack_2");
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job_animated"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 5}}));

    // Too little energy: no attack, the request all the same.
    screen->onAreaScrolledOrZoomed();
    clickJob(screen, 2);
    auto second = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(area->getChildByName("job_2"));
    seconds(0.5);
    const std::string before = labelOf(second->animation());
    clickJob(screen, 2);
    EXPECT_EQ(labelOf(second->animation()), before);
    EXPECT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"do_job_animated", "do_job_animated"}));

    // A scroll deselects and unlocks every button.
    screen->onAreaScrolledOrZoomed();
    EXPECT_EQ(area->selectedJobButton(), nullptr);
    EXPECT_TRUE(other->mouseEnabled());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, AJobReplyUpdatesProgressUnlocksAndStars) {
    struct Case {
        int64_t finalLevel;
        double expectedRatio;
        bool starsLocked;
    };
    for (const Case c : {Case{0, 1.0, true}, Case{1, 0.0, false}}) {
        auto screen = showMap(area(1, {job(10, {{"job_level", 5}}), job(11, {{"job_level", 1}, {"progress_ratio", 0.5}}),
                                       job(12, {{"is_final", true}, {"locked", true}, {"job_level", c.finalLevel}})}));
        ASSERT_TRUE(screen);
        clickJob(screen, 2);
        deliver("do_job", Value::dictionary({{"do_job", job(11, {{"progress_ratio", 1.0}, {"job_level", 2},
                                                                  {"unlocks", Value::array({12})}})}}));
        auto updated = XRJobAreaItem::recordFromValue(screen->areaItem());
        ASSERT_TRUE(updated);
        const auto jobs = updated->jobRecords();
        ASSERT_EQ(jobs.size(), 3u);
        EXPECT_EQ(jobs[1]->job_level(), Value(2));
        EXPECT_DOUBLE_EQ(jobs[1]->progress_ratio().doubleValue(), c.expectedRatio) << c.finalLevel;
        EXPECT_FALSE(jobs[2]->locked().boolValue());
        EXPECT_EQ(updated->stars_locked().boolValue(), c.starsLocked);
        EXPECT_EQ(updated->current_job(), Value(11));
        EXPECT_EQ(updated->highlight_zone_ids(), Value::array({12}));
        // The map shows the copy: the unlocked job takes taps now.
        EXPECT_TRUE(KTClipEvents::hasEventType(*at(screen->currentArea(), "job_3"), "ON_CLICK"));
        EXPECT_EQ(textAt(screen->currentArea(), "job_2|percent_txt"), c.starsLocked ? "100%" : "0%");
        EXPECT_EQ(delegate->sounds().back(), "punch");
        ASSERT_TRUE(screen->currentJobResult());
        EXPECT_EQ(textAt(screen->currentJobResult(), "cash_results|txt"), "");
    }
}

TEST_F(MissionsTest, MasteringEveryJobOpensTheSecretJobsAndABossAfterTheLastFinalRings) {
    auto screen = showMap(area(1, {job(10, {{"job_level", 4}, {"progress_ratio", 0.9}}), job(11, {{"job_level", 5}}),
                                   job(12, {{"challenge", true}, {"job_level", 0}})},
                               {{"secret_jobs", Value::array({secretJob(1, true), secretJob(2, false)})},
                                {"stars_locked", true}}));
    ASSERT_TRUE(screen);
    screen->jobAreaSelectJob(screen->currentArea().get(), Value(10));
    deliver("do_job", Value::dictionary({{"do_job", job(10, {{"progress_ratio", 1.0}, {"job_level", 5},
                                                              {"boss", boss("start", {{"boss_key", "ogre"}})}})}}));
    auto updated = XRJobAreaItem::recordFromValue(screen->areaItem());
    for (const auto& secret : updated->secretJobRecords()) EXPECT_FALSE(secret->locked().boolValue());
    EXPECT_TRUE(screen->currentArea()->getChildByName("secret_job_1")->isVisible());
    EXPECT_EQ(updated->boss_id(), Value(10));
    const auto local = delegate->callsNamed("dontUseBaseLayer:localDataReceived:");
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].args[0]["XRJobPhonePopup"]["boss_key"], Value("ogre"));

    // The stars already open: a boss result does not ring again.
    deliver("do_job", Value::dictionary({{"do_job", job(10, {{"progress_ratio", 1.0}, {"job_level", 5},
                                                              {"boss", boss("start")}})}}));
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:localDataReceived:").size(), 1u);
}

TEST_F(MissionsTest, ResultClipsLeaveAfterASecondOrATapAndASecondOneWaitsForTheFirstsNextLabel) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    const Value reply = Value::dictionary({{"do_job", job(10, {{"progress_ratio", 0.2}})}});
    deliver("do_job", reply);
    auto first = screen->currentJobResult();
    ASSERT_TRUE(first);
    auto holder = screen->jobsLayerInterface()->popup_holder_1();
    EXPECT_EQ(holder->subclipNames().size(), 1u);
    loop->advance(0.9);
    EXPECT_EQ(screen->currentJobResult(), first);
    loop->advance(0.2);
    EXPECT_EQ(screen->currentJobResult(), nullptr);
    EXPECT_EQ(labelOf(first), "transition_off");
    EXPECT_EQ(delegate->sounds().back(), "text_leaves_screen");
    frames(30);
    EXPECT_TRUE(holder->subclipNames().empty());  // removed at "transition_off_end"

    // A tap sends one off at once.
    deliver("do_job", reply);
    auto tapped = screen->currentJobResult();
    click(tapped);
    EXPECT_EQ(screen->currentJobResult(), nullptr);

    // A second before the first reaches "transition_next": the first leaves, the second starts there.
    frames(15);
    deliver("do_job", reply);
    auto shown = screen->currentJobResult();
    deliver("do_job", reply);
    auto waiting = screen->nextJobResult();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(screen->currentJobResult(), nullptr);
    EXPECT_EQ(labelOf(shown), "transition_off");
    frames(10);
    EXPECT_EQ(screen->currentJobResult(), waiting);
    EXPECT_EQ(screen->nextJobResult(), nullptr);
}
