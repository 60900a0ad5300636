// The visit pass through the GL call recorder: culling in a scroll window,
// the scissor stack of nested panes, program switches, bounds and the clip
// transform.
#include <gtest/gtest.h>

#include <algorithm>

#include "RenderFixture.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/GLState.h"

namespace {

struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(200, 200); }
};

// A leaf that notes every visit it gets.
class Probe : public sg::Node {
public:
    void visit(const sg::CullBox* box) override {
        ++visits;
        lastBoxWasNull = box == nullptr;
        sg::Node::visit(box);
    }
    int visits = 0;
    bool lastBoxWasNull = false;
};

std::shared_ptr<Probe> probeWithBounds(sg::Point min, sg::Point max) {
    auto p = std::make_shared<Probe>();
    kt::setBounds(p.get(), CGBBox{min, max});
    return p;
}

struct Recorded : ::testing::Test {
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::shared_ptr<rt::PrerenderScene> scene;
    void SetUp() override {
        use = std::make_unique<gfx::ScopedGL>(rec);
        sg::glstate::invalidateStateCache();
        sg::Director::shared().setView(std::make_shared<RecorderView>());
        ASSERT_TRUE(KTShaders::loadShaders());
        KTClipRender::install();
        KTSprite::install();
        scene = std::make_shared<rt::PrerenderScene>();
        sg::Director::shared().runWithScene(scene);
        sg::Director::shared().drawScene(0);
        rec.clear();
    }
    void TearDown() override {
        scene.reset();
        sg::Director::shared().end();
        sg::TextureCache::shared().removeAllTextures();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
        sg::glstate::invalidateStateCache();
        use.reset();
    }
    void frame() { sg::Director::shared().drawScene(1.0f / 60); }

    // A scroll pane at the origin showing (0, 0, w, h) of its content clip.
    std::shared_ptr<KTMovieClip> pane(float w, float h) {
        auto p = std::make_shared<KTMovieClip>();
        p->setCanScrollX(true);
        p->setScrollRect(sg::Rect(0, 0, w, h));
        return p;
    }
};

}  // namespace

TEST_F(Recorded, ScrollWindowVisitsWhatTouchesItAndSkipsWhatLiesBeyond) {
    auto p = pane(100, 100);
    auto content = std::make_shared<KTMovieClip>();
    p->addChildWithNameZ(content, "content", 0);
    struct Case {
        const char* name;
        sg::Point min, max;
        bool visited;
    };
    const Case cases[] = {
        {"inside", {10, 10}, {20, 20}, true},
        {"touching the right edge", {100, 0}, {110, 10}, true},
        {"0.001 beyond the right edge", {100.001f, 0}, {110, 10}, false},
        {"touching the top edge", {0, 100}, {10, 110}, true},
        {"0.001 below the bottom edge", {0, -10}, {10, -0.001f}, false},
        {"never grown: a point at the origin", {100000, 100000}, {-100000, -100000}, true},
    };
    std::vector<std::shared_ptr<Probe>> probes;
    int i = 0;
    for (const auto& c : cases) {
        auto probe = probeWithBounds(c.min, c.max);
        content->addChildWithNameZ(probe, "probe" + std::to_string(i++), 0);
        probes.push_back(probe);
    }
    auto wild = probeWithBounds({500, 500}, {510, 510});
    kt::setGrowsBounds(wild.get(), false);
    content->addChildWithNameZ(wild, "wild", 0);
    auto flat = probeWithBounds({10, 10}, {20, 20});
    content->addChildWithNameZ(flat, "flat", 0);
    flat->setScaleX(0);
    scene->addChild(p);
    frame();
    for (size_t k = 0; k < probes.size(); ++k)
        EXPECT_EQ(probes[k]->visits, cases[k].visited ? 1 : 0) << cases[k].name;
    EXPECT_EQ(wild->visits, 1);  // does not grow bounds: visited with no box
    EXPECT_TRUE(wild->lastBoxWasNull);
    EXPECT_EQ(flat->visits, 0);
    EXPECT_FALSE(content->culled());

    // Scrolling moves the window over the content.
    p->setScrollPosition({-95, 0});
    for (auto& pr : probes) pr->visits = 0;
    frame();
    EXPECT_EQ(probes[0]->visits, 0);  // 10..20 now left of the window 95..195
    EXPECT_EQ(probes[2]->visits, 1);
}

TEST_F(Recorded, DirectorVisitWithNoBoxDrawsEverything) {
    auto clip = std::make_shared<KTMovieClip>();
    auto far = probeWithBounds({5000, 5000}, {5010, 5010});
    clip->addChildWithNameZ(far, "far", 0);
    scene->addChild(clip);
    frame();
    EXPECT_EQ(far->visits, 1);
}

TEST_F(Recorded, NestedPanesKeepTheScissorStackBalanced) {
    auto outer = pane(100, 100);
    outer->setPosition({10, 10});
    auto outerContent = std::make_shared<KTMovieClip>();
    outer->addChildWithNameZ(outerContent, "content", 0);
    auto inside = pane(50, 50);
    inside->setPosition({20, 20});
    auto insideContent = std::make_shared<KTMovieClip>();
    inside->addChildWithNameZ(insideContent, "content", 0);
    auto insideProbe = probeWithBounds({0, 0}, {10, 10});
    insideContent->addChildWithNameZ(insideProbe, "probe", 0);
    auto outside = pane(50, 50);
    outside->setPosition({300, 300});  // beyond the outer window
    auto outsideContent = std::make_shared<KTMovieClip>();
    outside->addChildWithNameZ(outsideContent, "content", 0);
    auto outsideProbe = probeWithBounds({0, 0}, {10, 10});
    outsideContent->addChildWithNameZ(outsideProbe, "probe", 0);
    kt::setBounds(inside.get(), CGBBox{{0, 0}, {50, 50}});
    kt::setBounds(outside.get(), CGBBox{{0, 0}, {50, 50}});
    kt::setGrowsBounds(outside.get(), false);  // reach it despite culling: the empty scissor must stop it
    outerContent->addChildWithNameZ(inside, "inside", 0);
    outerContent->addChildWithNameZ(outside, "outside", 1);
    scene->addChild(outer);
    frame();
    EXPECT_EQ(insideProbe->visits, 1);
    EXPECT_EQ(outsideProbe->visits, 0);
    EXPECT_EQ(scissorStackDepth(), 0u);
    EXPECT_FALSE(rec.enabled(GL_SCISSOR_TEST));
    // The GL scissor was set for the outer window, then the inner one, then
    // the outer one again; the empty window made no call.
    std::vector<std::string> calls;
    for (const auto& c : rec.calls())
        if (c == "Scissor" || c == "Enable" || c == "Disable") calls.push_back(c);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Scissor"), 3);
}

TEST(ScissorStack, IntersectsPushesAndRestores) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    EXPECT_TRUE(pushScissorRect(0, 0, 100, 100));
    EXPECT_TRUE(rec.enabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(pushScissorRect(50, 50, 100, 100));
    EXPECT_EQ(rec.scissorBox(), (std::array<GLint, 4>{50, 50, 50, 50}));
    EXPECT_FALSE(pushScissorRect(200, 200, 10, 10));
    EXPECT_EQ(scissorStackDepth(), 3u);
    size_t before = rec.countOf("Scissor");
    popScissorRect();  // back to the same rectangle: no GL call
    EXPECT_EQ(rec.countOf("Scissor"), before);
    popScissorRect();
    EXPECT_EQ(rec.scissorBox(), (std::array<GLint, 4>{0, 0, 100, 100}));
    popScissorRect();
    EXPECT_FALSE(rec.enabled(GL_SCISSOR_TEST));
    EXPECT_EQ(scissorStackDepth(), 0u);
}

TEST_F(Recorded, ProgramsSwitchOnlyWhenTheKeyChanges) {
    auto tex = std::make_shared<sg::Texture2D>();
    uint8_t px[4] = {255, 255, 255, 255};
    ASSERT_TRUE(tex->initWithData(px, gfx::PixelFormat::RGBA8888, 1, 1, sg::Size(1, 1)));
    std::vector<KTSpritePtr> sprites;
    for (int i = 0; i < 4; ++i) {
        auto s = rt::spriteOf(tex, i * 10.f, 0);
        scene->addChild(s);
        sprites.push_back(s);
    }
    frame();
    rec.clear();
    frame();
    EXPECT_EQ(rec.drawCount(), 1u);  // one texture and one key: the four quads share a draw
    EXPECT_EQ(rec.draws()[0].count, 24);
    EXPECT_LE(rec.countOf("UseProgram"), 1u);
    std::set<GLuint> programs;
    for (const auto& d : rec.draws()) programs.insert(d.program);
    EXPECT_EQ(programs.size(), 1u);

    sprites[1]->setColor({255, 0, 0});
    sprites[2]->setColor({0, 255, 0});  // same key as [1]: no switch between them
    rec.clear();
    frame();
    EXPECT_EQ(rec.countOf("UseProgram"), 2u);  // plain -> PTC -> plain
}

TEST_F(Recorded, ScissorChangesSplitBatchesAndEachQuadKeepsItsScissor) {
    auto tex = rt::solid(1, 1, {255, 255, 255, 255});
    scene->addChild(rt::spriteOf(tex, 150, 150));
    auto p = pane(100, 100);
    auto content = std::make_shared<KTMovieClip>();
    p->addChildWithNameZ(content, "content", 0);
    content->addChildWithNameZ(rt::spriteOf(tex, 10, 10), "row", 0);
    scene->addChild(p);
    scene->addChild(rt::spriteOf(tex, 160, 160));
    scene->addChild(rt::spriteOf(tex, 170, 170));
    frame();
    rec.clear();
    frame();
    // Before the pane; inside it; the two after it together.
    ASSERT_EQ(rec.drawCount(), 3u);
    EXPECT_FALSE(rec.draws()[0].scissorTest);
    EXPECT_EQ(rec.draws()[0].count, 6);
    EXPECT_TRUE(rec.draws()[1].scissorTest);
    EXPECT_EQ(rec.draws()[1].scissor, (std::array<GLint, 4>{0, 0, 100, 100}));
    EXPECT_EQ(rec.draws()[1].count, 6);
    EXPECT_FALSE(rec.draws()[2].scissorTest);
    EXPECT_EQ(rec.draws()[2].count, 12);
    const auto& stats = sg::Director::shared().drawStatsLastFrame();
    EXPECT_EQ(stats.draws, 4u);
    EXPECT_EQ(stats.glDraws, 3u);
    EXPECT_EQ(stats.afterScissorChange, 2u);
}

TEST(Bounds, GrowUpwardAndRecomputeFromLeaves) {
    auto root = std::make_shared<KTMovieClip>();
    auto mid = std::make_shared<KTMovieClip>();
    mid->setPosition({100, 0});
    root->addChildWithNameZ(mid, "mid", 0);
    auto leaf = std::make_shared<sg::Node>();
    leaf->setPosition({5, 5});
    KTClipRender::install();
    mid->addChildWithNameZ(leaf, "leaf", 0);  // not grown yet: the point at its origin
    kt::setBounds(leaf.get(), CGBBox{{0, 0}, {10, 20}});
    kt::fixBoundsUpwards(leaf.get());
    EXPECT_EQ(kt::getBounds(mid.get()), (CGBBox{{5, 5}, {15, 25}}));
    // mid arrived first, still empty: the point at its origin (100, 0) counts too.
    EXPECT_EQ(kt::getBounds(root.get()), (CGBBox{{100, 0}, {115, 25}}));
    // Moving the leaf grows, never shrinks, until recomputed.
    leaf->setPosition({50, 5});
    kt::fixBoundsUpwards(leaf.get());
    EXPECT_EQ(kt::getBounds(mid.get()), (CGBBox{{5, 5}, {60, 25}}));
    // Recomputing: a plain leaf passes only its bounds, which reset to nothing
    // and become all zero, so only its position remains.
    kt::updateBoundsFromChildren(root.get());
    EXPECT_EQ(kt::getBounds(leaf.get()), (CGBBox{{0, 0}, {0, 0}}));
    EXPECT_EQ(kt::getBounds(mid.get()), (CGBBox{{50, 5}, {50, 5}}));
    // mid's box is zero-wide (invalid), so it passes the point at its origin.
    EXPECT_EQ(kt::getBounds(root.get()), (CGBBox{{0, 0}, {100, 0}}));
    EXPECT_FALSE(CGBBox{}.valid());
    EXPECT_EQ(CGBBox{}.rect(), sg::Rect());
}

TEST(ClipTransform, SnapsToDevicePixelsUnlessSkewed) {
    KTClipRender::install();
    sg::Director::shared().setContentScaleFactor(2);
    auto clip = std::make_shared<KTMovieClip>();
    clip->setPosition({10.3f, 4.1f});
    auto t = clip->nodeToParentTransform();
    EXPECT_FLOAT_EQ(t.tx, 10.5f);
    EXPECT_FLOAT_EQ(t.ty, 4.0f);
    clip->setSkewX(10);
    t = clip->nodeToParentTransform();
    EXPECT_FLOAT_EQ(t.tx, 10.3f);
    clip->setSkewX(0);
    clip->setPixelCorrection(false);
    EXPECT_FLOAT_EQ(clip->nodeToParentTransform().tx, 10.3f);
    // Rotation and scale come before the translation.
    clip->setPixelCorrection(true);
    clip->setPosition({0, 0});
    clip->setRotation(90);
    clip->setScaleX(2);
    t = clip->nodeToParentTransform();
    sg::Point p = t.apply(sg::Point(1, 0));
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, -2, 1e-5);  // clockwise degrees
    sg::Director::shared().setContentScaleFactor(1);
}

TEST(ClipTransform, PixelCorrectionReachesEverySpriteOfTheTree) {
    KTClipRender::install();
    auto clip = std::make_shared<KTMovieClip>();
    auto inner = std::make_shared<KTMovieClip>();
    auto sprite = std::make_shared<KTSprite>();
    auto deep = std::make_shared<KTSprite>();
    clip->addChildWithNameZ(sprite, "sprite", 0);
    clip->addChildWithNameZ(inner, "inner", 1);
    inner->addChildWithNameZ(deep, "deep", 0);
    clip->setPixelCorrection(false);
    EXPECT_FALSE(inner->pixelCorrection());
    EXPECT_FALSE(sprite->pixelCorrection());
    EXPECT_FALSE(deep->pixelCorrection());
    clip->setPixelCorrection(true);
    EXPECT_TRUE(sprite->pixelCorrection());
    EXPECT_TRUE(deep->pixelCorrection());
}

TEST(ClipVisibility, FaintClipsAndMaskPartsFollowTheirOwnRules) {
    KTClipRender::install();
    auto scene = std::make_shared<rt::PrerenderScene>();
    auto parent = std::make_shared<KTMovieClip>();
    scene->addChild(parent);
    auto clip = std::make_shared<KTMovieClip>();
    parent->addChildWithNameZ(clip, "clip", 0);
    clip->setOpacity(25);
    EXPECT_FALSE(kt::isVisibleInWorld(clip.get()));
    clip->setOpacity(26);
    EXPECT_TRUE(kt::isVisibleInWorld(clip.get()));
    parent->setVisible(false);
    EXPECT_FALSE(kt::isVisibleInWorld(clip.get()));
    // A masked clip looks at its own opacity only.
    clip->setIsMaskedBy("shape");
    clip->setOpacity(128);
    EXPECT_TRUE(kt::isVisibleInWorld(clip.get()));
    clip->setOpacity(0);
    EXPECT_FALSE(kt::isVisibleInWorld(clip.get()));
    // ... and is not drawn in the normal pass.
    clip->setOpacity(255);
    EXPECT_FALSE(KTClipRender::visitable(*clip));
}
