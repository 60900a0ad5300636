#pragma once
// The in-game shell under test: its layout library written from a
// description, screen and popup classes of other features standing in under
// their names, a data factory that records what the shell asks for, and a
// shell that records the sounds it plays.

#include <memory>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRPersistentUILayer.h"
#include "tools/xr-libgen/LibGen.h"

namespace shelltest {

// A navigation menu's slide labels, and a bar's states.
inline std::string menuTimeline(const std::string& symbol) {
    return "timeline " + symbol + R"( 20
  labels
    label 0 enter_right
    label 4 entered_right
    label 5 enter_left
    label 9 entered_left
    label 10 exit_left
    label 14 exited_left
    label 15 exit_right
    label 19 exited_right
  actions
    action 4 stop
    action 9 stop
    action 14 stop
    action 19 stop
)";
}
inline std::string barTimeline(const std::string& symbol) {
    return "timeline " + symbol + R"( 30
  labels
    label 0 standard_UI
    label 10 both_hidden
    label 20 hide_both
  actions
    action 9 stop
    action 19 stop
    action 29 stop
)";
}

// The shell's layout: the overlay with its two bars and the central pane.
inline const std::string kPersistentMenuDescription = R"(fps 30
symbol XR_persistent_UI - class=XRUserInterface export=1
  child top top_bar
  child bottom bottom_bar
  child menu_holder pane
symbol pane - class=XRSceneHolder
symbol box clip
symbol caption text value= width=200 height=30
symbol level_button clip
  child level_anim box
  child txt caption
symbol bar_button - class=XRProgressButton
  child caption_txt caption
  child status_txt caption
  child time_txt caption
symbol change_anim clip
  child stat_delta caption
timeline change_anim 10
  labels
    label 0 rest
    label 1 anim_start
  actions
    action 0 stop
    action 9 stop
symbol currency_button clip
  child cash_txt caption
  child fp_txt caption
  child loss change_anim
  child refill change_anim
symbol text_clip clip
  child level_txt caption
  child exp_txt caption
symbol progress_bar clip
  child progress box
symbol top_bar clip
  child anchor box y=-60
  child back_btn box
  child menu_title caption
  child energy bar_button
  child stamina bar_button
  child health bar_button
  child energy_loss change_anim
  child energy_refill change_anim
  child energy_refill_full change_anim
  child stamina_loss change_anim
  child stamina_refill change_anim
  child stamina_refill_full change_anim
  child health_loss change_anim
  child health_refill change_anim
  child health_refill_full change_anim
  child currency currency_button
  child level_txt_clip text_clip
  child exp_txt_clip text_clip
  child progress_bar progress_bar
  child progress_highlight change_anim
  child lieutenant box
  child home_btn level_button
  child level_btn level_button
  child tab_achievements box
)" + barTimeline("top_bar") + R"(symbol nav_inner clip
  child txt caption
symbol nav_button clip
  child btn nav_inner
symbol subnav_main clip export=1
  child main_btn nav_button
  child news_btn nav_button
  child favor_btn nav_button
  child empire_btn nav_button
  child more_btn nav_button
)" + menuTimeline("subnav_main") + R"(symbol subnav_secondary clip export=1
  child help_btn nav_button
  child gift_btn nav_button
)" + menuTimeline("subnav_secondary") + R"(symbol bottom_bar clip
  child anchor box y=400
  child subnav_holder box
  child subnav_swipe box
  child left_arrow_btn box
  child right_arrow_btn box
  child chat_panel box
)" + barTimeline("bottom_bar") + R"()";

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

// Records what the shell asks the server for and submits.
class RecordingFactory : public KTDataFactoryProtocol {
public:
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override {
        asked.emplace_back(identifier.stringValue(), params);
    }
    void submitUserActionWithParams(const Value& action, const Value& params) override {
        submitted.emplace_back(action.stringValue(), params);
    }
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> d) override { delegate = std::move(d); }
    void clearDelegate(const KTDataFactoryDelegate*) override { delegate.reset(); }
    std::vector<std::string> askedIds() const {
        std::vector<std::string> out;
        for (const auto& [id, params] : asked) out.push_back(id);
        return out;
    }
    std::vector<std::pair<std::string, Value>> asked, submitted;
    std::weak_ptr<KTDataFactoryDelegate> delegate;
};

class RecordingShell : public XRPersistentUILayer {
    XR_OBJECT(RecordingShell, XRPersistentUILayer)
public:
    void baseLayerPlaySound(KTLayerBase*, const std::string& name) override { sounds.push_back(name); }
    void baseLayerChangeMusicSoundEffect(KTLayerBase*, const std::string& music, const std::string& effect) override {
        sounds.push_back("music " + music + " " + effect);
    }
    std::vector<std::string> sounds;
};

class PersistentTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SceneManager::install();
        KTLabel::install();
        shellJournal().clear();
        cache->files[XRLayerBase::graphicsShortUrl() + "persistent/persistent_menu.xml"] = generate(kPersistentMenuDescription);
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
