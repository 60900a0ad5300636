// Image decoding, PNG encoding and text rasterising: the costs paid when a
// screen loads its art and its labels.
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/Text.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Builds a square test picture, four bytes per pixel, whose channels all vary so that the codec
// gets neither a flat colour nor noise.
gfx::Image gradientImage(int size) {
    gfx::Image img;
    img.width = img.height = size;
    img.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            // The cast keeps the low eight bits: x = 100, y = 50 gives 5000 >> 4 = 312, stored as
            // 56.
            p[2] = static_cast<uint8_t>((x * y) >> 4);
            // The sine keeps alpha between 1 and 255, so the cast cannot overflow and no pixel is
            // fully transparent.
            p[3] = static_cast<uint8_t>(128 + 127 * std::sin(x * 0.05));
        }
    return img;
}

void BM_DecodePng(benchmark::State& state) {
    // Encoded before the loop, so only decoding is timed.
    const auto png = gfx::encodePng(gradientImage(static_cast<int>(state.range(0))));
    const auto output = static_cast<gfx::ImageOutput>(state.range(1));
    for (auto _ : state) {
        auto img = gfx::decodeImage(png.data(), png.size(), output);
        benchmark::DoNotOptimize(img);
    }
    // Counts four bytes per pixel even for RGB565, so rates compare by pixels: size 512 counts
    // 1,048,576 bytes an iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0) * 4);
}
// Each pair is the side length and the output format, passed as an integer and cast back in the
// benchmark.
BENCHMARK(BM_DecodePng)
    ->Args({512, static_cast<int>(gfx::ImageOutput::RGBA8888Premultiplied)})
    ->Args({512, static_cast<int>(gfx::ImageOutput::RGB565)})
    ->Args({1024, static_cast<int>(gfx::ImageOutput::RGBA8888Premultiplied)});

void BM_EncodePng(benchmark::State& state) {
    const gfx::Image img = gradientImage(512);
    for (auto _ : state) benchmark::DoNotOptimize(gfx::encodePng(img));
}
BENCHMARK(BM_EncodePng);

void BM_RenderLabel(benchmark::State& state) {
    gfx::TextStyle style;
    style.fontSize = 24;
    // Argument 0 draws plain text; 1 adds the stroke and the shadow.
    style.strokeWidth = state.range(0) ? 2 : 0;
    style.shadow = state.range(0) != 0;
    style.shadowOffsetX = style.shadowOffsetY = 2;
    style.shadowBlur = 2;
    for (auto _ : state) benchmark::DoNotOptimize(gfx::renderText("Level 42 - 1,234,567 gold", style));
}
BENCHMARK(BM_RenderLabel)->Arg(0)->Arg(1);

void BM_MeasureLabel(benchmark::State& state) {
    gfx::TextStyle style;
    style.fontSize = 16;
    style.maxWidth = 200;
    for (auto _ : state)
        benchmark::DoNotOptimize(gfx::measureText("A longer message that wraps over a few lines of a popup.", style));
}
BENCHMARK(BM_MeasureLabel);

} // namespace
BENCHMARK_MAIN();
