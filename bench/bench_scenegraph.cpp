// Frame cost of a 5,000-sprite scene: the scheduler, the visit with its
// transforms and the sprites' draws. Run against the no-op GL (the engine's
// own CPU time), against a headless Mesa context (with the driver's work)
// and against the GL call recorder, which also reports the GL draw calls of
// a frame beside the engine's count and what set each GL draw apart from
// the one before (see DrawCauses.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"
#include "DrawCauses.h"

using namespace sg;

namespace {

struct FixedView : View {
    Size size;
    explicit FixedView(Size s) : size(s) {}
    Size sizeInPixels() const override { return size; }
};

TexturePtr whiteTexture() {
    gfx::Image img;
    img.width = img.height = 16;
    img.premultiplied = true;
    img.pixels.assign(16 * 16 * 4, 255);
    auto t = std::make_shared<Texture2D>();
    t->initWithImage(img);
    return t;
}

// rec: the recorder installed as GL, whose draws are counted per frame.
void runScene(benchmark::State& state, int count, gfx::GLRecorder* rec = nullptr) {
    auto& d = Director::shared();
    auto scene = Scene::create();
    auto tex = whiteTexture();
    std::vector<SpritePtr> sprites;
    for (int i = 0; i < count; ++i) {
        auto s = Sprite::createWithTexture(tex);
        s->setPosition(Point(static_cast<float>(i % 100) * 10, static_cast<float>(i / 100) * 10));
        s->setRotation(static_cast<float>(i % 360));
        scene->addChild(s, i % 7);
        sprites.push_back(s);
    }
    d.runWithScene(scene);
    d.drawScene(0);
    benchgl::DrawCauses causes;
    int64_t frames = 0;
    if (rec) rec->clear();
    for (auto _ : state) {
        // Every sprite moves: every transform is recomputed.
        for (size_t i = 0; i < sprites.size(); ++i) {
            Point p = sprites[i]->position();
            sprites[i]->setPosition(Point(p.x, p.y + (i % 2 ? 0.5f : -0.5f)));
        }
        d.drawScene(1.0f / 60);
        if (rec) {
            causes.add(*rec);
            rec->clear();
        }
        ++frames;
    }
    state.counters["draw_calls"] = d.drawCallsLastFrame();
    state.counters["sprites"] = count;
    if (rec && frames > 0) {
        auto perFrame = [&](double v) { return v / static_cast<double>(frames); };
        state.counters["gl_draw_calls"] = perFrame(causes.glDraws);
        state.counters["state_changes"] = perFrame(causes.state);
        state.counters["scissor_changes"] = perFrame(causes.scissor);
        state.counters["target_changes"] = perFrame(causes.target);
        state.counters["goal_ratio"] = causes.glDraws / std::max(1.0, causes.state + causes.scissor + causes.target);
    }
    sprites.clear();
    scene.reset();
    d.end();
    TextureCache::shared().removeAllTextures();
    ShaderCache::shared().removeAll();
}

void BM_Frame_NoOpGL(benchmark::State& state) {
    Director::shared().setView(std::make_shared<FixedView>(Size(1024, 768)));
    runScene(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Frame_NoOpGL)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Frame_Headless(benchmark::State& state) {
    std::string error;
    auto ctx = gfx::GLContext::createHeadless(1024, 768, &error);
    if (!ctx || !ctx->makeCurrent()) {
        state.SkipWithError(("no headless GL context: " + error).c_str());
        return;
    }
    Director::shared().setView(std::make_shared<FixedView>(Size(1024, 768)));
    runScene(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Frame_Headless)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Frame_Recorded(benchmark::State& state) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    Director::shared().setView(std::make_shared<FixedView>(Size(1024, 768)));
    runScene(state, static_cast<int>(state.range(0)), &rec);
}
BENCHMARK(BM_Frame_Recorded)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
