// The More menu and what it opens: the settings popup, help and FAQ,
// feedback and legal, and the translators' test screen.

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/sound/KTSoundPlayer.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTSystem.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/KTLogin.h"
#include "game/data/TestDataFactory.h"
#include "game/data/XRDataSettings.h"
#include "game/shell/AppController.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/XRFeedbackPopups.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRLocalizeTestLayer.h"
#include "game/shell/XRMoreLayer.h"
#include "game/shell/XRSettingsHelpPopup.h"
#include "game/shell/XRSettingsPopup.h"
#include "game/shell/XRSettingsShared.h"
#include "platform/app/SystemEvents.h"
#include "platform/services/GameCenter.h"
#include "platform/services/ServiceLog.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/TouchScript.h"

namespace {

// The shell's Game Center login answers with the error the test names.
class LoginDelegate : public featuretest::RecordingDelegate {
    XR_OBJECT(LoginDelegate, featuretest::RecordingDelegate)
public:
    // Zero means that the login reports no error at all. Any other value is handed back as the
    // code of a "gamekit" error.
    int loginError = 0;
    int logins = 0;
    // Answers false whether or not an error is set, so callers have to tell the cases apart by the
    // error alone. The error is written only when the caller passed somewhere to put it.
    bool baseLayerLogIntoGameKitWithError(KTLayerBase*, Error* error) override {
        ++logins;
        if (error && loginError) *error = Error("gamekit", loginError);
        return false;
    }
};

// Stands at the far end of a logout and counts the times it is told. The other two calls are there
// because the protocol demands them, and do nothing.
struct Owner : KTDataFactoryOwnerProtocol {
    int logouts = 0;
    void dataFactoryLoginFailedWithError(const Error&) override {}
    void dataFactoryLogoutComplete() override { ++logouts; }
    void dataFactoryMustUpdateUrl(const std::string&, const Value&) override {}
};

// Shared by all the tests below. It keeps what they change outside themselves, such as volumes and
// singletons, from reaching the next test: SetUp saves or resets it and TearDown puts it back.
struct SettingsScreensTest : featuretest::FeatureFixture {
    // The same object as delegate, held under its own type so that a test can set loginError and
    // read logins.
    std::shared_ptr<LoginDelegate> login;

    // Makes one object serve as shell, as recording delegate and as login. Calls that the screens
    // make to their shell are therefore the ones found in delegate->calls.
    std::shared_ptr<featuretest::FeatureShell> makeShell() override {
        login = std::make_shared<LoginDelegate>();
        delegate = login;
        return login;
    }
    void SetUp() override {
        FeatureFixture::SetUp();
        for (const auto& [path, file] : {std::pair{"more/menu_more.xml", "menu_more.txt"},
                                         std::pair{"pop_ups/settings.xml", "settings.txt"},
                                         std::pair{"pop_ups/popups.xml", "popups.txt"},
                                         std::pair{"tests/localize_test.xml", "localize_test.txt"}})
            library(path, xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts" / file));
        app::SystemServices::reset();
        // The sound player is shared by the whole process and the settings tests really change it,
        // so its volumes and mutes are saved here and restored in TearDown.
        auto player = KTSoundPlayer::player();
        savedVolumes = {player->musicVolume(), player->soundEffectVolume()};
        savedMuted = {player->musicMuted(), player->soundEffectMuted()};
    }
    // Runs after a failed ASSERT as well, so the restoring belongs here and not at the end of each
    // test. The base is torn down last, after everything set on top of it.
    void TearDown() override {
        auto player = KTSoundPlayer::player();
        player->setMusicVolume(savedVolumes.first);
        player->setSoundEffectVolume(savedVolumes.second);
        player->setMusicMuted(savedMuted.first);
        player->setSoundEffectMuted(savedMuted.second);
        app::SystemServices::reset();
        KTGameKit::resetShared();
        KTLogin::resetSingleton();
        XRLocalizeDataFactory::resetShared();
        FeatureFixture::TearDown();
    }

    static std::string textOf(const std::shared_ptr<KTMovieClip>& root, std::string_view path) {
        return text(root->getChildByNameSequence(path));
    }
    // The popup a button of the More menu (opened with that view) asks the
    // shell for, opened as the shell opens it.
    template <class T>
    std::shared_ptr<T> fromMore(const char* button, const Value& moreView) {
        // Goes the way a player goes: show the menu, press the button, then open what was asked
        // for. The view matters, since its player level travels on to the popup. A menu that does
        // not open gives null, which the tests assert on.
        auto more = show<XRMoreLayer>(moreView);
        if (!more) return nullptr;
        click(more->moreLayerInterface()->getChildByName(button));
        return openAskedPopup<T>();
    }
    // True while the shell lists this very popup. A popup can have asked to close and still be
    // listed until its animation ends.
    bool isOpen(const std::shared_ptr<KTLayerBase>& popup) const {
        return std::find(shell->popups.begin(), shell->popups.end(), popup) != shell->popups.end();
    }

    std::pair<uint32_t, uint32_t> savedVolumes;
    std::pair<bool, bool> savedMuted;
};

// The level the menu is opened with. It turns up again as the parameters of the support and
// feedback popups, and as "l17" in the subject of the support mail.
const Value kLevel = Value::dictionary({{"playerLevel", 17}});

}  // namespace

// ---- More ------------------------------------------------------------------------------------------

TEST_F(SettingsScreensTest, TheMoreMenuTitlesItsButtonsAndSetsTheShellsScrollAndTitle) {
    auto more = show<XRMoreLayer>(kLevel);
    ASSERT_TRUE(more);
    auto root = more->moreLayerInterface();
    EXPECT_EQ(textOf(root, "profile|title_txt"), "PROFILE");
    EXPECT_EQ(textOf(root, "crates|title_txt"), "H.E.R.O. BEACON");
    EXPECT_EQ(textOf(root, "legal|info_txt"), "Links to Velto and Vantor documents.");
    EXPECT_EQ(textOf(root, "platformSpecificButton|title_txt"), "GAME CENTER");
    int titled = 0;
    for (const auto& child : root->children())
        if (!text(std::dynamic_pointer_cast<KTMovieClip>(child)->getChildByName("title_txt")).empty()) ++titled;
    // Counting the titles catches a button that was left without one, beyond the few that are
    // checked by name above.
    EXPECT_EQ(titled, 14);
    // 9 points below its place in the layout (-910).
    EXPECT_FLOAT_EQ(root->getChildByName("platformSpecificButton")->position().y, -919);
    const auto scroll = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].args[0], Value(980.0f));
    EXPECT_EQ(scroll[0].args[1], Value(true));
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("MORE"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The buttons reach the shell through different calls, with or without parameters, so the table
// names the exact call along with its arguments and sounds.
TEST_F(SettingsScreensTest, EachMoreButtonAsksTheShellAndPlaysItsSound) {
    struct Case {
        const char* button;
        const char* call;
        Value first;
        Value second;
        std::vector<std::string> sounds;
    } cases[] = {
        {"profile", "baseLayer:getSceneInformation:withParams:", Value("XRProfileLayer"),
         Value::dictionary({{"money", "false"}, {"type", "all"}, {"target_pid", "0"}}), {"UI_slides_in"}},
        {"crates", "dontUseBaseLayer:dontUseThisSceneId:withParams:", Value("XROracleLayer"),
         Value::dictionary({{"identifier", "oracleCrateDynamic"}}), {"click"}},
        {"bank", "baseLayer:getSceneInformation:", Value("XRBankPopup"), Value(), {"click"}},
        {"tech", "baseLayer:getSceneInformation:", Value("XRTechLabLayer"), Value(), {"click"}},
        {"heal", "baseLayer:getSceneInformation:", Value("XRHealPopup"), Value(), {"click"}},
        {"support", "dontUseBaseLayer:dontUseThisPopupId:withParams:", Value("XRSettingsFAQPopup"), kLevel, {"click"}},
        {"feedback", "dontUseBaseLayer:dontUseThisPopupId:withParams:", Value("XRSettingsFeedbackPopup"), kLevel,
         {"click"}},
        {"help", "baseLayer:getSceneInformation:", Value("XRSettingsHelpPopup"), Value(), {"click"}},
        {"settings", "baseLayer:getSceneInformation:", Value("XRSettingsPopup"), Value(), {"click"}},
        {"legal", "dontUseBaseLayer:dontUseThisPopupId:withParams:", Value("XRLegalPopup"), Value(), {"click"}},
        {"platformSpecificButton", nullptr, Value(), Value(), {}},
    };
    auto more = show<XRMoreLayer>(kLevel);
    ASSERT_TRUE(more);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Cleared for every button, so the sounds and the single call checked below belong to this
        // press alone.
        delegate->calls.clear();
        click(more->moreLayerInterface()->getChildByName(c.button));
        EXPECT_EQ(delegate->sounds(), c.sounds);
        // A row without a call checks only the sounds. That is the platform button, which must
        // stay silent.
        if (!c.call) continue;
        const auto calls = delegate->callsNamed(c.call);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[0], c.first);
        // An absent second value in the table means that the call has no second argument or a nil
        // one. Either is accepted, because some of these calls take no parameters.
        if (!c.second.isAbsent()) EXPECT_EQ(calls[0].args[1], c.second);
        else if (calls[0].args.size() > 1) EXPECT_TRUE(calls[0].args[1].isNil());
    }
    // The forum link asks first, with the login's forum page as the way out.
    XRDefines::setStringsFromLoginDict(Value::dictionary({{"forum_url", "https://forum.test/board"}}));
    delegate->calls.clear();
    click(more->moreLayerInterface()->getChildByName("forums"));
    const auto popup = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popup.size(), 1u);
    // The address is not opened by the button. It travels in the confirmation popup's
    // close_redirect, and the list of opened URLs is still empty at the end.
    EXPECT_EQ(popup[0].args[0]["close_redirect"], Value("https://forum.test/board"));
    EXPECT_EQ(popup[0].args[0]["title"], Value("VISIT FORUMS"));
    EXPECT_EQ(popup[0].args[0]["show_buttons"], Value(true));
    EXPECT_TRUE(app::SystemServices::openedURLs().empty());
}

// One button with two outcomes, depending on whether the player is signed in to Game Center: a
// hash submitted to the server, or a request to the shell to log in.
TEST_F(SettingsScreensTest, TransferSendsTheHashOrAsksForTheGameCenterLogin) {
    auto more = show<XRMoreLayer>(kLevel);
    ASSERT_TRUE(more);
    // Not signed in: the login is asked for; error 103 tells the server.
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::nullopt));
    // The shared KTGameKit is dropped after the Game Center is swapped, so the next use starts
    // from the new one and not from the player known before.
    KTGameKit::resetShared();
    // With error 0 the press only asks for the login. With 103 it also submits that the login
    // screen was not displayed.
    for (int error : {0, 103}) {
        SCOPED_TRACE(error);
        login->loginError = error;
        dataFactory->clear();
        click(more->moreLayerInterface()->getChildByName("transfer"));
        EXPECT_EQ(dataFactory->submittedIds(),
                  error == 103 ? std::vector<std::string>{"game_kit_login_screen_not_displayed"} : std::vector<std::string>{});
    }
    // Both presses asked for the login, whatever error came back.
    EXPECT_EQ(login->logins, 2);

    // Signed in: the hash in its printed form, and no login.
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:77")));
    KTGameKit::resetShared();
    auto kit = KTGameKit::gameKit();
    ASSERT_TRUE(kit);
    // The hash is there only after the loop has run, so pressing the button earlier would still
    // count as not signed in.
    loop->runUntilIdle();
    ASSERT_TRUE(kit->userIdHash());
    dataFactory->clear();
    delegate->calls.clear();
    click(more->moreLayerInterface()->getChildByName("transfer"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XRAccountTransferCharacterSelect"});
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"account_hash", AppController::printedHash(*kit->userIdHash())}}));
    // Still 2 from the first half: a player with a hash is never sent to the login.
    EXPECT_EQ(login->logins, 2);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    // The printed form is lower-case hex in angle brackets, two digits to a byte: 0xab and 0x12
    // give "<ab12>".
    EXPECT_EQ(AppController::printedHash({0xab, 0x12}), "<ab12>");
}

TEST_F(SettingsScreensTest, LogOutReachesTheDataFactorysOwner) {
    auto more = show<XRMoreLayer>(kLevel);
    ASSERT_TRUE(more);
    // The fixture's factory only records, so a TestDataFactory takes its place here: the logout
    // has to pass through a factory that reports back to its owner.
    auto offline = make<TestDataFactory>();
    auto owner = std::make_shared<Owner>();
    offline->assignDataFactoryOwner(owner);
    // The factory is swapped after the menu is shown but before the press, and the button must use
    // the one set last.
    more->setFactory(offline);
    delegate->calls.clear();
    click(more->moreLayerInterface()->getChildByName("log_out"));
    EXPECT_EQ(owner->logouts, 1);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    // The random source is set for the whole process, so it is cleared here and nothing set during
    // this test carries over.
    KTRandom::setSource(nullptr);
}

// ---- settings ------------------------------------------------------------------------------------

namespace {

// The server's settings: its audio values and one alert of its own, and a
// row to scroll to when asked. The popup shows the device's effects and
// profile flags beside them: twelve rows in four sections.
Value settingsEntry(Value scrollTo = Value()) {
    Value data = Value::dictionary({{"SFX", true}, {"BGM", false}, {"SFX_volume", 80}, {"BGM_volume", 70}});
    // The key is added only when a row was asked for, and it sits inside "data" beside the audio
    // values, not at the top of the entry.
    if (!scrollTo.isAbsent()) data.setObjectForKey(Value("scroll_to"), scrollTo);
    return Value::dictionary(
        {{"data", data},
         {"configs", Value::array({Value::dictionary({{"id", "alert_boss"}, {"name", "Boss alerts"}, {"state", true}})})}});
}

}  // namespace

// Checks the layout through three views that have to agree: each row's name, its place in
// planks(), and its position.
TEST_F(SettingsScreensTest, RowsStackDownTheHolderAcrossSections) {
    auto popup = show<XRSettingsPopup>(settingsEntry());
    ASSERT_TRUE(popup);
    auto holder = popup->holder();
    ASSERT_TRUE(holder);
    // Named across sections from "Plank_1", each row under the one before:
    // a title 40 high, toggles and volumes 60.
    const float tops[] = {0, -40, -100, -160, -200, -260, -320, -380, -440, -480, -540, -580};
    float y = 0;
    for (int i = 0; i < 12; ++i) {
        // Names count from 1 and planks() from 0, so "Plank_8" is planks()[7], the music volume.
        auto plank = holder->getChildByName("Plank_" + std::to_string(i + 1));
        ASSERT_TRUE(plank) << i;
        EXPECT_FLOAT_EQ(plank->position().y, tops[i]) << i;
        EXPECT_EQ(plank, popup->planks()[static_cast<size_t>(i)]);
        // Ends as the lower edge of the last row: -580 - 60 = -640. By heights, four titles of 40
        // and eight rows of 60 also make 640.
        y = tops[i] - settings::heightOf(plank);
    }
    EXPECT_FLOAT_EQ(y, -640);
    // The content is never shorter than the window. With rows that fill less than the window, its
    // height would be the window's own.
    EXPECT_FLOAT_EQ(holder->getContentSize().height, std::max(-y, holder->scrollRect().size.height));
    EXPECT_EQ(textOf(popup->userInterface(), "centered_contents|popup|title"), "SETTINGS");
    EXPECT_EQ(text(holder->getChildByNameSequence("Plank_8|txt")), "Music Volume");
    // A row's parameters are looked up by the row object itself, which ties the label "Music
    // Volume" to the id "BGM_volume" and its value of 70.
    EXPECT_EQ(popup->plankParams(popup->planks()[7].get())["settingId"], Value("BGM_volume"));
    EXPECT_EQ(popup->planks()[7]->plankValue(), Value(70));
    EXPECT_EQ(text(holder->getChildByNameSequence("Plank_12|txt")), "Boss alerts");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SettingsScreensTest, ChangesActOnTheDeviceAndTheClickWaitsForTheRelease) {
    // Opened on the music volume, so that a finger can reach its slider.
    auto popup = show<XRSettingsPopup>(settingsEntry(Value("Music Volume")));
    ASSERT_TRUE(popup);
    // Waits until the scroll to the music volume is over. Earlier, the slider would still be
    // moving under the finger.
    seconds(1.5);
    // The section titles count as planks too, at 0, 3, 8 and 10. So 1 is the particles row, 4 and
    // 5 are the effects and music toggles, 7 is the music volume, and 11 is the server's own
    // alert.
    const auto& planks = popup->planks();
    ASSERT_EQ(planks.size(), 12u);
    auto player = KTSoundPlayer::player();
    // Muted up front, so that the toggle further down has a muted player to switch back on.
    player->setMusicMuted(true);
    // Kept to show that dragging the music slider leaves the effects volume alone.
    const uint32_t savedEffects = player->soundEffectVolume();
    delegate->calls.clear();

    // A finger drags the music volume from 70 down the bar: the player
    // takes each value at once, the click waits for the release.
    auto slider = std::dynamic_pointer_cast<XRSettingsVolumePlank>(planks[7])->slider();
    ASSERT_TRUE(slider);
    const float width = slider->sliderBarFullWidth();
    ASSERT_GT(width, 0);
    const sg::Rect box = kt::getBounds(slider.get()).rect();
    // Turns a fraction of the bar's width into a touch in world coordinates, at mid-height of the
    // slider. The finger keeps the id 1 throughout, so down, move and up belong to one drag.
    auto along = [&](float fraction) {
        const sg::Point p = slider->convertToWorldSpace({fraction * width, box.origin.y + box.size.height / 2});
        return Finger{1, p.x, p.y};
    };
    TouchScript finger;
    // The extra half step keeps the finger clear of the edge between two whole values: 0.255 of
    // the bar has to read 25, and 0.405 has to read 40. The drag starts at 0.705, on the knob at
    // 70.
    const Finger knob = along(0.705f), quarter = along(0.255f), end = along(0.405f);
    finger.down({knob});
    frames(3);
    finger.move({quarter});
    frames(3);
    // The finger is still down here. The player already has the new volume while no sound has been
    // played.
    EXPECT_EQ(player->musicVolume(), 25u);
    EXPECT_TRUE(delegate->sounds().empty());
    finger.move({end});
    frames(3);
    finger.up({1});
    settle();
    EXPECT_EQ(player->musicVolume(), 40u);
    EXPECT_EQ(player->soundEffectVolume(), savedEffects);
    EXPECT_EQ(slider->sliderValue(), 40);
    // One click for the whole drag, although it passed through more than one value.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // Music on while muted: the shell starts it before "music_on".
    delegate->calls.clear();
    auto toggle = std::dynamic_pointer_cast<XRSettingsTogglePlank>(planks[5])->toggle();
    toggle->toggleTapped();
    // Gives the toggle time to finish. The changes to the player and the sounds are read only
    // after that.
    frames(30);
    EXPECT_FALSE(player->musicMuted());
    std::vector<std::string> order;
    // Puts sounds and other calls into one list, a sound under its own name and any other call
    // under the call's name. Comparing separate lists would not show that the music starts before
    // "music_on" plays.
    for (const auto& c : delegate->calls) order.push_back(c.name == "baseLayer:playSound:" ? c.args[0].stringValue() : c.name);
    EXPECT_EQ(order, (std::vector<std::string>{"baseLayerStartMusic:", "music_on", "baseLayerPlayGenericClick:"}));

    // Effects off: muted and "sfx_off"; particles off: stored.
    delegate->calls.clear();
    std::dynamic_pointer_cast<XRSettingsTogglePlank>(planks[4])->toggle()->toggleTapped();
    frames(30);
    EXPECT_TRUE(player->soundEffectMuted());
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"sfx_off", "click"}));
    std::dynamic_pointer_cast<XRSettingsTogglePlank>(planks[1])->toggle()->toggleTapped();
    frames(30);
    EXPECT_FALSE(KTSettingsFlags::particlesOn());

    // An id of the server's: nothing on the device, the click all the same.
    delegate->calls.clear();
    std::dynamic_pointer_cast<XRSettingsTogglePlank>(planks[11])->toggle()->toggleTapped();
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_EQ(player->musicVolume(), 40u);
    EXPECT_EQ(player->soundEffectVolume(), savedEffects);
    // An id the device does not know has no selector. This is how such a row changes nothing here
    // and is merely sent along when the popup closes.
    EXPECT_TRUE(XRSettingsPopup::selectorForSettingsKey("alert_boss").empty());
    // The flag is stored beyond the life of the popup and TearDown does not touch it, so it is
    // switched on again here.
    KTSettingsFlags::setParticlesOn(true);
}

// Values are sent once, on closing, and not with each change. All of them go, including those
// never touched.
TEST_F(SettingsScreensTest, ClosingSendsEveryValueOnceInRowOrder) {
    auto popup = show<XRSettingsPopup>(settingsEntry());
    ASSERT_TRUE(popup);
    frames(30);
    auto toggle = std::dynamic_pointer_cast<XRSettingsTogglePlank>(popup->planks()[11])->toggle();
    // Toggled twice, so the alert ends on the value it began with. It must still be sent, as true,
    // and the two changes must not have caused requests of their own.
    toggle->toggleTapped();
    frames(30);
    toggle->toggleTapped();
    frames(30);
    // Only the shell's calls are cleared. The factory's list is kept, so the single submission
    // expected below covers the toggling as well as the close.
    delegate->calls.clear();
    click(popup->userInterface()->getChildByNameSequence("centered_contents|popup|close_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"update_settings"});
    const Value sent = dataFactory->submitted[0].second;
    std::vector<std::string> keys;
    for (const Value& k : sent.asDictionary()->allKeys()) keys.push_back(k.stringValue());
    // The order is that of the rows from top to bottom, with the section titles left out as they
    // carry no setting. The server's alert comes last, after the device's own flags.
    EXPECT_EQ(keys, (std::vector<std::string>{"particles", "advancedShaders", "SFX", "BGM", "SFX_volume", "BGM_volume",
                                              "expandProfile", "alert_boss"}));
    EXPECT_EQ(sent["BGM"], Value(false));
    EXPECT_EQ(sent["BGM_volume"], Value(70));
    EXPECT_EQ(sent["alert_boss"], Value(true));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    const auto close = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].args[0], Value("close"));
    // No end frame is named here, unlike the cancel button of the energy popup, which passes the
    // last one.
    EXPECT_TRUE(close[0].args[1].isNil());
    // The shell lets the popup go once its close has played.
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_FALSE(popup->parent());
}

// Runs the same steps for a row that exists and for one that does not. The second must leave the
// pane entirely still.
TEST_F(SettingsScreensTest, ScrollToRunsAScrollOnlyForANamedRow) {
    for (const char* target : {"Boss alerts", "No such row"}) {
        SCOPED_TRACE(target);
        auto popup = show<XRSettingsPopup>(settingsEntry(Value(target)));
        ASSERT_TRUE(popup);
        auto holder = popup->holder();
        // Read before any frame has run, so it is the position from which the scroll starts.
        const float top = holder->scrollTop();
        const bool found = std::string(target) == "Boss alerts";
        EXPECT_EQ(holder->numberOfRunningActions(), found ? 1u : 0u);
        const float interval = static_cast<float>(sg::Director::shared().animationInterval());
        // Looks at 0.9 seconds, when the scroll must still be running, and then past 1.1, when it
        // must be over. That pins its length to about one second without tying the test to a
        // single frame.
        frames(static_cast<int>(0.9f / interval));
        EXPECT_EQ(holder->numberOfRunningActions(), found ? 1u : 0u);
        // The cast cuts the number of frames down, so one more is added to be sure of passing the
        // mark.
        frames(static_cast<int>(0.2f / interval) + 1);
        EXPECT_EQ(holder->numberOfRunningActions(), 0u);
        // Towards the named row (the last, 580 below the top), as far as the
        // pane's content lets it go; no row named, no move.
        const auto& planks = popup->planks();
        ASSERT_EQ(planks.size(), 12u);
        EXPECT_FLOAT_EQ(planks[11]->position().y, -580);
        EXPECT_FLOAT_EQ(holder->scrollPosition().x, 0);
        if (found) {
            EXPECT_GT(holder->scrollPosition().y, 100);
            // The row's own distance is the upper limit. The last row cannot come to the top when
            // less than a window's height of content lies below it, so the pane may stop earlier.
            EXPECT_LE(holder->scrollPosition().y, top + 580);
        } else {
            EXPECT_FLOAT_EQ(holder->scrollPosition().y, top);
        }
        // Takes the popup away before the next target, so the second pass does not open on top of
        // the first.
        delegate->basePopupClose(popup.get());
    }
}

// ---- help and FAQ --------------------------------------------------------------------------------

namespace {

// Wrapped in the answer field's width, six lines of the layout's 11-point
// face: 77.8 high, so the field is 93.8 high with its margin.
constexpr const char* kStaminaAnswer =
    "Stamina is spent on every attack you make against another player, and it comes back slowly over time "
    "while you play or rest. The bar at the top of the screen shows how much is left, and a refill from the "
    "store fills it at once.";
// The text's 77.828125 and a margin of 16. The row heights, the scroll position and the panel's
// stretch in the help test are all worked out from this value.
constexpr float kStaminaField = 93.828125f;

// Twelve topics as the server sends them, taller together than the pane's window.
Value helpEntry(Value topic = Value::null()) {
    // The tests count on this order: Energy is row 0, Stamina with the long answer row 1, and
    // Health row 2. The nine short topics added after them make the list long enough to scroll.
    Value rows = Value::array({Value::dictionary({{"title", "Energy"}, {"content", "Energy comes back."}}),
                               Value::dictionary({{"title", "Stamina"}, {"content", kStaminaAnswer}}),
                               Value::dictionary({{"title", "Health"}, {"content", "Heal at the hospital."}})});
    for (int i = 0; i < 9; ++i)
        rows.append(Value::dictionary({{"title", "Topic " + std::to_string(i)}, {"content", "More help."}}));
    return Value::dictionary({{"help_data", rows}, {"topic", topic}});
}

}  // namespace

// Follows one list through opening, switching, closing and opening at its end. After each step the
// rows, the content height and the scroll position must agree with each other.
TEST_F(SettingsScreensTest, HelpRowsExpandOneAtATimeAndPushTheOthersDown) {
    auto help = show<XRSettingsHelpPopup>(helpEntry());
    ASSERT_TRUE(help);
    auto holder = help->holder();
    const auto& rows = help->plankArray();
    ASSERT_EQ(rows.size(), 12u);
    // The rows come in one after another as the centred contents open, in order.
    const auto arrived = [&] {
        // Counts the rows from the first onwards that are already in the list, then checks that
        // none after them is. A row that came in out of order fails there.
        size_t n = 0;
        while (n < rows.size() && rows[n]->parent() == holder.get()) ++n;
        for (size_t i = n; i < rows.size(); ++i) EXPECT_NE(rows[i]->parent(), holder.get()) << i;
        return n;
    };
    EXPECT_EQ(arrived(), 0u);
    size_t early = 0;
    // Steps five frames at a time, for 60 at most, and stops at the first row seen. Catching a
    // count between 1 and 11 proves that the rows do not all arrive together.
    for (int step = 0; step < 12 && (early = arrived()) == 0; ++step) frames(5);
    EXPECT_GE(early, 1u);
    EXPECT_LT(early, 12u);
    frames(60);
    EXPECT_EQ(arrived(), 12u);
    // Rows are 35 apart, so twelve of them take 420. The list adds 20 below, which makes a content
    // height of 440.
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(rows[i]->position().y, -35.0f * i);
    EXPECT_EQ(textOf(help->userInterface(), "centered_contents|popup|title"), "HELP TOPICS");
    EXPECT_FLOAT_EQ(holder->getContentSize().height, 420 + 20);

    // The second row opens: its answer field is the wrapped text and 16 more.
    click(rows[1]->getChildByName("plank"));
    EXPECT_EQ(help->expandedIndex(), 1);
    const float h = kStaminaField;
    // The shift is negative because y falls going down the list. It is added to the place of every
    // row below the open one.
    EXPECT_FLOAT_EQ(help->expandedYDelta(), -h);
    EXPECT_FLOAT_EQ(rows[0]->position().y, 0);
    EXPECT_FLOAT_EQ(rows[1]->position().y, -35);
    // Row 2, for example, moves from -70 to about -163.83. The opened row and the one above it
    // stay where they were.
    for (int i = 2; i < 12; ++i) EXPECT_FLOAT_EQ(rows[i]->position().y, -35.0f * i - h) << i;
    EXPECT_FLOAT_EQ(holder->getContentSize().height, 420 + h + 20);
    auto field = std::dynamic_pointer_cast<KTMovieClip>(rows[1]->getChildByNameSequence("plank|holder|expandedInfo"));
    ASSERT_TRUE(field);
    // The text and the divider sit under the answer (from -60 and -59 in the
    // symbol); the 16-point panel behind stretches over the whole field.
    auto info = std::dynamic_pointer_cast<KTLabel>(field->getChildByNameSequence("info_txt_wrapper|info_txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->string()->string(), kStaminaAnswer);
    EXPECT_FLOAT_EQ(info->dimensions().height, h);
    // Measured from the places in the symbol: the text moves to -60 - 93.83 + 56, about -97.83,
    // and the divider to -93.83, the lower edge of the field.
    EXPECT_FLOAT_EQ(info->position().y, -60 - h + 56);
    EXPECT_FLOAT_EQ(field->getChildByName("divider")->position().y, -59 - h + 59);
    // The panel is stretched and not replaced: 16 points times a scale of about 5.86 give the
    // field's 93.83.
    EXPECT_FLOAT_EQ(field->getChildByName("bg")->scaleY() * 16, h);
    // The pane scrolls the opened row to the window's top: 35 below the list's top.
    const float window = holder->scrollRect().size.height;
    // Needed for the next check to mean anything: if less than a window's height of content lay
    // below the row, the pane would stop at its end and the row could not reach the top.
    ASSERT_LT(window, 420 + h + 20 - 35);
    // The position runs from minus (content - window) at the top of the list to 0 at its end.
    // Bringing the row at 35 to the top therefore adds 35 to the top position.
    EXPECT_FLOAT_EQ(holder->scrollPosition().y, -(420 + h + 20 - window - 35));
    EXPECT_FLOAT_EQ(holder->scrollPosition().y, holder->scrollTop() + 35);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // Another row: the first closes, then the other opens.
    click(rows[0]->getChildByName("plank"));
    EXPECT_EQ(help->expandedIndex(), 0);
    // The closed row gives up its answer field altogether, so its holder is empty and not just
    // hidden.
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(rows[1]->getChildByNameSequence("plank|holder"))->children().empty());
    // Row 0 has a short answer, so its field has a height of its own. It is read back from the
    // popup, and the rows below have to follow this one and not the height of the row just closed.
    const float h0 = -help->expandedYDelta();
    EXPECT_FLOAT_EQ(rows[1]->position().y, -35 - h0);
    EXPECT_FLOAT_EQ(rows[2]->position().y, -70 - h0);
    // Its own row again: none open, back in place.
    click(rows[0]->getChildByName("plank"));
    EXPECT_EQ(help->expandedIndex(), -1);
    EXPECT_FLOAT_EQ(rows[2]->position().y, -70);
    // Back to 420 + 20: closing a row must return all of the height it added.
    EXPECT_FLOAT_EQ(holder->getContentSize().height, 440);
    // The last row cannot come to the window's top: the pane stops at the list's end.
    click(rows[11]->getChildByName("plank"));
    EXPECT_EQ(help->expandedIndex(), 11);
    // Zero is the end of the list. The last row has too little below it to be scrolled any
    // further.
    EXPECT_FLOAT_EQ(holder->scrollPosition().y, 0);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The topic "health" has to find the title "Health" at index 2. A topic that matches no title
// still opens the popup, with every row closed.
TEST_F(SettingsScreensTest, AHelpTopicOpensItsRowEvenInLowerCase) {
    auto help = show<XRSettingsHelpPopup>(helpEntry(Value("health")));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->expandedIndex(), 2);
    auto other = show<XRSettingsHelpPopup>(helpEntry(Value("nothing")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->expandedIndex(), -1);
}

TEST_F(SettingsScreensTest, TheFAQAsksForFreshDataAndRebuildsATabCollapsed) {
    // A row's title and answer come from the language file under its category and index.
    XRLocalizeDataFactory::sharedLocalizeDataFactory()->addKeyValuePairs(
        Value::dictionary({{"faq_popup_gameplay_title_3", "Klasse steigt nicht auf?"},
                           {"faq_popup_gameplay_content_3", "Klassenmünzen ausgeben."}}));
    // The popup is opened after the translations are added, since the rows take their texts while
    // they are being built.
    auto faq = fromMore<XRSettingsFAQPopup>("support", kLevel);
    ASSERT_TRUE(faq);
    // Unlike help topics, the FAQ's rows start coming in at once.
    ASSERT_FALSE(faq->plankArray().empty());
    EXPECT_EQ(faq->plankArray()[0]->parent(), faq->holder().get());
    frames(10);
    // Opening alone asks the server for the FAQ, with nothing attached. The rows checked below are
    // there without an answer to that request.
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"faqData"});
    EXPECT_TRUE(dataFactory->submitted[0].second.isNil());
    EXPECT_EQ(textOf(faq->userInterface(), "centered_contents|popup|title"), "FAQ/SUPPORT");
    const auto& rows = faq->plankArray();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(text(rows[0]->getChildByNameSequence("plank|name_txt")), "Why have my Backup Slots not unlocked yet?");
    // The index in the language key is the row's index counted from 0, so title_3 lands in the
    // fourth row. The neighbours without a translation keep their English text.
    EXPECT_EQ(text(rows[3]->getChildByNameSequence("plank|name_txt")), "Klasse steigt nicht auf?");
    // Answers are looked up by the title as shown, so a translated title has to be the key here
    // too.
    EXPECT_EQ(faq->topicMap()["Klasse steigt nicht auf?"]["content"], Value("Klassenmünzen ausgeben."));
    auto header = faq->holder()->getChildByName("category_header");
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(header)->getChildByName("game_on")->isVisible());
    EXPECT_FALSE(std::dynamic_pointer_cast<KTMovieClip>(header)->getChildByName("technical_on")->isVisible());

    // Open and closed titles are coloured apart; the support pane moves along.
    auto pane = faq->holder()->getChildByName("ContactSupportPane");
    ASSERT_TRUE(pane);
    const float paneY = pane->position().y;
    auto title = std::dynamic_pointer_cast<KTLabel>(rows[1]->getChildByNameSequence("plank|name_txt"));
    ASSERT_TRUE(title);
    // Turned into a vector so that the test framework can compare the colour and print it when it
    // differs.
    const auto rgb = [](sg::Color3B c) { return std::vector<int>{c.r, c.g, c.b}; };
    click(rows[1]->getChildByName("plank"));
    EXPECT_EQ(faq->expandedIndex(), 1);
    EXPECT_LT(faq->expandedYDelta(), 0);
    // The shift is negative, so adding it moves the pane down by exactly the height of the opened
    // answer, just like the rows above it.
    EXPECT_FLOAT_EQ(pane->position().y, paneY + faq->expandedYDelta());
    EXPECT_EQ(rgb(title->textColor()), (std::vector<int>{170, 227, 254}));
    click(rows[1]->getChildByName("plank"));
    EXPECT_FLOAT_EQ(pane->position().y, paneY);
    EXPECT_EQ(rgb(title->textColor()), (std::vector<int>{91, 115, 135}));

    // Opened once more so that the tab is changed with a row expanded. The new tab has to start
    // with none open.
    click(rows[1]->getChildByName("plank"));
    click(std::dynamic_pointer_cast<KTMovieClip>(header)->getChildByName("technical_off"));
    EXPECT_EQ(faq->expandedIndex(), -1);
    EXPECT_EQ(faq->plankArray().size(), 12u);
    EXPECT_EQ(text(faq->plankArray()[8]->getChildByNameSequence("plank|name_txt")), "How many characters can I have bound?");
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(header)->getChildByName("technical_on")->isVisible());
    EXPECT_EQ(faq->topicMap()["How many characters can I have bound?"]["content"],
              Value("You can have a maximum of 5 characters bound to a Game Center account."));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Compares what the list really holds with the category's entries, after each of several tab
// changes. Rows left over from the tab before, or a second header, would appear as extra names.
TEST_F(SettingsScreensTest, EachFAQTabShowsItsOwnRowsOnceUnderOneHeader) {
    auto faq = show<XRSettingsFAQPopup>(kLevel);
    ASSERT_TRUE(faq);
    auto list = faq->holder();
    auto header = std::dynamic_pointer_cast<KTMovieClip>(list->getChildByName("category_header"));
    ASSERT_TRUE(header);
    // What the list holds, top to bottom: the tab header, each row's title, the support pane.
    const auto shown = [&] {
        std::vector<std::pair<float, std::string>> found;
        for (const auto& child : list->children()) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
            if (!clip) continue;
            std::string name = text(clip->getChildByNameSequence("plank|name_txt"));
            // The header and the support pane have no plank title, so they are recognised by a
            // child that only they have and are listed in brackets.
            if (clip->getChildByName("game_off")) name = "[" + text(clip->getChildByNameSequence("game_off|txt")) + "]";
            else if (clip->getChildByName("contact_btn")) name = "[support]";
            // The y is negated because it falls going down, so sorting by the smallest value first
            // gives the order from top to bottom.
            found.emplace_back(-clip->position().y, name);
        }
        // Sorted by position, so the order in which the children were added to the list does not
        // matter.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (const auto& [y, name] : found) out.push_back(name);
        return out;
    };
    const auto expected = [](const char* category) {
        // The header's first label reads the same on all the tabs, so the expected list begins
        // alike for each category. The rows come from the category's own entries, and the support
        // pane closes the list.
        std::vector<std::string> out{"[GAME PLAY]"};
        const Value entries = XRSettingsFAQPopup::entriesForCategory(category);
        for (size_t i = 0; i < entries.count(); ++i) out.push_back(entries.at(i)["title"].stringValue());
        out.push_back("[support]");
        return out;
    };
    seconds(2);
    EXPECT_EQ(shown(), expected("Gameplay"));
    // The same tab again, each of the others, and one chosen while the rows
    // of the one before are still coming in.
    const std::tuple<const char*, const char*, double> tabs[] = {{"game_off", "Gameplay", 2},
                                                                 {"technical_off", "Technical", 2},
                                                                 {"purchasing_off", "Purchasing", 0},
                                                                 {"game_off", "Gameplay", 2}};
    for (const auto& [tab, category, wait] : tabs) {
        click(header->getChildByName(tab));
        seconds(wait);
        if (wait == 0) {
            // Fewer children than the finished list would have shows that the rows are still
            // coming in. Without that, the next tab change would not interrupt anything.
            EXPECT_LT(list->childrenCount(), expected(category).size()) << "the rows came in at once";
            // The unfinished list is not compared. The next tab is pressed straight away, and rows
            // of "Purchasing" that still arrived later would show up in that pass.
            continue;
        }
        EXPECT_EQ(shown(), expected(category)) << tab;
    }
}

// A phone's identifiers: the model name and the hardware identifier differ.
struct PhoneIdentifiers : KTDeviceIdentifiers {
    std::string deviceModelName() const override { return "iPhone"; }
    std::string deviceModelIdentifier() const override { return "iPhone9,3"; }
};

// The mail's subject is put together from several places: the versions in XRDefines, the login's
// player id, the level handed on by the More menu, and the device identifiers.
TEST_F(SettingsScreensTest, TheSupportMailCarriesThePlayersIdentifiers) {
    KTDeviceIdentifiers::setCurrent(std::make_shared<PhoneIdentifiers>());
    // A failed ASSERT leaves the function at once, so a destructor puts the identifiers back. A
    // line at the end of the test would be skipped.
    struct Restore {
        ~Restore() { KTDeviceIdentifiers::setCurrent(nullptr); }
    } restore;
    XRDefines::setStringsFromLoginDict(
        Value::dictionary({{"support_email", "help desk@game.test"}, {"forum_url", "https://forum.test/faq"}}));
    XRDefines::setAppVersion(std::string("2.4"));
    XRDefines::setSystemVersion(std::string("17.1"));
    KTLogin::getSingleton()->setUserId(std::string("5501"));
    auto faq = fromMore<XRSettingsFAQPopup>("support", kLevel);
    ASSERT_TRUE(faq);
    click(faq->holder()->getChildByNameSequence("ContactSupportPane|contact_btn"));
    // The subject ends with the device's model name.
    ASSERT_EQ(app::SystemServices::openedURLs().size(), 1u);
    // The space in the address becomes %20. In the subject, 5501 is the user id, 17 the level from
    // the menu's view, and iPhone the model name and not the hardware identifier.
    EXPECT_EQ(app::SystemServices::openedURLs()[0],
              "mailto:?to=help%20desk@game.test&subject=Bug_XRIP:IOS_v2.4_17.1_p5501_l17_diPhone");
    // Without a level or a player: zeros.
    KTLogin::resetSingleton();
    // From a More menu that knows no level.
    auto feedback = fromMore<XRSettingsFeedbackPopup>("feedback", Value::dictionary());
    ASSERT_TRUE(feedback);
    click(feedback->mV()->getChildByNameSequence("centered_contents|popup|problem_btn"));
    ASSERT_EQ(app::SystemServices::openedURLs().size(), 2u);
    // Only the player and the level fall back to 0. The device name stays, as it depends on
    // neither the login nor the menu.
    EXPECT_NE(app::SystemServices::openedURLs()[1].find("_p0_l0_diPhone"), std::string::npos);
    // Just the feedback popup closes itself after opening the mail. The FAQ's contact button above
    // left its popup open.
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    seconds(3);  // the feedback popup closes; the FAQ under it takes touches again
    // The forum text asks first.
    delegate->calls.clear();
    click(faq->holder()->getChildByNameSequence("ContactSupportPane|info_txt_wrapper"));
    ASSERT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:")[0].args[0]["close_redirect"],
              Value("https://forum.test/faq"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    // Still the two mails: the forum page waits for the confirmation, as it does from the More
    // menu.
    EXPECT_EQ(app::SystemServices::openedURLs().size(), 2u);
    // Both versions are static in XRDefines and the TearDown above does not clear them, so the
    // test takes them back itself.
    XRDefines::setAppVersion(std::nullopt);
    XRDefines::setSystemVersion(std::nullopt);
}

// ---- feedback and legal --------------------------------------------------------------------------

TEST_F(SettingsScreensTest, FeedbackButtonsLeaveTheGameThenClose) {
    XRDefines::setStringsFromLoginDict(Value::dictionary({{"review_url", "https://store.test/review"}}));
    auto feedback = fromMore<XRSettingsFeedbackPopup>("feedback", kLevel);
    ASSERT_TRUE(feedback);
    auto popup = feedback->mV();
    EXPECT_EQ(textOf(popup, "centered_contents|popup|like_btn|btn|txt"), "I LIKE THIS APP!");
    EXPECT_EQ(textOf(popup, "centered_contents|popup|problem_btn|btn|txt"), "THERE IS A PROBLEM...");
    EXPECT_EQ(textOf(popup, "centered_contents|popup|txt"), "Hi! Do you like\nthis App?");
    delegate->calls.clear();
    click(popup->getChildByNameSequence("centered_contents|popup|like_btn"));
    // The review page opens at once, without the confirmation that the forum and legal links ask
    // for. The popup then closes by itself.
    EXPECT_EQ(app::SystemServices::openedURLs(), std::vector<std::string>{"https://store.test/review"});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").at(0).args[0], Value("close"));
    // The close button only closes.
    auto again = fromMore<XRSettingsFeedbackPopup>("feedback", kLevel);
    ASSERT_TRUE(again);
    // Cleared so that the single close counted below comes from this second popup and not from the
    // first.
    delegate->calls.clear();
    click(again->mV()->getChildByNameSequence("centered_contents|popup|close_btn"));
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    // One URL in all, the one from the like button: closing must open nothing.
    EXPECT_EQ(app::SystemServices::openedURLs().size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The four rows are found by name and differ in their titles and documents. The press on "pp"
// shows that a row passes on its own address.
TEST_F(SettingsScreensTest, LegalRowsAskBeforeOpeningTheirDocument) {
    auto legal = fromMore<XRLegalPopup>("legal", kLevel);
    ASSERT_TRUE(legal);
    auto holder = legal->holder();
    const char* names[] = {"tos", "eula", "pp", "vantor"};
    const char* titles[] = {"ToS", "EULA", "PP", "VANTOR"};
    for (int i = 0; i < 4; ++i) {
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName(names[i]));
        ASSERT_TRUE(plank) << names[i];
        // Rows lie 53.35 apart: 0, -53.35, -106.7 and -160.05. The small tolerance allows for
        // these not being exact in floating point.
        EXPECT_NEAR(plank->position().y, -53.35 * i, 1e-3);
        EXPECT_EQ(text(plank->getChildByName("txt")), titles[i]);
    }
    EXPECT_FLOAT_EQ(holder->getContentSize().height, 225.4f);
    EXPECT_EQ(textOf(legal->mV(), "centered_contents|popup|name_txt"), "LEGAL");

    delegate->calls.clear();
    click(holder->getChildByNameSequence("pp|btn"));
    const auto asked = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(asked.size(), 1u);
    // The address goes into the question as its way out, the same pattern as the forum link. It
    // may be opened only once the player has agreed.
    EXPECT_EQ(asked[0].args[0]["close_redirect"], Value(XRDataSettings::legalPrivacyUrl()));
    EXPECT_EQ(asked[0].args[0]["title"], Value("VISIT PAGE"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    // Nothing leaves before the confirmation, and the popup stays open.
    EXPECT_TRUE(app::SystemServices::openedURLs().empty());
    EXPECT_TRUE(isOpen(legal));
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
    click(legal->mV()->getChildByNameSequence("centered_contents|popup|close_btn"));
    // The one close recorded since the calls were cleared comes from this button, as asking about
    // a document did not close the popup.
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// ---- the translators' screen ---------------------------------------------------------------------

TEST_F(SettingsScreensTest, TheClientTextFormatsPositionallyAndListsTheCanaries) {
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    const std::string text = XRLocalizeTestLayer::clientTestString();
    // rfind with position 0 matches only at the very start, so this tests the beginning of the
    // text without caring about the rest.
    EXPECT_EQ(text.rfind("Client: Test if arg 1 is 1 and arg 2 is 2", 0), 0u) << text;
    const size_t canaries = text.find("CANARY KEYS:");
    ASSERT_NE(canaries, std::string::npos);
    // Counts the line breaks from the heading to the end, so a canary key that went missing or was
    // added changes the 11.
    EXPECT_EQ(std::count(text.begin() + static_cast<long>(canaries), text.end(), '\n'), 11);
    // A translation may put the arguments the other way round; one that misuses them is refused.
    table->addKeyValuePairs(Value::dictionary({{"test_client_args", "Zwei %2$d vor eins %1$@. "}}));
    // The numbers in the format pick the arguments, so the second can be printed first: "%2$d"
    // gives 2 and "%1$@" gives 1.
    EXPECT_EQ(XRLocalizeTestLayer::clientTestString().rfind("Zwei 2 vor eins 1. ", 0), 0u);
    table->addKeyValuePairs(Value::dictionary({{"test_client_args", "Bad %1$d %2$@ %3$@"}}));
    // The refused text swaps the two argument types and names a third that is not passed. The
    // built-in English text appears in its place, so a bad translation cannot break the
    // formatting.
    EXPECT_EQ(XRLocalizeTestLayer::clientTestString().rfind("Client: Test if arg 1 is 1", 0), 0u);
}

// Walks through one screen in order: the tabs, the case button, the handlers called by name, and
// the language list. Each part starts from the state the one before left behind.
TEST_F(SettingsScreensTest, TheTestScreensTabsCasesAndLanguageList) {
    auto screen = show<XRLocalizeTestLayer>(Value::dictionary({{"localize_string", "Server words"}}));
    ASSERT_TRUE(screen);
    auto root = screen->localizeTestInterface();
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("LOCALIZE TEST"));
    // The screen opens on the client's own text, which is why btn1 is the bright tab at 255 and
    // btn2 is dimmed to 150.
    EXPECT_EQ(screen->mCurrentStr(), screen->mClientLocalizeStr());
    EXPECT_EQ(root->getChildByName("btn1")->opacity(), 255);
    EXPECT_EQ(root->getChildByName("btn2")->opacity(), 150);
    // The case button is no tab, so selecting a tab does not dim it.
    EXPECT_EQ(root->getChildByName("btn8")->opacity(), 255);

    // A server tab: its text in the plank, the other tabs dimmed.
    click(root->getChildByName("btn5"));
    EXPECT_EQ(textOf(root, "font_plank|txt"), "Server words");
    EXPECT_EQ(root->getChildByName("btn1")->opacity(), 150);
    EXPECT_EQ(root->getChildByName("btn5")->opacity(), 255);

    const char* labels[] = {"UPPER", "lower", "Capitalize", "Normal"};
    const char* texts[] = {"SERVER WORDS", "server words", "Server Words", "Server words"};
    // The button steps through four cases and ends where it began. Each is made from the text as
    // received and not from the one shown before, or "Normal" could not bring back "Server words"
    // after the other three.
    for (int i = 0; i < 4; ++i) {
        click(root->getChildByName("btn8"));
        EXPECT_EQ(textOf(root, "btn8|txt"), labels[i]);
        EXPECT_EQ(textOf(root, "font_plank|txt"), texts[i]);
    }

    // The tab handlers answer by name as the buttons' listeners call them.
    screen->perform("deselectAllTabs");
    EXPECT_EQ(root->getChildByName("btn5")->opacity(), 150);
    // The button is passed by its name, and the tab lights up without a click.
    screen->perform("selectTab:", Value("btn3"));
    EXPECT_EQ(root->getChildByName("btn3")->opacity(), 255);
    EXPECT_TRUE(screen->respondsTo("resetString"));

    click(root->getChildByName("btn9"));
    // The list takes the place of the text plank, which is removed from the root and not just
    // hidden.
    EXPECT_FALSE(root->subclips().count("font_plank"));
    auto list = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("settings"));
    ASSERT_EQ(list->children().size(), 14u);
    // Entries lie 62 apart: the second is at -62 and the last of the 14 at -13 * 62 = -806.
    EXPECT_FLOAT_EQ(list->getChildByName("langZH-HANT")->position().y, -806);
    EXPECT_FLOAT_EQ(list->getChildByName("deviceLang")->position().y, -62);
    EXPECT_EQ(textOf(list, "langZH-HANS|txt"), "LANG: ZH-HANS");
    click(list->getChildByName("langZH-HANS"));
    // The entry is labelled in capitals, but the language set is the properly cased code
    // "zh-Hans".
    EXPECT_EQ(XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLanguage(), "zh-Hans");
    EXPECT_EQ(textOf(list, "displayKeys|txt"), "DISPLAY KEYS: OFF");
    click(list->getChildByName("displayKeys"));
    EXPECT_TRUE(XRLocalizeDataFactory::sharedLocalizeDataFactory()->getDisplayKeys());
    // The entry's own label follows the switch at once, without the list being opened again.
    EXPECT_EQ(textOf(list, "displayKeys|txt"), "DISPLAY KEYS: ON");
    XRLocalizeDataFactory::sharedLocalizeDataFactory()->setDisplayKeys(false);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}


// The More menu's game-centre button opens the game centre's screen each
// time it is pressed after the player closed it.
TEST_F(SettingsScreensTest, TheGameCentreButtonOpensTheScreenEachTime) {
    auto more = show<XRMoreLayer>(kLevel);
    ASSERT_TRUE(more);
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:77")));
    KTGameKit::resetShared();
    ASSERT_TRUE(KTGameKit::gameKit());
    // Lets the sign-in finish before the log is cleared, so the log then holds only what the
    // presses cause.
    loop->runUntilIdle();
    svc::ServiceLog::clear();
    for (int press = 0; press < 2; ++press) {
        click(more->moreLayerInterface()->getChildByName("platformSpecificButton"));
        // Runs until the screen has been shown and dismissed again, so the second press comes
        // after the first has fully ended.
        loop->runUntilIdle();
    }
    // Two complete pairs are expected. If anything from the first showing still counted as open,
    // the second "show" would be missing.
    EXPECT_EQ(svc::ServiceLog::callsOf("game-center"), (std::vector<std::string>{"show", "dismiss", "show", "dismiss"}));
}
