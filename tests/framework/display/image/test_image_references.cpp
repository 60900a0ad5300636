// Image references into holders, and the scale and crop helpers.
#include "ImageFixture.h"

#include "framework/display/image/KTImageReference.h"

using namespace img;

// The texture is cached under its full URL beforehand, so both sprites have their image without
// the loop being run and their scale can be read straight after the load call.
TEST_F(Files, AURLReferenceFillsTheHolderBox) {
    sg::TextureCache::shared().addTexture(
        [] {
            auto t = std::make_shared<sg::Texture2D>();
            uint8_t px[16 * 4] = {};
            t->initWithData(px, gfx::PixelFormat::RGBA8888, 4, 4, sg::Size(4, 4));
            return t;
        }(),
        url("face.png"));
    auto holder = std::make_shared<KTMovieClip>();
    holder->setHolderRect(sg::Rect(5, 6, 40, 20));
    auto ref = KTImageReference::imageReferenceWithRelativePath("face.png");
    auto* byURL = dynamic_cast<KTURLImageReference*>(ref.get());
    ASSERT_NE(byURL, nullptr);
    EXPECT_EQ(byURL->imageURL, url("face.png"));
    ref->loadImageToHolder(*holder);
    auto first = std::dynamic_pointer_cast<KTSprite>(holder->getChildByName("holderContents"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position(), sg::Point(5, 6));
    EXPECT_FLOAT_EQ(first->imageScaleX(), 5);  // preserved aspect: min(40/4, 20/4)
    ref->loadImageToHolderWithPreserveAspectRatio(*holder, false);
    auto second = std::dynamic_pointer_cast<KTSprite>(holder->getChildByName("holderContents"));
    EXPECT_NE(second, first);  // replaced
    // Without the aspect each axis fits on its own, so the width alone decides here: 40/4 = 10.
    EXPECT_FLOAT_EQ(second->imageScaleX(), 10);
    // Both loads use the child name holderContents; a count of 1 shows that the second removed the
    // first and did not stack on it.
    EXPECT_EQ(holder->childrenCount(), 1u);
    // Completions are not taken by a URL reference.
    EXPECT_THROW(ref->setLoadedCompletionBlock(nullptr), UnrecognizedOperation);
}

TEST_F(Files, AnXMLReferenceGoesThroughTheHolderLoader) {
    auto ref = KTImageReference::imageReferenceWithXMLFileLinkNameAndFrameLabel("ui/lib.xml", "icon", "big");
    auto holder = std::make_shared<KTMovieClip>();
    int answers = 0;
    ref->setLoadedCompletionBlock([&](const Value& clip) {
        EXPECT_TRUE(clip.isNil());
        ++answers;
    });
    // The loader is static and shared with other tests, so it is kept here and put back below. The
    // checks in between are EXPECTs, which do not leave the test when they fail, so the restoring
    // line is still reached.
    const auto installed = KTImageReference::holderLoader();  // the holder layer's, linked here
    ASSERT_TRUE(installed);
    KTImageReference::setHolderLoader(nullptr);
    ref->loadImageToHolder(*holder);  // no holder layer: answered with nothing
    // The answer comes inside the call, without the loop: a caller waiting for its completion is
    // released even when there is no loader.
    EXPECT_EQ(answers, 1);
    std::string seen;
    KTImageReference::setHolderLoader([&](KTMovieClip&, const std::string& xml, const std::string& linkage,
                                          const std::string& label, const KTImageReference::Completion& done,
                                          bool preserve) {
        seen = xml + " " + linkage + " " + label + (preserve ? " keep" : " stretch");
        if (done) done(Value());
    });
    ref->loadImageToHolderWithPreserveAspectRatio(*holder, false);
    EXPECT_EQ(seen, url("ui/lib.xml") + " icon big stretch");
    // The completion set once on the reference serves both loads; the second answer comes through
    // the done argument.
    EXPECT_EQ(answers, 2);
    KTImageReference::setHolderLoader(installed);
    // The base class has no way to load by itself, so a plain reference throws where the two kinds
    // above work.
    auto base = std::make_shared<KTImageReference>();
    EXPECT_THROW(base->loadImageToHolder(*holder), UnrecognizedOperation);
}

TEST(ImageExtra, ScaleOnlyShrinksLargerImages) {
    auto big = rgba(40, 20, 10, 20, 30, 255);
    auto scaled = KTImageExtra::scaleImageToWidthAndHeight(big, 10, 5);
    EXPECT_EQ(scaled.width, 10);
    EXPECT_EQ(scaled.height, 5);
    // The last pixel of the result, blue channel: the colour must survive up to the far corner.
    EXPECT_EQ(scaled.at(9, 4)[2], 30);
    // The image is taller than the 5 asked for, yet it is returned at its own size, because its
    // width of 40 is within 50.
    auto kept = KTImageExtra::scaleImageToWidthAndHeight(big, 50, 5);  // not wider than 50
    EXPECT_EQ(kept.width, 40);
}

TEST(ImageExtra, CropKeepsTheTopLeftAndFillCovers) {
    gfx::Image img = rgba(4, 4, 0, 0, 0, 255);
    img.at(0, 0)[0] = 255;  // top-left marker
    // Without fill the bounds are capped by the image: width min(4, 2) = 2, height min(4, 8) = 4.
    auto cropped = KTImageExtra::cropImageWithBoundsAndAspectFill(img, 2, 8, false);
    EXPECT_EQ(cropped.width, 2);
    EXPECT_EQ(cropped.height, 4);
    EXPECT_EQ(cropped.at(0, 0)[0], 255);
    // With fill the larger of 2/4 and 8/4 is taken, so the image grows by 2 to 8 x 8 and is then
    // cut to 2 x 8.
    auto filled = KTImageExtra::cropImageWithBoundsAndAspectFill(img, 2, 8, true);
    EXPECT_EQ(filled.width, 2);
    EXPECT_EQ(filled.height, 8);
    EXPECT_EQ(filled.at(0, 0)[0], 255);  // scaled by 2 from the top left
    EXPECT_EQ(filled.at(1, 7)[3], 255);  // covers everything
}
