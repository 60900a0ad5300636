// One frame of a busy screen through the visit pass: 5,000 nodes with 200
// playing clips and 3 scroll panes of 1,000 rows each, with and without 20
// masks. CPU time per frame; per frame, through the GL call recorder, the GL
// draw calls beside the engine's own count of draws, what set each GL draw
// apart from the one before (state, scissor, render target: the frame's
// start and offscreen passes) and program switches. goal_ratio is GL draws
// over those changes: at most 1 when no two draws could have been one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/image/KTSprite.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Scene.h"
#include "tools/xr-libgen/LibGen.h"
#include "DrawCauses.h"

namespace {

// Gives the director a fixed 320 by 480 surface, so the layout below does not depend on a real
// window.
struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
};

// The root scene is its own hook object: nodes registered through addToPrerender get their
// prerender pass at the start of visit, before the ordinary pass over the tree.
class TopScene : public sg::Scene, public KTVisitHooks {
public:
    sg::Node* visitNode() override { return this; }
    void addToPrerender(const std::shared_ptr<sg::Node>& n) override { list.push_back(n); }
    // Removes every entry for the node, since addToPrerender does not check for duplicates; a node
    // that is not listed changes nothing.
    void removeFromPrerender(sg::Node* n) override {
        std::erase_if(list, [n](const auto& x) { return x.get() == n; });
    }
    void visit(const sg::CullBox* box) override {
        // The loop walks a copy because a prerender visit may reach the two hooks above and change
        // the list, which would invalidate the iteration. The copied pointers also keep the nodes
        // alive until the loop ends.
        auto copy = list;
        for (auto& n : copy) kt::prerenderVisit(n.get());
        sg::Scene::visit(box);
    }
    std::vector<sg::NodePtr> list;
};

// The frame covers a single texel, so the scale sets the drawn size: w 100 and h 40 stretch it to
// 100 by 40.
KTSpritePtr spriteOf(const sg::TexturePtr& t, float x, float y, float w, float h) {
    auto s = KTSprite::spriteWithSpriteFrameWidthAndHeight(sg::SpriteFrame::createWithRect(t, sg::Rect(0, 0, 1, 1)), w, h);
    s->setPosition({x, y});
    s->setScaleX(w);
    s->setScaleY(h);
    return s;
}

struct Frame {
    // The recorder and its scope come first on purpose. Members are built in this order and
    // destroyed in reverse, so GL calls made while the scene, textures and library come and go
    // still reach the recorder.
    gfx::GLRecorder rec;
    gfx::ScopedGL use{rec};
    std::shared_ptr<TopScene> scene = std::make_shared<TopScene>();
    sg::TexturePtr white, grey;
    KTLibraryPtr library;

    explicit Frame(bool masks) {
        setLogLevel(LogLevel::Error);
        // The state cache is shared by the process and may describe an earlier Frame's recorder.
        // Without this, binds that the new recorder has not seen could be skipped as redundant.
        sg::glstate::invalidateStateCache();
        sg::Director::shared().setView(std::make_shared<RecorderView>());
        KTShaders::loadShaders();
        KTClipRender::install();
        KTSprite::install();
        KTMovieClipHelper::install();
        uint8_t px[4] = {255, 255, 255, 255};
        white = std::make_shared<sg::Texture2D>();
        white->initWithData(px, gfx::PixelFormat::RGBA8888, 1, 1, sg::Size(1, 1));
        grey = std::make_shared<sg::Texture2D>();
        uint8_t gp[4] = {128, 128, 128, 255};
        grey->initWithData(gp, gfx::PixelFormat::RGBA8888, 1, 1, sg::Size(1, 1));

        // 3 panes x 1,000 rows (3,000 sprites, a tenth of them tinted).
        for (int p = 0; p < 3; ++p) {
            auto pane = std::make_shared<KTMovieClip>();
            pane->setCanScrollY(true);
            pane->setScrollRect(sg::Rect(0, 0, 100, 400));
            pane->setPosition({p * 105.f, 40});
            auto content = std::make_shared<KTMovieClip>();
            pane->addChildWithNameZ(content, "content", 0);
            for (int r = 0; r < 1000; ++r) {
                // Every tenth row is grey and tinted, the rest are white, so the texture changes
                // around it. Rows are 44 apart and 40 high, and a pane 400 high shows about ten of
                // its 1,000.
                auto row = spriteOf(r % 10 ? white : grey, 0, r * -44.f, 100, 40);
                if (r % 10 == 0) row->setColor({200, 220, 255});
                content->addChildWithNameZ(row, "row" + std::to_string(r), 0);
            }
            pane->setScrollPosition({0, 200});
            scene->addChild(pane);
        }
        // 200 playing clips of 2 children each (600 nodes).
        library = KTLibrary::libraryWithFilename("graphics/bench/render.xml");
        library->parseXML(libgen::generate(libgen::syntheticDescription(200, 2, 5)));
        for (int s = 0; s < 200; ++s) {
            auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                library->definitionForLinkName("sym" + std::to_string(s)), library, {0, 0});
            // Twenty columns, 16 apart: s = 57 lands in column 17 of row 2, at (272, 32).
            node->setPosition({static_cast<float>(s % 20) * 16, static_cast<float>(s / 20) * 16});
            scene->addChild(node);
        }
        // 1,400 static sprites.
        auto statics = std::make_shared<KTMovieClip>();
        // Forty to a row, 8 apart and 6 wide: i = 85 lands at (40, 16). They share one texture and
        // one parent.
        for (int i = 0; i < 1400; ++i)
            statics->addChildWithNameZ(spriteOf(white, static_cast<float>(i % 40) * 8, static_cast<float>(i / 40) * 8, 6, 6),
                                       "s" + std::to_string(i), 0);
        scene->addChild(statics);
        if (masks) {
            for (int m = 0; m < 20; ++m) {
                auto holder = std::make_shared<KTMovieClip>();
                holder->setPosition({static_cast<float>(m % 5) * 60, 300 + static_cast<float>(m / 5) * 40});
                auto content = spriteOf(grey, 0, 0, 50, 30);
                // The mask is referred to by its child name, so this string must match the name
                // given to the shape below.
                content->setIsMaskedBy("shape");
                holder->addChildWithNameZ(content, "content", 0);
                auto shape = spriteOf(white, 5, 5, 30, 20);
                holder->addChildWithNameZ(shape, "shape", 1);
                shape->setIsMask(true);
                // Pairs the mask with its content once both are children of the same holder. The
                // 30 by 20 shape at (5, 5) lies inside the 50 by 30 content, so the mask has
                // something to cut away.
                KTMovieClip::hooks().addMaskedNode(shape.get(), content);
                scene->addChild(holder);
            }
        }
        sg::Director::shared().runWithScene(scene);
        // One frame is drawn before measuring and its record thrown away together with the set-up
        // calls, so one-time work such as texture uploads does not count towards the per-frame
        // figures.
        sg::Director::shared().drawScene(0);
        rec.clear();
    }
    // The benchmark builds a Frame per run in one process, so the shared director, shader cache
    // and colour transform are cleared for the next one. This body runs before the members are
    // destroyed, while the recorder is still in place.
    ~Frame() {
        scene.reset();
        sg::Director::shared().end();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
    }
};

void BM_Frame5000Nodes(benchmark::State& state) {
    Frame f(state.range(0) != 0);
    benchgl::DrawCauses causes;
    size_t switches = 0, engineDraws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        sg::Director::shared().drawScene(1.0f / 60);
        // The record must be read before the clear below, and cleared in each pass; otherwise
        // earlier frames would be counted again.
        causes.add(f.rec);
        switches += f.rec.countOf("UseProgram");
        engineDraws += sg::Director::shared().drawCallsLastFrame();
        f.rec.clear();
        ++frames;
    }
    // Turns totals into averages: 1,200 draws over 100 frames give 12.
    auto perFrame = [&](double v) { return v / static_cast<double>(frames); };
    state.counters["gl_draw_calls"] = perFrame(causes.glDraws);
    state.counters["engine_draw_calls"] = perFrame(static_cast<double>(engineDraws));
    state.counters["state_changes"] = perFrame(causes.state);
    state.counters["scissor_changes"] = perFrame(causes.scissor);
    state.counters["target_changes"] = perFrame(causes.target);
    state.counters["program_switches"] = perFrame(static_cast<double>(switches));
    // Totals serve here, as the frame count would cancel out. With 150 draws against 90 state, 20
    // scissor and 10 target changes the ratio is 1.25; the floor of 1.0 avoids a division by zero.
    state.counters["goal_ratio"] = causes.glDraws / std::max(1.0, causes.state + causes.scissor + causes.target);
}
// Arg(0) builds the screen without masks and Arg(1) with them, so the two results differ by the
// cost of the 20 masked holders.
BENCHMARK(BM_Frame5000Nodes)->Arg(0)->Arg(1)->ArgName("masks")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
