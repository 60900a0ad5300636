#pragma once
// The client as xr-client runs it, against the fake game server in-process:
// the launch, the splash, the login of xr-fakeserver's sample script, then
// the shell. The layouts are the sample script's (the shell's and every
// feature's sample copies, tests/support/SampleLibraries.h); screens of
// features that the test program does not link come from a test library.
// A feature's end-to-end cases run its screen here, in the real shell:
//
//   struct JobsEndToEnd : xrtest::ShellScenario {};
//   TEST_F(JobsEndToEnd, TheMapOpensFromHome) {
//       enterShell();
//       ask("XRJobsLayer");                       // answered by the script's XRJobsLayer.json
//       ASSERT_TRUE(shell()->getCurrentScene()->isKindOf("XRJobsLayer"));
//   }

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/ui/text/KTLabel.h"
#include "tests/game/data/FakeGameServer.h"
#include "tests/game/shell/PersistentFixture.h"

namespace xrtest {

class ShellScenario : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        KTLabel::install();
        XRPersistentUILayer::install();
        server = std::make_unique<FakeGameServer>(0, serverLifetime);
        configureClient(*server, datatest::kVersion, "", "salt ");
        server->expectSignature(datatest::kVersion, std::nullopt, "salt ");
        // The shell is built on the registration entry, before the login entry sets the graphics folder.
        XRDefines::setStringsFromLoginDict(Value::dictionary({{"server_data_url", Value(server->baseUrl())},
                                                              {"akamai_server_url", Value(server->graphicsUrl())},
                                                              {"akamai_server_url_short", Value(server->graphicsUrl())}}));
        std::string error;
        ASSERT_TRUE(server->loadScript(shelltest::sampleScript().string(), &error)) << error;
        // The layouts as the server serves them; the screens of other features from the test's own library.
        cache->folderUrl = server->graphicsUrl();
        cache->folder = shelltest::sampleScript() / "graphics";
        cache->files[server->graphicsUrl() + "test/screens.xml"] = generateLibrary(shelltest::kScreensDescription);
    }
    void TearDown() override {
        shelltest::ShellTest::TearDown();
        server.reset();
    }

    static std::string generateLibrary(const std::string& description) {
        std::string error;
        std::string xml = libgen::generate(description, &error);
        EXPECT_TRUE(error.empty()) << error;
        return xml;
    }

    // Runs frames until the condition holds (the network answers between them).
    bool until(const std::function<bool()>& condition, double seconds = 20.0) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        const bool ok = loop.runUntil(condition, seconds);
        director.stopAnimation();
        return ok;
    }

    std::shared_ptr<XRPersistentUILayer> shell() const {
        auto scene = KTSceneManager::currentScene();
        if (!scene) return nullptr;
        for (const auto& child : scene->children())
            if (auto found = std::dynamic_pointer_cast<XRPersistentUILayer>(child)) return found;
        return nullptr;
    }

    bool received(const std::string& action) const {
        auto actions = server->actions();
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    }

    // The launch through the splash and the login until the shell shows its first screen.
    void enterShell() {
        controller = make<AppController>();
        ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
        awaitShell();
    }
    // After the launch: the splash and the login until the shell shows its first screen.
    void awaitShell() {
        frames(6.5);
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->isConfigured() && s->getCurrentScene() && received("NUVO_getPlayerCertificate");
        })) << ::testing::PrintToString(server->actions());
        ASSERT_TRUE(until([&] { return !shell()->loadingPopup(); }))
            << shell()->loadingPopup()->className() << " " << ::testing::PrintToString(server->actions());
        EXPECT_TRUE(server->problems().empty()) << ::testing::PrintToString(server->problems());
    }

    // A request as a screen makes it, answered by the server.
    void ask(const char* identifier, const Value& params = Value()) {
        const size_t before = server->requestCount();
        shell()->getSceneInformationWithParams(Value(identifier), params);
        ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    }
    void submit(const char* action, const Value& params) {
        const size_t before = server->requestCount();
        controller->dataFactory()->submitUserActionWithParams(Value(action), params);
        ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    }

    std::string topText(const char* path) const { return shell::labelText(shell()->top()->getChildByNameSequence(path)); }

    std::unique_ptr<FakeGameServer> server;
    // How long the server answers (real time); a fixture that runs longer sets 0 s: until its end.
    std::chrono::seconds serverLifetime{120};
};

}  // namespace xrtest
