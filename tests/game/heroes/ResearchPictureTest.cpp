// The research lab drawn, as pixels on screen: the header on the monitor
// below the screen's top, the subject between its arrows with CHANGE under
// it, and each reward row with its picture and texts on its own panel.

#include <gtest/gtest.h>

#include "game/heroes/XRResearchLayer.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct ResearchPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/heroes/layouts");
    }
    static bool apart(const sg::Rect& a, const sg::Rect& b) {
        return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY();
    }
    static constexpr float kTop = kHeight - kBarsBottom;
};

TEST_F(ResearchPictureTest, TheHeaderAndTheSubjectShowWholeOnTheMonitor) {
    hangBelowBars();
    auto screen = showSample<XRResearchLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    auto root = screen->mV();
    const auto monitor = shown(root->getChildByName("monitor_animation"));
    ASSERT_TRUE(monitor);
    EXPECT_LE(monitor->maxY(), kTop) << "the monitor rises above the screen's top";
    EXPECT_LE(monitor->maxX(), kWidth);
    for (const char* part : {"research_header|image_holder", "research_header|title_txt", "research_header|info_txt_1",
                             "research_header|info_txt_2", "currency_wrapper", "arrows_clip|left", "arrows_clip|right",
                             "arrows_clip|swipe_txt"}) {
        SCOPED_TRACE(part);
        const auto box = shown(root->getChildByNameSequence(part));
        ASSERT_TRUE(box) << "not drawn";
        EXPECT_TRUE(inside(*box, *monitor)) << "not on the monitor";
    }
    // The subject shown lies clear of its arrows and of CHANGE.
    std::optional<sg::Rect> subject;
    for (const auto& front : root->getChildByName("research_subjects")->children())
        if (auto box = shown(front); box && front->isVisible()) subject = subject ? subject->unionWith(*box) : *box;
    ASSERT_TRUE(subject);
    for (const char* part : {"arrows_clip|left", "arrows_clip|right", "arrows_clip|swipe_txt", "research_header"}) {
        SCOPED_TRACE(part);
        const auto box = shown(root->getChildByNameSequence(part));
        ASSERT_TRUE(box);
        EXPECT_TRUE(apart(*subject, *box)) << "the subject lies over it";
    }
}

// The screen scrolled to its top, hanging from the view's top.
TEST_F(ResearchPictureTest, EachRewardRowShowsItsPictureAndTextsOnItsPanel) {
    auto screen = showSample<XRResearchLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    auto list = screen->mV()->getChildByName("list_holder");
    ASSERT_TRUE(list);
    ASSERT_GE(list->children().size(), 2u);
    const auto title = shown(screen->mV()->getChildByName("rewards_title"));
    ASSERT_TRUE(title);
    std::optional<sg::Rect> above = title;
    int rows = 0;
    for (const auto& row : list->children()) {
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(std::dynamic_pointer_cast<KTMovieClip>(row)->getChildByName("plank"));
        ASSERT_TRUE(plank);
        SCOPED_TRACE(text(plank->getChildByName("name_txt")));
        if (worldBounds(plank).minY() < 0) break;  // below the view: the player scrolls to it
        const auto panel = shown(plank->getChildByName("bg"));
        ASSERT_TRUE(panel);
        EXPECT_LE(panel->maxY(), above->minY()) << "the row lies over what is above it";
        for (const char* part : {"image_holder", "icon_holder", "name_txt", "amount_txt"}) {
            SCOPED_TRACE(part);
            const auto box = shown(plank->getChildByName(part));
            ASSERT_TRUE(box) << "not drawn";
            EXPECT_TRUE(inside(*box, *panel)) << "not on the row's panel";
        }
        above = panel;
        ++rows;
    }
    EXPECT_GE(rows, 2) << "fewer than two rows show";
}

}  // namespace
