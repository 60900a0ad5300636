// Scenes: the scene manager's push depth and transitions, tablet scaling,
// the top-level scene's prerender pass, and menus whose root clip arrives
// after loading.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/ui/screens/KTScene.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"
#include "tools/xr-libgen/LibGen.h"

namespace fs = std::filesystem;

namespace {

// A view with a fixed size of 320 by 480 pixels, so that anything laid out from the window gets
// the same figures on each run, with no real window behind it.
struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
};

// Counts its configure calls, which lets a test tell a menu that was set up once from one that was
// never set up or was set up twice.
class CountingMenu : public KTUIMenu {
public:
    int configures = 0;
    void configure() override { ++configures; }
};

// A node that is also its own set of visit hooks: visitNode hands back the object itself, so one
// probe can be passed to kt::addToPrerender as both the node and the hooks.
class PrerenderProbe : public sg::Node, public KTVisitHooks {
public:
    sg::Node* visitNode() override { return this; }
    void prerenderVisit() override { ++prerenders; }
    int prerenders = 0;
};

// Overrides refresh without calling the base, so the count shows only that the call was passed
// down from the scene wrapped around it.
class RefreshProbe : public KTScene {
public:
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// Gives each test a run loop, a recorder standing in for GL and a director with a view, then
// empties the shared managers and caches again. The loop is made before the GL scope and released
// after it.
struct Scenes : ::testing::Test {
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::unique_ptr<TestRunLoop> loop;
    void SetUp() override {
        loop = std::make_unique<TestRunLoop>();
        use = std::make_unique<gfx::ScopedGL>(rec);
        // The cached GL state may describe the context of an earlier test. Left in place, it could
        // make calls look redundant and keep them from reaching this recorder.
        sg::glstate::invalidateStateCache();
        KTClipRender::install();
        KTMovieClipHelper::install();
        sg::Director::shared().setView(std::make_shared<RecorderView>());
    }
    void TearDown() override {
        // The pop is in the condition, so the body stays empty. popScene returns true while
        // another scene remains below, and false once the stack is empty: from depth 2 it gives
        // true, then false, and the loop ends.
        while (KTSceneManager::popScene()) {
        }
        sg::Director::shared().end();
        // Drops a manager that a test installed, such as the Switcher below, so that the next test
        // does not push its scenes through it.
        KTSceneManager::use(nullptr);
        // Programs and textures made here carry the recorder's names; a
        // later test on a real context must not find them in the caches.
        sg::ShaderCache::shared().removeAll();
        sg::TextureCache::shared().removeAllTextures();
        // The recorder stays in use until the caches are empty, so any GL deletes they make still
        // have somewhere to go.
        use.reset();
        loop.reset();
    }
};

}  // namespace

// The depth runs 0, 1, 1, 2, 1, 0: the first current scene is pushed, a later one takes its place
// at the same depth, and only pushScene goes deeper.
TEST_F(Scenes, PushReplaceAndPopFollowThePushDepth) {
    int depth0 = KTSceneManager::pushDepth();
    // Holds only if the previous test left nothing on the stack, which is what the pop loop in
    // TearDown is for.
    ASSERT_EQ(depth0, 0);
    EXPECT_FALSE(KTSceneManager::popScene());
    EXPECT_EQ(KTSceneManager::runningScene(), nullptr);
    auto a = KTSceneManager::sceneFromNode(std::make_shared<KTScene>());
    KTSceneManager::setCurrentScene(a);  // first: pushed
    EXPECT_EQ(KTSceneManager::pushDepth(), 1);
    // A scene handed to the director takes over during a draw, so runningScene is read only after
    // one.
    sg::Director::shared().drawScene(0);
    EXPECT_EQ(KTSceneManager::runningScene(), a);
    auto b = KTSceneManager::sceneFromNode(std::make_shared<KTScene>());
    KTSceneManager::setCurrentScene(b);  // later: replaces
    EXPECT_EQ(KTSceneManager::pushDepth(), 1);
    sg::Director::shared().drawScene(0);
    EXPECT_EQ(KTSceneManager::runningScene(), b);
    auto c = sg::Scene::create();
    KTSceneManager::pushScene(c);
    EXPECT_EQ(KTSceneManager::pushDepth(), 2);
    sg::Director::shared().drawScene(0);
    EXPECT_TRUE(KTSceneManager::popScene());
    sg::Director::shared().drawScene(0);
    EXPECT_EQ(KTSceneManager::runningScene(), b);
    // False here does not mean that nothing was popped: the last scene goes and the depth falls
    // from 1 to 0. It means that no scene is left to run.
    EXPECT_FALSE(KTSceneManager::popScene());
    EXPECT_EQ(KTSceneManager::pushDepth(), 0);
}

// A transition wraps the new scene before it is set. currentScene must still answer with the scene
// the caller passed, while an overridden setScene sees the wrapper.
TEST_F(Scenes, CurrentSceneIsTheUnwrappedOneAndSubclassesTakePart) {
    // Notes each scene and then calls the base, without which the scene would never be installed.
    struct Switcher : KTSceneManager {
        std::vector<sg::ScenePtr> seen;
        void setScene(const sg::ScenePtr& s) override {
            seen.push_back(s);
            KTSceneManager::setScene(s);
        }
    };
    auto switcher = std::make_shared<Switcher>();
    KTSceneManager::use(switcher);
    auto first = sg::Scene::create();
    KTSceneManager::setCurrentScene(first);
    sg::Director::shared().drawScene(0);
    auto second = sg::Scene::create();
    // The factory is given the time and the new scene, here 0.5 and second, and returns the
    // wrapper that goes on to setScene.
    KTSceneManager::setCurrentSceneWithTransitionClassAndTransitionTime(
        second, [](float t, sg::ScenePtr s) -> sg::TransitionScenePtr { return sg::TransitionFade::create(t, s); },
        0.5f);
    EXPECT_EQ(KTSceneManager::currentScene(), second);
    // One entry for each of the two calls above. This is an ASSERT because the next line reads
    // index 1.
    ASSERT_EQ(switcher->seen.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<sg::TransitionScene>(switcher->seen[1]), nullptr);
}

TEST_F(Scenes, ResetInstallsAnEmptySceneAtOnceAndClearsSharedState) {
    KTSceneManager::setCurrentScene(sg::Scene::create());
    sg::Director::shared().drawScene(0);
    KTColorTransform half;
    half.setAlphaTransform(128);
    // Deliberately left without a matching pop, so that reset has something to clear from the
    // shared stack.
    KTColorTransform::pushColorTransform(half);
    KTMovieClipHelper::sharedHelper().scrollerActive = true;
    KTSceneManager::reset();
    // No draw comes between the reset and this check: unlike a normal change of scene, the empty
    // one must already be running.
    EXPECT_EQ(sg::Director::shared().runningScene(), KTSceneManager::currentScene());
    EXPECT_EQ(KTColorTransform::stackTop(), 0u);
    EXPECT_FALSE(KTMovieClipHelper::sharedHelper().scrollerActive);
}

// The same call is made twice on one node, first on the default device, where position and scale
// must stay as they were, then on a tablet.
TEST_F(Scenes, ScaleSceneActsOnTabletsOnly) {
    auto node = std::make_shared<sg::Node>();
    node->setPosition({5, 5});
    KTSceneManager::scaleScene(node.get());
    EXPECT_EQ(node->position(), sg::Point(5, 5));
    EXPECT_FLOAT_EQ(node->scaleX(), 1);
    app::DeviceProfile tablet = app::desktopDefaults();
    tablet.idiom = app::DeviceIdiom::Tablet;
    app::setDevice(tablet);
    kIpadScaleX = 2.4f;
    kIpadScaleY = 2.1333f;
    KTSceneManager::scaleScene(node.get());
    EXPECT_FLOAT_EQ(node->scaleX(), 2.4f);
    EXPECT_FLOAT_EQ(node->scaleY(), 2.1333f);
    float h = sg::Director::shared().winSize().height;
    // The node is moved down by the height it gains, then floored to a whole point. With a height
    // of 480, 480 - 480 * 2.1333 is -543.984, which becomes -544.
    EXPECT_FLOAT_EQ(node->position().y, std::floor(h - h * 2.1333f));
    // The scales and the device are global, so later tests would see a tablet if they were not put
    // back. The checks above are EXPECTs, which carry on after a failure, so these lines are still
    // reached.
    kIpadScaleX = kIpadScaleY = 1;
    app::setDevice(app::desktopDefaults());
}

TEST_F(Scenes, TopLevelSceneRunsItsPrerenderListBeforeEachVisit) {
    auto content = std::make_shared<RefreshProbe>();
    auto top = KTTopLevelScene::sceneFromNode(content);
    // The content is looked up by its tag, which is how the wrapper's child can be found without
    // knowing its type.
    EXPECT_EQ(top->getChildByTag(KTTopLevelScene::kContentTag), content);
    top->refresh();
    EXPECT_EQ(content->refreshes, 1);
    auto probe = std::make_shared<PrerenderProbe>();
    content->addChild(probe);
    kt::addToPrerender(probe.get(), probe);  // forwarded up to the top-level scene
    EXPECT_EQ(top->prerenderNodes().size(), 1u);
    KTSceneManager::setCurrentScene(top);
    sg::Director::shared().drawScene(0);
    sg::Director::shared().drawScene(0);
    // Two draws, one prerender call for each. After the removal below, a third draw must leave the
    // count at 2.
    EXPECT_EQ(probe->prerenders, 2);
    kt::removeFromPrerender(probe.get(), probe.get());
    sg::Director::shared().drawScene(0);
    EXPECT_EQ(probe->prerenders, 2);
}

// ---- menus ---------------------------------------------------------------------------------------

namespace {

// Adds a small clip library on disk and points the cache at it, so that menus load through the
// real library path.
struct Menus : Scenes {
    fs::path root;
    void SetUp() override {
        Scenes::SetUp();
        // The process id and the test name keep the folder apart from those of other tests and of
        // runs going on at the same time.
        root = fs::temp_directory_path() /
               ("xr-menus-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "ui");
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(root.string()));
        // Libraries are cached by name and each test uses "ui/menu.xml", so one loaded from an
        // earlier folder must not be served here.
        KTLibraryCache::libraryCache()->reset();
        std::string error;
        // An exported clip "menu" with one child named "box", itself an empty clip. The tests look
        // up both names.
        std::string xml = libgen::generate("symbol menu clip export=1\n  child box box\nsymbol box clip\n", &error);
        ASSERT_FALSE(xml.empty()) << error;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before any menu asks for it.
        std::ofstream(root / "ui/menu.xml") << xml;
    }
    void TearDown() override {
        // The library and the provider are let go before their folder is deleted, and the base
        // runs last so that the recorder is still in use while clips are released.
        KTLibraryCache::libraryCache()->reset();
        KTCacheFactory::setCacheProvider(nullptr);
        fs::remove_all(root);
        Scenes::TearDown();
    }
};

}  // namespace

// The initializer returns before the symbol is there. What is set on the menu in between must be
// kept and passed on to the root clip when it arrives.
TEST_F(Menus, RootClipArrivesThenConfigureRunsWithRememberedTouchFlags) {
    auto menu = std::make_shared<CountingMenu>();
    menu->initWithLibraryNameAndLinkageAndParams("ui/menu.xml", "menu", Value());
    EXPECT_FALSE(menu->configured());
    // Asking for a named clip before the load gives null. The same call succeeds at the end of the
    // test.
    EXPECT_EQ(menu->getAssetForLinkName("box"), nullptr);
    menu->setMouseEnabled(false);
    menu->setMouseChildren(false);
    // Runs the pending load. Everything checked below happens inside this call.
    loop->runUntilIdle();
    ASSERT_TRUE(menu->configured());
    ASSERT_NE(menu->mV(), nullptr);
    EXPECT_EQ(menu->configures, 1);
    EXPECT_EQ(menu->mV()->parent(), menu.get());
    EXPECT_FALSE(menu->mV()->mouseEnabled());
    EXPECT_FALSE(menu->mV()->mouseChildren());
    EXPECT_NE(menu->getAssetForLinkName("box"), nullptr);
}

TEST_F(Menus, ATopLevelMenuHangsItsRootClipFromTheWindowsTopEdge) {
    // Layout content lies below its clip's origin, so a screen whose root
    // clip stayed at y 0 would draw off the bottom of the window.
    class PlacedMenu : public KTUIMenu {
    public:
        // A start value that neither case expects, so a configure that never ran cannot pass for a
        // correct position.
        sg::Point atConfigure{-1, -1};
        void configure() override { atConfigure = mV()->position(); }
    };
    const float top = sg::Director::shared().winSize().height;
    // At a height of 0 both cases would expect (0, 0) and the test could not tell them apart.
    ASSERT_GT(top, 0);
    for (bool topLevel : {true, false}) {
        SCOPED_TRACE(topLevel ? "top level" : "plain");
        auto menu = std::make_shared<PlacedMenu>();
        menu->initWithLibraryNameAndLinkageAndParams("ui/menu.xml", "menu", Value());
        menu->setTopLevel(topLevel);  // as the start scenes set it, after the initializer
        loop->runUntilIdle();
        ASSERT_TRUE(menu->configured());
        const sg::Point expected(0, topLevel ? top : 0);
        EXPECT_EQ(menu->atConfigure, expected);  // in place before the screen builds its content
        EXPECT_EQ(menu->mV()->position(), expected);
    }
}

TEST_F(Menus, AMenuThatLeftBeforeItsSymbolArrivedIgnoresIt) {
    auto menu = std::make_shared<CountingMenu>();
    auto scene = KTSceneManager::sceneFromNode(menu);
    KTSceneManager::setCurrentScene(scene);
    // The draw puts the scene on stage. Without it, removing the menu below would not count as
    // leaving the stage.
    sg::Director::shared().drawScene(0);
    // Only starts the load. The loop is not run until the menu has been removed, so the symbol
    // arrives too late.
    menu->initWithLibraryNameAndLinkageAndParams("ui/menu.xml", "menu", Value());
    scene->removeAllChildrenWithCleanup(true);  // leaves the stage
    EXPECT_TRUE(menu->exited());
    loop->runUntilIdle();
    EXPECT_EQ(menu->mV(), nullptr);
    EXPECT_EQ(menu->configures, 0);
    EXPECT_FALSE(menu->configured());
}

// The library file does not exist. The loop must still run dry, and the menu stays as it was
// instead of being configured with no root clip.
TEST_F(Menus, AMissingSymbolLeavesTheMenuUnconfigured) {
    auto menu = std::make_shared<CountingMenu>();
    menu->initWithLibraryNameAndLinkageAndParams("ui/absent.xml", "menu", Value());
    loop->runUntilIdle();
    EXPECT_FALSE(menu->configured());
    EXPECT_EQ(menu->configures, 0);
}

TEST_F(Menus, ALoadingAnimationShowsItsSymbolOverBlack) {
    class Configured : public KTLoadAnimation {
    public:
        int configures = 0;
        void configure() override { ++configures; }
    };
    auto anim = std::make_shared<Configured>();
    anim->setDataDictionary(Value::dictionary({{"step", Value(1)}}));
    anim->initWithLibraryNameAndLinkageAndParams("ui/menu.xml", "menu", Value());
    EXPECT_FALSE(anim->hasPostLoadCompleted());
    loop->runUntilIdle();
    ASSERT_TRUE(anim->hasPostLoadCompleted());
    ASSERT_EQ(anim->childrenCount(), 2u);
    // Children are in drawing order only once sorted, so after this index 0 is the bottom one, the
    // black layer, and index 1 is the clip over it.
    anim->sortAllChildren();
    auto back = std::dynamic_pointer_cast<sg::LayerColor>(anim->children()[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->color(), (sg::Color3B{0, 0, 0}));
    EXPECT_EQ(back->opacity(), 255);
    EXPECT_EQ(anim->children()[1], anim->rootMovieClip());
    EXPECT_EQ(anim->configures, 1);
    EXPECT_NE(anim->getAssetForLinkName("box"), nullptr);
}
