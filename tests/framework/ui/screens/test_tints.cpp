// The red tint of a clip and back, as drawn.
#include "tests/framework/display/render/RenderFixture.h"

#include "framework/ui/screens/KTDisplayExtras.h"

namespace {

class ClipTint : public rt::Headless {};

TEST_F(ClipTint, RedAndBackToTheDefault) {
    auto clip = std::make_shared<KTMovieClip>();
    clip->addChildWithNameZ(rt::spriteOf(rt::solid(16, 16, {255, 255, 255, 255}), 8, 8), "image", 0);
    scene->addChild(clip);

    KTDisplayExtras::tintRed(clip.get());
    EXPECT_EQ(clip->color(), (sg::Color3B{127, 0, 0}));
    EXPECT_EQ(clip->colorOffset(), (sg::Color4B{100, 25, 25, 0}));
    // White times the tint, plus the offset.
    rt::expectColor(at(frame(), 16, 16), {227, 25, 25, 255});

    KTDisplayExtras::tintDefault(clip.get());
    EXPECT_EQ(clip->color(), (sg::Color3B{255, 255, 255}));
    EXPECT_EQ(clip->colorOffset(), (sg::Color4B{0, 0, 0, 0}));
    rt::expectColor(at(frame(), 16, 16), {255, 255, 255, 255});

    // No clip: nothing happens.
    KTDisplayExtras::tintRed(nullptr);
    KTDisplayExtras::tintDefault(nullptr);
}

}  // namespace
