#pragma once
// A feature fixture whose frames a real GL context draws (Mesa's software
// renderer, headless) into the 320 x 480 view, screens hanging down from its
// top left corner, for tests that check what a
// screen shows rather than which calls it made:
//
//   struct BoardPictureTest : featuretest::DrawingFeatureFixture { ... };
//   TEST_F(BoardPictureTest, TheFirstRowShows) {
//       auto board = showView<XRBoardLayer>(view);
//       frames(30);
//       gfx::Image image = picture();
//       EXPECT_GT(count(image, 30, 110, 20, 20, {0x46, 0x8C, 0xF0, 255}), 300);
//   }

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/screens/KTScene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace featuretest {

struct DrawingFeatureFixture : FeatureFixture {
    static constexpr int kWidth = 320, kHeight = 480;

    DrawingFeatureFixture() { drawRealPixels(); }

    void SetUp() override {
        // Textures and programs of earlier tests belong to no context of this
        // one: they go before this context's API is installed.
        dropCaches();
        FeatureFixture::SetUp();
        ASSERT_TRUE(context) << "no headless GL context";
        sg::Director::shared().setProjection(sg::Director::Projection::TwoD);
        hangFromTop();
    }
    void TearDown() override {
        FeatureFixture::TearDown();
        dropCaches();
    }

    // The screen's top as far down the view as the shell's bars reach: what
    // a screen draws above its top would lie under the bars, and shows here
    // in the rows above kBarsBottom.
    static constexpr int kBarsBottom = 40;
    void hangBelowBars() { shell->setPosition({0, static_cast<float>(kHeight - kBarsBottom)}); }

    // One frame drawn now, as the window would show it.
    gfx::Image picture() { return drawn(); }
    // The pixel at (x, y), y counted down from the top of the view.
    static sg::Color4B pixel(const gfx::Image& image, int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return sg::Color4B{0, 0, 0, 0};
        const uint8_t* p = image.at(x, y);
        return sg::Color4B{p[0], p[1], p[2], p[3]};
    }
    // Whether a pixel has the colour, each channel within the tolerance.
    static bool near(sg::Color4B got, sg::Color4B want, int tolerance = 12) {
        return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
               std::abs(got.b - want.b) <= tolerance;
    }
    // How many pixels of the rectangle (x, y from the top) have the colour.
    static int count(const gfx::Image& image, int x, int y, int width, int height, sg::Color4B want,
                     int tolerance = 12) {
        int n = 0;
        for (int j = y; j < y + height; ++j)
            for (int i = x; i < x + width; ++i) n += near(pixel(image, i, j), want, tolerance) ? 1 : 0;
        return n;
    }
    // The view rectangle (x, y from the top) of a world rectangle.
    static sg::Rect onView(sg::Rect world) {
        return sg::Rect(world.origin.x, static_cast<float>(kHeight) - world.origin.y - world.size.height, world.size.width,
                        world.size.height);
    }
    // The first and last column inside a world rectangle where a pixel is
    // lighter than `floor` on red, green and blue (a white or grey text);
    // {-1, -1} where there is none.
    static std::pair<int, int> lightColumns(const gfx::Image& image, sg::Rect world, int floor = 150) {
        const sg::Rect r = onView(world);
        std::pair<int, int> out{-1, -1};
        for (int x = static_cast<int>(std::floor(r.minX())); x < static_cast<int>(std::ceil(r.maxX())); ++x)
            for (int y = static_cast<int>(std::floor(r.minY())); y < static_cast<int>(std::ceil(r.maxY())); ++y) {
                const sg::Color4B p = pixel(image, x, y);
                if (p.r < floor || p.g < floor || p.b < floor) continue;
                if (out.first < 0) out.first = x;
                out.second = x;
            }
        return out;
    }

    // The runs of rows (first, last; from the top) down column x, from row
    // `from` to the bottom, where the pixel has the colour.
    static std::vector<std::pair<int, int>> runsDown(const gfx::Image& image, int x, sg::Color4B want, int from = 0) {
        std::vector<std::pair<int, int>> out;
        for (int y = std::max(0, from); y < image.height; ++y) {
            if (!near(pixel(image, x, y), want)) continue;
            if (!out.empty() && out.back().second == y - 1)
                out.back().second = y;
            else
                out.emplace_back(y, y);
        }
        return out;
    }

    // Down column x, the first run of `panel` (a row of tabs): below the
    // screen's top (kBarsBottom; nothing is drawn above it), over 20 rows
    // high, and a gap between it and the next run (what stands below the
    // tabs, named by `next`). Its first and last row; {-1, -1} where there is
    // no such run.
    static std::pair<int, int> tabRowDown(const gfx::Image& image, int x, sg::Color4B panel, const char* next) {
        EXPECT_EQ(count(image, 0, 0, kWidth, kBarsBottom, {0, 0, 0, 255}), kWidth * kBarsBottom)
            << "drawn above the screen's top";
        const auto runs = runsDown(image, x, panel);
        if (runs.size() < 2) {
            ADD_FAILURE() << "no tab row with " << next << " below it down column " << x;
            return {-1, -1};
        }
        const auto [top, bottom] = runs[0];
        EXPECT_GE(top, kBarsBottom) << "the tabs rise above the screen's top";
        EXPECT_GT(bottom - top, 20) << "the tabs' panel";
        EXPECT_GT(runs[1].first, bottom + 1) << next << " touches the tabs";
        return runs[0];
    }
    // Whether the colour lies around a drawn world box, as a panel around a
    // caption on it: at the middle of each side, `margin` points out.
    static ::testing::AssertionResult standsOn(const gfx::Image& image, const sg::Rect& box, sg::Color4B colour,
                                               float margin = 3) {
        const float midX = box.origin.x + box.size.width / 2, midY = box.origin.y + box.size.height / 2;
        const struct {
            const char* side;
            sg::Point at;
        } sides[] = {{"left", {box.minX() - margin, midY}},
                     {"right", {box.maxX() + margin, midY}},
                     {"above", {midX, box.maxY() + margin}},
                     {"below", {midX, box.minY() - margin}}};
        for (const auto& s : sides) {
            const sg::Color4B got = pixelAt(image, s.at);
            if (!near(got, colour))
                return ::testing::AssertionFailure() << s.side << " of it (" << s.at.x << ", " << s.at.y << ") is drawn ("
                                                     << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ")";
        }
        return ::testing::AssertionSuccess();
    }
    // The world box of what a node draws as the frame stands (none when
    // nothing of it shows), found as the player sees it (WindowFinger.h).
    std::optional<sg::Rect> shown(const sg::NodePtr& node) {
        return node && context ? xrtest::drawnBox(*context, node) : std::nullopt;
    }
    // Whether one world box lies within another, to `slack` points.
    static bool inside(const sg::Rect& inner, const sg::Rect& outer, float slack = 0) {
        return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack &&
               inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
    }

private:
    // Under whatever API is installed: the no-op one between tests.
    static void dropCaches() {
        KTSceneManager::reset();
        sg::Director::shared().end();
        sg::SpriteFrameCache::shared().removeSpriteFrames();
        sg::TextureCache::shared().removeAllTextures();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
    }
};

}  // namespace featuretest
