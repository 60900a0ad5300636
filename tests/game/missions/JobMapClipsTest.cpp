// What stands on the map: the three area clips, the job and boss buttons,
// the progress circle and the two map actions.

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "MissionsFixture.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/util/KTUtilities.h"

using namespace missiontest;

// ---- areas --------------------------------------------------------------------------------------------

TEST_F(MissionsTest, NewJobMarkersPulseOutOfStepIdleWhileLockedAndGoOnceDone) {
    seedRandom(7);
    auto screen = showMap(area(1, {quest(10), quest(11, {{"unlocked", 0}}), quest(12, {{"progress_level", 1}})}));
    ASSERT_TRUE(screen);
    auto map = screen->currentArea();
    int expected = 0;
    {
        KTRandom::ScopedSource same(KTRandom::seededSource(7));
        expected = KTRandom::randomIntegerWithMinimumMaximum(10, 29);  // "highlight" to the last frame
    }
    EXPECT_EQ(at(map, "red_1")->currentFrame(), expected);
    EXPECT_TRUE(at(map, "red_2")->isVisible());
    EXPECT_EQ(at(map, "red_2")->currentFrame(), 0);
    EXPECT_FALSE(at(map, "red_3")->isVisible());
    // A locked job's marker that has started goes idle.
    at(map, "red_2")->gotoAndStop(Value(12));
    map->populateWithDictionaryAndLoader(screen->areaItem(), screen);
    EXPECT_EQ(labelOf(at(map, "red_2")), "idle");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, SecretJobsSubwayAndBossFollowTheRecord) {
    // Job 11 done once, its boss cooling down; nothing opens the subway yet.
    auto screen = showMap(area(1, {quest(10), quest(11, {{"progress_level", 1}, {"boss", dictionaryOf({{"cooldown", 30}})}}), quest(12)},
                               {{"subjobs", Value::array({subjob(1, true), subjob(2, false), subjob(3, true)})}}));
    ASSERT_TRUE(screen);
    auto map = screen->currentArea();
    for (const auto& [n, shown] : {std::pair{1, true}, {2, false}, {3, true}}) {
        auto secret = at(map, "secret_job_" + std::to_string(n));
        EXPECT_EQ(secret->isVisible(), shown) << n;
        EXPECT_EQ(KTClipEvents::hasEventType(*secret, "ON_CLICK"), shown) << n;
    }
    EXPECT_EQ(textAt(map, "secret_job_3|job_txt"), "Secret 3");
    click(at(map, "secret_job_3"));
    ASSERT_EQ(dataFactory->askedIds().back(), "XRSubJobsLayer");
    EXPECT_EQ(dataFactory->asked.back().second, Value::dictionary({{"subjob_id", 3}}));

    auto icon = at(map, "subway_btn_holder|icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->linkageName(), "icon_skull");
    EXPECT_FALSE(KTClipEvents::hasEventType(*at(map, "subway_btn_holder"), "ON_CLICK"));
    auto bossButton = at(map, "boss_btn");
    EXPECT_TRUE(bossButton->isVisible());
    EXPECT_FALSE(KTClipEvents::hasEventType(*bossButton, "ON_CLICK"));

    // No secret jobs hides all; an open subway has its icon and a tap; a locked boss is hidden.
    // Job 12, done once, opens the subway; job 10's boss waits for its first run.
    setStage(screen, area(1, {quest(10, {{"boss", dictionaryOf({{"boss_key", "ogre"}})}}), quest(11),
                              quest(12, {{"unlocks_subway", 1}, {"progress_level", 1}})}));
    map = screen->currentArea();
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(at(map, "secret_job_" + std::to_string(n))->isVisible()) << n;
    EXPECT_EQ(at(map, "subway_btn_holder|icon")->linkageName(), "icon_subway");
    EXPECT_FALSE(map->getChildByName("red_subway")->isVisible());
    EXPECT_FALSE(at(map, "boss_btn")->isVisible());
    click(at(map, "subway_btn_holder"));
    EXPECT_EQ(dataFactory->submitted.back(), (std::pair<std::string, Value>{"set_stage", Value::dictionary({{"stage", 2}})}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, ADetailedAreaHintsAtAnUntouchedFirstJobAndFadesItsAmbienceIn) {
    // Job 3, done once, has opened the way to the next area.
    auto screen = showMap(area(2, {quest(1), quest(2, {{"unlocked", 0}}), quest(3, {{"progress_level", 1}, {"unlocks_subway", 1}})}));
    ASSERT_TRUE(screen);
    auto map = screen->currentArea();
    auto hint = at(map, "arrow_anim");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(textAt(hint, "flashtap|tap_txt"), "TAP TO ATTACK");
    auto first = at(map, "job_1");
    EXPECT_FLOAT_EQ(hint->position().y, first->position().y + 25);
    EXPECT_FALSE(at(map, "job_2")->isVisible());  // a locked job's button is hidden
    EXPECT_EQ(textAt(map, "subway_btn_holder|job_txt"), "TO NEXT AREA");
    auto ambience = at(map, "ambient_holder|ambient_map_1");
    ASSERT_TRUE(ambience);
    EXPECT_TRUE(map->findChildByName("ambient_top_1"));
    EXPECT_EQ(ambience->opacity(), 0);
    seconds(1.1);
    EXPECT_EQ(ambience->opacity(), 255);

    // Any progress hides the hint.
    setStage(screen, area(2, {quest(1, {{"progress", 1}, {"progress_req", 10}}), quest(2, {{"progress_level", 1}}),
                              quest(3, {{"progress_level", 1}})}));
    EXPECT_FALSE(at(screen->currentArea(), "arrow_anim")->isVisible());
}

TEST_F(MissionsTest, CentringKeepsThePaneWithinItsLimitsAndEdgesCountWithinFive) {
    auto screen = showMap(area(1, {quest(10), quest(11), quest(12)}));
    ASSERT_TRUE(screen);
    KTMovieClip& pane = *screen->mapScrollArea();
    pane.setScrollRect({{0, -480}, {320, 480}});
    KTScrollPane::forceScrollContentSize(pane, {1000, 1200}, false);
    const sg::Point p = XRJobArea::centringOffset({600, -500}, pane);
    EXPECT_FLOAT_EQ(p.x, -440);
    EXPECT_FLOAT_EQ(p.y, -460);
    // Near the corners the limits hold.
    const sg::Point first = XRJobArea::centringOffset({10, -10}, pane);
    EXPECT_FLOAT_EQ(first.x, 0);
    EXPECT_FLOAT_EQ(first.y, -720);
    const sg::Point last = XRJobArea::centringOffset({990, -1190}, pane);
    EXPECT_FLOAT_EQ(last.x, -680);
    EXPECT_FLOAT_EQ(last.y, 0);

    struct Case {
        sg::Point at;
        bool left, top, right, bottom;
    } cases[] = {{{-4, -4}, true, false, false, true},
                 {{-6, -6}, false, false, false, false},
                 {{-676, -716}, false, true, true, false}};
    for (const auto& c : cases) {
        pane.setScrollPosition(c.at);
        const Value edges = XRJobArea::getEdgeDictionaryInScrollArea(pane);
        EXPECT_EQ(edges["atLeft"].boolValue(), c.left) << c.at.x;
        EXPECT_EQ(edges["atTop"].boolValue(), c.top) << c.at.y;
        EXPECT_EQ(edges["atRight"].boolValue(), c.right) << c.at.x;
        EXPECT_EQ(edges["atBottom"].boolValue(), c.bottom) << c.at.y;
    }
}

TEST(JobAreaMath, TheBarFillsPastFullAndWrapsToASmallerValue) {
    sg::Node bar;
    bar.setScaleX(0.8f);
    auto fill = XRJobsProgressScaleAction::actionWithDurationAndValue(0.25f, 0.3f);
    fill->startWithTarget(&bar);
    fill->update(0.5f);
    EXPECT_NEAR(bar.scaleX(), 0.05f, 1e-5);
    fill->update(0.25f);
    EXPECT_NEAR(bar.scaleX(), 0.925f, 1e-5);
    fill->stop();
    EXPECT_FLOAT_EQ(bar.scaleX(), 0.3f);
    // A larger value grows to it.
    auto grow = XRJobsProgressScaleAction::actionWithDurationAndValue(0.25f, 0.6f);
    bar.setScaleX(0.2f);
    grow->startWithTarget(&bar);
    grow->update(0.5f);
    EXPECT_FLOAT_EQ(bar.scaleX(), 0.4f);
}

TEST_F(MissionsTest, AnAnimatedZoomLastsAQuarterSecondOverTheSpeedAndNeverShowsPastTheArea) {
    auto screen = showMap(area(3, {quest(5), quest(6, {{"progress_level", 1}}), quest(7, {{"progress_level", 1}})}));
    ASSERT_TRUE(screen);
    auto map = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    auto pane = screen->mapScrollArea();
    seconds(0.5);
    for (const float speed : {1.0f, 0.5f}) {
        map->setZoomAnimationSpeed(speed);
        map->centerOnJobInScrollAreaAnimated(2, pane.get(), true);
        // The pane takes no touches while the zoom runs.
        seconds(0.22 / speed);
        EXPECT_FALSE(pane->mouseEnabled()) << speed;
        seconds(0.2 / speed);
        EXPECT_TRUE(pane->mouseEnabled()) << speed;
    }
    // The zoom never goes below the scale at which the area covers the pane.
    auto zoom = XRJobAreaZoomTo::actionWithDurationAndContentAndTargetPointAndTargetZoom(
        0.25f, map, {0, 0}, 0.01f);
    zoom->startWithTarget(pane.get());
    const CGBBox box = kt::getBounds(map.get());
    const float fill = std::max(320.0f / (box.max.x - box.min.x), 400.0f / (box.max.y - box.min.y));
    EXPECT_NEAR(zoom->minScale(), std::max(fill, map->minZoomScale), 1e-4);
    zoom->update(1.0f);
    EXPECT_NEAR(map->scaleX(), zoom->minScale(), 1e-4);
    zoom->stop();

    // A secret job's animated centring does nothing on an animated map.
    pane->setScrollPosition({-5, -5});
    map->centerOnSecretJobInScrollAreaAnimatedWithCallbackParams(1, pane.get(), true, Value::dictionary({{"index", 0}}));
    seconds(0.5);
    EXPECT_FLOAT_EQ(pane->scrollPosition().x, -5);
}

TEST(JobAreaMath, AZoomOverAnEmptyAreaOrAZeroWidthMarkerChangesNothing) {
    auto pane = std::make_shared<KTMovieClip>();
    pane->init();
    pane->setScrollRect({{0, -400}, {320, 400}});
    auto empty = std::make_shared<XRJobAreaAnimated>();
    empty->init();
    pane->addChild(empty);
    auto zoom = XRJobAreaZoomTo::actionWithDurationAndContentAndTargetPointAndTargetZoom(0.25f, empty, {100, -100}, 1.5f);
    zoom->startWithTarget(pane.get());
    for (float t : {0.0f, 0.5f, 1.0f}) {
        zoom->update(t);
        EXPECT_TRUE(std::isfinite(empty->scaleX())) << t;
        EXPECT_TRUE(std::isfinite(pane->scrollPosition().x) && std::isfinite(pane->scrollPosition().y)) << t;
    }
    zoom->stop();
    EXPECT_TRUE(std::isfinite(pane->getContentSize().width));
}

// ---- buttons ----------------------------------------------------------------------------------------------

TEST(JobButtonText, PercentIsTheWholePartOfTheRatio) {
    for (const auto& [ratio, text] : {std::pair{0.456, "45%"}, {0.999, "99%"}, {1.5, "150%"}, {0.0, "0%"}, {0.29, "29%"}})
        EXPECT_EQ(missions::percentText(ratio), text) << ratio;
}

TEST_F(MissionsTest, APlainButtonShowsItsJobAndALockedOneOnlyASkull) {
    auto screen = showMap(area(1, {quest(10, {{"progress", 456}, {"progress_req", 1000}, {"progress_level", 2}}),
                                   quest(11, {{"unlocked", 0}}),
                                   challengeQuest(12, {{"progress", 3}, {"progress_req", 2}})}));
    ASSERT_TRUE(screen);
    auto map = screen->currentArea();
    EXPECT_EQ(textAt(map, "job_1|percent_txt"), "45%");
    EXPECT_EQ(textAt(map, "job_1|job_txt_shadow"), "Job 10");
    EXPECT_EQ(at(map, "job_1|icon_holder|icon")->linkageName(), "icon_gun");
    EXPECT_FLOAT_EQ(at(map, "job_1|icon_holder|icon")->scaleX(), 1.0f);  // a 54-wide holder
    EXPECT_EQ(labelOf(at(map, "job_1|stars|star_2")), "on");
    EXPECT_EQ(labelOf(at(map, "job_1|stars|star_3")), "off");

    EXPECT_EQ(at(map, "job_2|icon_holder|icon")->linkageName(), "icon_skull");
    for (const char* child : {"percent_txt", "job_txt", "progress_circle", "circle_bg", "stars"})
        EXPECT_FALSE(map->getChildByNameSequence(std::string("job_2|") + child)->isVisible()) << child;
    EXPECT_FALSE(at(map, "job_2|icon_holder")->getChildAtZ(1)->isVisible());
    EXPECT_FALSE(KTClipEvents::hasEventType(*at(map, "job_2"), "ON_CLICK"));

    EXPECT_EQ(textAt(map, "job_3|percent_txt"), "150%");
    EXPECT_FALSE(at(map, "job_3|stars")->isVisible());  // a challenge has no stars
    EXPECT_FLOAT_EQ(at(map, "job_3|icon_holder|icon")->scaleX(), 1.5f);  // an 81-wide holder
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// A detailed button's bar stands at its job's progress as soon as the map
// shows the job, held full past it. An animated button's bar fills over a
// quarter second after its own job ran, through empty when the job passed a
// level, while the other bars stand where they are.
TEST_F(MissionsTest, ADetailedBarShowsTheProgressAtOnceAndAnAnimatedOneFillsAfterItsJob) {
    auto detailed = showMap(area(2, {quest(1, {{"progress", 1}, {"progress_req", 4}}),
                                     quest(2, {{"progress", 6}, {"progress_req", 4}, {"progress_level", 1}}),
                                     quest(3, {{"is_final", 1}})}));  // the stars locked: progress past full stays
    ASSERT_TRUE(detailed);
    auto bar = [](const std::shared_ptr<XRJobsLayer>& s, int n) { return at(s->currentArea(), "job_" + std::to_string(n) + "|progress_bar"); };
    EXPECT_FLOAT_EQ(bar(detailed, 1)->scaleX(), 0.25f);
    EXPECT_FLOAT_EQ(bar(detailed, 2)->scaleX(), 1.0f);
    clickJob(detailed, 1);
    reply("do_job", Value::dictionary({{"success", true}, {"questId", 1}, {"progress", 3}, {"progress_req", 4}, {"progress_level", 0}}));
    EXPECT_FLOAT_EQ(bar(detailed, 1)->scaleX(), 0.75f);

    auto animated = showMap(area(3, {quest(5, {{"progress", 3}, {"progress_req", 4}, {"progress_level", 1}}),
                                     quest(6, {{"progress", 2}, {"progress_req", 4}, {"progress_level", 1}}),
                                     quest(7, {{"progress_level", 1}})},
                                 {{"lastQuestId", 5}}));
    ASSERT_TRUE(animated);
    auto played = bar(animated, 1), other = bar(animated, 2);
    EXPECT_FLOAT_EQ(played->scaleX(), 0.75f);
    EXPECT_FLOAT_EQ(other->scaleX(), 0.5f);
    seconds(0.5);
    struct Step {
        int done, level;
        float low, high, end;  // the bar a little past the middle, and at the end
    } steps[] = {{2, 2, 0.05f, 0.3f, 0.5f},     // a level passed: 0.75 through full and empty to 0.5
                 {3, 2, 0.55f, 0.7f, 0.75f}};  // the same level: 0.5 grows to 0.75
    for (const Step& s : steps) {
        reply("do_job_animated", Value::dictionary({{"success", true}, {"questId", 5}, {"progress", s.done},
                                                    {"progress_req", 4}, {"progress_level", s.level}}));
        frames(8);
        EXPECT_GT(played->scaleX(), s.low) << s.done;
        EXPECT_LT(played->scaleX(), s.high) << s.done;
        EXPECT_FLOAT_EQ(other->scaleX(), 0.5f) << s.done;
        seconds(0.3);
        EXPECT_FLOAT_EQ(played->scaleX(), s.end) << s.done;
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, TheBossButtonShowsItsStateAndCountsDown) {
    // The boss of job 10, done once, with the counters the server sends.
    auto showBoss = [&](Fields counters) {
        auto screen = showMap(area(1, {quest(10, {{"progress_level", 1}, {"boss", dictionaryOf(counters)}}), quest(11), quest(12)}));
        return std::dynamic_pointer_cast<XRJobAreaBossButton>(screen->currentArea()->getChildByName("boss_btn"));
    };
    auto waiting = showBoss({{"cooldown", 3725}});
    ASSERT_TRUE(waiting);
    auto label = waiting->getChildByName("state_txt");
    EXPECT_EQ(text(label), "WAIT: 1:02:05");
    EXPECT_EQ(label->color(), XRJobAreaBossButton::kWaitColor);
    seconds(2.05);
    EXPECT_THAT(text(label), ::testing::AnyOf("WAIT: 1:02:03", "WAIT: 1:02:02"));

    auto resume = showBoss({{"engage", 1}});
    ASSERT_TRUE(resume);
    EXPECT_EQ(text(resume->getChildByName("state_txt")), "RESUME FIGHT");
    EXPECT_EQ(resume->getChildByName("state_txt")->color(), XRJobAreaBossButton::kResumeColor);
    EXPECT_TRUE(KTClipEvents::hasEventType(*resume, "ON_CLICK"));

    // A wait with no time left (the server sends a cooldown above 0) shows zero and runs no countdown.
    auto ready = showBoss({{"cooldown", 5}});
    ASSERT_TRUE(ready);
    ready->populateWithDictionary(Value::dictionary({{"state", "wait"}, {"state_txt", "WAIT: "}, {"wait_time", 0}}));
    EXPECT_EQ(text(ready->getChildByName("state_txt")), "WAIT: 0:00:00");
    EXPECT_FALSE(ready->countdown());
}

TEST(JobProgressCircle, AFanOfNineDegreeStepsClosedAtTheRatioWithinOneDisc) {
    XRJobAreaProgressCircle circle;
    EXPECT_EQ(circle.buildFan(jobRecord(1, {{"progress_ratio", 0.5}})), 23u);
    const auto& v = circle.vertices();
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], 0);
    EXPECT_NEAR(v[2], 0, 1e-4);   // the top
    EXPECT_NEAR(v[3], 95, 1e-4);
    EXPECT_NEAR(v[44], 0, 1e-3);  // closed at the bottom
    EXPECT_NEAR(v[45], -95, 1e-3);
    EXPECT_NEAR(v[4], 95 * std::sin(std::numbers::pi / 20), 1e-3);  // clockwise: to the right
    EXPECT_THAT(circle.lastColor(), ::testing::ElementsAre(0.18f, 0.70f, 0.90f, 1.0f));

    EXPECT_EQ(circle.buildFan(jobRecord(1, {{"progress_ratio", 0.5}, {"radius", 80}})), 23u);
    EXPECT_NEAR(v[3], 80, 1e-4);

    // Past full draws the disc; below zero, huge or absent ratios stay within one buffer.
    struct Case {
        Value ratio;
        unsigned vertices;
    } cases[] = {{Value(0.0), 3u}, {Value(1.0), 43u}, {Value(1.5), 43u}, {Value(1e12), 43u}, {Value(-3.0), 3u}};
    for (const auto& c : cases)
        EXPECT_EQ(circle.buildFan(jobRecord(1, {{"progress_ratio", c.ratio}})), c.vertices) << c.ratio.description();
    EXPECT_EQ(circle.buildFan(Value()), 0u);
    EXPECT_EQ(XRJobAreaProgressCircle::fixedBounds().min.x, -95);
}
