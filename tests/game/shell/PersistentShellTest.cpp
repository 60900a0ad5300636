// The in-game shell: its start, the result queue, the loading popup per
// request, its own reply entries, the central screen, the back stack and the
// menu modes.

#include "PersistentFixture.h"
#include "platform/foundation/Handlers.h"

using namespace shelltest;

namespace {

class XRHomeLayer : public FixtureScreen {
    XR_OBJECT(XRHomeLayer, FixtureScreen)
};
// Not kept on the back stack, as the profile is not.
class XRProfileLayer : public FixtureScreen {
    XR_OBJECT(XRProfileLayer, FixtureScreen)
public:
    bool layerGoesOnBack() const override { return false; }
};
// The battle list and rank screens replace each other's entry.
class XRBattleListLayer : public FixtureScreen {
    XR_OBJECT(XRBattleListLayer, FixtureScreen)
public:
    // The argument is the identifier now on top of the back stack. True makes this screen's entry
    // take the place of that one instead of going above it, so moving back and forth between the
    // two battle screens does not grow the stack.
    bool shouldReplaceOnBack(const std::string& top) const override { return top == "XRBattleRankLayer"; }
};
class XRBattleRankLayer : public FixtureScreen {
    XR_OBJECT(XRBattleRankLayer, FixtureScreen)
public:
    bool shouldReplaceOnBack(const std::string& top) const override { return top == "XRBattleListLayer"; }
};
// Has asked for its own previous screen already.
class XRCustomBackLayer : public FixtureScreen {
    XR_OBJECT(XRCustomBackLayer, FixtureScreen)
public:
    // True tells the shell that the screen handles going back itself. The shell then still plays
    // the back sound and may drop stack entries, but sends no request of its own.
    bool pressBackCustom() override { return true; }
};
// The same, not kept on the back stack.
class XRCustomBackOffStackLayer : public XRCustomBackLayer {
    XR_OBJECT(XRCustomBackOffStackLayer, XRCustomBackLayer)
public:
    bool layerGoesOnBack() const override { return false; }
};
class XRHiddenBarsLayer : public FixtureScreen {
    XR_OBJECT(XRHiddenBarsLayer, FixtureScreen)
public:
    // The returned string is the frame label that the top and the bottom bar both go to when the
    // screen is installed. Screens that don't override it get "standard_UI".
    std::string persistentUIState() const override { return "both_hidden"; }
    bool enableReticleMultitouchBehavior() const override { return false; }
};
// Keeps the central pane from scrolling.
class XRStillLayer : public FixtureScreen {
    XR_OBJECT(XRStillLayer, FixtureScreen)
public:
    bool persistentScrollEnabled() const override { return false; }
};
// Describes itself on the back stack by whatever identifier it is given.
class XRBackEntryScreen : public FixtureScreen {
    XR_OBJECT(XRBackEntryScreen, FixtureScreen)
public:
    // Since the identifier is a plain field, one screen object can be pushed many times under
    // different names.
    std::string layerGetBackIdentifier() const override { return backId; }
    std::string backId;
};
class XRLevelUpPopup : public FixturePopup {
    XR_OBJECT(XRLevelUpPopup, FixturePopup)
};
class XREmpireSettingsPopup : public FixturePopup {
    XR_OBJECT(XREmpireSettingsPopup, FixturePopup)
};

// Parameters for a FixturePopup. The tag ends up in the journal line, so tagged("bank") for
// XRBankPopup gives "XRBankPopup bank", while a popup without a tag gives "-".
Value tagged(const char* tag) { return Value::dictionary({{"tag", tag}}); }

// A screen's table as the central pane's scroll delegate.
class PaneListener : public Object {
    XR_OBJECT(PaneListener, Object)
public:
    // Keeps the object passed with each call, so a test can check both how often the listener was
    // told and which pane it was told about.
    void willAppear(const Value& pane) { appeared.push_back(pane.asObject()); }
    std::vector<ObjectPtr> appeared;
};

}  // namespace

// Ties the selector name to the method. The shell's pane code reaches its delegate by this name,
// so without the entry the listener would record nothing.
XR_HANDLERS(PaneListener, XR_HANDLER("KTMovieClipWillAppear:", willAppear));

TEST_F(PersistentTest, ConfigurationAsksForTheHomeScreenAndThePlayerCertificate) {
    // A second shell with its own factory is needed because SetUp has already configured the
    // fixture's shell and cleared what it asked for and played.
    auto fresh = make<RecordingShell>();
    auto f = std::make_shared<RecordingFactory>();
    ASSERT_TRUE(fresh->initWithDataFactory(f));
    EXPECT_EQ(fresh->sounds, std::vector<std::string>{"music vantor_tense_loop choose_attack_window"});
    // The music starts inside initWithDataFactory, but the request for the home screen waits for
    // configuration, which happens only once the loop runs. Moving this check below runUntilIdle
    // would make it fail.
    EXPECT_TRUE(f->asked.empty());
    loop.runUntilIdle();
    ASSERT_TRUE(fresh->isConfigured());
    EXPECT_EQ(f->askedIds(), std::vector<std::string>{"XRHomeLayer"});
    EXPECT_EQ(fresh->userInterface()->listenersOwner(), fresh);
    EXPECT_TRUE(fresh->topLevel());
    const auto* order = fresh->thePopupQueue()->getQueueOrder(XRPersistentUILayer::kResultQueue);
    ASSERT_TRUE(order);
    // The length and both ends of the result queue's order are pinned here, so a queued identifier
    // that is added or removed has to change this number too.
    EXPECT_EQ(order->size(), 22u);
    EXPECT_EQ(order->front(), "XRDialoguePopup");
    EXPECT_EQ(order->back(), "highlight_jobs");
}

TEST_F(PersistentTest, QueuedPopupsOpenOneAfterAnotherInQueueOrder) {
    // The level-up popup is listed before the dialogue on purpose: what decides is the queue's own
    // order, in which XRDialoguePopup is the front entry, and not the order in the reply.
    reply(Value::dictionary({{"XRLevelUpPopup", tagged("level")},
                             {"XRDialoguePopup", Value::dictionary({{"dialogue", Value::array({Value::dictionary({{"text", "tut_talk"}})})}})},
                             {"XRBankPopup", tagged("bank")}}));
    // The bank popup is not queued and opens at once; of the queued ones only the dialogue.
    EXPECT_EQ(shellJournal(), (std::vector<std::string>{"XRBankPopup bank"}));
    // The dialogue is the shell's own class and not a FixturePopup, so it writes no journal line
    // and has to be found as the topmost popup.
    auto dialogue = shell->getHighestZOrderPopup();
    ASSERT_TRUE(dialogue && dialogue->isKindOf("XRDialoguePopup"));
    // Closing the open popup is what lets the queue go on. The loop then has to run before the
    // level-up popup is there and has written its journal line.
    shell->closePopup(dialogue);
    loop.runUntilIdle();
    EXPECT_EQ(shellJournal().back(), "XRLevelUpPopup level");
    EXPECT_TRUE(shell->getHighestZOrderPopup()->isKindOf("XRLevelUpPopup"));
}

TEST_F(PersistentTest, TheLoadingPopupFollowsTheRequest) {
    struct Case {
        const char* identifier;
        const char* popup;
        bool overlayLoading;
    };
    for (const Case& c : {Case{"do_job", "XRFadeTopLoadingPopup", false}, Case{"battle_attack", "XRFadeTopLoadingPopup", false},
                          Case{"empire_battle_heal_action", "XRLoadingPopup", false},
                          Case{"XRNewsLayer", "XRLoadingPopup", true}}) {
        SCOPED_TRACE(c.identifier);
        // Asking for the class also sets whether the overlay shows its own loading state, which
        // the next check reads, so the two must stay in this order. Of these requests, only the
        // one for a screen, XRNewsLayer, turns it on.
        EXPECT_EQ(shell->loadingPopupClassForIdentifier(Value(c.identifier)).stringValue(), c.popup);
        EXPECT_EQ(shell->userInterface()->loadingEnabled(), c.overlayLoading);
    }
    shell->dataFactoryLoadingIdentifer(factory.get(), Value("do_job"));
    auto loading = shell->loadingPopup();
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isKindOf("XRFadeTopLoadingPopup"));
    EXPECT_EQ(shell->userInterface()->loadingCount(), 1);
    // A loading popup blocks the whole shell; closing it restores the mode below.
    EXPECT_EQ(shell->menuMode(), 1);
    EXPECT_FALSE(shell->menuHolder()->mouseEnabled());
    // The loop has not run since the popup was opened, so this closes one that is still
    // unconfigured. Menu mode and loading count must return to 0 right away in that case as well.
    shell->closeLoadingPopup();
    EXPECT_EQ(shell->menuMode(), 0);
    EXPECT_TRUE(shell->menuHolder()->mouseEnabled());
    EXPECT_EQ(shell->userInterface()->loadingCount(), 0);
    // A close of a popup that is not open leaves the count at zero.
    shell->closePopupGotoNextPopup(loading, false);
    EXPECT_EQ(shell->userInterface()->loadingCount(), 0);
}

TEST_F(PersistentTest, ALoadedLoadingPopupClosesWithItsAnimation) {
    shell->dataFactoryLoadingIdentifer(factory.get(), Value("do_job"));
    auto loading = shell->loadingPopup();
    ASSERT_TRUE(loading);
    // Running the loop gives the popup its clip, and only then is there a close animation to play.
    // This is the difference from the close in the test above.
    loop.runUntilIdle();
    ASSERT_TRUE(loading->configured() && loading->mV());
    shell->closeLoadingPopup();
    // The shell lets go of its loading popup as soon as the close begins, while the popup itself
    // stays in the tree until the animation ends. A missing loadingPopup() therefore does not mean
    // that nothing is left on screen.
    EXPECT_FALSE(shell->loadingPopup());
    // Still shown while its close plays, frames 9 to 17.
    EXPECT_TRUE(loading->parent());
    EXPECT_EQ(loading->mV()->currentFrame(), 9);
    EXPECT_TRUE(loading->mV()->playing());
    frames(1.0);
    EXPECT_FALSE(loading->parent());
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    EXPECT_EQ(shell->menuMode(), 0);
}

// A request's loading popup and a popup standing with it each end only their
// own part of the overlay: the popup's blur, the loading's dimming.
TEST_F(PersistentTest, ALoadingPopupAndAPopupBesideItEachEndOnlyTheirOwnOverlay) {
    auto ui = shell->userInterface();
    auto pane = shell->menuHolder();
    // Both orders of ending are run on the same shell, so the second pass also proves that the
    // first left nothing behind. The popup shows as blur on the pane and the loading as low
    // opacity, which lets each half be checked apart from the other.
    for (const bool replyFirst : {true, false}) {
        SCOPED_TRACE(replyFirst ? "the reply comes while the popup stands" : "the popup closes during the request");
        reply(Value::dictionary({{"XRBankPopup", tagged("bank")}}));
        auto bank = shell->getHighestZOrderPopup();
        ASSERT_TRUE(bank && bank->isKindOf("XRBankPopup"));
        shell->dataFactoryLoadingIdentifer(factory.get(), Value("XRNewsLayer"));
        ASSERT_TRUE(shell->loadingPopup());
        frames(1.0);
        if (replyFirst) {
            // The reply closes the loading popup with its animation; the bank popup still blurs the screen.
            reply(Value::dictionary());
            frames(2.0);
            EXPECT_FALSE(shell->loadingPopup());
            EXPECT_FALSE(ui->isLoadingBehaviorActive());
            EXPECT_TRUE(ui->isPopupBehaviorActive());
            EXPECT_GT(pane->blur().x, 5.f);
            shell->basePopupClose(bank.get());
        } else {
            // The screen stays dimmed for the request, without the popup's blur.
            shell->basePopupClose(bank.get());
            frames(2.0);
            EXPECT_TRUE(ui->isLoadingBehaviorActive());
            EXPECT_FALSE(ui->isPopupBehaviorActive());
            EXPECT_EQ(pane->blur().x, 0);
            EXPECT_LT(pane->opacity(), 40);
            reply(Value::dictionary());
        }
        // Both branches meet here with popup and request ended, so the pane must be sharp and
        // bright again whichever of them went first.
        frames(3.0);
        EXPECT_FALSE(shell->getHighestZOrderPopup());
        EXPECT_FALSE(ui->isLoadingBehaviorActive());
        EXPECT_FALSE(ui->isPopupBehaviorActive());
        EXPECT_EQ(pane->blur().x, 0);
        EXPECT_GT(pane->opacity(), 200);
    }
}

TEST_F(PersistentTest, JobsAndClaimsReportTheirLeaderboardScores) {
    // The local game center is put in place before KTGameKit is first used here, and the service
    // log is cleared after the loop has run, so that the final list holds nothing but score calls.
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:1"), false));
    KTGameKit::gameKit();
    loop.runUntilIdle();
    svc::ServiceLog::clear();
    // A sub job's reply carries a reward but no quests_done count, so it must report no score even
    // after the batch time has passed.
    reply(Value::dictionary({{"do_sub_job", Value::dictionary({{"reward", 5}})}}));
    loop.advance(KTGameKit::kScoreBatchSeconds + 1);
    EXPECT_TRUE(svc::ServiceLog::callsOf("game-center").empty());
    reply(Value::dictionary({{"do_job", Value::dictionary({{"quests_done", 12}})}}));
    reply(Value::dictionary({{"claim_achievement", Value::dictionary({{"achievements_collected", 3}})}}));
    // Scores are held back and sent in batches, so the clock has to move past kScoreBatchSeconds
    // before anything shows in the log. Both replies fall into one batch, and the achievement
    // score is listed first although its reply came second.
    loop.advance(KTGameKit::kScoreBatchSeconds + 1);
    EXPECT_EQ(svc::ServiceLog::callsOf("game-center"),
              (std::vector<std::string>{"score achievement_leaderboard 3", "score jobs_leaderboard 12"}));
}

TEST_F(PersistentTest, SoundResponsesPlayInOrderAndClampVolumes) {
    // Volumes are kept within 0 to 100 and may come as numbers or as text: -5 becomes 0 and "250"
    // becomes 100.
    reply(Value::dictionary({{"sound_response",
                              Value::dictionary({{"sounds", Value::array({"coin", "cheer"})},
                                                 {"volume", Value::dictionary({{"sfx", -5}, {"music", "250"}})}})}}));
    EXPECT_EQ(shell->sounds, (std::vector<std::string>{"coin", "cheer"}));
    EXPECT_EQ(shell->soundVolumes(), (std::vector<std::string>{"sfx 0", "music 100"}));
    // An empty volume table adds no line, so the record keeps the two entries of the first
    // response.
    reply(Value::dictionary({{"sound_response", Value::dictionary({{"volume", Value::dictionary()}})}}));
    EXPECT_EQ(shell->soundVolumes().size(), 2u);
}

TEST_F(PersistentTest, BackFromAScreenOffTheStackAsksForTheOneBelow) {
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    reply(Value::dictionary({{"XRNewsLayer", Value::dictionary()}}));
    reply(Value::dictionary({{"XRProfileLayer", Value::dictionary()}}));
    ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XRProfileLayer"));
    // A screen is pushed when the next one replaces it, so the current screen is normally not on
    // the stack. Home went on when news came, and news when the profile came. The profile will not
    // go on when it is left.
    EXPECT_EQ(backIds(), (std::vector<std::string>{"XRHomeLayer", "XRNewsLayer"}));
    EXPECT_EQ(shell->highlightedFor(), "XRProfileLayer");

    shell->pressBackButton(Value());
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].first, "XRNewsLayer");
    EXPECT_TRUE(factory->asked[0].second["from_back"].boolValue());
    EXPECT_EQ(shell->sounds, std::vector<std::string>{XRPersistentUILayer::kBackSound});
    // The entry is taken off when the request is made, not when its reply arrives.
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRHomeLayer"});
    // The reply to the back request is not pushed again.
    reply(Value::dictionary({{"XRNewsLayer", Value::dictionary()}}));
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRHomeLayer"});

    // Back from the news screen asks for home; back from home has nowhere to go.
    shell->pressBackButton(Value());
    // This reply answers a back request, so the news screen being left is not pushed and the stack
    // stays empty. The next press then finds no entry, and must neither ask for anything nor play
    // the back sound.
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    shell->sounds.clear();
    factory->asked.clear();
    shell->pressBackButton(Value());
    EXPECT_TRUE(factory->asked.empty());
    EXPECT_TRUE(shell->sounds.empty());
}

TEST_F(PersistentTest, BackStackPushRules) {
    // The battle pair keeps one entry; the same identifier twice keeps one.
    for (const char* id : {"XRHomeLayer", "XRBattleListLayer", "XRBattleRankLayer", "XRBattleListLayer",
                           "XRBattleRankLayer", "XRNewsLayer"})
        reply(Value::dictionary({{id, Value::dictionary()}}));
    // Each screen is pushed as the next arrives: Home, then Home and List. Leaving Rank replaces
    // List, leaving List replaces Rank, and leaving Rank once more replaces List. That ends in
    // Home and Rank, with the news screen still current and so not listed.
    EXPECT_EQ(backIds(), (std::vector<std::string>{"XRHomeLayer", "XRBattleRankLayer"}));
    auto news = shell->getCurrentScene();
    shell->addToBackStack(news);
    shell->addToBackStack(news);
    EXPECT_EQ(backIds(), (std::vector<std::string>{"XRHomeLayer", "XRBattleRankLayer", "XRNewsLayer"}));
    // Back while the top entry is the current screen's own skips it.
    shell->pressBack();
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].first, "XRBattleRankLayer");
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRHomeLayer"});
}

TEST_F(PersistentTest, CustomBackDropsEntriesWithoutAsking) {
    for (const char* id : {"XRHomeLayer", "XRNewsLayer", "XRCustomBackLayer"})
        reply(Value::dictionary({{id, Value::dictionary()}}));
    // The current screen is pushed by hand to set up the case where its own entry is already on
    // top when it goes back.
    shell->addToBackStack(shell->getCurrentScene());
    EXPECT_EQ(backIds(), (std::vector<std::string>{"XRHomeLayer", "XRNewsLayer", "XRCustomBackLayer"}));
    shell->baseLayerBack(shell->getCurrentScene().get());
    EXPECT_TRUE(factory->asked.empty());
    EXPECT_EQ(shell->sounds, std::vector<std::string>{XRPersistentUILayer::kBackSound});
    // Its own entry and the one below it go.
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRHomeLayer"});
}

// A screen that goes back by itself, with nothing on the stack or while it is
// not kept on the stack, leaves the stack as it is.
TEST_F(PersistentTest, CustomBackWithNothingOfItsOwnOnTheStackDropsNothing) {
    // Sounds are cleared on each call, so the check proves exactly one back sound per press. The
    // factory's record is not cleared, so no request may have been made at any point in the test
    // up to then.
    auto back = [&] {
        shell->sounds.clear();
        shell->baseLayerBack(shell->getCurrentScene().get());
        EXPECT_EQ(shell->sounds, std::vector<std::string>{XRPersistentUILayer::kBackSound});
        EXPECT_TRUE(factory->asked.empty());
    };
    // The first screen, with an empty stack.
    reply(Value::dictionary({{"XRCustomBackLayer", Value::dictionary()}}));
    ASSERT_TRUE(backIds().empty());
    back();
    EXPECT_TRUE(backIds().empty());
    // The screen it asked for arrives, and the stack goes on from there.
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    // Going back by itself does not count as a back request, so the screen that arrives afterwards
    // pushes the one it replaces in the usual way.
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRCustomBackLayer"});

    for (const char* id : {"XRNewsLayer", "XRCustomBackOffStackLayer"}) reply(Value::dictionary({{id, Value::dictionary()}}));
    const std::vector<std::string> kept{"XRCustomBackLayer", "XRHomeLayer", "XRNewsLayer"};
    ASSERT_EQ(backIds(), kept);
    back();
    EXPECT_EQ(backIds(), kept);
}

TEST_F(PersistentTest, LeavingAnAllianceClearsItsEntriesAndGoesHome) {
    // One object serves for all seven entries. This works because the stack keeps the identifier
    // as it was at the push: changing backId later does not alter the earlier entries.
    auto entry = std::make_shared<XRBackEntryScreen>();
    for (const char* id : {"XRHomeLayer", "XREmpireLayer", "XRNewsLayer", "empireBattleHomeData",
                           "XREmpireBattleWarLayer", "XRNewsLayer", "XREmpireLayer"}) {
        entry->backId = id;
        shell->addToBackStack(entry);
    }
    shell->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XREmpireSettingsPopup", Value());
    auto settings = shell->getHighestZOrderPopup();
    ASSERT_TRUE(settings && settings->isKindOf("XREmpireSettingsPopup"));
    shell->empireSettingsPopupPlayerHasQuitEmpire(settings);
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    // The two XREmpireLayer entries, empireBattleHomeData and XREmpireBattleWarLayer are removed
    // from wherever they stand, leaving three of seven. The two news entries now lie side by side,
    // since the rule against repeats applies when pushing and not when clearing.
    EXPECT_EQ(backIds(), (std::vector<std::string>{"XRHomeLayer", "XRNewsLayer", "XRNewsLayer"}));
    EXPECT_EQ(factory->askedIds(), std::vector<std::string>{"XRHomeLayer"});
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"main_news_favor_allies_more_button_press"});
}

TEST_F(PersistentTest, InstallingAScreenSetsBarsAndMultiTouch) {
    reply(Value::dictionary({{"XRHiddenBarsLayer", Value::dictionary()}}));
    EXPECT_EQ(shell->top()->currentFrameLabel(), "both_hidden");
    EXPECT_EQ(shell->bottom()->currentFrameLabel(), "both_hidden");
    EXPECT_FALSE(shell->userInterface()->multiTouch());
    frames(1.0);
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    EXPECT_EQ(shell->top()->currentFrameLabel(), "standard_UI");
    EXPECT_TRUE(shell->userInterface()->multiTouch());
}

TEST_F(PersistentTest, TheCentralPaneScrollsOnlyForScreensThatLetIt) {
    auto holder = shell->menuHolder();
    ASSERT_TRUE(holder && holder->isScrollView());
    reply(Value::dictionary({{"XRStillLayer", Value::dictionary()}}));
    ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XRStillLayer"));
    // Whoever holds the holder as a clip sees the same answer.
    const KTMovieClip& pane = *holder;
    EXPECT_FALSE(pane.scrollEnabled());
    EXPECT_FALSE(pane.activeScrollView());
    frames(1.0);
    // The screens share one pane, so scrolling that one screen turned off has to be turned on
    // again when the next is installed.
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    EXPECT_TRUE(pane.scrollEnabled());
    EXPECT_TRUE(pane.activeScrollView());
}

TEST_F(PersistentTest, ScreensReachTheShellsPaneListAndTimeoutOperationsByName) {
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    auto screen = shell->getCurrentScene();
    ASSERT_TRUE(screen);
    auto pane = shell->menuHolder();
    auto listener = make<PaneListener>();
    // The call goes through the operation's registered name, with the screen first and the
    // arguments wrapped as Values, so it also proves that the name is registered with the shell.
    shell->perform("baseLayer:assignScrollViewDelegate:", {Value(ObjectPtr(screen)), Value(ObjectPtr(listener))});
    // The pane holds its delegate weakly, so the listener lives only as long as the test keeps it.
    // It is told of the pane during the assignment itself, exactly once.
    EXPECT_EQ(pane->scrollDelegate().lock(), listener);
    ASSERT_EQ(listener->appeared.size(), 1u);
    EXPECT_EQ(listener->appeared[0], pane);
    shell->perform("unassignScrollViewDelegate:", {Value(ObjectPtr(screen))});
    EXPECT_FALSE(pane->scrollDelegate().lock());

    shell->sounds.clear();
    shell->perform("selectionList:selectedOption:userData:", {Value(), Value("Newest"), Value()});
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});

    // A request that timed out: its popup goes, a generic popup says so.
    reply(Value::dictionary({{"XRBankPopup", tagged("waiting")}}));
    auto waiting = shell->getHighestZOrderPopup();
    ASSERT_TRUE(waiting && waiting->isKindOf("XRBankPopup"));
    shell->perform("loadingPopupTimeout:", {Value(ObjectPtr(waiting))});
    loop.runUntilIdle();
    auto notice = shell->getHighestZOrderPopup();
    ASSERT_TRUE(notice && notice->isKindOf("XRGenericPopup"));
    EXPECT_EQ(genericHeading(notice), "Request timed out");
    // One popup in the list means the notice has replaced the waiting popup and does not stand on
    // top of it.
    EXPECT_EQ(shell->popupList().size(), 1u);

    // The bars' change animations are not snapped to pixels; the bars themselves are.
    for (const char* name : {"energy_loss", "stamina_refill", "health_refill_full", "currency|loss", "currency|refill"}) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(shell->top()->getChildByNameSequence(name));
        ASSERT_TRUE(clip) << name;
        EXPECT_FALSE(clip->pixelCorrection()) << name;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(shell->top()->getChildByName("energy"))->pixelCorrection());
}

TEST_F(PersistentTest, TheCentralPanesWindowSpansFromTheTopBarToTheBottomBar) {
    auto pane = shell->menuHolder();
    auto topAnchor = shell->top()->getChildByName("anchor");
    auto bottomAnchor = shell->bottom()->getChildByName("anchor");
    ASSERT_TRUE(pane && topAnchor && bottomAnchor);
    // The two anchors and the pane each have their own coordinates, so the points are converted to
    // world space before they are compared.
    const sg::Point top = topAnchor->parent()->convertToWorldSpace(topAnchor->position());
    const sg::Point bottom = bottomAnchor->parent()->convertToWorldSpace(bottomAnchor->position());
    const sg::Rect window = pane->scrollRect();
    EXPECT_GT(window.size.height, 0);
    // The window's top-left corner at the top bar's anchor, its bottom-right at the bottom bar's.
    const sg::Point topLeft = pane->convertToWorldSpace({window.origin.x, window.origin.y + window.size.height});
    const sg::Point bottomRight = pane->convertToWorldSpace({window.origin.x + window.size.width, window.origin.y});
    EXPECT_NEAR(topLeft.x, top.x, 0.01);
    EXPECT_NEAR(topLeft.y, top.y, 0.01);
    EXPECT_NEAR(bottomRight.x, bottom.x, 0.01);
    EXPECT_NEAR(bottomRight.y, bottom.y, 0.01);
    // The bottom bar sits on the screen's bottom-left corner.
    EXPECT_NEAR(shell->bottom()->convertToWorldSpace({0, 0}).y, 0, 0.01);
}

TEST_F(PersistentTest, MenuModesBlockTheirParts) {
    struct Case {
        int mode;
        bool screen, subnav, swipe;
    };
    // Looks up a clip in one of the bars and tells whether it takes touches. The name must be that
    // of a clip directly inside the bar, because the result of the cast is used unchecked.
    auto on = [&](const char* bar, const char* name) {
        auto b = std::string(bar) == "top" ? shell->top() : shell->bottom();
        return std::dynamic_pointer_cast<KTMovieClip>(b->getChildByName(name))->mouseEnabled();
    };
    // Mode 1 blocks everything, 2 the screen alone, 3 the swipe alone, 4 the subnav and the swipe,
    // and 0 and 7 nothing. Each mode is set over the one before, so it must also reopen parts:
    // going from 1 to 2 has to give back the subnav and the swipe.
    for (const Case& c : {Case{0, true, true, true}, Case{1, false, false, false}, Case{2, false, true, true},
                          Case{3, true, true, false}, Case{4, true, false, false}, Case{7, true, true, true}}) {
        SCOPED_TRACE(c.mode);
        shell->setMenuMode(c.mode);
        EXPECT_EQ(shell->menuHolder()->mouseEnabled(), c.screen);
        EXPECT_EQ(on("top", "energy"), c.screen);
        EXPECT_EQ(on("bottom", "chat_panel"), c.screen);
        EXPECT_EQ(on("bottom", "subnav_holder"), c.subnav);
        EXPECT_EQ(on("bottom", "subnav_swipe"), c.swipe);
        EXPECT_EQ(on("bottom", "left_arrow_btn"), c.swipe);
    }
}

TEST_F(PersistentTest, TheOverlayCachesIntoOnePictureAboveIt) {
    // Starts from a known uncached state, whatever the shell did while it was being set up.
    shell->uncacheUI();
    EXPECT_FALSE(shell->isUICached());
    EXPECT_TRUE(shell->mV()->isVisible());
    shell->cacheUI();
    ASSERT_TRUE(shell->isUICached());
    auto picture = shell->screenLock();
    // The picture hangs on the shell itself and not on the overlay's clip, because that clip is
    // hidden for as long as the picture stands in for it.
    EXPECT_EQ(picture->parent(), shell.get());
    EXPECT_EQ(picture->zOrder(), 200);
    EXPECT_FALSE(shell->mV()->isVisible());
    // A second cache keeps the first picture.
    shell->cacheUI();
    EXPECT_EQ(shell->screenLock(), picture);
    shell->uncacheUI();
    EXPECT_FALSE(shell->isUICached());
    EXPECT_FALSE(picture->parent());
    EXPECT_TRUE(shell->mV()->isVisible());
}

namespace {

// The loading popup names what is loading in its header, and a null title
// leaves the header as the layout has it.
TEST_F(PersistentTest, TheLoadingPopupShowsItsTitleAndANullTitleChangesNothing) {
    // The text "no popup" keeps a missing popup or clip apart from a header that is merely empty
    // when a check fails.
    auto header = [](const std::shared_ptr<KTLayerBase>& popup) {
        return popup && popup->mV() ? shell::labelText(popup->mV()->getChildByNameSequence("header|info_txt")) : std::string("no popup");
    };
    auto loading = shell->loadingPopupWithIdentifierAndTitle(Value("XRNewsLayer"), "Fetching news");
    ASSERT_TRUE(loading);
    loop.runUntilIdle();
    frames(0.5);
    EXPECT_EQ(header(loading), "Fetching news");
    // A second configuration with a null title must keep the text set before, not blank it.
    loading->configureWithDictionary(Value::dictionary({{"title", Value::null()}}));
    EXPECT_EQ(header(loading), "Fetching news");
}

// Back after a long time away, a screen without its own refresh asks for the player's data again.
TEST_F(PersistentTest, AScreenBackFromALongAbsenceRefreshesThePlayersData) {
    reply(Value::dictionary({{"XRNewsLayer", Value::dictionary()}}));
    ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XRNewsLayer"));
    factory->asked.clear();
    shell->dataFactoryMovedToForegroundAfterInterval(factory.get());
    // The request goes out within the call, without a run of the loop, and carries no parameters.
    ASSERT_EQ(factory->askedIds(), std::vector<std::string>{"refreshPersistentData"});
    EXPECT_TRUE(factory->asked[0].second.isNil());
}

}  // namespace

TEST_F(PersistentTest, AScreensTitleAndContentHeightReachTheTopBarAndTheCentralPane) {
    reply(Value::dictionary({{"XRHomeLayer", Value::dictionary()}}));
    auto screen = shell->getCurrentScene();
    ASSERT_TRUE(screen);
    auto pane = shell->menuHolder();
    ASSERT_TRUE(pane);
    shell->baseLayerSetTitleString(screen.get(), "ARMORY");
    EXPECT_EQ(shell::labelText(shell->top()->getChildByName("menu_title")), "ARMORY");

    const float window = pane->scrollRect().size.height;
    ASSERT_GT(window, 0);
    struct Case {
        float height;
        bool rubberBanding;
        float contentHeight;
    };
    // Content taller than the window keeps its height and may rubber-band. A height of 0 is raised
    // to the window's and the rubber-banding goes off. With a window of 400, asking for 900 gives
    // 900, and asking for 0 gives 400.
    for (const Case& c : {Case{window + 500, true, window + 500}, Case{0, false, window}}) {
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(screen.get(), c.height, true);
        EXPECT_EQ(pane->scrollRubberBanding(), c.rubberBanding) << c.height;
        EXPECT_EQ(pane->getContentSize(), sg::Size(320, c.contentHeight)) << c.height;
        EXPECT_EQ(pane->scrollPosition().y, pane->scrollTop()) << c.height;  // at the origin: the content's top shows
    }
}
