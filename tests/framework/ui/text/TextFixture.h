#pragma once
// The bundle's fonts, clean class-level text state, and a headless GL view
// for the label tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Director.h"
#include "tests/framework/display/render/RenderFixture.h"
#include "tests/support/SourceTree.h"

namespace txt {

inline void loadBundleFonts() {
    std::string error;
    ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
}

struct Fonts : ::testing::Test {
    static void SetUpTestSuite() { loadBundleFonts(); }
    void SetUp() override { KTFontProperties::resetClassState(); }
    void TearDown() override {
        KTFontProperties::resetClassState();
        kIpadScaleX = kIpadScaleY = kIpadScaleMax = kIpadScaleRatio = 1;
        sg::Director::shared().setContentScaleFactor(1);
    }
};

// Labels drawn headless: the display tests' GL view and engine, with the fonts.
struct Headless : rt::Headless {
    static void SetUpTestSuite() { loadBundleFonts(); }
    void SetUp() override {
        KTFontProperties::resetClassState();
        rt::Headless::SetUp();
    }
    void TearDown() override {
        rt::Headless::TearDown();
        KTFontProperties::resetClassState();
        kIpadScaleX = kIpadScaleY = kIpadScaleMax = kIpadScaleRatio = 1;
    }
};

}  // namespace txt
