#pragma once
// A movie clip that shows a particle effect: it fetches the definition
// named by its "particle" attribute from the particles folder of the asset
// cache, builds the engine's quad particle system from it, and lets the
// clip's playback start and stop emission. It counts as completed once the
// system exists and no particle lives, so a stopped effect finishes when its
// last particle dies. With particles switched off in the settings the
// system is built but never emits.

#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/ParticleSystem.h"

class KTParticleSystem : public KTMovieClip {
    XR_OBJECT(KTParticleSystem, KTMovieClip)
public:
    KTParticleSystem() = default;

    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
    // Asks the cache provider for "<particleName>.plist" (particles folder);
    // nothing when the provider has no URL for it.
    void loadParticleWithProperties(const Value& properties);
    // Builds and attaches the system from the definition's bytes; nothing for
    // absent or unreadable data.
    void particleLoadedCallbackWithParameters(const Value& data, const Value& properties);

    void willPlay() override;
    void willStop() override;
    // True once the system exists and no particle is alive.
    bool completed() const;

    std::optional<bool> ownMaskRedraw() override;
    void visit(const sg::CullBox* box) override;

    const std::string& particleName() const { return particleName_; }
    void setParticleName(std::string name) { particleName_ = std::move(name); }
    const sg::ParticleSystemPtr& particleSystem() const { return particleSystem_; }
    void setParticleSystem(sg::ParticleSystemPtr system) { particleSystem_ = std::move(system); }

    // Makes this class the asset factory's particle node.
    static void install();

private:
    std::string particleName_;
    sg::ParticleSystemPtr particleSystem_;
};
