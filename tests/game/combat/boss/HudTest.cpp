// The fight's small clips: the health bar and its countdown, the stagger
// bar, the countdown circle and the attack's loading popup.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "game/combat/boss/XRBossClipSupport.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Feeds the fight's small clips values directly, through their own calls or a probe delegate, and
// reads back progress, text, position, colour or vertices. The health bar and the stagger bar are
// taken from a shown fight, while the countdown circle and the popup are built on their own. Input
// at and beyond the limits is covered as well: a maximum or time of zero, and progress below 0,
// above 1 or not a number.
struct HudTest : BossTest {};

TEST_F(HudTest, TheHealthBarShowsTheWholeBossAndTheTarget) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto bar = screen->healthBar();
    const Value tiers = Value::dictionary({
        {"1", tier({minion(11, 0, {{"health", 300}, {"max_health", 1000}})})},
        {"2", tier({minion(21, 0, {{"health", 200}, {"max_health", 1000}})})},
    });
    bar->populateWithDictionarySubBossDictionaryTimerAndLoader(
        Value::dictionary({{"tier_data", tiers}, {"creator_name", "Boss Hunters"}, {"boss_name", "Ogre"}}),
        minion(11, 0, {{"health", 50}, {"max_health", 200}, {"name", "Grunt"}}), nullptr, screen.get());
    // The boss's progress covers the targets of both tiers: (300 + 200) / (1000 + 1000) = 0.25.
    // The target's own is 50 / 200, also 0.25.
    EXPECT_FLOAT_EQ(bar->bossProgress(), 0.25f);
    EXPECT_FLOAT_EQ(bar->subBossProgress(), 0.25f);
    EXPECT_EQ(textAt(bar, "name_txt"), "Boss Hunters'");
    EXPECT_EQ(textAt(bar, "name_txt_2"), "Ogre");
    EXPECT_EQ(textAt(bar, "name_txt_3"), "Grunt");

    // No maximum: an empty bar, not one of no number.
    const Value none = Value::dictionary({{"1", tier({minion(11, 0, {{"health", 0}, {"max_health", 0}})})}});
    // Dividing zero by zero would give a value that is not a number, so a maximum of zero has to
    // be handled apart and shown as 0.
    bar->populateWithDictionarySubBossDictionaryTimerAndLoader(Value::dictionary({{"tier_data", none}}),
                                                               minion(11, 0, {{"max_health", 0}}), nullptr, screen.get());
    EXPECT_EQ(bar->bossProgress(), 0.f);
    EXPECT_EQ(bar->subBossProgress(), 0.f);
}

TEST_F(HudTest, NamesAndClassIcons) {
    // A name ending in s, small or capital, takes only an apostrophe and other names take 's. An
    // empty name stays empty, without a stray apostrophe.
    for (const auto& [name, line] : {std::pair{"Boss Hunters", "Boss Hunters'"}, {"Hunter", "Hunter's"},
                                     {"JAMES", "JAMES'"}, {"", ""}})
        EXPECT_EQ(XRBossFPSFightHealthBar::creatorLine(name), line) << name;
    EXPECT_STREQ(XRBossFPSFightHealthBar::classIconFor(2), "common_graphics/icon_class_enforcer.png");
    EXPECT_STREQ(XRBossFPSFightHealthBar::classIconFor(4), "common_graphics/icon_class_sniper.png");
    EXPECT_STREQ(XRBossFPSFightHealthBar::classIconFor(9), "empire_battle/icon_dead.png");
}

TEST_F(HudTest, TheFightCountdownCountsDownAndStopsAtZero) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto pane = screen->container();
    auto bar = screen->healthBar();
    // The call returns the timer now in force, and the caller has to keep that one in place of the
    // one it passed in. The 3725 seconds are 3600 + 2 * 60 + 5, shown as 1:02:05.
    auto timer = bar->populateWithDictionarySubBossDictionaryTimerAndLoader(Value::dictionary({{"time", 3725}}), Value(),
                                                                           screen->bossTimer(), screen.get());
    ASSERT_TRUE(timer);
    EXPECT_EQ(textAt(pane, "boss_health_bar|time_txt"), "1:02:05");
    seconds(2.0);
    EXPECT_EQ(textAt(pane, "boss_health_bar|time_txt"), "1:02:03");

    // A time of zero ends the countdown: the returned timer is null and the text shows zero at
    // once.
    EXPECT_EQ(bar->populateWithDictionarySubBossDictionaryTimerAndLoader(Value::dictionary({{"time", 0}}), Value(), timer,
                                                                         screen.get()),
              nullptr);
    EXPECT_EQ(textAt(pane, "boss_health_bar|time_txt"), "0:00:00");
    // Two more seconds prove that nothing goes on counting below zero.
    seconds(2.0);
    EXPECT_EQ(textAt(pane, "boss_health_bar|time_txt"), "0:00:00");
    // Without a time the countdown stays as it is.
    EXPECT_EQ(bar->populateWithDictionarySubBossDictionaryTimerAndLoader(Value::dictionary(), Value(), timer, screen.get()),
              timer);
}

TEST_F(HudTest, TheStaggerBarSlidesItsColours) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto bar = std::dynamic_pointer_cast<XRBossFPSStaggerProgressBar>(
        at(screen->container(), "stagger_container|progress_bar"));
    ASSERT_TRUE(bar);
    auto blue = bar->getChildByName("bar_blue"), green = bar->getChildByName("bar_green"), red = bar->getChildByName("bar_red");
    const float w = bossclips::boundsWidth(green.get());
    ASSERT_GT(w, 0.f);
    // p is the progress, m its maximum, full tells whether the red bar replaces the other two, and
    // x is where the bars come to rest: (p - 1) times the width. Half full gives -0.5 w and full
    // gives 0. A negative progress and one that is not a number both count as empty, -w.
    struct Case {
        float p, m;
        bool full;
        float x;
    };
    for (const Case c : {Case{0.5f, 1, false, -0.5f * w}, Case{1, 1, true, 0}, Case{-0.2f, 1, false, -w},
                         Case{std::numeric_limits<float>::quiet_NaN(), 1, false, -w}}) {
        bar->setProgressMaxProgress(c.p, c.m);
        // At 0.3 seconds the two bars can be caught apart, the blue one at its goal and the green
        // one still on its way. The 0.4 seconds further down let both arrive.
        seconds(0.3);
        if (c.p == 0.5f) {
            EXPECT_NEAR(blue->position().x, c.x, 0.01) << "the blue bar moves at once";
            EXPECT_GT(green->position().x, c.x + 1) << "the moving bar waits for the blue one";
        }
        seconds(0.4);
        // A full bar shows red alone; below that, blue and green show and red is hidden.
        EXPECT_EQ(red->isVisible(), c.full) << c.p;
        EXPECT_EQ(green->isVisible(), !c.full) << c.p;
        EXPECT_EQ(blue->isVisible(), !c.full) << c.p;
        EXPECT_NEAR((c.full ? red : green)->position().x, c.x, 0.01) << c.p;
        EXPECT_NEAR(blue->position().x, c.x, 0.01) << c.p;
    }
}

class ProgressProbe : public Object, public XRBossFPSProgressCircleDelegate {
    XR_OBJECT(ProgressProbe, Object)
public:
    // The circle asks its delegate for the progress when it draws, so changing this field between
    // two draws is enough.
    float progress = 0;
    float getStaggerTimerProgress() override { return progress; }
};

TEST_F(HudTest, TheCountdownCircleDrawsAClockwiseFan) {
    auto circle = std::make_shared<XRBossFPSProgressCircle>();
    circle->init();
    auto probe = std::make_shared<ProgressProbe>();
    circle->setMovieClipDelegate(probe);
    struct Case {
        float progress;
        unsigned vertices;
    };
    // The fan has 3 vertices when empty and 40 more when full: 3 + 40 * 0.25 = 13. A progress of
    // 1.5 is held at 1, and one that is not a number counts as 0.
    for (const Case c : {Case{0.25f, 13}, Case{0, 3}, Case{1, 43}, Case{1.5f, 43},
                         Case{std::numeric_limits<float>::quiet_NaN(), 3}}) {
        probe->progress = c.progress;
        circle->draw();
        EXPECT_EQ(circle->vertexCount(), c.vertices) << c.progress;
    }
    probe->progress = 0.25f;
    circle->setOpacity(128);
    circle->draw();
    // The colour is multiplied by the opacity: 128 / 255 is about 0.502, so a red of 0.9 becomes
    // about 0.452.
    const float a = 128.f / 255.f;
    EXPECT_NEAR(circle->lastColor()[0], 0.9f * a, 1e-5);
    EXPECT_EQ(circle->lastColor()[1], 0.f);
    EXPECT_EQ(circle->lastColor()[2], 0.f);
    EXPECT_NEAR(circle->lastColor()[3], a, 1e-5);
    EXPECT_EQ(circle->lastBlendMode(), 6);
    // The list is flat, x and y in turn, so vertex 12, the last of the quarter's 13, is found at
    // 24 and 25. The radius is 16.5.
    const auto& v = circle->vertices();
    // From the centre to the top, then clockwise: a quarter ends at the right.
    EXPECT_NEAR(v[2], 0, 1e-4);
    EXPECT_NEAR(v[3], 16.5, 1e-4);
    EXPECT_NEAR(v[2 * 12], 16.5, 1e-4);
    EXPECT_NEAR(v[2 * 12 + 1], 0, 1e-4);
    EXPECT_EQ(XRBossFPSProgressCircle::fixedBounds().min.x, -16.5f);
}

TEST_F(HudTest, TheAttackLoadingPopupUsesItsOwnClip) {
    std::ifstream in(xrtest::sourceTree() / "tests/game/shell/layouts/loading.txt");
    // The layout is registered under the popup's library path before the popup is made, so that
    // its load can find it.
    library("pop_ups/loading.xml", std::string(std::istreambuf_iterator<char>(in), {}));
    auto popup = KTLayerBase::layerWithDictionary(XRBossFPSLoadingPopup::staticClassInfo(), Value());
    ASSERT_TRUE(popup);
    shell->setPopup(popup);
    // The popup is configured while the loop runs, so the test waits up to five seconds. The check
    // after it is fatal because the movie is read next.
    loop->runUntil([&] { return popup->configured(); }, 5.0);
    ASSERT_TRUE(popup->configured());
    EXPECT_EQ(popup->getMovie()->linkageName(), "loading_fps");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
