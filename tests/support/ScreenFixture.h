#pragma once
// A fixture for screen tests: a headless director (recording GL), the main
// run loop on a test clock, libraries generated from descriptions into a
// scratch folder, and the test shell on stage with a scripted factory.
//
//   struct HomeTest : ScreenFixture {};
//   TEST_F(HomeTest, RefreshesItsWall) {
//       library("graphics/ui/home.xml", "symbol home clip export=1\n  child wall box\n...");
//       auto home = open<XRHomeLayer>(Value::dictionary({{"wall", ...}}));   // built as a reply builds it
//       reply(R"({"refreshWall": {"posts": []}})");                         // the real dispatch
//       tap(home->mV()->getChildByName("wall"));
//   }

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTScene.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Touch.h"
#include "tests/framework/ui/screens/ScriptedFactory.h"
#include "tests/framework/ui/screens/TestShell.h"
#include "tools/xr-libgen/LibGen.h"

// Shell: the concrete shell the screens are shown in (the test shell, or a
// fixture's shell on the game's own popup stack); it keeps the central
// screen in `central` and the open popups in `popups`.
template <class Shell>
struct ScreenFixtureOn : ::testing::Test {
    struct HeadlessView : sg::View {
        sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
    };

    std::unique_ptr<TestRunLoop> loop;
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::filesystem::path root;
    std::shared_ptr<screentest::ScriptedFactory> factory;
    std::shared_ptr<Shell> shell;
    intptr_t nextTouch = 1;

    void SetUp() override {
        loop = std::make_unique<TestRunLoop>();
        useGL();
        sg::glstate::invalidateStateCache();
        KTClipRender::install();
        KTMovieClipHelper::install();
        KTMovieClipHelper::sharedHelper().reset();
        root = std::filesystem::temp_directory_path() /
               ("xr-screens-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(root.string()));
        KTLibraryCache::libraryCache()->reset();
        library(std::string(screentest::kShellFolder) + screentest::kShellLibrary, screentest::kShellLibraryDescription);
        screentest::journal().clear();
        factory = makeFactory();
        shell = makeShell();
        shell->initWithDataFactoryLibraryNameLinkageAndParams(factory, "", "shell", Value());
        KTSceneManager::setCurrentScene(KTSceneManager::sceneFromNode(shell));
        sg::Director::shared().drawScene(0);
        settle();
    }
    void TearDown() override {
        while (KTSceneManager::popScene()) {
        }
        // The scene manager lets go of the scene too: its nodes go with the
        // shell below, while this test's GL is current, and never delete
        // programs or textures by name in the next test's.
        KTSceneManager::setCurrentScene(nullptr);
        sg::Director::shared().end();
        KTSceneManager::use(nullptr);
        shell.reset();
        KTLibraryCache::libraryCache()->reset();
        KTCacheFactory::setCacheProvider(nullptr);
        KTMovieClipHelper::sharedHelper().reset();
        std::filesystem::remove_all(root);
        use.reset();
        loop.reset();
        factory.reset();
    }

    // The GL the director draws with and the view it draws into: the
    // recorder on a 320 x 480 view, unless a fixture draws real pixels.
    virtual void useGL() {
        use = std::make_unique<gfx::ScopedGL>(rec);
        sg::Director::shared().setView(std::make_shared<HeadlessView>());
    }

    // The factory and the shell a fixture built on this one puts in their place.
    virtual std::shared_ptr<screentest::ScriptedFactory> makeFactory() {
        return std::make_shared<screentest::ScriptedFactory>();
    }
    virtual std::shared_ptr<Shell> makeShell() { return std::make_shared<Shell>(); }

    // Writes the library a description generates to a path below the folder
    // the libraries are read from.
    void library(const std::string& path, const std::string& description) {
        std::string error;
        std::string xml = libgen::generate(description, &error);
        ASSERT_FALSE(xml.empty()) << error;
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << xml;
    }

    // Opens a screen class as a reply would (the local reply {T: view}),
    // then runs until its root clip is in place. Null when none opened.
    template <class T>
    std::shared_ptr<T> open(const Value& view = Value()) {
        std::string name = T::staticClassInfo().name;
        factory->answerLocally(name);
        factory->getInformationForIdentifierWithParams(Value(name), view);
        std::shared_ptr<T> screen = std::dynamic_pointer_cast<T>(shell->central);
        for (auto it = shell->popups.rbegin(); !screen && it != shell->popups.rend(); ++it)
            screen = std::dynamic_pointer_cast<T>(*it);
        if (screen) loop->runUntil([&] { return screen->configured(); }, 5.0);
        return screen;
    }

    // A reply through the shell's own dispatch, then whatever it posts.
    void reply(std::string_view json) {
        Error error;
        Value value = parseJson(json, &error);
        ASSERT_TRUE(value.isDictionary()) << error.text();
        shell->dataFactoryDataReceived(factory.get(), value);
        settle();
    }

    // A touch down and up at the centre of the clip's bounds.
    void tap(const sg::NodePtr& clip) {
        ASSERT_TRUE(clip) << "no clip to tap";
        sg::Rect box = kt::getBounds(clip.get()).rect();
        sg::Point world = clip->convertToWorldSpace({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
        auto touch = std::make_shared<sg::Touch>(nextTouch++, sg::Director::shared().convertToUI(world));
        sg::Director::shared().touchDispatcher().touchesBegan({touch}, nullptr);
        sg::Director::shared().touchDispatcher().touchesEnded({touch}, nullptr);
        settle();
    }

    // Everything posted or due now.
    void settle() { loop->runUntilIdle(); }
    // n frames of the director at its interval, on the test clock.
    void frames(int n) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        loop->advance(n * director.animationInterval());
        director.stopAnimation();
    }
};

using ScreenFixture = ScreenFixtureOn<screentest::TestShell>;
