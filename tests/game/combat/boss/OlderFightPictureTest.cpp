// The older boss fight drawn, as pixels on screen: the boss's name and time
// below the screen's top, the log panel hanging below its tabs clear of the
// battlefield, the log's lines on it after a click on BATTLE LOG where the
// word shows, an attack's result with its figures on its panel, and the
// fight's information popup whole on its panel.

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossFightLayer.h"
#include "game/combat/boss/XRBossPopups.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct OlderFightPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/combat/boss/layouts");
        hangBelowBars();
    }
    // The fight as the sample opens it: the ogre at its first tier.
    std::shared_ptr<XRBossFightLayer> open() {
        auto screen = showSample<XRBossFightLayer>();
        if (screen) frames(120);
        return screen;
    }
    static constexpr float kTop = kHeight - kBarsBottom;
    // The first clip below the node that has a child of the name.
    static std::shared_ptr<KTMovieClip> withChild(const sg::NodePtr& node, const std::string& name) {
        if (!node) return nullptr;
        for (const auto& child : node->children()) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
            if (clip && clip->getChildByName(name)) return clip;
            if (auto found = withChild(child, name)) return found;
        }
        return nullptr;
    }
};

TEST_F(OlderFightPictureTest, TheBossNameAndTimeShowBelowTheTop) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto bar = std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByName("boss_health_bar"));
    ASSERT_TRUE(bar);
    ASSERT_EQ(text(bar->getChildByName("name_txt")), "Hunter's Ogre");
    for (const char* part : {"name_txt", "time_txt"}) {
        SCOPED_TRACE(part);
        const auto box = shown(bar->getChildByName(part));
        ASSERT_TRUE(box) << "not drawn";
        EXPECT_LE(box->maxY(), kTop) << "drawn above the screen's top";
    }
    // The health bar under the name.
    const auto name = shown(bar->getChildByName("name_txt"));
    const auto health = shown(bar->getChildByNameSequence("progress_bar|bar"));
    ASSERT_TRUE(name && health);
    EXPECT_LE(health->maxY(), name->minY());
}

TEST_F(OlderFightPictureTest, TheLogPanelHangsBelowItsTabsWithTheLogsLinesOnIt) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto logs = screen->logsPanel();
    ASSERT_TRUE(logs);
    const float tabsTop = worldBounds(logs->getChildByName("leader_btn")).maxY();
    // The panel lies below the tabs' top: nothing of it over the battlefield.
    const auto panel = shown(logs->getChildByName("log_bg"));
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->maxY(), tabsTop + 1) << "the log panel rises over the battlefield";
    EXPECT_GE(panel->minX(), 0);
    EXPECT_LE(panel->maxX(), kWidth);

    auto logButton = std::dynamic_pointer_cast<KTMovieClip>(logs->getChildByName("log_btn"));
    ASSERT_TRUE(logButton);
    const auto word = shown(logButton->getChildByNameSequence("btn|txt"));
    ASSERT_TRUE(word);
    xrtest::WindowFinger finger;
    const auto tap = finger.tapWorld(xrtest::centreOf(*word));
    EXPECT_TRUE(tap.pressed == logButton) << "the click at " << tap.x << "," << tap.y << " pressed "
                                          << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    frames(30);
    auto line = std::dynamic_pointer_cast<KTMovieClip>(logs->getChildByNameSequence("holder|log_0"));
    ASSERT_TRUE(line) << "the log shows no line";
    const auto shownPanel = shown(logs->getChildByName("log_bg"));
    ASSERT_TRUE(shownPanel);
    for (const char* part : {"time_txt", "info_txt"}) {
        SCOPED_TRACE(part);
        const auto box = shown(line->getChildByName(part));
        if (!box) continue;  // an empty text draws nothing
        EXPECT_TRUE(inside(*box, *shownPanel)) << "not on the log panel";
        EXPECT_LT(box->maxY(), worldBounds(logButton).minY()) << "not under the tabs";
    }
    EXPECT_TRUE(shown(line->getChildByName("info_txt"))) << "the line's text is not drawn";
}

// The sample's attack: its result shows over the battlefield with each of
// its figures on the result's panel.
TEST_F(OlderFightPictureTest, AnAttacksResultShowsItsFiguresOnItsPanel) {
    auto screen = open();
    ASSERT_TRUE(screen);
    replyFromSample("boss_fight_attack.json");
    frames(15);
    auto result = withChild(screen->mV()->getChildByName("results_holder"), "health_wrapper");
    ASSERT_TRUE(result) << "no result shows";
    const auto panel = shown(result->getChildByName("art"));
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->maxY(), kTop) << "the result rises above the screen's top";
    int figures = 0;
    for (const char* part : {"health_wrapper", "stam_wrapper", "cash_wrapper", "exp_wrapper", "points_wrapper",
                             "damage_wrapper_1", "damage_wrapper_2", "effect_holder"}) {
        SCOPED_TRACE(part);
        const auto box = shown(result->getChildByName(part));
        if (!box) continue;  // a figure the attack does not have
        ++figures;
        EXPECT_TRUE(inside(*box, *panel)) << "not on the result's panel";
    }
    EXPECT_GE(figures, 6) << "the result shows too few of its figures";
}

TEST_F(OlderFightPictureTest, TheInformationPopupShowsItsTitleCloseButtonAndSwitchesOnItsPanel) {
    auto popup = showSample<XRBossFightInfoPopup>();
    ASSERT_TRUE(popup);
    frames(60);
    auto contents = withChild(popup->mV(), "close_btn");
    ASSERT_TRUE(contents);
    const auto panel = shown(contents->getChildByName("back"));
    ASSERT_TRUE(panel) << "the panel does not show";
    EXPECT_GE(panel->minX(), 0);
    EXPECT_LE(panel->maxX(), kWidth);
    EXPECT_GE(panel->minY(), 0);
    EXPECT_LE(panel->maxY(), kHeight);
    for (const auto& [name, node] : {std::pair{"title", contents->getChildByName("title_txt")},
                                     std::pair{"close", contents->getChildByName("close_btn")},
                                     std::pair{"public switch", std::static_pointer_cast<sg::Node>(popup->publicToggle())},
                                     std::pair{"feature switch", std::static_pointer_cast<sg::Node>(popup->featureToggle())}}) {
        SCOPED_TRACE(name);
        const auto box = shown(node);
        ASSERT_TRUE(box) << "not drawn";
        EXPECT_TRUE(inside(*box, *panel)) << "not on the panel";
    }
}

}  // namespace
