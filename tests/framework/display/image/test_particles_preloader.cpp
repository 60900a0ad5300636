// Particle clips (emission following playback, completion, the settings
// switch, mask redraws) and the preloader's queue before the graphics URL.
#include "ImageFixture.h"

#include <algorithm>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/image/KTParticleSystem.h"
#include "framework/display/image/KTPreloader.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/PropertyList.h"
#include "tools/xr-libgen/LibGen.h"

using namespace img;

namespace {

// Ten particles a second, each living one second.
std::vector<uint8_t> fireDefinition() {
    // No emission rate is written: ten a second follows from 10 particles over a lifespan of 1 s.
    // The duration of -1 means emission without end, so it stops when the clip is stopped and not
    // by itself.
    Value d = Value::dictionary({{"maxParticles", 10},
                                 {"particleLifespan", 1.0},
                                 {"duration", -1.0},
                                 {"startParticleSize", 4.0},
                                 {"startColorAlpha", 1.0}});
    std::string text = writePropertyList(d, PropertyListFormat::Xml);
    return {text.begin(), text.end()};
}

// Advances a system in frames of 1/20 s, as the scheduler would.
void run(const sg::ParticleSystemPtr& system, float seconds) {
    // The sum of 0.05f steps carries rounding errors. The margin of 1e-4 prevents an extra frame
    // when t ends a hair below seconds, so 0.5 s is ten updates.
    for (float t = 0; t + 1e-4f < seconds; t += 0.05f) system->update(0.05f);
}

// Generates library XML in memory and parses it under the given name. Failures are reported by
// EXPECT, which does not stop the caller, so the library is returned in either case. The name
// matters to the preloader tests, where image paths are resolved from its folder.
KTLibraryPtr library(const std::string& description, const std::string& name) {
    std::string error;
    std::string xml = libgen::generate(description, &error);
    EXPECT_EQ(error, "");
    auto lib = KTLibrary::libraryWithFilename(name);
    EXPECT_TRUE(lib->parseXML(xml));
    return lib;
}

// Three cases: an effect with a file and an offset, one with an empty name, and one whose file is
// not written by these tests.
const char* kEffects = R"(
symbol fire particleSystem particle=fire particlePosX=12 particlePosY=-3
symbol blank particleSystem particle=
symbol smoke particleSystem particle=smoke
)";

struct Particles : Files {
    void SetUp() override {
        // The base runs first because write needs the temporary folder it creates.
        Files::SetUp();
        KTSettingsFlags::setParticlesOn(true);
        write("particles/fire.plist", fireDefinition());
    }
    void TearDown() override {
        // The switch is shared by the process, and one test turns it off.
        KTSettingsFlags::setParticlesOn(true);
        Files::TearDown();
    }
    // The cast gives null when the factory built some other kind of node. The particle file is
    // delivered later, by the loop, so a freshly built clip has no system yet.
    std::shared_ptr<KTParticleSystem> build(const std::string& symbol) {
        auto lib = library(kEffects, "graphics/fx/effects.xml");
        auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            lib->definitionForLinkName(symbol), lib, {0, 0});
        return std::dynamic_pointer_cast<KTParticleSystem>(node);
    }
};

}  // namespace

TEST_F(Particles, ALibrarysParticleAssetBuildsAStoppedClipThatAttachesItsSystem) {
    auto clip = build("fire");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->particleName(), "fire");
    EXPECT_FALSE(clip->playing());
    // Being stopped is not enough for completion: without a system the clip cannot know that its
    // particles are gone.
    EXPECT_FALSE(clip->completed());  // no system yet
    loop->runUntilIdle();
    ASSERT_NE(clip->particleSystem(), nullptr);
    EXPECT_EQ(clip->getChildByName("particleSystem"), clip->particleSystem());
    // The position comes from particlePosX and particlePosY in the library entry, not from the
    // particle file.
    EXPECT_EQ(clip->particleSystem()->position(), sg::Point(12, -3));
    EXPECT_EQ(clip->particleSystem()->positionType, sg::ParticleSystem::PositionType::Relative);
    // The system is left out of bounds, so flying particles do not change the measured size of the
    // clip.
    EXPECT_FALSE(kt::growsBounds(clip->particleSystem().get()));
}

TEST_F(Particles, ADefinitionArrivingAgainReplacesTheSystemUnderItsName) {
    auto clip = build("fire");
    ASSERT_NE(clip, nullptr);
    loop->runUntilIdle();
    // Holding the first system keeps it alive after its replacement, so that its missing parent
    // can be checked below.
    const auto first = clip->particleSystem();
    ASSERT_NE(first, nullptr);
    const auto bytes = fireDefinition();
    // Calls the load callback directly, standing in for a second delivery of the same file.
    clip->particleLoadedCallbackWithParameters(Value::bytes(Bytes(bytes.begin(), bytes.end())),
                                               Value::dictionary({{"particlePosX", 1}}));
    ASSERT_NE(clip->particleSystem(), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(clip->children().size(), 1u);
    EXPECT_EQ(clip->getChildByName("particleSystem"), clip->particleSystem());
    // The clip keeps a list of child names besides the children themselves. A replacement that
    // skipped the removal there would leave the name twice.
    EXPECT_EQ(std::count(clip->subclipNames().begin(), clip->subclipNames().end(), "particleSystem"), 1);
}

TEST_F(Particles, EmissionFollowsThePlayingStateWhenTheFileArrives) {
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing);
        auto clip = build("fire");
        // Called before the system exists, so the clip has to remember the state and apply it when
        // the file arrives.
        if (playing) clip->play();
        loop->runUntilIdle();
        ASSERT_NE(clip->particleSystem(), nullptr);
        run(clip->particleSystem(), 0.5f);
        EXPECT_EQ(clip->particleSystem()->particleCount() > 0, playing);
        // The stopped clip has a system with no particles and so counts as completed at once; the
        // playing one still emits.
        EXPECT_EQ(clip->completed(), !playing);
    }
}

// Particles live 1 s. Those born in the first 0.5 s of play die between 1.0 and 1.5 s, so after a
// further 0.5 s some remain, and after another 0.6 s, at 1.6 s, none do.
TEST_F(Particles, AStoppedClipCompletesWhenItsLastParticleDies) {
    auto clip = build("fire");
    loop->runUntilIdle();
    clip->play();
    auto system = clip->particleSystem();
    run(system, 0.5f);
    ASSERT_GT(system->particleCount(), 0u);
    // Live particles move from frame to frame, so a mask over the clip has to be redrawn while
    // there are some.
    EXPECT_TRUE(KTClipRender::needsMaskRedraw(clip.get()));

    clip->stop();
    run(system, 0.5f);  // no more births; the oldest die
    EXPECT_GT(system->particleCount(), 0u);
    EXPECT_FALSE(clip->completed());
    // Stopping does not end the redraws: the remaining particles still move until the last one
    // dies.
    EXPECT_TRUE(KTClipRender::needsMaskRedraw(clip.get()));
    run(system, 0.6f);
    EXPECT_EQ(system->particleCount(), 0u);
    EXPECT_TRUE(clip->completed());
    EXPECT_FALSE(KTClipRender::needsMaskRedraw(clip.get()));

    // Completion is not final: the same system, emptied above, emits again and the clip is
    // incomplete once more.
    clip->play();  // emission starts anew
    run(system, 0.5f);
    EXPECT_FALSE(clip->completed());
}

TEST_F(Particles, WithParticlesOffTheClipCompletesAsSoonAsItsSystemExists) {
    KTSettingsFlags::setParticlesOn(false);
    auto clip = build("fire");
    clip->play();
    loop->runUntilIdle();
    // The switch suppresses emission, not the system, which is still loaded and attached.
    // Completion depends on its existence, so whoever waits for the effect is not held up.
    ASSERT_NE(clip->particleSystem(), nullptr);
    EXPECT_TRUE(clip->completed());
    // A fresh start must not bring emission back while the switch is off.
    clip->stop();
    clip->play();
    run(clip->particleSystem(), 0.5f);
    EXPECT_EQ(clip->particleSystem()->particleCount(), 0u);
    EXPECT_TRUE(clip->completed());
}

TEST_F(Particles, AnEmptyOrMissingDefinitionLeavesAnEmptyClip) {
    auto blank = build("blank");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(provider->fetchCount(), 0);  // an empty name requests nothing
    EXPECT_TRUE(blank->playing());         // and is a plain clip

    auto smoke = build("smoke");  // no particles/smoke.plist
    write("particles/bad.plist", {'n', 'o', 't'});
    loop->runUntilIdle();
    // The missing file was still asked for, and once: the single fetch belongs to smoke, since
    // blank made none.
    EXPECT_EQ(provider->fetchCount(), 1);
    EXPECT_EQ(smoke->particleSystem(), nullptr);
    // A failed load leaves the clip without a system, and so not completed, however long the loop
    // runs.
    EXPECT_FALSE(smoke->completed());
    EXPECT_FALSE(KTClipRender::needsMaskRedraw(smoke.get()));

    // Bytes that arrive but hold no property list must be refused in the callback, without
    // creating a system.
    smoke->particleLoadedCallbackWithParameters(Value::bytes(Bytes{'n', 'o', 't'}), Value::dictionary());
    EXPECT_EQ(smoke->particleSystem(), nullptr);
}

// ---- preloader ------------------------------------------------------------------

namespace {

// Records every URL fetched, in order.
class RecordingProvider : public KTFolderCacheProvider {
    XR_OBJECT(RecordingProvider, KTFolderCacheProvider)
public:
    using KTFolderCacheProvider::KTFolderCacheProvider;
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override {
        // Noted before the call is passed on, so a URL whose file does not exist is listed too.
        // The tests rely on this, as their images are not written to the folder.
        urls.push_back(url);
        return KTFolderCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(url, type, target,
                                                                                         selector, params);
    }
    std::vector<std::string> urls;
};

class TestPreloader : public KTPreloader {
    XR_OBJECT(TestPreloader, KTPreloader)
public:
    // Supplies the address that the base class refuses to give, so that a library can be requested
    // by name.
    std::string graphicsUrl() override { return base; }
    std::string base;
};

struct Preloading : Files {
    std::shared_ptr<RecordingProvider> recorder;
    void SetUp() override {
        Files::SetUp();
        // The waiting queue and the graphics URL are static, so both ends of a test clear them.
        KTPreloader::reset();
        recorder = std::make_shared<RecordingProvider>(root.string());
        // Replaces the provider installed by Files::SetUp but serves the same folder, so write
        // keeps working. Fetches now show up in recorder and not in provider.
        KTCacheFactory::setCacheProvider(recorder);
    }
    void TearDown() override {
        KTPreloader::reset();
        Files::TearDown();
    }
    // Leaves out library requests, which go through the same recorder, and keeps the order of the
    // fetches.
    std::vector<std::string> imageFetches() const {
        std::vector<std::string> images;
        for (auto& u : recorder->urls)
            if (u.ends_with(".png")) images.push_back(u);
        return images;
    }
};

}  // namespace


TEST_F(Preloading, LibrariesQueuedBeforeTheGraphicsURLPreloadInOrderOnce) {
    auto first = library("symbol a bitmap src=one/png/a.png width=1 height=1\n",
                         "http://old.test/graphics/ui/first.xml");
    auto second = library("symbol b bitmap src=two/png/b.png width=1 height=1\n",
                          "http://old.test/graphics/ui/second.xml");
    auto preloader = make<TestPreloader>();
    preloader->loadImagesInLibrary(first);
    preloader->loadImagesInLibrary(second);
    // Without a graphics URL there is nothing to resolve the image paths against, so libraries
    // wait in the queue and no fetch is made.
    EXPECT_EQ(KTPreloader::waitingLibraries(), 2u);
    EXPECT_TRUE(imageFetches().empty());

    KTPreloader::setGraphicsURL("http://cdn.test/graphics/");
    EXPECT_EQ(KTPreloader::waitingLibraries(), 0u);
    // The old host is dropped and the library's folder below graphics is kept: ui/first.xml with
    // one/png/a.png becomes ui/one/png/a.png under the new URL. The order is that of queueing.
    EXPECT_EQ(imageFetches(), (std::vector<std::string>{"http://cdn.test/graphics/ui/one/png/a.png",
                                                        "http://cdn.test/graphics/ui/two/png/b.png"}));

    recorder->urls.clear();
    // Setting the URL again finds an empty queue, so the images are not fetched a second time.
    KTPreloader::setGraphicsURL("http://cdn.test/graphics/");
    EXPECT_TRUE(imageFetches().empty());

    // Once the URL is known a library preloads at once.
    preloader->loadImagesInLibrary(library("symbol c bitmap src=png/c.png width=1 height=1\n",
                                           "http://old.test/graphics/late.xml"));
    // This library lies directly in graphics, so no folder comes between the URL and png/c.png.
    EXPECT_EQ(imageFetches(), std::vector<std::string>{"http://cdn.test/graphics/png/c.png"});
}

TEST_F(Preloading, ALibraryNameIsAppendedToTheGraphicsUrlAsItIs) {
    std::string error;
    std::string xml = libgen::generate("symbol a bitmap src=png/a.png width=1 height=1\n", &error);
    // The folder name has no slash before ui because the address is formed by plain joining:
    // "graphics" + "ui/menu.xml" gives "graphicsui/menu.xml".
    write("graphicsui/menu.xml", {xml.begin(), xml.end()});
    // Set before the request, so the arriving library starts its image at once and does not wait
    // in the queue.
    KTPreloader::setGraphicsURL("http://cdn.test/graphics/");
    auto preloader = make<TestPreloader>();
    preloader->base = "http://assets.test/graphics";  // no trailing "/"
    preloader->preloadALibrary("ui/menu.xml");
    loop->runUntilIdle();
    ASSERT_FALSE(recorder->urls.empty());
    EXPECT_EQ(recorder->urls.front(), "http://assets.test/graphicsui/menu.xml");
    // The image name is known only from the XML, so one PNG request proves that the file was
    // found, parsed and handed on.
    EXPECT_EQ(imageFetches().size(), 1u);  // the library arrived and was preloaded
}

TEST_F(Preloading, TheBasePreloaderHasNoGraphicsUrl) {
    auto preloader = make<KTPreloader>();
    // The base class has no address of its own; a subclass has to override graphicsUrl, as
    // TestPreloader does.
    EXPECT_THROW(preloader->preloadALibrary("x.xml"), UnrecognizedOperation);
}
