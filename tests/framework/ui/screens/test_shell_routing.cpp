// The shell scene: how a reply reaches the popup queue, the central screen,
// the open popups and the shell; screens built by class name; the back
// stack; delays; the loading popup; errors and foreground notices.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/ui/screens/KTRateLimitedPopup.h"
#include "platform/app/Alert.h"
#include "tests/support/ScreenFixture.h"

using namespace screentest;

namespace {

struct ShellRouting : ScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        app::AlertCenter::shared().clear();
        KTRateLimitedPopup::sharedPopup().setLastMessage(std::nullopt);
        KTRateLimitedPopup::sharedPopup().setLastDisplayTime(std::nullopt);
    }
    void TearDown() override {
        app::AlertCenter::shared().clear();
        ScreenFixture::TearDown();
    }
    static Value tagged(const std::string& tag) { return Value::dictionary({{"tag", tag}}); }
    // The journal from its first line containing `from` on.
    static std::vector<std::string> journalFrom(const std::string& from) {
        auto& j = journal();
        auto it = std::find_if(j.begin(), j.end(), [&](const std::string& l) { return l.find(from) != std::string::npos; });
        return {it, j.end()};
    }
    static bool journalHas(const std::string& line) {
        return std::find(journal().begin(), journal().end(), line) != journal().end();
    }
};

}  // namespace

TEST_F(ShellRouting, AReplyReachesTheQueueTheCentralScreenEachPopupThenTheShell) {
    auto central = open<ShellTestScreen>(tagged("c"));
    ASSERT_TRUE(central);
    auto first = open<ShellTestPopup>(tagged("p1"));
    auto second = open<ShellOwnDelegatePopup>(tagged("p2"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(shell->central, central);
    EXPECT_EQ(central->baseDelegate().get(), static_cast<KTLayerBaseDelegate*>(shell.get()));
    EXPECT_EQ(central->factory(), factory);
    // Popup delegates: the shell, or the popup itself when it says so.
    EXPECT_EQ(first->popupDelegate.lock(), shell);
    EXPECT_EQ(second->popupDelegate.lock(), second);

    shell->thePopupQueue()->addIdentifiersForQueue({"ShellSelfClosingPopup"}, "popups");
    journal().clear();
    reply(R"({"ShellSelfClosingPopup:0": {"tag": "q1"}, "note": {"tag": "n"}, "ShellSelfClosingPopup:1": {"tag": "q2"}})");
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             // the queue holds its entry until the reply is walked
                             "ShellTestScreen note n", "ShellTestPopup note n", "ShellOwnDelegatePopup note n",
                             "TestShell note n",
                             // then hands them out: each opens, shows and closes
                             // itself, which hands out the next one
                             "ShellSelfClosingPopup shown q1", "ShellSelfClosingPopup closed",
                             "ShellSelfClosingPopup shown q2", "ShellSelfClosingPopup closed"}));
    EXPECT_FALSE(shell->thePopupQueue()->queueActive());
}

TEST_F(ShellRouting, APopupClassOpensWithItsDataAfterTheOthersSawTheEntry) {
    auto central = open<ShellTestScreen>();
    auto open1 = open<ShellTestPopup>(tagged("old"));
    journal().clear();
    reply(R"({"ShellTestPopup": {"tag": "x"}})");
    ASSERT_EQ(shell->popups.size(), 2u);
    EXPECT_EQ(shell->central, central);
    auto fresh = std::dynamic_pointer_cast<ShellTestPopup>(shell->popups[1]);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(journal(), (std::vector<std::string>{"ShellTestScreen ShellTestPopup x", "ShellTestPopup configured x"}));
    EXPECT_EQ(fresh->configuredWith["tag"], Value("x"));
    EXPECT_TRUE(fresh->layerBaseDictionary().isAbsent());  // handed on, then dropped
}

TEST_F(ShellRouting, AScreenClassReplacesTheCentralScreenAndTheBackFlagCoversOneReply) {
    open<ShellTestScreen>();
    reply(R"({"ShellOtherScreen": {"tag": "o"}})");
    ASSERT_TRUE(std::dynamic_pointer_cast<ShellOtherScreen>(shell->central));
    EXPECT_EQ(shell->backStack, (std::vector<std::string>{"ShellTestScreen"}));

    shell->backPressed();
    reply(R"({"ShellTestScreen": {}})");
    ASSERT_TRUE(std::dynamic_pointer_cast<ShellTestScreen>(shell->central));
    EXPECT_EQ(shell->backStack.size(), 1u);  // going back records nothing
    EXPECT_FALSE(shell->pendingBack());
    reply(R"({"ShellTransientScreen": {}})");
    EXPECT_EQ(shell->backStack, (std::vector<std::string>{"ShellTestScreen", "ShellTestScreen"}));
    reply(R"({"ShellOtherScreen": {}})");
    // A screen that does not go on the back stack is not recorded.
    EXPECT_EQ(shell->backStack.size(), 2u);
    ASSERT_TRUE(std::dynamic_pointer_cast<ShellOtherScreen>(shell->central));
}

TEST_F(ShellRouting, RepeatedIdentifiersRouteSeparatelyAndNonScreensBuildNothing) {
    auto central = open<ShellTestScreen>();
    journal().clear();
    reply(R"({"note:0": {"tag": "a"}, "note:1": {"tag": "b"},
              "NoSuchClass": {}, "ShellNotAScreen": {}, "ShellRefusingScreen": {}, "ShellScreenBase": {}})");
    auto lines = journalFrom("ShellTestScreen note");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"ShellTestScreen note a", "ShellTestScreen note b", "TestShell note a",
                                               "TestShell note b"}));
    EXPECT_EQ(shell->central, central);
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_TRUE(shell->backStack.empty());
}

TEST_F(ShellRouting, ALocallyAnsweredIdentifierOpensInsideTheRequestEvenFromAHandler) {
    factory->answerLocally("ShellTestPopup");
    factory->getInformationForIdentifierWithParams(Value("ShellTestPopup"), Value());
    ASSERT_EQ(shell->popups.size(), 1u);  // at once, with no loading popup
    EXPECT_TRUE(shell->loadingTitles.empty());

    open<ShellTestScreen>();
    factory->answerLocally("ShellOtherScreen");
    journal().clear();
    // The handler of "ask" opens a screen while the reply is being walked;
    // the rest of the outer reply still goes out, to the new central screen.
    reply(R"({"ask": {"tag": "k", "open": "ShellOtherScreen", "with": {"tag": "inner"}},
              "note": {"tag": "after"}})");
    ASSERT_TRUE(std::dynamic_pointer_cast<ShellOtherScreen>(shell->central));
    EXPECT_EQ(shell->backStack, (std::vector<std::string>{"ShellTestScreen"}));
    EXPECT_TRUE(journalHas("ShellTestScreen ask k"));
    EXPECT_TRUE(journalHas("ShellOtherScreen note after"));
    EXPECT_TRUE(journalHas("TestShell note after"));
    EXPECT_TRUE(journalHas("ShellOtherScreen configured inner"));
    EXPECT_EQ(factory->requests, (std::vector<std::string>{"local ShellTestPopup", "local ShellTestScreen",
                                                           "local ShellOtherScreen"}));
}

TEST_F(ShellRouting, DelayedEntriesWaitWholeSecondsAndKeepTheBackFlagOfTheirReply) {
    open<ShellTestScreen>();
    journal().clear();
    shell->backPressed();
    Error error;
    shell->dataFactoryDataReceived(
        factory.get(),
        parseJson(R"({"note": {"tag": "late", "delay": 2.7}, "ShellOtherScreen": {"delay": 0}, "x": {"tag": "now"}})",
                  &error));
    EXPECT_FALSE(shell->pendingBack());
    EXPECT_TRUE(std::dynamic_pointer_cast<ShellTestScreen>(shell->central));  // not yet
    settle();  // the next pass: delay 0 arrives, read as a back navigation
    ASSERT_TRUE(std::dynamic_pointer_cast<ShellOtherScreen>(shell->central));
    EXPECT_TRUE(shell->backStack.empty());
    EXPECT_FALSE(journalHas("ShellOtherScreen note late"));
    loop->advance(1.9);
    EXPECT_FALSE(journalHas("ShellOtherScreen note late"));
    loop->advance(0.2);  // 2 s: the fraction is dropped
    EXPECT_TRUE(journalHas("ShellOtherScreen note late"));  // to whoever is current then
}

TEST_F(ShellRouting, TheLoadingPopupLivesFromRequestToReply) {
    factory->script("home", {{"note", tagged("1")}});
    factory->getInformationForIdentifierWithParams(Value("home"), Value());
    EXPECT_EQ(shell->loadingTitles, (std::vector<std::string>{"Loading home"}));
    ASSERT_TRUE(shell->loadingPopup());
    EXPECT_EQ(shell->popups.size(), 1u);
    // Its content has not loaded when the reply comes: removed without its
    // closing and without advancing the popup queue.
    shell->thePopupQueue()->addIdentifiersForQueue({"queued"}, "q");
    shell->thePopupQueue()->addIdentifierWithParams("queued", tagged("waiting"));
    shell->thePopupQueue()->setQueueActive(true);
    settle();
    EXPECT_TRUE(journalHas("ShellLoadingPopup removed"));
    EXPECT_FALSE(journalHas("ShellLoadingPopup performClose"));
    EXPECT_EQ(shell->thePopupQueue()->popupQueue().size(), 1u);
    EXPECT_FALSE(shell->loadingPopup());
    EXPECT_TRUE(shell->popups.empty());

    // Loaded: it plays its own closing.
    shell->thePopupQueue()->setQueueActive(false);
    shell->thePopupQueue()->advanceQueue();  // drain
    journal().clear();
    shell->dataFactoryLoadingIdentifer(factory.get(), Value("shop"));
    settle();
    ASSERT_TRUE(shell->loadingPopup() && shell->loadingPopup()->configured());
    shell->dataFactoryDataReceived(factory.get(), Value::dictionary());
    EXPECT_EQ(journal(), (std::vector<std::string>{"ShellLoadingPopup configured -", "ShellLoadingPopup performClose",
                                                   "ShellLoadingPopup closed"}));
    // A request that shows no loading popup closes the one that is up.
    shell->quietRequests.insert("quiet");
    shell->dataFactoryLoadingIdentifer(factory.get(), Value("shop"));
    shell->dataFactoryLoadingIdentifer(factory.get(), Value("quiet"));
    EXPECT_FALSE(shell->loadingPopup());
    EXPECT_TRUE(shell->popups.empty());
}

TEST_F(ShellRouting, AnErrorShowsOneAlertWithinTheLimitAndKeepsTheScreens) {
    auto central = open<ShellTestScreen>();
    factory->scriptError("home", Error("Net", 2, "The server is away"));
    factory->scriptError("home", Error("Net", 2, "The server is away"));
    shell->backPressed();
    factory->getInformationForIdentifierWithParams(Value("home"), Value());
    settle();
    factory->getInformationForIdentifierWithParams(Value("home"), Value());
    settle();
    EXPECT_EQ(app::AlertCenter::shared().history(), (std::vector<std::string>{"Sorry! | The server is away | Ok"}));
    EXPECT_FALSE(shell->pendingBack());
    EXPECT_FALSE(shell->loadingPopup());
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_EQ(shell->central, central);
}

TEST_F(ShellRouting, ForegroundNoticesReachTheCentralScreenOnly) {
    factory->movedToForeground(false);  // no central screen: nothing
    settle();
    open<ShellTestScreen>();
    open<ShellTestPopup>();
    journal().clear();
    factory->movedToForeground(false);
    factory->movedToForeground(true);
    settle();
    EXPECT_EQ(journal(), (std::vector<std::string>{"ShellTestScreen foreground"}));
}

TEST_F(ShellRouting, AScreenDroppedBeforeItsSymbolArrivesIsNeverConfigured) {
    std::weak_ptr<KTLayerBase> weak;
    {
        auto screen = shell->layerBaseFromIdentifierAndParams("ShellTestScreen", tagged("gone"));
        ASSERT_TRUE(screen);
        weak = screen;
    }
    EXPECT_TRUE(weak.expired());  // its own load does not keep it
    settle();
    EXPECT_FALSE(journalHas("ShellTestScreen configured gone"));
    EXPECT_TRUE(factory->requests.empty());
}

TEST_F(ShellRouting, AShellLetsGoOfItsFactoryWhenItGoes) {
    EXPECT_EQ(factory->delegate(), shell);
    auto other = std::make_shared<ScriptedFactory>();
    auto second = std::make_shared<TestShell>();
    // A game's shell builds itself on this answer.
    EXPECT_TRUE(second->initWithDataFactoryLibraryNameLinkageAndParams(other, "", "shell", Value()));
    EXPECT_EQ(other->delegate(), second);
    second.reset();
    settle();
    EXPECT_FALSE(other->delegate());
}

TEST_F(ShellRouting, ScreensReachTheSoundPlayerAndGestureManagerThroughTheShell) {
    auto screen = open<ShellTestScreen>();
    auto player = std::dynamic_pointer_cast<RecordingSoundPlayer>(shell->soundPlayer());
    ASSERT_TRUE(player);
    player->requests.clear();
    auto delegate = screen->baseDelegate();
    delegate->baseLayerPlaySound(screen.get(), "click");
    delegate->baseLayerPlayLoopSound(screen.get(), "rain");
    delegate->baseLayerStopLoopSound(screen.get(), "rain");
    delegate->baseLayerChangeMusicSoundEffect(screen.get(), "battle", "horn");
    delegate->baseLayerChangeMusicSoundEffect(screen.get(), "calm", "");
    EXPECT_EQ(player->requests, (std::vector<std::string>{"play click", "loop rain", "stop rain", "music battle",
                                                            "play horn", "music calm"}));

    auto recognizer = std::make_shared<KTTapGestureRecognizer>();
    shell->registerGestureRecognizer(recognizer, screen->mV());
    shell->registerGestureRecognizer(std::make_shared<KTPinchGestureRecognizer>(), shell);
    shell->registerGestureRecognizer(std::make_shared<ShellNotAScreen>(), shell);  // refused
    EXPECT_EQ(shell->gestureManager()->registrations(), 2u);
    shell->removeGestureRecognizerForView(screen->mV().get());
    EXPECT_EQ(shell->gestureManager()->registrations(), 1u);
}

TEST_F(ShellRouting, AQueuedEntryThatOpensNothingDoesNotHoldTheQueue) {
    open<ShellTestScreen>();
    factory->answerLocally("ShellOwnDelegatePopup");
    shell->thePopupQueue()->addIdentifiersForQueue({"unknown", "ask", "ShellTestPopup", "end"}, "rewards");
    // "unknown" names no class and no screen answers it: the queue goes on at
    // once. "ask" names no class either, but the central screen opens a popup
    // for it: the queue waits for that popup to close.
    reply(R"({"unknown": {"tag": "u"}, "ShellTestPopup": {"tag": "last"},
              "ask": {"tag": "k", "open": "ShellOwnDelegatePopup", "with": {"tag": "asked"}}})");
    // The open popups, as "Class tag" of what each was configured with.
    auto tags = [&] {
        std::vector<std::string> out;
        for (auto& p : shell->popups)
            if (auto s = std::dynamic_pointer_cast<ShellScreenBase>(p))
                out.push_back(std::string(s->className()) + " " + tagOf(s->configuredWith));
        return out;
    };
    EXPECT_EQ(tags(), (std::vector<std::string>{"ShellOwnDelegatePopup asked"}));
    shell->closePopupGotoNextPopup(shell->popups.front(), true);
    settle();
    EXPECT_EQ(tags(), (std::vector<std::string>{"ShellTestPopup last"}));
}
