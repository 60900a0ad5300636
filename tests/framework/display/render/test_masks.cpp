// Masks drawn headless: the masked content shows only inside the mask's
// shape, whether the mask is a sprite or a clip of sprites.
#include "RenderFixture.h"
#include "tests/support/PlacedInMask.h"

using namespace rt;

namespace {

struct MaskScene {
    std::shared_ptr<KTMovieClip> holder;
    sg::NodePtr maskNode;
    KTSpritePtr content;
};

// A 48 x 48 red content at the origin, masked by a 16 x 16 square at (8, 8).
MaskScene build(bool maskIsClip) {
    MaskScene m;
    m.holder = std::make_shared<KTMovieClip>();
    m.content = spriteOf(solid(48, 48, {255, 0, 0, 255}), 0, 0);
    m.content->setIsMaskedBy("shape");
    m.holder->addChildWithNameZ(m.content, "content", 0);
    auto square = spriteOf(solid(16, 16, {255, 255, 255, 255}), 8, 8);
    if (maskIsClip) {
        auto clip = std::make_shared<KTMovieClip>();
        square->setPosition({0, 0});
        clip->addChildWithNameZ(square, "square", 0);
        clip->setPosition({8, 8});
        clip->setIsMask(true);
        m.maskNode = clip;
    } else {
        m.maskNode = square;
    }
    m.holder->addChildWithNameZ(m.maskNode, "shape", 1);
    if (!maskIsClip) square->setIsMask(true);
    KTMovieClip::hooks().addMaskedNode(m.maskNode.get(), m.content);
    return m;
}

}  // namespace

TEST_F(Headless, MaskShowsItsContentsOnlyInsideItsShape) {
    for (bool maskIsClip : {false, true}) {
        SCOPED_TRACE(maskIsClip ? "clip mask" : "sprite mask");
        scene->removeAllChildrenWithCleanup(true);
        scene->list.clear();
        MaskScene m = build(maskIsClip);
        scene->addChild(m.holder);
        frame();  // registers the mask for the prerender pass
        EXPECT_EQ(scene->list.size(), 1u);
        auto img = frame();
        expectColor(at(img, 10, 10), {255, 0, 0, 255});
        expectColor(at(img, 22, 22), {255, 0, 0, 255});
        expectColor(at(img, 4, 4), {0, 0, 0, 255});    // content outside the shape
        expectColor(at(img, 30, 30), {0, 0, 0, 255});
        expectColor(at(img, 40, 10), {0, 0, 0, 255});
        // The content's colour change reaches the screen through the mask.
        m.content->setColor({128, 255, 255});
        img = frame();
        expectColor(at(img, 16, 16), {128, 0, 0, 255});
    }
}

// A mask that leaves the screen (its popup closed) leaves the scene's
// prerender list with it, or every popup opened would add a mask drawn each
// frame for good; shown again, it draws its contents again.
TEST_F(Headless, AMaskThatLeavesTheScreenLeavesThePrerenderList) {
    for (bool maskIsClip : {false, true}) {
        SCOPED_TRACE(maskIsClip ? "clip mask" : "sprite mask");
        scene->removeAllChildrenWithCleanup(true);
        scene->list.clear();
        MaskScene m = build(maskIsClip);
        for (int shown = 0; shown < 3; ++shown) {
            scene->addChild(m.holder);
            frame();
            ASSERT_EQ(scene->list.size(), 1u) << "shown " << shown + 1 << " times";
            EXPECT_EQ(scene->list[0], m.maskNode);
            expectColor(at(frame(), 16, 16), {255, 0, 0, 255});
            scene->removeChild(m.holder.get(), false);
            EXPECT_TRUE(scene->list.empty()) << "shown " << shown + 1 << " times";
        }
    }
}

TEST_F(Headless, MaskContentsAreRedrawnOnlyWhenSomethingChanged) {
    MaskScene m = build(false);
    scene->addChild(m.holder);
    // Flags left set behind the first one found are taken in later frames.
    for (int i = 0; i < 3; ++i) frame();
    auto mask = std::static_pointer_cast<KTSprite>(m.maskNode)->getMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_FALSE(mask->needsRedraw());  // nothing changed since
    m.content->setOpacity(200);
    EXPECT_TRUE(mask->needsRedraw());
}

TEST_F(Headless, MaskedSpritesAreDrawnIntoTheContentsAtTabletScale) {
    kIpadScaleX = kIpadScaleY = 2;
    MaskScene m = build(false);
    m.content->setPosition({10, 20});
    scene->addChild(m.holder);
    frame();
    frame();
    auto mask = std::static_pointer_cast<KTSprite>(m.maskNode)->getMask();
    // The contents texture covers the shape at tablet scale.
    EXPECT_EQ(mask->getTexture()->pixelsWide(), 32);
    EXPECT_EQ(mask->offset(), sg::Point(8, 8));
    kIpadScaleX = kIpadScaleY = 1;
}

using PlacedSprite = xrtest::PlacedInMask<KTSprite>;
using PlacedClip = xrtest::PlacedInMask<KTMovieClip>;

TEST_F(Headless, MaskedNodesArePlacedInTheContentsAtTabletScale) {
    kIpadScaleX = kIpadScaleY = 2;
    auto holder = std::make_shared<KTMovieClip>();
    auto shape = spriteOf(solid(8, 8, {255, 255, 255, 255}), 5, 5);
    holder->addChildWithNameZ(shape, "shape", 1);
    shape->setIsMask(true);
    auto sprite = std::make_shared<PlacedSprite>();
    sprite->initWithSpriteFrameWidthAndHeight(sg::SpriteFrame::createWithRect(solid(4, 4, {1, 2, 3, 255}), {0, 0, 4, 4}), 4, 4);
    sprite->setPosition({10, 20});
    auto clip = std::make_shared<PlacedClip>();
    clip->setPosition({10, 20});
    holder->addChildWithNameZ(sprite, "sprite", 0);
    holder->addChildWithNameZ(clip, "clip", 0);
    auto mask = shape->getMask();
    ASSERT_NE(mask, nullptr);
    mask->addMaskedObject(sprite, 0);
    mask->addMaskedObject(clip, 0);
    mask->visit();
    EXPECT_EQ(mask->offset(), sg::Point(5, 5));
    EXPECT_EQ(sprite->seenAt, sg::Point(0, 10));
    EXPECT_EQ(clip->seenAt, sg::Point(10, 30));
    EXPECT_EQ(sprite->position(), sg::Point(10, 20));  // put back
    EXPECT_FLOAT_EQ(clip->scaleX(), 1);
    // Same z: drawn in the order they were registered.
    EXPECT_EQ(mask->maskedClips()[0], sprite);
    kIpadScaleX = kIpadScaleY = 1;
}
