/*
 * Feeds a property-list particle definition from the asset cache into an engine particle system
 * that lives as a child of the clip. Initialising the clip sends the request, and the cache
 * provider answers later through the handler registered by name, so playback may start or stop
 * before the system exists. The code therefore checks the play state twice, in the playback hooks
 * and again when the data arrives. A static initialiser registers the class with the asset
 * factory.
 */
#include "framework/display/image/KTParticleSystem.h"

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/scenegraph/GLState.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/GL.h"

XR_HANDLERS(KTParticleSystem,
            XR_HANDLER("particleLoadedCallback:withParameters:", particleLoadedCallbackWithParameters));

namespace {
// Runs during static initialisation, so linking this file is enough to register the maker.
[[maybe_unused]] const bool kInstalledAtStart = (KTParticleSystem::install(), true);
}

// The result is the base clip's own; a missing particle name or a failed load does not change it.
// A null definition leaves the name empty, which also keeps definition->properties() from being
// reached.
bool KTParticleSystem::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition,
                                                    const KTLibraryPtr& library) {
    bool ok = KTMovieClip::initWithDefinitionForLibrary(definition, library);
    particleName_ = definition ? definition->property("particle") : std::string();
    if (!particleName_.empty()) {
        loadParticleWithProperties(definition->properties());
        setPlayingInternal(false);
    }
    return ok;
}

// The selector text must match the one in XR_HANDLERS above. The properties travel with the
// request because the callback reads the position from them.
void KTParticleSystem::loadParticleWithProperties(const Value& properties) {
    auto provider = KTCacheFactory::cacheProvider();
    std::string url = provider->buildUrlForNameAndType(particleName_ + ".plist", KTCacheProvider::Particles);
    if (url.empty()) return;
    provider->getFileOfTypeWithCallbackTargetAndSelectorAndParams(url, KTCacheProvider::Particles, weakSelf(),
                                                                  "particleLoadedCallback:withParameters:",
                                                                  properties);
}

void KTParticleSystem::particleLoadedCallbackWithParameters(const Value& data, const Value& properties) {
    if (!data.isBytes()) return;
    const Bytes& bytes = data.asBytes();
    Error error;
    Value definition = parsePropertyList(bytes.data(), bytes.size(), &error);
    if (!definition.isDictionary() || definition.count() == 0) {
        XR_LOG_WARNING("particle definition %@ is unreadable: %@", particleName_, error.text());
        return;
    }
    auto system = sg::ParticleSystem::create(definition);
    if (!system) return;
    // By the clip's own removal: the name goes with the child.
    if (particleSystem_) removeChildByName("particleSystem");
    particleSystem_ = system;
    auto coordinate = [&](const char* key) {
        return static_cast<float>(KTAttr::realFor(properties, key, 0));
    };
    system->setPosition({coordinate("particlePosX"), coordinate("particlePosY")});
    addChildWithName(system, "particleSystem");
    kt::setGrowsBounds(system.get(), false);
    system->positionType = sg::ParticleSystem::PositionType::Relative;
    // The clip may have been started while the definition was loading, when willPlay had no system
    // to reset. A system that arrives then keeps emitting; otherwise it waits, stopped, for
    // willPlay.
    if (!(playing() && KTSettingsFlags::particlesOn())) system->stopSystem();
}

void KTParticleSystem::willPlay() {
    if (particleSystem_ && KTSettingsFlags::particlesOn()) particleSystem_->resetSystem();
}

void KTParticleSystem::willStop() {
    if (particleSystem_) particleSystem_->stopSystem();
}

bool KTParticleSystem::completed() const { return particleSystem_ && particleSystem_->particleCount() == 0; }

// Engaged on both paths: true while particles live, since they move from frame to frame, and false
// with no system or no particles.
std::optional<bool> KTParticleSystem::ownMaskRedraw() {
    return particleSystem_ && particleSystem_->particleCount() > 0;
}

// Quads that sprites have queued must reach GL before the state changes below, hence the flush
// comes first.
void KTParticleSystem::visit(const sg::CullBox* box) {
    sg::glstate::flushBatch();
    auto& gl = gfx::gl();
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    KTMovieClip::visit(box);
}

void KTParticleSystem::install() {
    KTAssetFactory::makers().particleSystem = [](const KTLibraryDefinitionPtr& definition,
                                                 const KTLibraryPtr& library) -> sg::NodePtr {
        auto clip = std::make_shared<KTParticleSystem>();
        clip->initWithDefinitionForLibrary(definition, library);
        return clip;
    };
}
