// The mission map drawn from the sample server's reply and pictures: each
// stage's name on its tab, and a click on the name, through the host's input
// path, answers for that stage; the info button whole inside the window.

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/ui/text/KTLabel.h"
#include "game/missions/XRJobsLayer.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct JobsPictureTest : featuretest::DrawingFeatureFixture {
    static constexpr sg::Color4B kOff{0x28, 0x32, 0x50, 255}, kLocked{0x3C, 0x3C, 0x3C, 255};

    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/missions/layouts");
        // The stage tabs' pictures as the sample server serves them.
        namespace fs = std::filesystem;
        const fs::path pictures = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/dynamic_images";
        fs::create_directories(root / "dynamic_images");
        for (const auto& file : fs::directory_iterator(pictures))
            if (file.path().filename().string().starts_with("area_v2_"))
                fs::copy_file(file.path(), root / "dynamic_images" / file.path().filename());
        hangBelowBars();
    }
};

TEST_F(JobsPictureTest, EachStageNameStandsOnItsTabAndAnswersForIt) {
    auto screen = showSample<XRJobsLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    auto pane = screen->jobsLayerInterface()->header()->stage_navigator_scroll();
    ASSERT_TRUE(pane);
    const struct {
        const char* tab;
        const char* name;
        sg::Color4B picture;
        bool clicked;  // the shown stage takes no clicks
    } stages[] = {{"stage_1", "Harbor", kOff, true}, {"stage_2", "Market", kOff, true}, {"stage_3", "Old Town", kLocked, false}};
    xrtest::WindowFinger finger;
    for (const auto& s : stages) {
        SCOPED_TRACE(s.name);
        auto tab = std::dynamic_pointer_cast<KTMovieClip>(pane->getChildByName(s.tab));
        ASSERT_TRUE(tab);
        auto label = std::dynamic_pointer_cast<KTLabel>(tab->getChildByName("txt"));
        ASSERT_TRUE(label);
        ASSERT_EQ(text(label), s.name);
        const gfx::Image image = picture();
        const auto box = xrtest::drawnBox(*context, label, &image);
        ASSERT_TRUE(box) << "the name is not drawn";
        // The tab's picture all around the name.
        EXPECT_TRUE(standsOn(image, *box, s.picture));
        if (!s.clicked) continue;
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        EXPECT_TRUE(tap.pressed == tab) << "the click at " << tap.x << "," << tap.y << " pressed "
                                        << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    }
    // Each open stage was asked for.
    ASSERT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"set_stage", "set_stage"}));
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"stage", 1}}));
    EXPECT_EQ(dataFactory->submitted[1].second, Value::dictionary({{"stage", 2}}));

    // The info button whole inside the window: its 24-point disc (the
    // faint rim aside) left of the window's edge.
    auto info = screen->jobsLayerInterface()->getChildByName("info_btn");
    const auto shown = xrtest::drawnBox(*context, info);
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->maxX(), kWidth);
    EXPECT_GT(shown->size.width, 20);
}

}  // namespace
