// Particle systems from their property-list definition: emission on the
// virtual clock, stop and reset, the live count, the embedded texture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/foundation/Log.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ParticleSystem.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "tests/support/ImageFiles.h"

using namespace sg;

namespace {

// Builds particle systems from a property-list dictionary and follows them through emission,
// death, stopping and drawing. The tests start from one valid definition and override single keys,
// then advance time only through the shared scheduler, so particle counts follow from the number
// of steps. Systems are entered before they are stepped. For embedded textures the helpers wrap an
// image in a compression layer and then in base64, and the tests check that creation undoes both
// or gives a system without a texture.
std::string base64(const std::vector<uint8_t>& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters of 6 bits each, highest bits first. The test is written
    // as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        for (int k = 3; k >= 0; --k) out += t[(v >> (6 * k)) & 63];
    }
    // One or two bytes are left over. They keep their high positions, the missing bits are zero,
    // and '=' fills the group to four characters: the single byte 255 gives "/w==".
    if (i < in.size()) {
        unsigned v = in[i] << 16;
        if (i + 1 < in.size()) v |= in[i + 1] << 8;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// 10 particles a second (maxParticles 10, life 1), 2 s of emission.
Value definition() {
    return Value::dictionary({
        {"maxParticles", 10},
        {"particleLifespan", 1.0},
        {"particleLifespanVariance", 0.0},
        {"duration", 2.0},
        {"angle", 90.0},
        {"speed", 100.0},
        {"gravityx", 0.0},
        {"gravityy", -50.0},
        {"startParticleSize", 8.0},
        {"finishParticleSize", 2.0},
        {"startColorRed", 1.0},
        {"startColorAlpha", 1.0},
        {"finishColorAlpha", 0.0},
        {"sourcePositionx", 30.0},
        {"sourcePositiony", 40.0},
        {"blendFuncSource", 1},
        {"blendFuncDestination", 1},
        {"emitterType", 0},
    });
}

using image_files::gzip;

void step(int frames, float dt = 0.1f) {
    for (int i = 0; i < frames; ++i) sharedScheduler().update(dt);
}

}  // namespace

TEST(Particles, EmitStopAndReset) {
    auto ps = ParticleSystem::create(definition());
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->position(), Point(30, 40));
    EXPECT_EQ(ps->blendFunc(), (BlendFunc{1, 1}));
    EXPECT_FLOAT_EQ(ps->emissionRate, 10);
    ps->onEnter();
    step(6);  // 0.6 s
    // At 10 a second, 0.6 s should give 6 particles, but six float steps of 0.1 may add up to just
    // under that, so 5 is accepted too.
    EXPECT_GE(ps->particleCount(), 5u);
    EXPECT_LE(ps->particleCount(), 6u);
    // This reaches 3.6 s. Emission ends at about 2 s and a particle lives 1 s, so none can be left
    // after about 3 s.
    step(30);  // past the 2 s duration: emission stops, the last ones die
    EXPECT_FALSE(ps->isActive());
    EXPECT_EQ(ps->particleCount(), 0u);
    ps->resetSystem();
    EXPECT_TRUE(ps->isActive());
    step(5);
    EXPECT_GT(ps->particleCount(), 0u);
    ps->stopSystem();
    unsigned live = ps->particleCount();
    step(1);
    EXPECT_LE(ps->particleCount(), live);  // no new ones
    // With the step before, 1.3 s have passed since the stop, more than the 1 s life of the
    // youngest particle.
    step(12);
    EXPECT_EQ(ps->particleCount(), 0u);
    ps->onExit();
}

TEST(Particles, BadDefinitionsGiveNoSystem) {
    EXPECT_EQ(ParticleSystem::create(Value("text")), nullptr);
    EXPECT_EQ(ParticleSystem::create(Value::dictionary({{"maxParticles", 0}})), nullptr);
    EXPECT_EQ(ParticleSystem::create(Value::dictionary({{"maxParticles", 1000000}})), nullptr);
    // Undecodable embedded texture: a system without texture, not a crash.
    Value d = definition();
    d.setObjectForKey(Value("textureImageData"), Value("H4sI!!not-really"));
    auto ps = ParticleSystem::create(d);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->texture(), nullptr);
}

TEST(Particles, EmbeddedTextureIsDecodedAndDrawnInOneCall) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    // The cache remembers GL state set before this recorder was installed. Without the reset it
    // could leave out calls that the recorder has to see.
    glstate::invalidateStateCache();
    ShaderCache::shared().loadDefaultShaders();
    gfx::Image img;
    img.width = img.height = 2;
    img.pixels.assign(16, 255);
    std::vector<uint8_t> png = gfx::encodePng(img);
    std::vector<uint8_t> packed(compressBound(png.size()));
    // compress() reads n as the room available and writes back the length used. The buffer is
    // sized for the worst case, so it must be cut to n before encoding, or unused bytes would
    // follow the stream.
    uLongf n = packed.size();
    ASSERT_EQ(compress(packed.data(), &n, png.data(), png.size()), Z_OK);
    packed.resize(n);
    Value d = definition();
    d.setObjectForKey(Value("textureImageData"), Value(base64(packed)));
    auto ps = ParticleSystem::create(d);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->texture(), nullptr);
    EXPECT_EQ(ps->texture()->pixelsWide(), 2);
    ps->onEnter();
    step(5);
    unsigned live = ps->particleCount();
    // With no live particles the index count checked below would be trivially zero.
    ASSERT_GT(live, 0u);
    rec.clear();
    ps->visit(nullptr);
    ASSERT_EQ(rec.drawCount(), 1u);
    // Each particle is a quad of two triangles, so it takes six indices.
    EXPECT_EQ(rec.draws()[0].count, static_cast<GLsizei>(live * 6));
    EXPECT_EQ(rec.draws()[0].blendDstRGB, static_cast<GLenum>(GL_ONE));
    ps->onExit();
    // The system lets go of its texture first, then the caches are emptied while the recorder is
    // still installed, so GL objects made through it are not left for a later test.
    ps.reset();
    TextureCache::shared().removeAllTextures();
    ShaderCache::shared().removeAll();
}

TEST(Particles, ZeroLifespanEmitsEverythingAtOnceAndTheDurationEndsIt) {
    struct Case {
        const char* name;
        double duration;
        bool activeAfter;
    };
    for (const Case& c : {Case{"for half a second", 0.5, false}, Case{"forever", -1.0, true}}) {
        SCOPED_TRACE(c.name);
        Value d = definition();
        // A life of zero rules out deriving the rate as count divided by life, as the 10 / 1 of
        // the base definition allows.
        d.setObjectForKey(Value("particleLifespan"), Value(0.0));
        d.setObjectForKey(Value("duration"), Value(c.duration));
        auto ps = ParticleSystem::create(d);
        ASSERT_NE(ps, nullptr);
        ps->onEnter();
        step(1);
        // All ten at once; they die in the same step, so count emissions.
        EXPECT_EQ(ps->emittedCount(), 10u);
        EXPECT_EQ(ps->particleCount(), 0u);
        // Together with the first step this makes eleven, so the endless system emits 11 x 10 =
        // 110 particles.
        step(10);
        EXPECT_EQ(ps->isActive(), c.activeAfter);
        // Until the duration ends it, every step emits the whole count again.
        EXPECT_EQ(ps->emittedCount(), c.activeAfter ? 110u : 60u);   // 6 steps reach 0.5 s
        ps->onExit();
    }
}

TEST(Particles, EmbeddedGzipTiffTextureAndUnreadableEmbeddedData) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    // Most particle editors embed the image as gzip-compressed TIFF.
    std::vector<uint8_t> pixels;
    // Six white pixels with alpha 0, 40, 80 up to 200, so the texture is not opaque and
    // premultiplication matters.
    for (int i = 0; i < 3 * 2; ++i) pixels.insert(pixels.end(), {255, 255, 255, uint8_t(i * 40)});
    Value d = definition();
    d.setObjectForKey(Value("textureFileName"), Value("spark.tiff"));
    d.setObjectForKey(Value("textureImageData"), Value(base64(gzip(image_files::rgbaTiff(3, 2, pixels)))));
    auto ps = ParticleSystem::create(d);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->texture(), nullptr);
    EXPECT_EQ(ps->texture()->pixelsWide(), 3);
    EXPECT_EQ(ps->texture()->pixelsHigh(), 2);
    EXPECT_TRUE(ps->texture()->hasPremultipliedAlpha());
    TextureCache::shared().removeAllTextures();

    // A broken base64 or gzip layer says so, named or not.
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    auto broken = gzip(image_files::rgbaTiff(3, 2, pixels));
    // Cutting the bytes before they are encoded keeps the base64 valid, so the failure comes from
    // the gzip layer and not from the one around it.
    broken.resize(broken.size() / 2);
    d.setObjectForKey(Value("textureImageData"), Value(base64(broken)));
    EXPECT_EQ(ParticleSystem::create(d)->texture(), nullptr);
    // Without a file name the message has to fall back to "(unnamed)".
    d.asDictionary()->removeObjectForKey(Value("textureFileName"));
    d.setObjectForKey(Value("textureImageData"), Value("!!!"));
    EXPECT_EQ(ParticleSystem::create(d)->texture(), nullptr);
    // The sink captures the local vector by reference, so it must be removed before the test
    // returns.
    setLogSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("spark.tiff: the embedded image data could not be read (its gzip or zlib layer is broken)"),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("(unnamed): the embedded image data could not be read (not base64)"), std::string::npos)
        << lines[1];
}
