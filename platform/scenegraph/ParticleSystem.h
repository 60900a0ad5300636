#pragma once
// Quad particle systems, made from the property-list dictionary that 2D
// particle editors write (emitter settings and texture). Particles are
// emitted at totalParticles / life per second for duration seconds
// (-1: forever) and drawn as coloured, sized and spun quads of the texture.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Texture.h"
#include "platform/scenegraph/TextureAtlas.h"

namespace sg {

class ParticleSystem : public Node {
    XR_OBJECT(ParticleSystem, Node)
public:
    enum class PositionType { Free = 0, Relative = 1, Grouped = 2 };
    enum class EmitterMode { Gravity = 0, Radius = 1 };
    static constexpr float kDurationInfinity = -1;
    static constexpr float kStartSizeEqualToEndSize = -1;
    static constexpr float kStartRadiusEqualToEndRadius = -1;

    ParticleSystem() = default;
    // From a particle definition; a relative textureFileName is looked up
    // in textureDirectory. Null (with a log line) for a definition that is
    // not a dictionary or has no particles.
    static std::shared_ptr<ParticleSystem> create(const Value& definition, const std::string& textureDirectory = {});
    static std::shared_ptr<ParticleSystem> createWithTotalParticles(unsigned n);
    bool initWithDictionary(const Value& definition, const std::string& textureDirectory);
    bool initWithTotalParticles(unsigned n);

    // Starts emitting anew (live particles are dropped).
    void resetSystem();
    // Stops emitting; live particles finish their lives.
    void stopSystem();
    bool isActive() const { return active_; }
    unsigned particleCount() const { return particleCount_; }
    // Particles emitted since the system was made or last reset.
    unsigned long emittedCount() const { return emitted_; }
    bool isFull() const { return particleCount_ == totalParticles_; }
    unsigned totalParticles() const { return totalParticles_; }
    void setSeed(uint32_t seed) { rng_.seed(seed); }

    void update(float dt) override;
    void draw() override;

    // Settings (the dictionary fills them).
    float duration = kDurationInfinity;
    Point sourcePosition, posVar;
    float life = 1, lifeVar = 0;
    float angle = 0, angleVar = 0;
    float startSize = 0, startSizeVar = 0, endSize = kStartSizeEqualToEndSize, endSizeVar = 0;
    Color4F startColor, startColorVar, endColor, endColorVar;
    float startSpin = 0, startSpinVar = 0, endSpin = 0, endSpinVar = 0;
    float emissionRate = 0;
    EmitterMode emitterMode = EmitterMode::Gravity;
    // Gravity mode.
    Point gravity;
    float speed = 0, speedVar = 0, tangentialAccel = 0, tangentialAccelVar = 0, radialAccel = 0, radialAccelVar = 0;
    bool rotationIsDir = false;
    // Radius mode.
    float startRadius = 0, startRadiusVar = 0, endRadius = kStartRadiusEqualToEndRadius, endRadiusVar = 0;
    float rotatePerSecond = 0, rotatePerSecondVar = 0;
    PositionType positionType = PositionType::Free;
    bool autoRemoveOnFinish = false;

    const TexturePtr& texture() const { return texture_; }
    void setTexture(TexturePtr t);
    const BlendFunc& blendFunc() const { return blendFunc_; }
    void setBlendFunc(BlendFunc b) { blendFunc_ = b; }

private:
    struct Particle {
        Point pos, startPos;
        Color4F color, deltaColor;
        float size = 0, deltaSize = 0, rotation = 0, deltaRotation = 0, timeToLive = 0;
        Point dir;
        float radialAccel = 0, tangentialAccel = 0;
        float angle = 0, degreesPerSecond = 0, radius = 0, deltaRadius = 0;
    };
    float random11();
    void initParticle(Particle& p);
    void updateQuad(size_t index, const Particle& p, Point pos);

    std::vector<Particle> particles_;
    unsigned totalParticles_ = 0, particleCount_ = 0;
    unsigned long emitted_ = 0;
    float emitCounter_ = 0, elapsed_ = 0;
    bool active_ = true;
    TexturePtr texture_;
    TextureAtlasPtr atlas_;
    BlendFunc blendFunc_{1, 0x0303};
    bool opacityModifyRGB_ = false;
    std::mt19937 rng_{0x5eed};
};
using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;

}  // namespace sg
