#pragma once
// Shared set-up of the shell's tests: the data layer's test state (virtual
// clock, temporary folders, fixed device facts), a headless director over a
// recording GL, the splash images in the temporary bundle, a cache provider
// that records what is asked and answers from a table, and fresh process-wide
// shell state before and after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/cache/KTCoreDataCache.h"
#include "framework/display/cache/KTDatabase.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/ui/screens/KTRateLimitedPopup.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/KTAdProviders.h"
#include "game/shell/AppController.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRNUVOClient.h"
#include "game/shell/XRPersistentUILayer.h"
#include "platform/app/Alert.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/services/GameCenter.h"
#include "platform/services/ServiceLog.h"
#include "platform/security/Digest.h"
#include "framework/ui/util/KTUtilities.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/support/SourceTree.h"

namespace shelltest {

// Records every file asked for; answers (on a later pass of the run loop) with
// the bytes set for its URL, or with nothing.
class RecordingCache : public KTCacheProvider {
public:
    std::vector<std::string> asked;
    std::map<std::string, std::string> files;
    // URLs below folderUrl not in `files` are read from the folder.
    std::string folderUrl;
    std::filesystem::path folder;

    Value fromFolder(const std::string& url) const {
        const std::string relative = url.substr(folderUrl.size());
        if (relative.find("..") != std::string::npos) return Value();
        // Files only, as the server answers: a folder (a library named by an
        // empty text) opens as a stream and throws at its first read.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / relative, ec)) return Value();
        std::ifstream in(folder / relative, std::ios::binary);
        if (!in) return Value();
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Value::bytes(bytes.data(), bytes.size());
    }

    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t, std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override {
        asked.push_back(url);
        auto found = files.find(url);
        Value data = found == files.end() ? Value() : Value::bytes(found->second.data(), found->second.size());
        if (found == files.end() && !folderUrl.empty() && url.rfind(folderUrl, 0) == 0) data = fromFolder(url);
        RunLoop::main().post([target, selector, data, params] {
            if (auto t = target.lock()) t->perform(selector, {data, params});
        });
        return true;
    }
    // Names below the folder's URL as the client's cache builds them, particle
    // definitions in its "particles/" folder (where the login's particles
    // address points); none without a folder.
    std::string buildUrlForNameAndType(std::string_view name, int32_t type) override {
        if (folderUrl.empty()) return {};
        return folderUrl + (type == Particles ? "particles/" : "") + std::string(name);
    }
};

class ShellTest : public datatest::DataTest {
protected:
    struct HeadlessView : sg::View {
        sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
    };

    void SetUp() override {
        DataTest::SetUp();
        use = std::make_unique<gfx::ScopedGL>(rec);
        sg::glstate::invalidateStateCache();
        KTClipRender::install();
        KTMovieClipHelper::install();
        sg::Director::shared().setView(std::make_shared<HeadlessView>());
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(xrtest::sourceTree() / "bundle")) {
            if (entry.path().extension() == ".jpg") fs::copy_file(entry.path(), fs::path(Paths::bundle()) / entry.path().filename());
        }
        profile = app::device();
        setDevice(app::DeviceIdiom::Phone, 320, 480);
        resetShellState();
        cache = std::make_shared<RecordingCache>();
        KTCacheFactory::setCacheProvider(cache);
    }

    void TearDown() override {
        if (controller) KTDatabase::database()->shutdownDBThread();
        controller.reset();
        while (KTSceneManager::popScene()) {
        }
        // The scene manager lets go of the current scene too: its nodes go
        // while this test's GL is current, and never delete programs or
        // textures by name in the next test's context.
        KTSceneManager::setCurrentScene(nullptr);
        sg::Director::shared().end();
        KTSceneManager::use(nullptr);
        resetShellState();
        KTCacheFactory::setCacheProvider(nullptr);
        app::setDevice(profile);
        use.reset();
        DataTest::TearDown();
    }

    static void resetShellState() {
        NotificationCenter::defaultCenter().removeAll();
        app::AlertCenter::shared().clear();
        app::SystemServices::reset();
        svc::ServiceLog::clear();
        svc::GameCenter::setCurrent(nullptr);
        SceneManager::clearShown();
        XRLocalizeDataFactory::resetShared();
        XRNUVOClient::resetShared();
        XRRecordingChatConnection::resetShared();
        KTGameKit::resetShared();
        KTAdProviderManager::setManager(nullptr);
        KTSharedLibStrings::resetShared();
        KTLibrary::setUseTallAssets(false);
        KTLibrary::setUseTabletAssets(false);
        XRPopupBase::resetClassState();
        XRPreloader::preloader()->clearRequests();
        // Libraries an earlier test loaded would let the shell start here on
        // layouts this test never served.
        KTLibraryCache::libraryCache()->reset();
        KTPreloader::reset();
        KTCoreDataCache::setParticlesURLSource(nullptr);
        app::NetworkMonitor::setMachineSource(nullptr);
        app::NetworkMonitor::shared().refresh();
        KTRateLimitedPopup::sharedPopup().setLastMessage(std::nullopt);
        KTRateLimitedPopup::sharedPopup().setLastDisplayTime(std::nullopt);
        // The guided-flow engine holds the overlay of the last shell as its delegate.
        KTUserFlow::userFlow()->reset();
        // A launch on a tablet sets the interface scales for the process.
        kIpadScaleX = kIpadScaleY = kIpadScaleMax = kIpadScaleRatio = kIpadPopupScale = 1.0f;
    }

    void setDevice(app::DeviceIdiom idiom, double width, double height) {
        app::DeviceProfile p = profile;
        p.idiom = idiom;
        p.screenWidth = width;
        p.screenHeight = height;
        app::setDevice(p);
    }

    // The launch as the host runs it, answered by the recording transport.
    void launch() {
        controller = make<AppController>();
        ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
        controller->dataFactory()->setJsonClass(transport);
    }

    // The director's frames over that many seconds of the test clock.
    void frames(double seconds) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        loop.advance(seconds);
        director.stopAnimation();
    }

    std::vector<std::string> sentActions() const {
        std::vector<std::string> out;
        for (const auto& [action, params] : transport->sent) out.push_back(action);
        return out;
    }

    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    app::DeviceProfile profile;
    std::shared_ptr<RecordingCache> cache;
    std::shared_ptr<datatest::FixtureTransport> transport = std::make_shared<datatest::FixtureTransport>();
    std::shared_ptr<AppController> controller;
};

}  // namespace shelltest
