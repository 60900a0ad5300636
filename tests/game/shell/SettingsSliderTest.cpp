// The settings popup's music volume dragged by a finger in xr-client against
// the sample script: the popup in the shell's popup layer over the overlay,
// the finger through the touch dispatcher from the knob along the bar.

#include "framework/display/render/KTVisit.h"
#include "framework/ui/sound/KTSoundPlayer.h"
#include "game/shell/XRSettingsPopup.h"
#include "game/shell/XRWidgets.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/TouchScript.h"

namespace {

using SettingsSliderTest = xrtest::ShellScenario;

TEST_F(SettingsSliderTest, AFingerDraggingTheMusicVolumeSetsItAlongTheWay) {
    enterShell();
    // Opened on the volumes, so that a finger can reach them.
    server->script("XRSettingsPopup", {R"({"action":"XRSettingsPopup","results":{"XRSettingsPopup":{
        "data": {"SFX": true, "BGM": true, "SFX_volume": 80, "BGM_volume": 70, "scroll_to": "Music Volume"},
        "configs": []}},"results_common":[]})"});
    ask("XRSettingsPopup");
    until([] { return false; }, 1.5);
    auto popup = std::dynamic_pointer_cast<XRSettingsPopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(popup);
    // The music volume is the second volume row.
    std::shared_ptr<XRSliderControl> slider;
    for (const auto& plank : popup->planks())
        if (auto volume = std::dynamic_pointer_cast<XRSettingsVolumePlank>(plank)) slider = volume->slider();
    ASSERT_TRUE(slider);
    ASSERT_EQ(slider->sliderValue(), 70);
    const float width = slider->sliderBarFullWidth();
    ASSERT_GT(width, 0);
    const sg::Rect box = kt::getBounds(slider.get()).rect();
    auto along = [&](float fraction) {
        const sg::Point p = slider->convertToWorldSpace({fraction * width, box.origin.y + box.size.height / 2});
        return Finger{1, p.x, p.y};
    };
    auto player = KTSoundPlayer::player();
    TouchScript finger;
    finger.down({along(0.705f)});
    until([] { return false; }, 0.1);
    finger.move({along(0.255f)});
    until([] { return false; }, 0.1);
    EXPECT_EQ(slider->sliderValue(), 25);
    EXPECT_EQ(player->musicVolume(), 25u) << "taken while the finger moves";
    finger.move({along(0.405f)});
    until([] { return false; }, 0.1);
    finger.up({1});
    until([] { return false; }, 0.5);
    EXPECT_EQ(slider->sliderValue(), 40);
    EXPECT_EQ(player->musicVolume(), 40u);
    EXPECT_EQ(player->soundEffectVolume(), 80u) << "the effects volume is left alone";
}

}  // namespace
