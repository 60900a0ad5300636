#pragma once
// A running scene for the touch-driven widgets: clips from generated
// libraries, scripted fingers through the real dispatcher, and frames of the
// director on the test clock.

#include <memory>
#include <string>

#include "framework/display/library/KTLibrary.h"
#include "tests/framework/display/input/PaneFixture.h"
#include "tests/support/TouchScript.h"
#include "tools/xr-libgen/LibGen.h"

namespace widgettest {

struct Fixture : panetest::Fixture {
    // Clips build their symbols only where a view shows them.
    struct HeadlessView : sg::View {
        sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
    };
    TouchScript fingers;

    void SetUp() override {
        panetest::Fixture::SetUp();
        sg::Director::shared().setView(std::make_shared<HeadlessView>());
    }

    void TearDown() override {
        sg::Director::shared().stopAnimation();
        panetest::Fixture::TearDown();
    }
    // A library generated from a description.
    KTLibraryPtr lib(const std::string& description) {
        std::string error;
        auto library = KTLibrary::libraryWithFilename("graphics/ui/widgets.xml");
        EXPECT_TRUE(library->parseXML(libgen::generate(description, &error))) << error;
        return library;
    }
    // Frames of `interval` seconds for `seconds`, on the test clock.
    void run(double seconds, double interval = 1.0 / 60) {
        auto& director = sg::Director::shared();
        director.setAnimationInterval(interval);
        director.startAnimation();
        loop->advance(seconds);
        director.stopAnimation();
    }
};

}  // namespace widgettest
