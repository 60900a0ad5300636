/*
 * Runs the application host without a window, from start to end. start() sets up the context and
 * the director from the device profile in force, so a test that wants another device sets it
 * first; run() then takes the delegate through launch, active, resign and terminate, and ends at
 * the frame limit or on a termination signal. The profile, the director and the alert center are
 * shared by the process, so the tests restore or clear what they depend on. Option parsing is
 * checked separately, without a host.
 */
#include "platform/app/Alert.h"
#include "platform/app/Host.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Logs the calls in order and, at launch, starts a scene of one solid colour that the screenshot
// test can look for.
struct Delegate : app::ApplicationDelegate {
    std::vector<std::string> log;
    std::function<void()> onLaunch;
    void applicationDidFinishLaunching() override {
        log.push_back("launch");
        auto& director = sg::Director::shared();
        auto scene = sg::Scene::create();
        scene->addChild(sg::LayerColor::create({0, 200, 100, 255}));
        director.runWithScene(scene);
        director.startAnimation();
        // Runs last, so a test's own step finds the scene already handed to the director.
        if (onLaunch) onLaunch();
    }
    void applicationDidBecomeActive() override { log.push_back("active"); }
    void applicationWillResignActive() override { log.push_back("resign"); }
    void applicationWillTerminate() override { log.push_back("terminate"); }
};

std::string tempFile(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

TEST(Host, HeadlessFramesAndScreenshotOfTheDevice) {
    app::DeviceProfile saved = app::device();
    app::DeviceProfile tablet = saved;
    tablet.idiom = app::DeviceIdiom::Tablet;
    // The screen is given in portrait. Landscape at scale 2 turns 768 by 1024 points into 2048 by
    // 1536 pixels, while the director's window is 1024 points wide.
    tablet.screenWidth = 768;
    tablet.screenHeight = 1024;
    tablet.contentScale = 2;
    tablet.orientation = app::Orientation::LandscapeLeft;
    app::setDevice(tablet);

    app::HostOptions options;
    options.headless = true;
    options.frames = 3;
    options.screenshot = tempFile("xr-host-shot.png");
    // An older picture of the same name could otherwise pass for this run's. A file that is not
    // there does no harm.
    std::remove(options.screenshot.c_str());
    {
        // The inner block ends the host's life before the check that no host is current any more.
        app::Host host(options);
        std::string error;
        ASSERT_TRUE(host.start(&error)) << error;
        EXPECT_EQ(app::Host::current(), &host);
        EXPECT_EQ(host.context()->width(), 2048);
        EXPECT_EQ(host.context()->height(), 1536);
        EXPECT_EQ(sg::Director::shared().contentScaleFactor(), 2);
        EXPECT_EQ(sg::Director::shared().winSize().width, 1024);

        Delegate d;
        EXPECT_EQ(host.run(d), 0);
        EXPECT_EQ(host.framesPresented(), 3u);
        EXPECT_EQ(d.log, (std::vector<std::string>{"launch", "active", "resign", "terminate"}));
        EXPECT_EQ(sg::Director::shared().runningScene(), nullptr); // the director was ended
    }
    EXPECT_EQ(app::Host::current(), nullptr);
    app::setDevice(saved);

    std::ifstream in(options.screenshot, std::ios::binary);
    // Reads the whole file; if it could not be opened there are no bytes, and the check on the
    // decoded image fails.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto img = gfx::decodeImage(bytes.data(), bytes.size(), gfx::ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2048);
    const uint8_t* p = img->at(1000, 700);
    // PNG keeps colours exactly, so the launch scene's colour is compared without tolerance.
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 200, 100, 255}));
    std::remove(options.screenshot.c_str());
}

TEST(Host, TerminationSignalStopsCleanly) {
    app::HostOptions options;
    options.headless = true; // real time, no frame limit
    app::Host host(options);
    ASSERT_TRUE(host.start());
    Delegate d;
    // The process signals itself. Unless the host handles SIGTERM, its default action would end
    // the whole test program here.
    d.onLaunch = [] { kill(getpid(), SIGTERM); };
    EXPECT_EQ(host.run(d), 0);
    // No frame limit was set, so it is the signal that ends run(), and the delegate still gets its
    // terminate call.
    EXPECT_TRUE(host.terminating());
    EXPECT_EQ(d.log.back(), "terminate");
}

TEST(Host, HeadlessAlertsAreLoggedAndAnswerable) {
    // The history is compared as a whole below, so alerts from earlier tests must be gone.
    app::AlertCenter::shared().clear();
    app::HostOptions options;
    options.headless = true;
    options.frames = 2;
    app::Host host(options);
    ASSERT_TRUE(host.start());
    EXPECT_EQ(app::AlertCenter::shared().presenter(), nullptr); // nothing draws headless
    Delegate d;
    int answered = -1;
    d.onLaunch = [&] {
        auto alert = app::AlertView::create("Hello", "headless", {}, "OK");
        alert->setHandler([&](int i) { answered = i; });
        alert->show();
    };
    // The unanswered alert does not hold up the run: two frames pass and run() returns with the
    // alert still waiting. It is answered afterwards, and its handler still gets the index.
    EXPECT_EQ(host.run(d), 0);
    EXPECT_EQ(app::AlertCenter::shared().history(), (std::vector<std::string>{"Hello | headless | OK"}));
    EXPECT_TRUE(app::AlertCenter::shared().answer(0));
    EXPECT_EQ(answered, 0);
}

TEST(Host, OptionsFromTheCommandLine) {
    std::vector<std::string> args = {"xr-client", "--headless", "--frames=30", "--device", "tablet",
                                     "--screenshot", "out.png"};
    app::HostOptions o;
    ASSERT_TRUE(app::parseHostOptions(args, o));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.screenshot, "out.png");
    // Only the host's own options are taken; the device options remain for applyDeviceOptions.
    EXPECT_EQ(args, (std::vector<std::string>{"xr-client", "--device", "tablet"}));
    // Not a number, a negative count and a missing value. Each list is copied into the loop
    // variable because the parser needs one it may change.
    for (std::vector<std::string> bad : {std::vector<std::string>{"x", "--frames", "many"},
                                         std::vector<std::string>{"x", "--frames", "-1"},
                                         std::vector<std::string>{"x", "--screenshot"}}) {
        std::string error;
        EXPECT_FALSE(app::parseHostOptions(bad, o, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
