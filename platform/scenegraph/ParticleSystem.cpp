/*
 * Simulates a fixed pool of particles and draws them as textured quads in one batch. An init call
 * sizes the pool and the atlas and schedules update(), which emits through initParticle(), ages
 * the live particles and writes their quads; draw() then submits what update() left in the atlas.
 * The live particles are the first particleCount_ entries of particles_, and quad i belongs to
 * particle i, so both arrays are kept dense from index 0. A dictionary definition also brings its
 * texture, from the cache, a file or embedded base64 data.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/ReadFile.h"
#include "platform/scenegraph/ParticleSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace sg {
namespace {

constexpr unsigned kMaxParticles = 16384;  // what one atlas can index

// Gathers six bits per character and emits a byte whenever eight are waiting. For "TW", 19 and 22
// make 1238 in 12 bits; shifting right by 4 gives 77, and 4 bits stay for the next character.
// Fewer than eight bits left at the end are dropped, and input without base64 characters gives an
// empty result.
std::vector<uint8_t> base64Decode(const std::string& in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        int v = val(c);
        if (v < 0) continue;  // padding, line breaks
        // Bytes already written stay in the upper bits and are shifted out in time; the unsigned
        // type makes that overflow well defined.
        buf = (buf << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((buf >> bits) & 0xff));
        }
    }
    return out;
}

// gzip or zlib data inflated, at most 64 MiB; the data itself when it is
// not compressed.
std::vector<uint8_t> inflateMaybe(const std::vector<uint8_t>& in) {
    bool gz = in.size() > 2 && in[0] == 0x1f && in[1] == 0x8b;
    bool zl = in.size() > 2 && in[0] == 0x78;
    if (!gz && !zl) return in;
    z_stream zs{};
    // 15 is the largest window; adding 32 lets zlib tell a gzip header from a zlib one by itself.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return {};
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        // Truncated input ends here too: once inflate can make no progress it returns Z_BUF_ERROR,
        // which leaves the loop and gives an empty result.
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
        // Bounds the memory a small, highly compressed input can claim. The error code makes the
        // return below discard what was inflated so far.
        if (out.size() > (64u << 20)) {
            rc = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

float clamp01(float v) { return std::max(0.0f, std::min(1.0f, v)); }

}  // namespace

// Null when the definition is not a dictionary or its particle count is out of range. A texture
// that can't be loaded does not fail the creation; draw() then skips the system.
std::shared_ptr<ParticleSystem> ParticleSystem::create(const Value& def, const std::string& dir) {
    auto p = std::make_shared<ParticleSystem>();
    return p->initWithDictionary(def, dir) ? p : nullptr;
}

std::shared_ptr<ParticleSystem> ParticleSystem::createWithTotalParticles(unsigned n) {
    auto p = std::make_shared<ParticleSystem>();
    return p->initWithTotalParticles(n) ? p : nullptr;
}

// Allocates the whole pool up front, so emission later only fills existing slots. The atlas starts
// without a texture and gets one through setTexture().
bool ParticleSystem::initWithTotalParticles(unsigned n) {
    if (n == 0 || n > kMaxParticles) {
        XR_LOG_WARNING("particle count %d out of range", n);
        return false;
    }
    totalParticles_ = n;
    particles_.assign(n, Particle());
    particleCount_ = 0;
    active_ = true;
    blendFunc_ = BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    atlas_ = TextureAtlas::create(TexturePtr(), n);
    setShaderProgram(ShaderCache::shared().programForKey(kShaderPositionTextureColor));
    scheduleUpdateWithPriority(1);
    return true;
}

bool ParticleSystem::initWithDictionary(const Value& d, const std::string& dir) {
    if (!d.isDictionary()) {
        XR_LOG_WARNING("particle definition is not a dictionary");
        return false;
    }
    int max = d.intForKey("maxParticles");
    // This call sets the default blend function, so it has to come before the definition's own
    // blend values are read.
    if (max <= 0 || !initWithTotalParticles(static_cast<unsigned>(max))) return false;
    auto f = [&](const char* key) { return static_cast<float>(d.doubleForKey(key)); };
    angle = f("angle");
    angleVar = f("angleVariance");
    duration = f("duration");
    blendFunc_.src = static_cast<uint32_t>(d.intForKey("blendFuncSource", GL_ONE));
    blendFunc_.dst = static_cast<uint32_t>(d.intForKey("blendFuncDestination", GL_ONE_MINUS_SRC_ALPHA));
    startColor = {f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha")};
    startColorVar = {f("startColorVarianceRed"), f("startColorVarianceGreen"), f("startColorVarianceBlue"),
                     f("startColorVarianceAlpha")};
    endColor = {f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha")};
    endColorVar = {f("finishColorVarianceRed"), f("finishColorVarianceGreen"), f("finishColorVarianceBlue"),
                   f("finishColorVarianceAlpha")};
    startSize = f("startParticleSize");
    startSizeVar = f("startParticleSizeVariance");
    endSize = f("finishParticleSize");
    endSizeVar = f("finishParticleSizeVariance");
    setPosition(Point(f("sourcePositionx"), f("sourcePositiony")));
    posVar = Point(f("sourcePositionVariancex"), f("sourcePositionVariancey"));
    startSpin = f("rotationStart");
    startSpinVar = f("rotationStartVariance");
    endSpin = f("rotationEnd");
    endSpinVar = f("rotationEndVariance");
    emitterMode = d.intForKey("emitterType") == 1 ? EmitterMode::Radius : EmitterMode::Gravity;
    gravity = Point(f("gravityx"), f("gravityy"));
    speed = f("speed");
    speedVar = f("speedVariance");
    radialAccel = f("radialAcceleration");
    radialAccelVar = f("radialAccelVariance");
    tangentialAccel = f("tangentialAcceleration");
    tangentialAccelVar = f("tangentialAccelVariance");
    rotationIsDir = d.boolForKey("rotationIsDir");
    // Particles travel from the maximum radius to the minimum one, so the maximum is the start
    // value.
    startRadius = f("maxRadius");
    startRadiusVar = f("maxRadiusVariance");
    endRadius = f("minRadius");
    endRadiusVar = 0;
    rotatePerSecond = f("rotatePerSecond");
    rotatePerSecondVar = f("rotatePerSecondVariance");
    life = f("particleLifespan");
    lifeVar = f("particleLifespanVariance");
    // maxParticles / lifespan: a lifespan of 0 is an infinite rate, every
    // particle at once (and they die at once too).
    emissionRate = life > 0 ? static_cast<float>(totalParticles_) / life : std::numeric_limits<float>::infinity();

    std::string name = d.stringForKey("textureFileName");
    TexturePtr tex;
    if (!name.empty()) {
        // An absolute name, or any name without a directory, is used as it is; "a.png" with
        // directory "fx" becomes "fx/a.png".
        std::string path = (name[0] == '/' || dir.empty()) ? name : dir + (dir.back() == '/' ? "" : "/") + name;
        tex = TextureCache::shared().textureForKey(path);
        if (!tex) {
            if (const auto bytes = readFile(path))
                tex = TextureCache::shared().addImageData(reinterpret_cast<const uint8_t*>(bytes->data()),
                                                          bytes->size(), path);
        }
    }
    // The embedded image is a fallback, decoded only when neither the cache nor the file gave a
    // texture.
    if (!tex) {
        std::string data = d.stringForKey("textureImageData");
        if (!data.empty()) {
            auto packed = base64Decode(data);
            auto bytes = packed.empty() ? packed : inflateMaybe(packed);
            if (bytes.empty()) {
                XR_LOG_WARNING("particle texture %@: the embedded image data could not be read (%@)",
                               name.empty() ? std::string("(unnamed)") : name,
                               packed.empty() ? "not base64" : "its gzip or zlib layer is broken");
            } else {
                // The decoder says why when the image itself is unreadable.
                tex = TextureCache::shared().addImageData(bytes.data(), bytes.size(), name);
            }
        } else if (!name.empty()) {
            XR_LOG_WARNING("particle texture %@ not found", name);
        }
    }
    setTexture(tex);
    return true;
}

void ParticleSystem::setTexture(TexturePtr t) {
    texture_ = std::move(t);
    if (atlas_) atlas_->setTexture(texture_);
    // With premultiplied texture data the vertex colours must be multiplied by alpha as well;
    // updateQuad() reads this flag for that.
    opacityModifyRGB_ = texture_ && texture_->hasPremultipliedAlpha();
}

float ParticleSystem::random11() {
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
}

// Restarts emission and drops the live particles at once by setting the count to 0; the pool keeps
// its size.
void ParticleSystem::resetSystem() {
    active_ = true;
    elapsed_ = 0;
    emitted_ = 0;
    emitCounter_ = 0;
    particleCount_ = 0;
}

// Ends emission only. Live particles go on ageing in update() until their time runs out.
void ParticleSystem::stopSystem() {
    active_ = false;
    elapsed_ = duration;
    emitCounter_ = 0;
}

// Each varied value is base + variance * random11(), so a life of 2 with variance 0.5 lies between
// 1.5 and 2.5. The deltas are rates per second that carry the start value to the end value over
// the particle's lifetime.
void ParticleSystem::initParticle(Particle& p) {
    p.timeToLive = std::max(0.0f, life + lifeVar * random11());
    // Keeps the divisions below finite for a zero lifetime. timeToLive itself stays 0, so such a
    // particle dies in the update that created it.
    float ttl = std::max(p.timeToLive, 1e-6f);
    p.pos = Point(sourcePosition.x + posVar.x * random11(), sourcePosition.y + posVar.y * random11());
    Color4F s{clamp01(startColor.r + startColorVar.r * random11()), clamp01(startColor.g + startColorVar.g * random11()),
              clamp01(startColor.b + startColorVar.b * random11()), clamp01(startColor.a + startColorVar.a * random11())};
    Color4F e{clamp01(endColor.r + endColorVar.r * random11()), clamp01(endColor.g + endColorVar.g * random11()),
              clamp01(endColor.b + endColorVar.b * random11()), clamp01(endColor.a + endColorVar.a * random11())};
    p.color = s;
    p.deltaColor = {(e.r - s.r) / ttl, (e.g - s.g) / ttl, (e.b - s.b) / ttl, (e.a - s.a) / ttl};
    float startS = std::max(0.0f, startSize + startSizeVar * random11());
    p.size = startS;
    // The marker is compared before any variance is added, so endSizeVar has no effect in this
    // case.
    if (endSize == kStartSizeEqualToEndSize) {
        p.deltaSize = 0;
    } else {
        float endS = std::max(0.0f, endSize + endSizeVar * random11());
        p.deltaSize = (endS - startS) / ttl;
    }
    float startA = startSpin + startSpinVar * random11(), endA = endSpin + endSpinVar * random11();
    p.rotation = startA;
    p.deltaRotation = (endA - startA) / ttl;
    // Remembers where the emitter stood at birth, in the same space update() uses for its current
    // place.
    if (positionType == PositionType::Free) p.startPos = convertToWorldSpace(Point());
    else if (positionType == PositionType::Relative) p.startPos = position_;
    float a = degreesToRadians(angle + angleVar * random11());
    if (emitterMode == EmitterMode::Gravity) {
        float s2 = speed + speedVar * random11();
        p.dir = Point(std::cos(a), std::sin(a)) * s2;
        p.radialAccel = radialAccel + radialAccelVar * random11();
        p.tangentialAccel = tangentialAccel + tangentialAccelVar * random11();
        // atan2 counts counter-clockwise while rotation is clockwise, hence the minus: a direction
        // of (0, 1) gives -90. This replaces the start spin, but deltaRotation still applies.
        if (rotationIsDir) p.rotation = -radiansToDegrees(std::atan2(p.dir.y, p.dir.x));
    } else {
        float sr = startRadius + startRadiusVar * random11();
        float er = endRadius + endRadiusVar * random11();
        p.radius = sr;
        p.deltaRadius = endRadius == kStartRadiusEqualToEndRadius ? 0 : (er - sr) / ttl;
        p.angle = a;
        // The field holds radians per second despite its name, matching p.angle.
        p.degreesPerSecond = degreesToRadians(rotatePerSecond + rotatePerSecondVar * random11());
    }
}

// Emits first, then ages everything, so a new particle already loses dt in the call that created
// it.
void ParticleSystem::update(float dt) {
    if (active_) {
        if (emissionRate > 0) {
            float rate = 1.0f / emissionRate;   // 0 for an infinite rate: all at once
            // No time is saved up while the pool is full, so freed slots don't set off a burst.
            if (particleCount_ < totalParticles_) emitCounter_ += dt;
            // The remainder carries over to the next frame. At 50 particles a second the rate is
            // 0.02, so a dt of 0.05 emits two and leaves about 0.01.
            while (particleCount_ < totalParticles_ && emitCounter_ > rate) {
                initParticle(particles_[particleCount_++]);
                ++emitted_;
                emitCounter_ -= rate;
            }
            // With an infinite rate the loop subtracts nothing and ends when the pool is full, so
            // the counter is cleared by hand.
            if (rate == 0) emitCounter_ = 0;
        }
        // The duration ends the system whatever it emits.
        elapsed_ += dt;
        if (duration != kDurationInfinity && duration < elapsed_) stopSystem();
    }
    Point current;
    if (positionType == PositionType::Free) current = convertToWorldSpace(Point());
    else if (positionType == PositionType::Relative) current = position_;

    size_t i = 0;
    while (i < particleCount_) {
        Particle& p = particles_[i];
        p.timeToLive -= dt;
        if (p.timeToLive > 0) {
            if (emitterMode == EmitterMode::Gravity) {
                Point radial;
                float len = std::sqrt(p.pos.x * p.pos.x + p.pos.y * p.pos.y);
                // A particle exactly at the origin has no radial direction; the check avoids
                // dividing by zero.
                if (len > 0) radial = Point(p.pos.x / len, p.pos.y / len);
                // The radial direction turned a quarter counter-clockwise.
                Point tangential(-radial.y, radial.x);
                radial = radial * p.radialAccel;
                tangential = tangential * p.tangentialAccel;
                // Velocity is updated before position, so this frame's acceleration already moves
                // the particle.
                p.dir = p.dir + (radial + tangential + gravity) * dt;
                p.pos = p.pos + p.dir * dt;
            } else {
                p.angle += p.degreesPerSecond * dt;
                p.radius += p.deltaRadius * dt;
                // The position is rebuilt from angle and radius around the node's origin, which
                // makes the one set in initParticle() irrelevant in this mode. The minus signs put
                // angle 0 on the left: radius 10 gives (-10, 0).
                p.pos = Point(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
            }
            p.color.r += p.deltaColor.r * dt;
            p.color.g += p.deltaColor.g * dt;
            p.color.b += p.deltaColor.b * dt;
            p.color.a += p.deltaColor.a * dt;
            p.size = std::max(0.0f, p.size + p.deltaSize * dt);
            p.rotation += p.deltaRotation * dt;
            Point pos = p.pos;
            // Takes out the emitter's movement since birth so the particle stays behind. Born with
            // the emitter at 100 and now drawn from 130, a particle at 5 gets -25 and still
            // appears at 105.
            if (positionType != PositionType::Grouped) pos = p.pos - (current - p.startPos);
            updateQuad(i, p, pos);
            ++i;
        } else {
            // The last live particle fills the gap, and i stays put because that particle has not
            // been aged this frame. With five alive and index 2 dying, particle 4 moves to 2 and
            // the count becomes 4.
            if (i != particleCount_ - 1) particles_[i] = particles_[particleCount_ - 1];
            --particleCount_;
        }
    }
    // An active system may be empty between emissions, so it must also have stopped. The parent
    // may hold the last reference, so no member may be touched after removeChild().
    if (particleCount_ == 0 && autoRemoveOnFinish && !active_) {
        unscheduleUpdate();
        if (parent_) parent_->removeChild(this, true);
    }
}

// Writes one square centred on pos. Colours are clamped here because update() lets them drift past
// 0 and 1.
void ParticleSystem::updateQuad(size_t index, const Particle& p, Point pos) {
    Quad q;
    float a = clamp01(p.color.a);
    // For a premultiplied texture, a channel of 1 at alpha 0.5 is stored as 127 instead of 255.
    auto ch = [&](float c) { return static_cast<uint8_t>(clamp01(opacityModifyRGB_ ? c * a : c) * 255); };
    Color4B c{ch(p.color.r), ch(p.color.g), ch(p.color.b), static_cast<uint8_t>(a * 255)};
    q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = c;
    q.bl.texCoords = {0, 1};
    q.br.texCoords = {1, 1};
    q.tl.texCoords = {0, 0};
    q.tr.texCoords = {1, 0};
    float h = p.size / 2;
    if (p.rotation != 0) {
        // Rotation is in clockwise degrees and the formula turns counter-clockwise, hence the
        // minus. At 90 degrees the top left corner (-h, h) lands on (h, h).
        float r = -degreesToRadians(p.rotation), cr = std::cos(r), sr = std::sin(r);
        auto at = [&](float x, float y) { return Vertex3F{x * cr - y * sr + pos.x, x * sr + y * cr + pos.y, 0}; };
        q.bl.vertices = at(-h, -h);
        q.br.vertices = at(h, -h);
        q.tr.vertices = at(h, h);
        q.tl.vertices = at(-h, h);
    } else {
        q.bl.vertices = {pos.x - h, pos.y - h, 0};
        q.br.vertices = {pos.x + h, pos.y - h, 0};
        q.tl.vertices = {pos.x - h, pos.y + h, 0};
        q.tr.vertices = {pos.x + h, pos.y + h, 0};
    }
    atlas_->updateQuad(q, index);
}

void ParticleSystem::draw() {
    if (!texture_ || particleCount_ == 0 || !atlas_) return;
    // Looks the program up again if the node has none by the time it is drawn.
    if (!shaderProgram_) shaderProgram_ = ShaderCache::shared().programForKey(kShaderPositionTextureColor);
    if (!shaderProgram_) return;
    shaderProgram_->use();
    shaderProgram_->setUniformsForBuiltins();
    glstate::blendFunc(blendFunc_.src, blendFunc_.dst);
    // Quads past particleCount_ may still hold dead particles, so the count limits the draw to the
    // live ones.
    atlas_->drawNumberOfQuads(particleCount_, 0);
}

}  // namespace sg
