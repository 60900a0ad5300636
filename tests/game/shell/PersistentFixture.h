#pragma once
// The in-game shell under test: its layout library written from a
// description, screen and popup classes of other features standing in under
// their names, a data factory that records what the shell asks for, and a
// shell that records the sounds it plays.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ShellFixture.h"
#include "tests/support/RecordingFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRPersistentUILayer.h"
#include "tests/support/SourceTree.h"
#include "tools/xr-libgen/LibGen.h"

namespace shelltest {

// The layout libraries the shell and its common popups load, by their path
// below the graphics folder, and the description each is written from
// (tests/game/shell/layouts; the sample script of xr-fakeserver keeps the
// generated copies).
inline const std::vector<std::pair<std::string, std::string>>& shellLayouts() {
    static const std::vector<std::pair<std::string, std::string>> layouts = {
        {"persistent/persistent_menu.xml", "persistent_menu.txt"},
        {"pop_ups/popups.xml", "popups.txt"},
        {"pop_ups/popup_persistent.xml", "popup_persistent.txt"},
        {"pop_ups/popup_pagination.xml", "popup_pagination.txt"},
        {"pop_ups/loading.xml", "loading.txt"},
        {"common/widgets.xml", "widgets.txt"},
        {"pop_ups/popup_heal.xml", "popup_heal.txt"},
        {"oracle/popup_buy_favor.xml", "popup_buy_favor.txt"},
        {"splash_an_icons/splash.xml", "splash.txt"},
        {"intro_xr/intro_xr.xml", "intro_xr.txt"},
        {"account_transfer/popup_account.xml", "popup_account.txt"},
        {"more/menu_more.xml", "menu_more.txt"},
        {"pop_ups/settings.xml", "settings.txt"},
        {"tests/localize_test.xml", "localize_test.txt"},
        {"login/menu_login.xml", "menu_login.txt"},
        {"intro/popup_update.xml", "popup_update.txt"},
    };
    return layouts;
}

inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string layoutDescription(const std::string& file) {
    return readTextFile(xrtest::sourceTree() / "tests/game/shell/layouts" / file);
}

// The sample script of xr-fakeserver.
inline std::filesystem::path sampleScript() { return xrtest::sourceTree() / "tools/xr-fakeserver/sample"; }

// Screens and popups of other features, by the names the shell meets.
inline const char* kScreensDescription = R"(fps 30
symbol screen clip export=1
  child button box
symbol popup clip export=1
  child button box
timeline popup 10
  labels
    label 0 open
    label 5 close
  actions
    action 4 stop
    action 9 stop
symbol box clip
)";

// Layouts a server names for its popups (XRGenericServerPopup's "xml"
// test/server.xml): a bare one, and one whose scrolling body holds a button
// with art a finger can find.
inline const char* const kServerPopupLayouts = R"(fps 30
symbol server_bare clip export=1
  child popup bare_contents
symbol bare_contents - class=XRGenericServerPopupContents
  child title_txt caption
symbol server_buttons clip export=1
  child popup button_contents
symbol button_contents - class=XRGenericServerPopupContents
  child title_txt caption
  child optional_scroll scroll x=100 y=-150
symbol scroll clip scrollY scrollRectX=0 scrollRectY=-100 scrollRectWidth=200 scrollRectHeight=100
  child ok_btn box y=-60
symbol box clip
  child art dot
symbol dot bitmap src=placeholder/disc_red.png width=40 height=40
symbol caption text value= width=200 height=30
timeline server_bare 10
  labels
    label 0 open
    label 5 close
  actions
    action 4 stop
timeline server_buttons 10
  labels
    label 0 open
    label 5 close
  actions
    action 4 stop
)";

inline std::vector<std::string>& shellJournal() {
    static std::vector<std::string> lines;
    return lines;
}

class FixtureScreen : public XRLayerBase {
    XR_OBJECT(FixtureScreen, XRLayerBase)
public:
    std::string libraryName() const override { return "test/screens.xml"; }
    bool initWithDictionary(const Value& d) override {
        params = d;
        return initWithLinkageAndDictionary("screen", d);
    }
    void losingFocus() override { shellJournal().push_back(std::string(className()) + " losing"); }
    Value params;
};

class FixturePopup : public XRPopupBase {
    XR_OBJECT(FixturePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "test/screens.xml"; }
    bool initWithDictionary(const Value& d) override {
        params = d;
        shellJournal().push_back(std::string(className()) + " " + (d["tag"].isNil() ? "-" : d["tag"].stringValue()));
        return initWithLinkageAndDictionary("popup", d);
    }
    Value params;
};

// Stand-ins that several of the shell's test files meet: a class name is
// registered once per program. A program that links the features themselves
// (the walk through the whole game) has the real classes instead.
#ifndef XR_WALK_LINKS_FEATURES
class XRNewsLayer : public FixtureScreen {
    XR_OBJECT(XRNewsLayer, FixtureScreen)
};
class XRBankPopup : public FixturePopup {
    XR_OBJECT(XRBankPopup, FixturePopup)
};
#endif

// Records what the shell asks the server for and submits.
using xrtest::RecordingFactory;

class RecordingShell : public XRPersistentUILayer {
    XR_OBJECT(RecordingShell, XRPersistentUILayer)
public:
    void baseLayerPlaySound(KTLayerBase*, const std::string& name) override { sounds.push_back(name); }
    void baseLayerChangeMusicSoundEffect(KTLayerBase*, const std::string& music, const std::string& effect) override {
        sounds.push_back("music " + music + " " + effect);
    }
    std::vector<std::string> sounds;
};

// A tap on the clip as the touch machinery ends one: its click listeners run.
inline void tap(const std::shared_ptr<KTMovieClip>& clip) {
    if (!clip) return;
    auto& helper = KTMovieClipHelper::sharedHelper();
    KTClipEvents::sendEvent(*clip, KTClipEvents::Click, false);
    helper.lastPressTarget = KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(clip, KTTreeZ::treeZWithNode(clip.get()));
    helper.postClick({});
}

// What a generic popup shows in its heading (its message when compact).
inline std::string genericHeading(const std::shared_ptr<KTLayerBase>& popup) {
    auto root = popup ? popup->mV() : nullptr;
    return root ? shell::labelText(root->getChildByNameSequence("centered_contents|popup|name_txt")) : std::string();
}

class PersistentTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SceneManager::install();
        KTLabel::install();
        shellJournal().clear();
        for (const auto& [path, file] : shellLayouts())
            cache->files[XRLayerBase::graphicsShortUrl() + path] = generate(layoutDescription(file));
        cache->files[XRLayerBase::graphicsShortUrl() + "test/screens.xml"] = generate(kScreensDescription);
        factory = std::make_shared<RecordingFactory>();
        shell = make<RecordingShell>();
        ASSERT_TRUE(shell->initWithDataFactory(factory));
        KTSceneManager::setCurrentScene(KTSceneManager::sceneFromNode(shell));
        loop.runUntilIdle();
        ASSERT_TRUE(shell->isConfigured());
        ASSERT_TRUE(shell->userInterface());
        factory->asked.clear();
        shell->sounds.clear();
    }
    void TearDown() override {
        shell.reset();
        factory.reset();
        ShellTest::TearDown();
    }

    static std::string generate(const std::string& description) {
        std::string error;
        std::string xml = libgen::generate(description, &error);
        EXPECT_TRUE(error.empty()) << error;
        return xml;
    }

    // A reply from the server, as the data factory hands it on.
    void reply(const Value& entries) {
        shell->dataFactoryDataReceived(factory.get(), entries);
        loop.runUntilIdle();
    }

    std::string topText(const char* path) const {
        return shell::labelText(shell->top()->getChildByNameSequence(path));
    }
    std::shared_ptr<KTMovieClip> topClip(const char* path) const {
        return std::dynamic_pointer_cast<KTMovieClip>(shell->top()->getChildByNameSequence(path));
    }

    std::vector<std::string> backIds() const {
        std::vector<std::string> out;
        for (const Value& e : shell->backStackEntries()) out.push_back(e["identifier"].stringValue());
        return out;
    }

    std::shared_ptr<RecordingFactory> factory;
    std::shared_ptr<RecordingShell> shell;
};

}  // namespace shelltest
