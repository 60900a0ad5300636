// The model node: animation advance and hand-over, placement, the 3D
// actions, the default light, the asset factory's model, and drawing with
// depth and light on a headless context.
#include "ModelFixture.h"
#include "tests/framework/display/render/RenderFixture.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/model3d/KT3DActions.h"
#include "framework/display/model3d/KT3DModel.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "tools/xr-libgen/LibGen.h"

namespace test_model_node {

using namespace model3d;

namespace {

// The frames are empty of groups, since the advance depends only on the rate, the number of frames
// and the loop target.
modelgen::Animation anim(const char* name, const char* loop, int64_t rate, size_t frames) {
    return {name, loop, rate, std::vector<std::vector<modelgen::Group>>(frames)};
}

// Animations for the advance: self-looping, handing over, still, frozen.
KT3DModelDataPtr animatedData() {
    // Keeps the cube's vertices and material but replaces its animations. "run" comes first
    // because a node starts with the first in the file.
    auto m = modelgen::cube();
    m.animations = {anim("run", "run", 30, 10),    anim("walk", "fast", 30, 10), anim("fast", "fast", 60, 20),
                    anim("pose", "pose", 30, 1),   anim("frozen", "frozen", 0, 5), anim("none", "none", 30, 0),
                    anim("toFrozen", "frozen", 30, 2)};
    auto bytes = modelgen::write(m);
    return KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "m/anim.mdl");
}

// Hands the data straight to the node, as a finished load would, so no fetch or run loop is needed
// before it can play.
KT3DModelPtr nodeWith(const KT3DModelDataPtr& data) {
    auto node = std::make_shared<KT3DModel>();
    node->modelDataLoaded(data);
    return node;
}

}  // namespace

TEST_F(Files, AnimationsAdvanceWrapAndHandOver) {
    auto node = nodeWith(animatedData());
    EXPECT_EQ(node->animationName(), "run");  // the first in file order
    EXPECT_TRUE(node->playing());

    // Starting close to the end makes a single update cross it.
    node->setCurrentFrame(8);
    node->update(0.1f);  // 8 + 3 = 11: one frame past the end of 10
    EXPECT_NEAR(node->currentFrame(), 1, 1e-4);
    EXPECT_EQ(node->currentAnimation()->animationName(), "run");

    // Leftover time, not leftover frames, passes to the next animation, so the differing rates of
    // "walk" and "fast" show in the result.
    node->playAnimation("walk");
    node->setCurrentFrame(8);
    node->update(0.1f);  // 2 frames to the end, the third is 1/30 s: 2 frames at 60
    EXPECT_EQ(node->currentAnimation()->animationName(), "fast");
    // The node's own name follows the hand-over, and a caller asking for it no longer sees the
    // name that was requested.
    EXPECT_EQ(node->animationName(), "fast");
    EXPECT_NEAR(node->currentFrame(), 2, 1e-4);

    node->setDelta(2);  // the speed modifier doubles the advance
    node->update(0.1f);
    // 0.1 s x 60 frames x 2 = 12, and 2 + 12 = 14 stays below the 20 frames of "fast", so no wrap
    // is involved.
    EXPECT_NEAR(node->currentFrame(), 14, 1e-4);
}

TEST_F(Files, AStillPoseStopsPlayingAndAnimationsThatCannotAdvanceStayPut) {
    auto node = nodeWith(animatedData());
    node->playAnimation("pose");
    // One frame looping on itself has nothing to advance, so the node reports that it is not
    // playing; choosing a longer animation below turns that on again.
    EXPECT_FALSE(node->playing());
    node->playAnimation("run");
    EXPECT_TRUE(node->playing());

    // Three different reasons to stay put: a rate of 0, no frames at all, and a name the model
    // does not have.
    for (const char* name : {"frozen", "none", "missing"}) {
        SCOPED_TRACE(name);
        node->playAnimation(name);
        // Set after playAnimation, so the check sees what update does and not a frame chosen at
        // the start.
        node->setCurrentFrame(0.5f);
        node->update(0.1f);
        EXPECT_EQ(node->currentFrame(), 0.5f);
    }
    // An unknown name clears the current animation and does not keep the previous one, so callers
    // must expect null here.
    EXPECT_EQ(node->currentAnimation(), nullptr);  // "missing"
    EXPECT_FALSE(node->hasAnimation("missing"));
    EXPECT_TRUE(node->hasAnimation("frozen"));

    node->playAnimation("toFrozen");  // hands over to a rate of 0: the frame stays
    node->setCurrentFrame(1.5f);
    // One second at 30 frames moves 1.5 to 31.5, well past the 2 frames. The hand-over happens,
    // but the 29.5 left over are not carried into an animation that has no rate.
    node->update(1.0f);
    EXPECT_EQ(node->currentAnimation()->animationName(), "frozen");
    EXPECT_EQ(node->currentFrame(), 1.5f);
}

TEST_F(Files, HugeRatesAndSpeedsWrapInOneUpdate) {
    // A billion frames a second over two frames, read from a model file; a
    // hand-over cycle at the same rate; an ordinary loop sped up enormously.
    std::vector<uint8_t> bytes;
    // The same material and vertex as the example file, written by hand because the animations
    // below use frames of no groups under a tag other than "f".
    put(bytes, "m|c.png|b.png|s.png|v|1|");
    putFloats(bytes, {1, 2, 3, 0.25f, 0.75f, 0, 0, 1, 1, 0, 0});
    put(bytes, "\na|idle|idle|1000000000|2|x|0|x|0|");
    // "ping" and "pong" hand over to each other with 3 and 2 frames, so one update at these rates
    // passes through the pair millions of times.
    put(bytes, "a|ping|pong|1000000000|3|x|0|x|0|x|0|a|pong|ping|999999999|2|x|0|x|0|");
    put(bytes, "a|slow|slow|30|10|x|0|x|0|x|0|x|0|x|0|x|0|x|0|x|0|x|0|x|0|");
    auto data = KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "m/fast.mdl");
    ASSERT_NE(data->animationNamed("idle"), nullptr);
    // The checks on the parsed data come first, so that a misread file is not mistaken for a fault
    // in the advance.
    ASSERT_EQ(data->animationNamed("idle")->frameCount(), 2);
    ASSERT_NE(data->animationNamed("ping"), nullptr);
    ASSERT_NE(data->animationNamed("pong"), nullptr);
    ASSERT_NE(data->animationNamed("slow"), nullptr);
    struct Case {
        const char* name;
        float speed;
        std::vector<std::string> endIn;
    };
    // A cycle may stop in either of its animations, so "ping" accepts both names; a self-loop has
    // one possible end. The infinite speed leaves no finite remainder to wrap.
    for (const Case& c : {Case{"idle", 1, {"idle"}}, Case{"ping", 1, {"ping", "pong"}},
                          Case{"slow", 1e30f, {"slow"}}, Case{"slow", std::numeric_limits<float>::infinity(), {"slow"}}}) {
        SCOPED_TRACE(testing::Message() << c.name << " at speed " << c.speed);
        // A new node for each case, so a speed or frame from the one before cannot carry over.
        auto node = nodeWith(data);
        node->playAnimation(c.name);
        node->setDelta(c.speed);
        // Repeated so that a bad frame left by the first update would show in the ones after it.
        for (int i = 0; i < 3; ++i) {
            node->update(1.0f / 60);
            ASSERT_NE(node->currentAnimation(), nullptr);
            EXPECT_THAT(c.endIn, testing::Contains(node->currentAnimation()->animationName()));
            // Together these two bounds also reject a frame that is not a number, since each
            // comparison with one is false.
            EXPECT_GE(node->currentFrame(), 0);
            EXPECT_LT(node->currentFrame(), node->currentAnimation()->frameCount());
        }
    }

    // One wrap or hand-over is unchanged: 1/60 s is 16,666,666.67 frames of
    // "idle", an even count of its two frames plus 2/3 of one.
    auto node = nodeWith(data);
    node->update(1.0f / 60);
    // The product is taken in float, which near 16.7 million holds only whole numbers, so that
    // rounding is part of the expected value. The remainder is then taken in double.
    const double expected = std::fmod(static_cast<double>(1.0f / 60 * 1e9f), 2.0);
    EXPECT_NEAR(node->currentFrame(), expected, 1e-3);
}

TEST_F(Files, PlacementRebuildsTheModelMatrixOnlyOnChange) {
    auto node = nodeWith(animatedData());
    EXPECT_FALSE(node->isModelTransformDirty());
    // These are the values a new node already has, and setting an equal value must not mark the
    // matrix for rebuilding.
    node->setPosition({0, 0});
    node->setRotationX(0);
    node->setScale(1);
    EXPECT_FALSE(node->isModelTransformDirty());
    node->setPosition({10, 20});
    node->setScale(2);
    node->setVertexZ(-5);
    EXPECT_TRUE(node->isModelTransformDirty());
    // Setting the single scale reaches z as well as x and y.
    EXPECT_EQ(node->scaleZ(), 2);
    // The push and pop keep the node's transform from changing the matrix other drawing starts
    // from.
    sg::matrix::push();
    node->transform();
    sg::matrix::pop();
    const float* m = node->modelTransform().m;
    EXPECT_EQ(m[0], 2);
    // Elements 12 to 14 hold the translation: 10 x 2 = 20 and 20 x 2 = 40, while the vertex z of
    // -5 is not scaled.
    EXPECT_EQ(m[12], 20);  // the position is scaled with the model
    EXPECT_EQ(m[13], 40);
    EXPECT_EQ(m[14], -5);
    node->setRotation(30);  // the 2D rotation does not apply
    // The flag was still set before transform ran, so this also shows that the rebuild clears it.
    EXPECT_FALSE(node->isModelTransformDirty());
}

TEST_F(Files, AModelsFlatBoundsAreItsXAndYExtents) {
    auto bytes = modelgen::write(modelgen::cube());
    auto node = nodeWith(KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "m/box.mdl"));
    // Gives the model a clip as parent, so the bounds have somewhere to pass upwards.
    auto holder = std::make_shared<KTMovieClip>();
    holder->addChild(node);
    // A cube of half-size 1 stretched to 6 wide and 3 tall, placed off the
    // origin: the bounds are measured without the placement.
    node->setScaleX(3);
    node->setScaleY(1.5f);
    node->setPosition({10, 20});
    sg::matrix::push();
    node->transform();
    sg::matrix::pop();
    node->fixBoundsUpwards();
    const CGBBox box = kt::getBounds(node.get());
    // The half-size of 1 times 3 gives -3 to 3. With the placement included, x would be centred on
    // 30 instead.
    EXPECT_FLOAT_EQ(box.min.x, -3);
    EXPECT_FLOAT_EQ(box.max.x, 3);
    EXPECT_FLOAT_EQ(box.min.y, -1.5f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f);
    const sg::Rect r = box.rect();
    EXPECT_FLOAT_EQ(r.size.width, 6);
    EXPECT_FLOAT_EQ(r.size.height, 3);

    // A model without data has no bounds to cull by.
    auto empty = std::make_shared<KT3DModel>();
    empty->fixBoundsUpwards();
    EXPECT_FALSE(kt::getBounds(empty.get()).valid());
}

TEST_F(Files, ThreeDActionsTurnTheShortWayAndScaleByFactors) {
    auto node = nodeWith(animatedData());
    node->setRotationY(350);
    // Going from 350 to 10 directly is -340, more than half a turn, so a full turn is added and
    // the action moves by 20.
    auto turn = KTRotate3DTo::actionWithDurationRotationXRotationYRotationZ(1, 0, 10, 0);
    turn->startWithTarget(node.get());
    EXPECT_FLOAT_EQ(turn->deltaY(), 20);
    turn->update(0.5f);
    EXPECT_FLOAT_EQ(node->rotationY(), 360);
    turn->update(1);
    // The angle ends at 350 + 20 = 370 and is not brought back to 10, so code comparing angles
    // must allow for whole turns.
    EXPECT_FLOAT_EQ(node->rotationY(), 370);

    auto by = KTRotate3DBy::actionWithDurationRotationXRotationYRotationZ(1, 90, 0, 0);
    by->startWithTarget(node.get());
    by->update(1);
    EXPECT_FLOAT_EQ(node->rotationX(), 90);
    // The reverse turns by -90 from wherever its target then stands, which returns the node to 0.
    auto back = by->reverse();
    back->startWithTarget(node.get());
    back->update(1);
    EXPECT_FLOAT_EQ(node->rotationX(), 0);

    node->setScale(1.5f);
    // The factor applies to the scale found when the action starts: 1.5 x 2 = 3 on each axis.
    auto grow = KTScale3DBy::actionWithDurationScale(1, 2);
    grow->startWithTarget(node.get());
    grow->update(1);
    EXPECT_FLOAT_EQ(node->scaleX(), 3);
    EXPECT_FLOAT_EQ(node->scaleY(), 3);
    EXPECT_FLOAT_EQ(node->scaleZ(), 3);
    auto shrink = std::dynamic_pointer_cast<KTScale3DBy>(grow->reverse());
    ASSERT_NE(shrink, nullptr);
    // The reverse of a factor is 1 / 2, not -2, so 3 x 0.5 returns to 1.5.
    EXPECT_FLOAT_EQ(shrink->factorX(), 0.5f);
    shrink->startWithTarget(node.get());
    shrink->update(1);
    EXPECT_FLOAT_EQ(node->scaleZ(), 1.5f);

    auto to = KTScale3DTo::actionWithDurationScaleXScaleYScaleZ(1, 1, 2, 4);
    to->startWithTarget(node.get());
    // Halfway from 1.5, x goes to (1.5 + 1) / 2 = 1.25 and z to (1.5 + 4) / 2 = 2.75.
    to->update(0.5f);
    EXPECT_FLOAT_EQ(node->scaleX(), 1.25f);
    EXPECT_FLOAT_EQ(node->scaleZ(), 2.75f);
}

TEST(ModelLighting, TheDefaultLightComesFromTheUpperRightFront) {
    auto l = KT3DLighting::defaultLighting();
    // The light's direction is (1, 0.5, 2), whose squared length is 1 + 0.25 + 4 = 5.25.
    float n = std::sqrt(5.25f);
    EXPECT_NEAR(l->normalizedLightingVector()[0], 1 / n, 1e-6);
    EXPECT_NEAR(l->normalizedLightingVector()[1], 0.5f / n, 1e-6);
    EXPECT_NEAR(l->normalizedLightingVector()[2], 2 / n, 1e-6);
    // The half vector is the unit light direction plus the view direction (0, 0, 1), brought to
    // length 1 again.
    float hx = 1 / n, hy = 0.5f / n, hz = 2 / n + 1, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    EXPECT_NEAR(l->normalizedHalfPlane()[2], hz / hl, 1e-6);
    EXPECT_NEAR(l->ambientColor()[2], 30 / 255.f, 1e-6);
    EXPECT_NEAR(l->lightColor()[2], 178 / 255.f, 1e-6);
    EXPECT_EQ(l->specularExponent(), 32);
    // The setter does not normalize, so callers must pass a unit vector themselves.
    l->setNormalizedLightingVector({0, 0, 2});  // stored as given
    EXPECT_EQ(l->normalizedLightingVector()[2], 2);
}

TEST_F(Files, ALibrarysModelAssetBuildsAModelNode) {
    // The symbol below names models/hero.mdl and the library lies in ui, so the path is taken from
    // the library's folder.
    write("ui/models/hero.mdl", modelgen::write(modelgen::cube()));
    std::string error;
    std::string xml = libgen::generate("symbol hero 3DModel model=models/hero.mdl\n", &error);
    auto lib = KTLibrary::libraryWithFilename("http://assets.test/graphics/ui/lib.xml");
    ASSERT_TRUE(lib->parseXML(xml));
    auto node = std::dynamic_pointer_cast<KT3DModel>(
        KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(lib->definitionForLinkName("hero"),
                                                                            lib, {0, 0}));
    ASSERT_NE(node, nullptr);
    // The node is returned before its model has arrived, so users of the factory must cope with
    // null data.
    EXPECT_EQ(node->modelData(), nullptr);
    loop->runUntilIdle();
    ASSERT_NE(node->modelData(), nullptr);
    EXPECT_EQ(node->animationName(), "idle");
    EXPECT_FALSE(node->playing());  // a still pose
    // A second node of the same model has its data before it returns.
    auto again = KT3DModel::modelWithURL("http://assets.test/graphics/ui/models/hero.mdl");
    // Equal pointers show that both nodes share the cached model.
    EXPECT_EQ(again->modelData(), node->modelData());
}

// ---- drawing ------------------------------------------------------------------------------------

namespace {

struct Drawing : Files {
    DrawingStage stage;
    std::shared_ptr<sg::Scene> scene;

    void SetUp() override {
        Files::SetUp();
        const std::string error = stage.start();
        ASSERT_TRUE(error.empty()) << error;
        // A second owner of the scene, which TearDown has to release before the stage stops.
        scene = stage.scene;
        auto png = [](uint8_t r, uint8_t g, uint8_t b) {
            gfx::Image i;
            i.width = i.height = 2;
            for (int k = 0; k < 4; ++k) i.pixels.insert(i.pixels.end(), {r, g, b, 255});
            return gfx::encodePng(i, true);
        };
        write("m/cube_color.png", png(255, 255, 255));
        write("m/cube_bump.png", png(128, 128, 255));  // the surface's own normal
        write("m/cube_specular.png", png(0, 0, 0));
    }
    // The order matters: the stage ends and drops its models and shaders, the base then finishes
    // pending work and removes the textures, and only then does the context go.
    void TearDown() override {
        scene.reset();
        stage.stop();
        Files::TearDown();
        stage.ctx.reset();
    }
    // Places a cube through a holder node, because a model's own position is multiplied by its
    // scale: 32 at scale 18 would land at 576. The model file is never written to the folder; its
    // path only tells where the textures are.
    KT3DModelPtr cubeAt(float x, float y, float scale) {
        auto bytes = modelgen::write(modelgen::cube());
        auto node = nodeWith(KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "m/cube.mdl"));
        node->setScale(scale);
        auto holder = std::make_shared<sg::Node>();
        holder->setPosition({x, y});
        holder->addChild(node);
        scene->addChild(holder);
        return node;
    }
    gfx::Image frame() { return stage.frame(); }
};

int brightness(sg::Color4B c) { return c.r + c.g + c.b; }
using rt::Headless;

}  // namespace

TEST_F(Drawing, ACubeIsLitOnTheLightsSideOnceItsTexturesArrive) {
    auto cube = cubeAt(32, 32, 18);
    cube->setRotationY(45);  // +x face turned to the right, +z face to the left
    EXPECT_EQ(brightness(Headless::at(frame(), 32, 32)), 0);  // textures not there yet: nothing drawn
    // Lets the three textures load; the same node then draws in the next frame without being
    // touched.
    loop->runUntilIdle();
    auto img = frame();
    sg::Color4B right = Headless::at(img, 42, 32), left = Headless::at(img, 22, 32);
    EXPECT_GT(brightness(right), 500);  // facing (0.7, 0, 0.7): nearly full light
    EXPECT_LT(brightness(left), 350);   // facing (-0.7, 0, 0.7): mostly ambient
    EXPECT_GT(brightness(left), 60);
    EXPECT_EQ(brightness(Headless::at(img, 3, 32)), 0);
}

TEST_F(Drawing, TheNearerCubeHidesTheFartherOneWhateverTheOrder) {
    // At scale 10 the cubes cover about 16 to 36 and 28 to 48 across. Column 32 lies in both, 20
    // only in the near one and 44 only in the far one, leaving perspective aside.
    auto nearCube = cubeAt(26, 32, 10);
    nearCube->setVertexZ(100);
    // Pure red and pure blue over the same white texture let a single channel tell which cube a
    // pixel came from.
    nearCube->setColor({255, 0, 0});
    auto farCube = cubeAt(38, 32, 10);  // drawn after the near one
    farCube->setVertexZ(-100);
    farCube->setColor({0, 0, 255});
    loop->runUntilIdle();
    auto img = frame();
    sg::Color4B overlap = Headless::at(img, 32, 32), farOnly = Headless::at(img, 44, 32),
                nearOnly = Headless::at(img, 20, 32);
    // The far cube is added later, so without the depth test its blue would cover this pixel.
    EXPECT_GT(overlap.r, 150);
    EXPECT_LT(overlap.b, 40);
    EXPECT_GT(farOnly.b, 150);
    EXPECT_GT(nearOnly.r, 150);
}

}  // namespace test_model_node
