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
#include <optional>
#include <string>
#include <vector>

#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/text/KTTextEntryView.h"
#include "platform/app/Input.h"
#include "platform/graphics/GLContext.h"
#include "platform/views/Window.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/WindowFinger.h"

namespace xrtest {

// The name of what a click pressed, for messages.
inline std::string pressedName(const WindowTap& tap) {
    return tap.pressed ? tap.pressed->getName() : std::string("nothing");
}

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

    // Runs the frames of so many seconds.
    void wait(double seconds) {
        until([] { return false; }, seconds);
    }

    // The screen the shell shows now.
    std::shared_ptr<KTLayerBase> screen() const { return shell()->getCurrentScene(); }
    // Whether the shell comes to show a screen of that kind, its request
    // answered, and then its menus slide in.
    bool comesToShow(const char* kind) {
        const bool shown = until([&] {
            auto now = screen();
            return now && now->isKindOf(kind) && !shell()->loadingPopup();
        });
        wait(1.0);
        return shown;
    }

    // A click at the middle of what the button shows (its words, else its
    // art) in a window the size of the screen; a click that presses
    // another clip is cancelled. `shown`: where it was aimed, none when
    // nothing of the button shows.
    WindowTap clickShown(const std::shared_ptr<KTMovieClip>& button, std::optional<sg::Rect>* shown = nullptr) {
        const auto box = drawnBoxOfButton(*context, button);
        if (shown) *shown = box;
        if (!box) return {};
        WindowFinger finger;
        return finger.tapWorld(centreOf(*box), [&](const std::shared_ptr<KTMovieClip>& pressed) { return pressed == button; });
    }

    // Types text key by key through the host's keyboard path into the field
    // the keyboard is up for, then clicks DONE where the entry bar draws it.
    // False when no keyboard is up or the bar shows no DONE.
    bool typeAndClickDone(const std::vector<std::string>& keys) {
        views::View* field = views::Window::main()->firstResponder();
        if (!field || !field->takesTextInput()) return false;
        for (const auto& key : keys) app::deliverTextInput({app::TextInputEvent::Kind::Insert, key});
        views::View* bar = field;
        while (bar && !dynamic_cast<KTTextEntryView*>(bar)) bar = bar->superview();
        views::View* done = bar ? bar->viewWithTag(1) : nullptr;
        if (!done) return false;
        const views::Rect frame = done->convertRectToView(done->bounds(), nullptr);
        xrtest::hostTapAt({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
        wait(1.0);
        return true;
    }

    // The first shown clip of that name under the node.
    static std::shared_ptr<KTMovieClip> shownNamed(const sg::NodePtr& node, const std::string& name) {
        if (!node || !node->isVisible()) return nullptr;
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node); clip && clip->getName() == name) return clip;
        for (const auto& child : node->children())
            if (auto found = shownNamed(child, name)) return found;
        return nullptr;
    }

    // Closes the popups the shell shows over the screen, as their close
    // buttons do.
    bool closePopups() {
        for (int i = 0; i < 5; ++i) {
            auto popup = shell()->getHighestZOrderPopup();
            if (!popup) return true;
            shell()->basePopupClose(popup.get());
            if (!until([&] { return shell()->getHighestZOrderPopup() != popup; }, 5.0)) return false;
            wait(0.5);
        }
        return !shell()->getHighestZOrderPopup();
    }

    std::unique_ptr<gfx::GLContext> context;
};

}  // namespace xrtest
