#pragma once
// The client against the sample script (ShellScenario) drawing real pixels:
// the director draws on a headless context of the phone's size, so a test
// can find where something shows and click there through the host's input
// (tests/support/WindowFinger.h).
//
//   struct RowsByHand : xrtest::DrawnShellScenario {};
//   TEST_F(RowsByHand, ...) {
//       enterShell();
//       const auto box = xrtest::drawnBox(*context, label);
//   }

#include <memory>
#include <string>

#include "framework/display/render/KTColorTransform.h"
#include "platform/graphics/GLContext.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/WindowFinger.h"

namespace xrtest {

class DrawnShellScenario : public ShellScenario {
protected:
    void SetUp() override {
        ShellScenario::SetUp();
        use.reset();
        std::string error;
        context = drawIntoHeadlessContext(&error);
        ASSERT_TRUE(context) << error;
    }
    void TearDown() override {
        ShellScenario::TearDown();
        KTColorTransform::reset();
        context.reset();
    }

    std::unique_ptr<gfx::GLContext> context;
};

}  // namespace xrtest
