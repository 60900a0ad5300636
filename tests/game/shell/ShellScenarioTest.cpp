// The client as xr-client runs it, against the fake game server in-process:
// the launch, the splash, the login of xr-fakeserver's sample script, then the
// shell. Each scenario scripts the envelopes of its actions, injects frames
// and taps on the test clock, and reads what the server received.

#include <algorithm>
#include <mutex>

#include "PersistentFixture.h"
#include "framework/display/image/KTTextureLoader.h"
#include "platform/app/NetworkMonitor.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XRDialoguePopup.h"
#include "game/data/KTLogin.h"
#include "framework/ui/widgets/KTPaging.h"
#include "tests/framework/display/input/PaneFixture.h"
#include "platform/foundation/Log.h"
#include "tests/support/ClipClick.h"
#include "tests/support/WindowFinger.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/SourceTree.h"

using namespace shelltest;

namespace {

using ScenarioTest = xrtest::ShellScenario;

std::string envelope(const std::string& action, const std::string& results, const std::string& common) {
    return R"({"action":")" + action + R"(","results":)" + results + R"(,"results_common":)" + common + "}";
}

}  // namespace

TEST_F(ScenarioTest, TheSampleScriptLogsInAsksForHomeAndFillsTheBars) {
    enterShell();
    const auto actions = server->actions();
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[0], "login");
    EXPECT_TRUE(received("XRHomeLayer"));
    EXPECT_TRUE(received("NUVO_getPlayerCertificate"));
    auto s = shell();
    EXPECT_TRUE(s->getCurrentScene()->isKindOf("XRHomeLayer"));
    // The bars from the first player data, the counters at their end values.
    until([] { return false; }, 1.0);
    EXPECT_EQ(topText("energy|status_txt"), "10 / 20");
    EXPECT_EQ(topText("stamina|status_txt"), "5 / 10");
    EXPECT_EQ(topText("health|status_txt"), "100 / 100");
    EXPECT_EQ(topText("level_txt_clip|level_txt"), "LV12");
    EXPECT_EQ(topText("currency|fp_txt"), "42");
    EXPECT_EQ(topText("currency|cash_txt"), "$" + KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(Value(1234567), 3));
    ASSERT_TRUE(s->energyTimer());
    EXPECT_FALSE(s->healthTimer());

    // Thirty seconds on (ticks fall on whole seconds): one point of energy,
    // the refill showing "1", a new minute to wait.
    until([] { return false; }, 30.5);
    EXPECT_EQ(topText("energy|status_txt"), "11 / 20");
    EXPECT_EQ(topText("energy_refill|stat_delta"), "1");
    ASSERT_TRUE(s->energyTimer());
    EXPECT_DOUBLE_EQ(s->energyData()["ticker"].doubleValue(), 60.0);
}

TEST_F(ScenarioTest, APreloadedScreenOpensWithItsImagesAlreadyInTheCache) {
    // The chat popup (one of the common screens) shows a picture no other screen uses.
    KTLibraryCache::libraryCache()->purgeLibraryCache();  // libraries of earlier tests are kept process-wide
    cache->files[server->graphicsUrl() + "test/screens.xml"] = generateLibrary(R"(fps 30
symbol box clip
symbol art bitmap src=chat_art.jpg width=16 height=16
symbol screen clip export=1
  child button box
symbol popup clip export=1
  child button box
  child picture art
)");
    const std::string art = server->graphicsUrl() + "test/chat_art.jpg";
    cache->files[art] = readTextFile(xrtest::sourceTree() / "bundle/Default.jpg");
    enterShell();
    ASSERT_TRUE(until([&] { return KTTextureLoader::pendingRequests() == 0 && sg::TextureCache::shared().textureForKey(art); }, 5.0))
        << ::testing::PrintToString(cache->asked) << " " << ::testing::PrintToString(XRPreloader::preloader()->requests());
    // Asked for by the preload (once per screen class sharing the library; the game's cache makes one download of them).
    EXPECT_GE(std::count(cache->asked.begin(), cache->asked.end(), art), 1);
    const auto& preloaded = XRPreloader::preloader()->requests();
    EXPECT_NE(std::find(preloaded.begin(), preloaded.end(), "class XRChatPopup"), preloaded.end());

    cache->asked.clear();
    auto popup = KTLayerBase::layerWithDictionary(*ClassRegistry::find("XRChatPopup"), Value());
    ASSERT_TRUE(popup);
    ASSERT_TRUE(until([&] { return popup->mV() != nullptr; }, 2.0));
    until([] { return false; }, 0.5);
    auto picture = std::dynamic_pointer_cast<sg::Sprite>(popup->mV()->getChildByName("picture"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->texture(), sg::TextureCache::shared().textureForKey(art));
    EXPECT_TRUE(cache->asked.empty()) << ::testing::PrintToString(cache->asked);
}

TEST_F(ScenarioTest, AGameStartedWithoutANetworkLogsInOnceItIsBack) {
    int machine = app::NetworkMonitor::NotReachable;
    app::NetworkMonitor::setMachineSource([&machine] { return machine; });
    controller = make<AppController>();
    ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
    frames(6.5);
    // No network: the login is refused with the connection alert and nothing reaches the server.
    ASSERT_TRUE(until([] { return !app::AlertCenter::shared().history().empty(); }, 5.0));
    EXPECT_NE(app::AlertCenter::shared().history().front().find("stronger internet"), std::string::npos);
    EXPECT_FALSE(received("login"));
    app::AlertCenter::shared().answer(0);

    // The network comes back; the player taps login on the same run.
    machine = app::NetworkMonitor::ReachableViaLocal;
    controller->userTappedLogin_iOS();
    EXPECT_TRUE(until([&] {
        auto s = shell();
        return received("login") && s && s->getCurrentScene();
    })) << ::testing::PrintToString(server->actions());
    EXPECT_TRUE(app::NetworkMonitor::shared().reachable());
    app::NetworkMonitor::setMachineSource(nullptr);
}

TEST_F(ScenarioTest, ShowClassIsAskedForWithItsParametersInsteadOfTheHomeScreen) {
    server->script("XRNewsLayer", {envelope("XRNewsLayer", "{}", "[]")});
    XRPersistentUILayer::setStartClass("XRNewsLayer", Value::dictionary({{"tab", "wall"}}));
    enterShell();
    XRPersistentUILayer::setStartClass("");
    EXPECT_TRUE(shell()->getCurrentScene()->isKindOf("XRNewsLayer"));
    EXPECT_FALSE(received("XRHomeLayer"));
    ASSERT_TRUE(received("XRNewsLayer"));
    for (const auto& request : server->requests())
        if (request.action == "XRNewsLayer") EXPECT_EQ(request.field("tab"), "wall");
}

TEST_F(ScenarioTest, QueuedGenericPopupsOfAJobOpenInOrderAndTheJobReportsItsScore) {
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:1"), false));
    enterShell();
    server->script("do_job", {envelope("do_job", R"({"quests_done":12})",
                                       R"([{"action":"popup","message":"plain"},
                                           {"action":"popup_queue","message":"first"},
                                           {"action":"popup_queue","message":"second"}])")});
    controller->dataFactory()->submitUserActionWithParams(Value("do_job"), Value::dictionary({{"job_id", 7}}));
    // The job's loading popup fades the top and leaves the overlay's loading behaviour off.
    auto loading = shell()->loadingPopup();
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isKindOf("XRFadeTopLoadingPopup"));
    EXPECT_FALSE(shell()->userInterface()->loadingEnabled());
    ASSERT_TRUE(until([&] { return received("do_job") && shell()->getHighestZOrderPopup() && !shell()->loadingPopup(); }));
    EXPECT_EQ(server->requests().back().field("job_id"), "7");

    std::vector<std::string> opened;
    for (int i = 0; i < 3; ++i) {
        auto top = std::dynamic_pointer_cast<XRGenericPopup>(shell()->getHighestZOrderPopup());
        ASSERT_TRUE(top);
        opened.push_back(std::string(top->className()) + " " + genericHeading(top));
        top->actionCloseWithParams(Value(), Value());
        ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != top; }, 5.0));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"XRGenericPopupQueued first", "XRGenericPopupQueued second",
                                                "XRGenericPopup plain"}));
    until([] { return false; }, KTGameKit::kScoreBatchSeconds + 1);
    EXPECT_EQ(svc::ServiceLog::callsOf("game-center").back(), "score jobs_leaderboard 12");
}

// A rank reached in a fight brings an item: its popup opens first, and the
// rank-up popup of the same reply follows once the player closes it.
TEST_F(ScenarioTest, ARankUpItemRewardOpensItsPopupAndThenTheRankUpPopup) {
    enterShell();
    submit("battle_attack", Value::dictionary({{"target_id", 2}}));
    const auto open = [&] {
        std::vector<std::string> names;
        for (const auto& popup : shell()->popupList()) names.push_back(popup ? popup->className() : "-");
        return names;
    };
    // Once the loading popup has gone, the item's popup stands alone: the rank-up waits.
    ASSERT_TRUE(until([&] { return open() == std::vector<std::string>{"XRRankItemRewardPopup"}; }, 5.0))
        << ::testing::PrintToString(open());
    until([] { return false; }, 1.0);
    EXPECT_EQ(open(), std::vector<std::string>{"XRRankItemRewardPopup"});
    auto item = std::dynamic_pointer_cast<XRGenericPopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(item);
    EXPECT_EQ(genericHeading(item), "Rank Reward");
    EXPECT_EQ(shell::labelText(item->mV()->getChildByNameSequence("centered_contents|popup|info_txt|txt")),
              "Your new rank brings a Plasma Rifle.");
    EXPECT_TRUE(item->mV()->getChildByNameSequence("centered_contents|popup|imageHolder")) << "the item's picture";

    item->actionCloseWithParams(Value(), Value());
    ASSERT_TRUE(until([&] {
        auto top = shell()->getHighestZOrderPopup();
        return top && top != item;
    }, 5.0));
    EXPECT_STREQ(shell()->getHighestZOrderPopup()->className(), "XRRankUpPopup");
}

// An entry of the result queue that no screen answers opens nothing: an
// error in the log, and the popups after it still open.
TEST_F(ScenarioTest, AQueuedEntryThatOpensNothingLetsTheNextPopupOpen) {
    enterShell();
    server->script("do_job", {envelope("do_job", R"({"quests_done":12})",
                                       R"([{"action":"boss_fight_collect_action","collect_reward":{"points":5,"data":[]}},
                                           {"action":"popup_queue","message":"after the reward"}])")});
    std::mutex mutex;
    std::vector<std::string> errors;
    setLogSink([&](LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex);
        if (level == LogLevel::Error) errors.push_back(line);
    });
    submit("do_job", Value::dictionary({{"job_id", 7}}));
    const bool opened = until([&] { return shell()->getHighestZOrderPopup() != nullptr; }, 5.0);
    setLogSink({});
    ASSERT_TRUE(opened);
    auto top = shell()->getHighestZOrderPopup();
    EXPECT_STREQ(top->className(), "XRGenericPopupQueued");
    EXPECT_EQ(genericHeading(top), "after the reward");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("boss_fight_collect_action"), std::string::npos) << errors[0];
}

// A server popup whose layout does not load would stand invisible on top of
// the popup under it, holding the queue: it is dropped with an error, the
// next server popup of the queue opens and takes a finger's tap, and the
// popup under takes touches again.
TEST_F(ScenarioTest, AServerPopupWhoseLayoutDoesNotLoadIsDroppedAndTheQueueGoesOn) {
    enterShell();
    cache->files[server->graphicsUrl() + "test/server.xml"] = generateLibrary(kServerPopupLayouts);
    struct Case {
        const char* what;
        const char* xml;
        const char* linkage;
    };
    for (const Case& c : {Case{"a library that is not there", "test/missing.xml", "server_buttons"},
                          Case{"a linkage its library lacks", "test/server.xml", "server_gone"}}) {
        SCOPED_TRACE(c.what);
        // A screen's confirmation stands under the server's popups.
        shell()->baseLayerShowGenericPopup(nullptr, Value::dictionary({{"title", "Under"}, {"message", "below"}, {"show_buttons", 1}}));
        ASSERT_TRUE(until([&] { auto top = shell()->getHighestZOrderPopup(); return top && top->configured(); }, 5.0));
        auto under = shell()->getHighestZOrderPopup();
        EXPECT_EQ(genericHeading(under), "Under");

        server->script("do_job", {envelope("do_job", R"({"quests_done":12})",
                                           std::string(R"([{"action":"XRGenericServerPopup","xml":")") + c.xml +
                                               R"(","linkage":")" + c.linkage + R"(","title":"Lost"},
                                               {"action":"XRGenericServerPopup","xml":"test/server.xml","linkage":"server_buttons",
                                                "close_button":true,"title":"Found","buttons":{"ok_btn":{"close_on_click":true}}}])")});
        std::mutex mutex;
        std::vector<std::string> dropped;
        setLogSink([&](LogLevel level, const std::string& line) {
            std::lock_guard lock(mutex);
            if (level == LogLevel::Error && line.find("dropped") != std::string::npos) dropped.push_back(line);
        });
        submit("do_job", Value::dictionary({{"job_id", 7}}));
        std::shared_ptr<XRGenericServerPopup> found;
        const bool opened = until([&] {
            found = std::dynamic_pointer_cast<XRGenericServerPopup>(shell()->getHighestZOrderPopup());
            return found && found->configured();
        }, 5.0);
        setLogSink({});
        auto top = shell()->getHighestZOrderPopup();
        ASSERT_TRUE(opened) << "the queue waits behind " << (top ? top->className() : "no popup");
        EXPECT_EQ(shell::labelText(found->mV()->getChildByNameSequence("popup|title_txt")), "Found");
        // Under it the screen's popup, and no other server popup.
        const auto open = shell()->getAllPopups();
        EXPECT_EQ(open.front(), under);
        EXPECT_EQ(std::count_if(open.begin(), open.end(), [](const auto& p) { return p && p->isKindOf("XRGenericServerPopup"); }), 1);
        ASSERT_EQ(dropped.size(), 1u) << ::testing::PrintToString(dropped);
        EXPECT_NE(dropped[0].find(c.linkage), std::string::npos) << dropped[0];

        // The good one closes at a tap on its button; the one under then takes its own.
        auto close = std::dynamic_pointer_cast<KTMovieClip>(found->mV()->getChildByNameSequence("popup|optional_scroll|ok_btn"));
        ASSERT_TRUE(close);
        EXPECT_EQ(xrtest::touchClip(close).kind, xrtest::TouchOutcome::Tapped);
        ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() == under; }, 5.0));
        until([] { return false; }, 0.5);
        auto cancel = std::dynamic_pointer_cast<KTMovieClip>(
            under->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|cancel_btn"));
        const auto outcome = xrtest::touchClip(cancel);
        EXPECT_EQ(outcome.kind, xrtest::TouchOutcome::Tapped)
            << "covered by " << (outcome.cover ? outcome.cover->instanceName() : "nothing");
        ASSERT_TRUE(until([&] { return !shell()->getHighestZOrderPopup(); }, 5.0));
    }
}

TEST_F(ScenarioTest, BackFromAScreenOffTheStackAsksTheServerForTheOneBelow) {
    enterShell();
    server->script("XRNewsLayer", {envelope("XRNewsLayer", "{}", "[]")});
    shell()->newsClick(Value(), Value());
    ASSERT_TRUE(until([&] { return shell()->getCurrentScene()->isKindOf("XRNewsLayer"); }));
    // The profile is answered on the device and does not go on the stack.
    shell()->getSceneInformation(Value("XRProfileLayer"));
    ASSERT_TRUE(until([&] { return shell()->getCurrentScene()->isKindOf("XRProfileLayer"); }));
    EXPECT_FALSE(received("XRProfileLayer"));
    const size_t before = server->requestCount();
    shell()->pressBackButton(Value());
    ASSERT_TRUE(until([&] { return shell()->getCurrentScene()->isKindOf("XRNewsLayer"); }));
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().action, "XRNewsLayer");
    EXPECT_EQ(requests.back().field("from_back"), "1");
    // Home stays below; the news screen answering the back request is not pushed again.
    ASSERT_EQ(shell()->backStackEntries().size(), 1u);
    EXPECT_EQ(shell()->backStackEntries()[0]["identifier"].stringValue(), "XRHomeLayer");
}

TEST_F(ScenarioTest, BarButtonsAndConfirmActionsReachTheServer) {
    server->script("XRHomeLayer", {envelope("XRHomeLayer", R"({"XRHomeLayer":{}})", "[]")});
    enterShell();
    // Before any player data the energy bar does nothing.
    shell()->pressEnergy(Value());
    loop.runUntilIdle();
    EXPECT_FALSE(shell()->getHighestZOrderPopup());

    // The quick list's "BUY GEAR" asks for the gear shop; "BANK" opens the bank here.
    shell()->processCashPopupSelection(Value::dictionary({{"identifier", "XRCashPopup"}, {"selection", "BUY GEAR"}}));
    ASSERT_TRUE(until([&] { return received("shopGearSubpage") && !shell()->loadingPopup(); }));
    const size_t before = server->requestCount();
    shell()->processCashPopupSelection(Value::dictionary({{"identifier", "XRCashPopup"}, {"selection", "BANK"}}));
    loop.runUntilIdle();
    auto bank = shell()->getHighestZOrderPopup();
    ASSERT_TRUE(bank);
    EXPECT_TRUE(bank->isKindOf("XRBankPopup"));
    EXPECT_EQ(server->requestCount(), before);
    shell()->closePopup(bank);

    // A confirm with an action and a screen submits the action only, with empty parameters.
    shell()->genericPopupConfirmWithParams(
        nullptr, Value::dictionary({{"close_action", "recharge_stamina"}, {"close_scene", "XRNewsLayer"}}));
    ASSERT_TRUE(until([&] { return received("recharge_stamina") && !shell()->loadingPopup(); }));
    EXPECT_FALSE(received("XRNewsLayer"));
    auto sent = server->requests().back();
    EXPECT_EQ(sent.action, "recharge_stamina");
    // Nothing but the action and the fields every request carries.
    EXPECT_EQ(sent.fields.size(), xrtest::FakeGameServer::identityFieldNames().size() + 3);
}

TEST_F(ScenarioTest, AFingerSwipeOnTheSwipeAreaMovesBetweenMenus) {
    enterShell();
    auto s = shell();
    auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(s->bottom()->getChildByName("subnav_swipe"));
    ASSERT_TRUE(swipe);
    // The layout's area has no art to touch: a box the size of the screen stands in.
    swipe->addChildWithName(panetest::box(320, 480), "area");
    auto menu = [&] { return Value(ObjectPtr(s->getAssetForLinkName("subnav_secondary"))); };
    s->baseLayerSetSecondaryMenus(nullptr, Value::array({menu(), menu()}));
    auto drag = [&](float fromX, float toX) {
        static int id = 100;
        auto& director = sg::Director::shared();
        auto t = std::make_shared<sg::Touch>(++id, director.convertToUI({fromX, 200}));
        director.touchDispatcher().touchesBegan({t}, nullptr);
        until([] { return false; }, 0.1);
        t->moveTo(director.convertToUI({toX, 200}), 0);
        director.touchDispatcher().touchesMoved({t}, nullptr);
        director.touchDispatcher().touchesEnded({t}, nullptr);
        loop.runUntilIdle();
    };
    // Right to left shows the next menu, left to right the one before.
    drag(250, 100);
    EXPECT_EQ(s->currentSecondaryMenu(), 1);
    drag(100, 250);
    EXPECT_EQ(s->currentSecondaryMenu(), 0);
    // The mini chat panel switches the swipes off.
    s->setSubnavSwipesEnabled(false);
    drag(250, 100);
    EXPECT_EQ(s->currentSecondaryMenu(), 0);
}

TEST(ShellLayouts, TheSampleScriptServesTheLayoutsTheTestsDescribe) {
    for (const auto& [path, file] : shellLayouts()) {
        std::string error;
        const std::string xml = libgen::generate(layoutDescription(file), &error);
        ASSERT_TRUE(error.empty()) << file << ": " << error;
        EXPECT_EQ(readTextFile(sampleScript() / "graphics" / path), xml)
            << "regenerate with: xr-libgen tests/game/shell/layouts/" << file << " tools/xr-fakeserver/sample/graphics/"
            << path;
    }
}

TEST_F(ScenarioTest, AGuidedFlowFramesTheEnergyButtonAndItsDialogueStepsToItsClose) {
    enterShell();
    server->script("KTUserFlow",
                   {envelope("KTUserFlow", R"({"currently_shown":{"tut_step":"3"},"flow_ui_definitions":[
                        {"focusDefinitions":[{"instance":"energy","params":{"help_dialogue":{"text":"tut_energy"}}},
                                             {"params":{"dialogue":[{"text":"tut_hello"},{"text":"tut_bye","side":"right"}]}}]}]})",
                             "[]")});
    ask("KTUserFlow");
    auto ui = shell()->userInterface();
    auto energy = shell()->top()->getChildByName("energy");
    ASSERT_TRUE(until([&] {
        for (const auto& r : ui->reticleObjects())
            if (r.focusMC == energy && r.helpMC && r.helpMC->opacity() == 255) return true;
        return false;
    }, 5.0));
    auto dialogue = std::dynamic_pointer_cast<XRDialoguePopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(dialogue);
    auto root = dialogue->popupInterface();
    EXPECT_EQ(shell::labelText(root->getChildByNameSequence("chat_bubble_text|txt")), "tut_hello");
    // Two taps step the dialogue to its close.
    for (const char* next : {"tut_bye", ""}) {
        ASSERT_TRUE(until([&] { return dialogue->readyToContinue(); }, 2.0));
        tap(root);
        if (*next) {
            ASSERT_TRUE(until([&] { return dialogue->readyToContinue(); }, 2.0));
            EXPECT_EQ(shell::labelText(root->getChildByNameSequence("chat_bubble_text|txt")), next);
            EXPECT_EQ(dialogue->currentSide(), XRDialoguePopup::Right);
        }
    }
    ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != dialogue; }, 2.0));

    // What the flow reply said is shown rides on the next request only.
    ask("XRNewsLayer");
    ask("XRNewsLayer");
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].field("tut_step"), "3");
    EXPECT_EQ(requests.back().fieldCount("tut_step"), 0u);
}

TEST_F(ScenarioTest, ShowingALocallyAnsweredPopupOpensItWithTheParameters) {
    XRPersistentUILayer::setStartClass("XRDialoguePopup",
                                       Value::dictionary({{"dialogue", Value::array({Value::dictionary({{"text", "tut_hi"}})})}}));
    controller = make<AppController>();
    ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
    frames(6.5);
    ASSERT_TRUE(until([&] {
        auto s = shell();
        return s && s->isConfigured() && s->getHighestZOrderPopup() && received("NUVO_getPlayerCertificate");
    })) << ::testing::PrintToString(server->actions());
    XRPersistentUILayer::setStartClass("");
    EXPECT_FALSE(received("XRDialoguePopup"));
    auto dialogue = std::dynamic_pointer_cast<XRDialoguePopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(dialogue);
    ASSERT_TRUE(until([&] { return dialogue->readyToContinue(); }, 2.0));
    EXPECT_EQ(shell::labelText(dialogue->popupInterface()->getChildByNameSequence("chat_bubble_text|txt")), "tut_hi");
    EXPECT_TRUE(dialogue->popupInterface()->isVisible());
    EXPECT_TRUE(dialogue->isVisible());
    EXPECT_GT(dialogue->mV()->opacity(), 0);
}

namespace {

// The first clip of that name below the node.
std::shared_ptr<KTMovieClip> findNamed(const sg::NodePtr& node, const std::string& name) {
    for (const auto& child : node ? node->children() : std::vector<sg::NodePtr>{}) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
        if (clip && clip->getName() == name) return clip;
        if (auto found = findNamed(child, name)) return found;
    }
    return nullptr;
}

std::shared_ptr<XRLoginLayer> shownLogin() {
    auto scene = KTSceneManager::currentScene();
    for (const auto& child : scene ? scene->children() : std::vector<sg::NodePtr>{})
        if (auto login = std::dynamic_pointer_cast<XRLoginLayer>(child); login && login->mV()) return login;
    return nullptr;
}

}  // namespace

// MORE, LOG OUT and the login button, each clicked where it is drawn, bring
// the player back to the home screen, as often as the player likes.
TEST_F(ScenarioTest, LogOutFromMoreAndTheLoginButtonLeadBackToTheHomeScreen) {
    enterShell();
    auto& director = sg::Director::shared();
    const sg::Size window = director.winSize();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        until([] { return false; }, 2.0);  // the bars' entry ends
        auto more = findNamed(shell()->bottom(), "more_btn");
        ASSERT_TRUE(more);
        xrtest::hostTapAt(xrtest::drawnCentre(more->getChildByNameSequence("btn|txt").get()));
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->getCurrentScene() && s->getCurrentScene()->isKindOf("XRMoreLayer") && !s->loadingPopup();
        })) << ::testing::PrintToString(server->actions());
        until([] { return false; }, 0.5);  // the screen's entry ends

        // LOG OUT lies below the window's foot: a finger drags the list up first.
        auto logOut = shell()->getCurrentScene()->mV()->getChildByNameSequence("log_out|title_txt");
        ASSERT_TRUE(logOut);
        app::TouchInput finger;
        for (int drag = 0; drag < 4 && xrtest::drawnCentre(logOut.get()).y > window.height / 2; ++drag) {
            finger.pointerDown(1, {160, 300}, RunLoop::main().time());
            for (float y = 290; y >= 60; y -= 10) {
                until([] { return false; }, 1.0 / 30);
                finger.pointerMoved(1, {160, y}, RunLoop::main().time());
            }
            finger.pointerUp(1, {160, 60}, RunLoop::main().time());
            until([] { return false; }, 2.0);  // the list comes to rest
        }
        const sg::Point logOutAt = xrtest::drawnCentre(logOut.get());
        ASSERT_TRUE(logOutAt.y > 0 && logOutAt.y < window.height / 2) << logOutAt.y;
        xrtest::hostTapAt(logOutAt);
        ASSERT_TRUE(until([] { return shownLogin() != nullptr; }, 5.0));
        until([] { return false; }, 0.5);  // the login screen is drawn
        EXPECT_FALSE(shell());
        EXPECT_EQ(UserDefaults::standard().stringForKey("previousLogin"), "loggedOut");
        EXPECT_FALSE(KTLogin::getSingleton()->isLoggedIn());

        const auto before = server->actions();
        const auto logins = std::count(before.begin(), before.end(), "login");
        auto button = shownLogin()->mV()->getChildByNameSequence("iphone_btn|btn|txt");
        ASSERT_TRUE(button);
        xrtest::hostTapAt(xrtest::drawnCentre(button.get()));
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->isConfigured() && s->getCurrentScene() && s->getCurrentScene()->isKindOf("XRHomeLayer") &&
                   !s->loadingPopup();
        })) << ::testing::PrintToString(server->actions());
        auto actions = server->actions();
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "login"), logins + 1);
        EXPECT_TRUE(KTLogin::getSingleton()->isLoggedIn());
        EXPECT_TRUE(server->problems().empty()) << ::testing::PrintToString(server->problems());
    }
}
