// The mission map screen: configuration, areas arriving, selecting and
// running jobs, applying job replies, the result clips, and the follow-ups
// (navigation, leaving, collecting, bought requirements, highlights,
// stages and the boss).

#include <gmock/gmock.h>

#include "MissionsFixture.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/heroes/records/XRInventoryItem.h"

using namespace missiontest;

namespace {

// The server's entry for a job done: its progress towards the next level
// as done of needed, and the level it stands at.
Value attempt(int64_t id, int done, int needed, int level, Fields more = {}) {
    // success is true in the base entry, so a test that wants to vary it passes the key through
    // more. The numbers map straight to the server's fields: attempt(11, 4, 5, 0) reads as 4 of 5
    // done at level 0, which the map turns into a ratio of 0.8.
    Value entry = Value::dictionary({{"success", true}, {"questId", id}, {"progress", done}, {"progress_req", needed},
                                     {"progress_level", level}});
    // The extra fields are written last, so a caller can add keys such as "unlocked" or "boss" and
    // can also override one of the five fixed ones.
    for (const auto& [key, value] : more) entry.setObjectForKey(Value(key), value);
    return entry;
}

// The player's first job: job 1 untouched, job 2 done once, job 3 locked.
const Value kAnimatedFirstJob = area(3, {quest(1), quest(2, {{"progress_level", 1}}), quest(3, {{"unlocked", 0}})});

// The order matters, because the tests address these jobs in two ways. clickJob takes the button's
// position, 1 to 3, while replies and delegate calls take the ids 10 to 12. So clickJob(screen, 2)
// opens job 11. Job 12 is locked and final, which makes it the target for checks that a locked job
// does nothing or that a reply unlocks it.
std::vector<Value> popupArea() {
    return {quest(10, {{"energy", 5}}), quest(11, {{"progress_level", 1}, {"progress", 2}}),
            quest(12, {{"is_final", 1}, {"unlocked", 0}})};
}

}  // namespace

// Configuring is checked from both sides: the calls the shell delegate recorded, then the texts
// found by walking the clip tree. A path such as "bg|gain_title_txt" names nested children from
// the outside in, so renaming a clip in the library breaks the lookup as surely as a wrong text
// does.
TEST_F(MissionsTest, ConfiguringTellsTheShellAndWritesTheFixedTexts) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    ASSERT_EQ(delegate->callsNamed("baseLayer:setTitleString:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:")[0].args[0], Value("MISSIONS"));
    // The shell's own scroll area is given no height and sent to its origin once, while the map's
    // pane below has scrolling enabled. Dragging the map is therefore the pane's work and not the
    // shell's.
    const auto scroll = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].args, (std::vector<Value>{Value(0.0f), Value(true)}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"jobs_UI_window"});

    EXPECT_EQ(textAt(screen->jobPopup(), "bg|required_title_txt"), "REQUIRED");
    EXPECT_EQ(textAt(screen->jobPopup(), "bg|gain_title_txt"), "GAIN");
    EXPECT_EQ(textAt(screen->challengePopup(), "locked|found_txt"), "FOUND IN THIS AREA'S BOSS FIGHT");
    EXPECT_EQ(textAt(screen->challengePopup(), "great|title"), "GREAT");
    EXPECT_EQ(textAt(screen->challengePopup(), "bg|win_txt"), "WIN:");
    EXPECT_EQ(textAt(screen->leaveSubNav(), "leave_btn|btn|txt"), "LEAVE");
    EXPECT_EQ(textAt(screen->jobSubNav(), "job_btn|btn|txt"), "DO JOB");
    EXPECT_EQ(textAt(screen->challengeSubNav(), "collect_btn|btn|txt"), "COLLECT");
    // No energy is passed to showMap here, so 50 is the default that comes with the fixture's
    // player data. Tests that need another amount set current_player_energy in the header fields.
    EXPECT_EQ(screen->currentClientEnergy(), Value(50));
    EXPECT_TRUE(screen->mapScrollArea()->scrollEnabled());
    // Showing a map that was handed its data must not send a request of its own. Tests further
    // down count submissions from this empty start.
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The sample script's map: area 3 (animated) with its first job current,
// a job run on it, and the way to area 1.
TEST_F(MissionsTest, TheSampleMapRunsAJobAndMovesToAnotherArea) {
    auto screen = showSample<XRJobsLayer>();
    ASSERT_TRUE(screen);
    // The area's library loads asynchronously, so the screen exists before its area does. Reading
    // currentArea() without this wait could give null.
    loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
    // The cast doubles as a check: it gives null if the sample's area was built as another class,
    // and the assertion then stops the test before the animated calls below.
    auto map = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(map);
    auto header = screen->jobsLayerInterface()->header();
    EXPECT_TRUE(std::dynamic_pointer_cast<XRJobsLayerStageHolder>(header->stage_navigator_scroll()->getChildByName("stage_3"))->selected());
    EXPECT_EQ(screen->currentClientEnergy(), Value(20));
    EXPECT_EQ(map->selectedJobButton(), map->getChildByName("job_1"));
    // The final job is locked; the boss of the job done once waits to be
    // fought, and the way on is open; the worked secret job is open.
    EXPECT_FALSE(KTClipEvents::hasEventType(*at(map, "job_3"), "ON_CLICK"));
    EXPECT_TRUE(at(map, "boss_btn")->isVisible());
    EXPECT_TRUE(KTClipEvents::hasEventType(*at(map, "boss_btn"), "ON_CLICK"));
    EXPECT_TRUE(KTClipEvents::hasEventType(*at(map, "subway_btn_holder"), "ON_CLICK"));
    EXPECT_TRUE(at(map, "secret_job_1")->isVisible());
    EXPECT_FALSE(at(map, "secret_job_2")->isVisible());

    // The current job was selected when the area arrived. The scroll lets go of it, so the next
    // tap counts as the first one. Without this, the tap after it would not start from a clean
    // selection and the request count below would no longer prove the two-tap rule.
    screen->onAreaScrolledOrZoomed();
    clickJob(screen, 1);
    // The button needs this time to get through its opening animation before the second tap.
    seconds(0.5);
    clickJob(screen, 1);
    // Two taps and exactly one request: the first tap selected the job and the second ran it. The
    // animated map uses its own request name, where the popup map sends "do_job".
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job_animated"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 1}}));
    ASSERT_TRUE(replyFromSample("do_job_animated.json"));
    // The reply is merged into the area's record, so the job is read back from areaItem() and not
    // from the reply. Index 0 is the job shown by job_1.
    auto done = XRJobItem::recordFromValue(screen->areaItem()["jobs"].at(0));
    ASSERT_TRUE(done);
    EXPECT_FLOAT_EQ(done->progress_ratio().floatValue(), 0.75f);
    EXPECT_EQ(screen->areaItem()["highlight_zone_ids"], Value::array({2}));
    // The result shows on the job's own button: it is selected again, its
    // info button shows, its reward bubble plays the gains and its bar fills.
    auto played = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(map->getChildByName("job_1"));
    ASSERT_TRUE(played);
    EXPECT_EQ(map->selectedJobButton(), played);
    EXPECT_TRUE(at(map, "info_btn_1")->isVisible());
    auto bubble = played->popup_rewards();
    ASSERT_TRUE(bubble);
    // A frame past 0 shows that the bubble has started to play; merely finding the clip would also
    // succeed for one that stands still.
    EXPECT_GT(bubble->currentFrame(), 0);
    EXPECT_EQ(textAt(bubble, "popup|txt_money"), "+$150");
    EXPECT_EQ(textAt(bubble, "popup|txt_exp"), "+5 XP");
    EXPECT_FALSE(screen->currentJobResult()) << "no result clip on an animated map";
    seconds(0.5);
    // The bar's horizontal scale is the progress ratio itself, 0.75 as in the record above. It is
    // read only after the half second because the bar moves there over time.
    EXPECT_FLOAT_EQ(played->progress_bar()->scaleX(), 0.75f);

    ASSERT_TRUE(replyFromSample("set_stage.json"));
    // currentArea() may be null while the new library loads, so the wait asks for an area that is
    // present and different. The test still holds the old map through its shared pointer, so the
    // new area cannot be given the same address and be mistaken for it.
    loop->runUntil([&] { return screen->currentArea() && screen->currentArea() != map; }, 5.0);
    ASSERT_TRUE(screen->currentArea());
    // The class name is compared to tell a plain area from the animated one, since the area type
    // decides whether taps open a popup or select a button.
    EXPECT_STREQ(screen->currentArea()->className(), "XRJobArea");
    EXPECT_EQ(screen->areaItem()["stage_id"], Value(1));
    EXPECT_EQ(textAt(screen->currentArea(), "job_1|job_txt_shadow"), "Job 1");
    EXPECT_EQ(textAt(screen->currentArea(), "job_1|percent_txt"), "25%");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The rule kept here is that the last area asked for wins, whatever order the libraries finish in.
// Area 2 is requested first and area 3 second; if area 2 were still accepted on loading, it would
// end up in the pane beside area 3 or instead of it.
TEST_F(MissionsTest, AnAreaThatLoadsAfterANewerOneWasAskedForIsDropped) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    // Both answers arrive before either library has loaded.
    for (const int n : {2, 3}) {
        std::optional<Error> failure;
        // The two envelopes go directly to the parser with no turn of the loop between them, so
        // both loads are pending at once. Running the loop in between could let area 2 finish, and
        // nothing would be left to drop.
        ASSERT_TRUE(parser->jsonResponderResponseReceivedError(nullptr, envelope("set_stage", area(n, popupArea())), &failure));
    }
    settle();
    loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
    // A second settle after area 3 is in place gives a late area 2 its chance to appear. Without
    // it the count below could pass simply because the stale load had not come in yet.
    settle();
    auto pane = screen->mapScrollArea();
    ASSERT_EQ(pane->subclipNames().size(), 1u);
    EXPECT_EQ(pane->subclipNames()[0], "maps/area_3/area_3.xml");
    EXPECT_STREQ(screen->currentArea()->className(), "XRJobAreaAnimated");
    EXPECT_EQ(screen->areaItem()["stage_id"], Value(3));

    // An area library that does not load leaves the pane empty; the header still moves.
    reply("set_stage", area(1, popupArea(), {}, {{"area_library", "maps/area_9/area_9.xml"}}));
    // The null is the point of this step: after a failed load the screen must let go of the
    // previous area, or taps and job replies would go on acting on a map the header no longer
    // names.
    EXPECT_EQ(screen->currentArea(), nullptr);
    // The clip named after the library still sits in the pane although no area came out of it.
    // Code that wants to know whether a map is showing has to ask currentArea() and not look for
    // children.
    EXPECT_TRUE(screen->mapScrollArea()->findChildByName("maps/area_9/area_9.xml"));
}

TEST_F(MissionsTest, AnAreaShownWithTabletArtZoomsInNoFurtherThanItsOwnSize) {
    struct PhoneArtAgain {
        // The tablet flag is static and outlives the test. Resetting it in a destructor covers the
        // early return of a failed ASSERT as well, which a plain call at the end would miss,
        // leaving later tests to run with tablet art.
        ~PhoneArtAgain() { KTLibrary::setUseTabletAssets(false); }
    } phoneArtAgain;
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    for (const bool tablet : {false, true}) {
        if (tablet) {
            // The flag is switched before area 2 is requested, so that this area is the one shown
            // with tablet art. The area from the first round was shown with phone art.
            KTLibrary::setUseTabletAssets(true);
            setStage(screen, area(2, popupArea()));
        }
        auto shown = screen->currentArea();
        ASSERT_TRUE(shown);
        // Both rounds ask for the same 1.5. Phone art takes the scale as given, while tablet art
        // is held at 1.0, so the result differs through the art alone.
        shown->gotoZoomWithZoomScaleAndGotoOrigin(*screen->mapScrollArea(), 1.5f, true);
        EXPECT_FLOAT_EQ(shown->scaleX(), tablet ? 1.0f : 1.5f) << (tablet ? "tablet" : "phone");
    }
}

// Each area the map moves to opens over the first open secret job the
// player has not worked yet, brought to the middle of the window; without
// one, over the current job, the window back at the area's corner.
TEST_F(MissionsTest, EachAreaOpensOverItsUnworkedSecretJobOrItsCurrentJob) {
    // lastQuestId names the current job by id: 12 is the third quest, hence the button job_3. The
    // secret jobs are added case by case further down.
    auto screen = showMap(area(1, {quest(10), quest(11), quest(12)}, {{"lastQuestId", 12}}));
    ASSERT_TRUE(screen);
    auto pane = screen->mapScrollArea();
    const sg::Rect window = pane->scrollRect();
    // The middle is the pane's position plus the scroll window's origin plus half the window's
    // size, taken to world space through the pane's parent. The centres of the buttons are in
    // world space too, so the two can be compared whatever the area's scroll or zoom.
    const sg::Point middle = pane->parent()->convertToWorldSpace(
        {pane->position().x + window.origin.x + window.size.width / 2, pane->position().y + window.origin.y + window.size.height / 2});
    auto centreOf = [&](const std::string& name) {
        const sg::Rect r = worldBounds(screen->currentArea()->getChildByName(name));
        return sg::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    // A button counts as inside when its centre lies in the window, edges included. One that is
    // partly visible with its centre outside counts as out of view.
    auto inWindow = [&](const std::string& name) {
        const sg::Point c = centreOf(name);
        const sg::Point corner = pane->parent()->convertToWorldSpace({pane->position().x + window.origin.x, pane->position().y + window.origin.y});
        return c.x >= corner.x && c.x <= corner.x + window.size.width && c.y >= corner.y && c.y <= corner.y + window.size.height;
    };
    // In subjob the second argument says whether the job is open and the third, true when left
    // out, whether it has been worked. In the first case job 1 is worked, so job 2 is chosen
    // although job 3 qualifies as well: the first match wins.
    struct Case {
        std::vector<Value> secrets;
        int centred;  // the secret job in the middle, or 0 for the current job
    } cases[] = {
        {{subjob(1, true), subjob(2, true, false), subjob(3, true, false)}, 2},
        {{subjob(1, false, false), subjob(2, true), subjob(3, true, false)}, 3},  // a locked one is passed over
        {{subjob(1, true), subjob(2, true)}, 0},                                  // all worked
    };
    for (const Case& c : cases) {
        // The quests and lastQuestId stay the same in every round, so only the secret jobs can
        // change where the area opens.
        setStage(screen, area(1, {quest(10), quest(11), quest(12)}, {{"lastQuestId", 12}, {"subjobs", Value::array(c.secrets)}}));
        ASSERT_TRUE(screen->currentArea());
        if (c.centred == 0) {
            // The round before left the window over secret_job_3, so a position of 0 also shows
            // that the scroll of the earlier area is not carried over to the next.
            EXPECT_FLOAT_EQ(pane->scrollPosition().x, 0);
            EXPECT_TRUE(inWindow("job_3"));
            EXPECT_FALSE(inWindow("secret_job_2"));
            continue;
        }
        const std::string name = "secret_job_" + std::to_string(c.centred);
        const sg::Point at = centreOf(name);
        EXPECT_NEAR(at.x, middle.x, 40) << name;
        EXPECT_NEAR(at.y, middle.y, 40) << name;
        // The current job has to be out of view. Otherwise the secret job might be near the middle
        // only because the window happened to cover both, which would say nothing about which of
        // them was preferred.
        EXPECT_FALSE(inWindow("job_3")) << name;
    }
}

TEST_F(MissionsTest, ThePlayersFirstJobZoomsOutThenSlowlyToTheJobUnlessATutorialHoldsItBack) {
    auto screen = showMap(kAnimatedFirstJob);
    ASSERT_TRUE(screen);
    auto area = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(area);
    auto pane = screen->mapScrollArea();
    // The job is selected as the zoom begins, not when it ends. The second half relies on this:
    // there, no selection means that the zoom has not started.
    EXPECT_EQ(area->selectedJobButton(), area->getChildByName("job_1"));
    EXPECT_FLOAT_EQ(area->zoomSpeed(), 1.0f);  // back to normal once the zoom started
    // 0.25 s at speed 0.14: still zooming after 1.7 s, done by 1.8 s.
    seconds(1.7);
    // The pane takes no mouse input while the zoom runs, which makes mouseEnabled the sign of its
    // end. 0.25 / 0.14 is about 1.79 s, so 1.7 s falls just before the end and 1.85 s just after.
    EXPECT_FALSE(pane->mouseEnabled());
    seconds(0.15);
    EXPECT_TRUE(pane->mouseEnabled());
    EXPECT_TRUE(pane->scrollEnabled());

    // A slide-in popup open when the area arrives: the zoom waits for its close.
    useShellPopups();
    // The popup has to be opened before the area is set, because the map looks for an open popup
    // at the moment the area arrives.
    ASSERT_TRUE(replyFromSample("XRSlideInPopup.json"));
    setStage(screen, kAnimatedFirstJob);
    auto second = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(second);
    // The area is already on screen but holds its zoom back, and the missing selection shows it.
    EXPECT_EQ(second->selectedJobButton(), nullptr);
    // The slide-in popup tells the shell it closed; the shell tells the map.
    seconds(10);
    passOnHanded("slide_in_popup_close");
    EXPECT_EQ(second->selectedJobButton(), second->getChildByName("job_1"));
    // The flag is cleared together with the start of the zoom, so the wait belongs to this one
    // arrival.
    EXPECT_FALSE(screen->waitingOnTutorialPopupToDoInitialZoom());
}

TEST_F(MissionsTest, ATapOnAJobOpensItsDetailsAndTheRightBar) {
    // The three jobs lead to three different bars. Job 10 is an ordinary job, challenge 11 lacks
    // its required item (0 of 1), and challenge 12 stands at 3 of 10, enough to collect.
    auto screen = showMap(area(1, {quest(10), challengeQuest(11, {{"req_items", Value::array({requirement(3, "loot", 0, 1)})}}),
                                   challengeQuest(12, {{"progress", 3}, {"progress_req", 10}})}));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    auto root = screen->jobsLayerInterface();
    EXPECT_EQ(screen->currentJobID(), Value(10));
    EXPECT_EQ(screen->openPopup(), screen->jobPopup());
    EXPECT_EQ(labelOf(root), "open");
    EXPECT_EQ(screen->currentSubNav(), screen->jobSubNav());
    // While the popup is open, the map and the header's children take no mouse input, so a tap
    // cannot reach another job behind it. Closing has to restore both, which the leaving test
    // checks.
    EXPECT_FALSE(screen->mapScrollArea()->mouseEnabled());
    EXPECT_FALSE(root->header()->mouseChildren());
    EXPECT_EQ(delegate->sounds().back(), "click");
    const auto menus = delegate->callsNamed("baseLayer:setSecondaryMenus:");
    ASSERT_FALSE(menus.empty());
    // The bar is handed to the shell as the first entry of a menu list, and it must be the very
    // same object as jobSubNav(), since the test and the screen click through that instance.
    EXPECT_EQ(menus.back().args[0].at(0).asObject(), screen->jobSubNav());
    auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(screen->jobPopup()->job_image());
    ASSERT_TRUE(swipe);
    // The picture must not react to swipes yet while the popup is still opening. The 45 frames
    // that follow carry it past the point where the listeners are added.
    EXPECT_FALSE(swipe->hasSwipeListeners());
    frames(45);
    EXPECT_TRUE(swipe->hasSwipeListeners());  // armed at frame 41

    struct Case {
        int64_t id;
        std::shared_ptr<XRJobsLayerSubNav> bar;
        bool collectActive;
    };
    auto collect = screen->challengeSubNav()->collect_btn();
    for (const Case& c : {Case{11, screen->leaveSubNav(), false}, Case{12, screen->challengeSubNav(), true}}) {
        // The jobs are selected through the delegate method, since the open popup keeps the map
        // from taking taps. Going from one job straight to the next also shows that the bar and
        // the button are set anew and not left from the previous job.
        screen->jobAreaSelectJob(screen->currentArea().get(), Value(c.id));
        EXPECT_EQ(screen->currentSubNav(), c.bar) << c.id;
        EXPECT_EQ(screen->openPopup(), screen->challengePopup()) << c.id;
        EXPECT_EQ(collect->grayscale(), !c.collectActive) << c.id;
        // The look and the tap are checked separately: a grey button that still had its click
        // listener would collect, and a coloured one without it would be dead.
        EXPECT_EQ(KTClipEvents::hasEventType(*collect, "ON_CLICK"), c.collectActive) << c.id;
    }
    // A quarter keeps it grey; past the threshold it can be collected.
    reply("do_job", attempt(12, 1, 4, 0));
    // The reply alone updates the button, without selecting the job again. 1 of 4 is 0.25 and
    // keeps it grey, while 26 of 100 is 0.26 and opens it, so the threshold itself does not count
    // as reached at exactly a quarter.
    EXPECT_TRUE(collect->grayscale());
    EXPECT_FALSE(KTClipEvents::hasEventType(*collect, "ON_CLICK"));
    reply("do_job", attempt(12, 26, 100, 0));
    EXPECT_FALSE(collect->grayscale());
    EXPECT_TRUE(KTClipEvents::hasEventType(*collect, "ON_CLICK"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The player data that comes along with a reply (here the sample's energy
// recharge, 20 of 20) is the energy the map checks a job against.
TEST_F(MissionsTest, ThePlayersEnergyFollowsThePlayerDataOfAnyReply) {
    // Job 10 costs 30, which the starting 50 covers and the recharged 20 does not. The answer of
    // the check can therefore only flip if the screen took over the energy from the reply.
    auto screen = showMap(area(1, {quest(10, {{"energy", 30}}), quest(11)}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentClientEnergy(), Value(50));
    ASSERT_TRUE(replyFromSample("recharge_energy.json"));
    EXPECT_EQ(screen->currentClientEnergy(), Value(20));
    EXPECT_FALSE(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(screen->areaItem()["jobs"].at(0),
                                                                        screen->currentClientEnergy()));
}

// The check is a static function of a job record and an energy value, so it runs here without the
// fixture or a screen.
TEST(JobsLayerCheck, TheClientSideCheckLooksAtEnergyTheHeroAndEveryItem) {
    const Value hero = Value::dictionary({{"owned", 0}, {"needed", 1}});
    const Value ownedHero = Value::dictionary({{"owned", 1}, {"needed", 1}});
    const Value shortItem = Value::dictionary({{"owned", "2"}, {"needed", 3}});
    const Value item = Value::dictionary({{"owned", 3}, {"needed", "3"}});
    struct Case {
        Value job;
        int energy;
        bool can;
    } cases[] = {
        {jobRecord(1, {{"energy", 12}}), 10, false},
        {jobRecord(1, {{"energy", 12}}), 12, true},
        {jobRecord(1, {{"energy", 1}, {"lieutenant", hero}}), 10, false},
        {jobRecord(1, {{"energy", 1}, {"lieutenant", ownedHero}, {"items", Value::array({item, shortItem})}}), 10, false},
        {jobRecord(1, {{"energy", 1}, {"lieutenant", ownedHero}, {"items", Value::array({item})}}), 10, true},
    };
    // Each case past the first two asks for 1 energy against 10, so a refusal there comes from the
    // hero or an item. Energy equal to the cost is enough, as 12 against 12 shows. In the fourth
    // case the short item stands second, so a check that stopped after the first item would
    // wrongly allow the job.
    for (const auto& c : cases)
        EXPECT_EQ(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(c.job, Value(c.energy)), c.can)
            << c.job.description();
    // A nil job is refused. Reading it as a job without requirements would let it pass.
    EXPECT_FALSE(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(Value(), Value(10)));
}

TEST_F(MissionsTest, AJobIsSentByTheBarWithThePopupOpenAndBySecondTapOnTheMap) {
    auto popupMap = showMap(area(1, popupArea()));
    ASSERT_TRUE(popupMap);
    clickJob(popupMap, 1);
    // The bar's button takes no job id. It acts on the job the popup currently shows, which is why
    // clickJob has to come first.
    clickBar(popupMap, popupMap->jobSubNav(), popupMap->jobSubNav()->job_btn());
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 10}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // A locked or unknown job sends nothing.
    dataFactory->clear();
    // Job 12 is in the area but locked, and 99 is not in the area at all. Both reach the handler
    // directly, so the handler itself has to refuse them and cannot count on the map withholding
    // the tap.
    for (const Value& id : {Value(12), Value(99)}) {
        popupMap->jobAreaShowJobPopup(popupMap->currentArea().get(), id);
        popupMap->jobClickParams(Value(), Value());
    }
    EXPECT_TRUE(dataFactory->submitted.empty());
}

TEST_F(MissionsTest, AnAnimatedJobIsSelectedByTheFirstTapAndRunByTheSecond) {
    // The energy of 20 lies between the two costs: job 5 needs 10 and plays its attack, job 6
    // needs 60 and does not. lastQuestId 7 makes the third button the current one, apart from the
    // two under test.
    auto screen = showMap(area(3, {quest(5, {{"energy", 10}}), quest(6, {{"energy", 60}}), quest(7)},
                               {{"lastQuestId", 7}}, {{"current_player_energy", 20}}));
    ASSERT_TRUE(screen);
    auto area = std::dynamic_pointer_cast<XRJobAreaAnimated>(screen->currentArea());
    ASSERT_TRUE(area);
    // The current job is selected as the area arrives; a scroll lets go of it.
    EXPECT_EQ(area->selectedJobButton(), area->getChildByName("job_3"));
    seconds(0.5);
    screen->onAreaScrolledOrZoomed();
    // Anything submitted while the area was arriving is forgotten, so the counts below belong to
    // the taps alone.
    dataFactory->clear();

    clickJob(screen, 1);
    auto button = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(area->getChildByName("job_1"));
    ASSERT_TRUE(button);
    EXPECT_EQ(area->selectedJobButton(), button);
    EXPECT_EQ(labelOf(button->animation()), "open");
    EXPECT_TRUE(area->getChildByName("info_btn_1")->isVisible());
    EXPECT_FALSE(area->getChildByName("info_btn_2")->isVisible());
    auto other = at(area, "job_2");
    // While one button is selected the others stop taking taps and hide their text, so a second
    // tap near a neighbour cannot switch jobs by accident. Whoever ends a selection has to undo
    // this for all buttons.
    EXPECT_FALSE(other->mouseEnabled());
    EXPECT_FALSE(other->getChildByName("job_txt")->isVisible());
    EXPECT_TRUE(dataFactory->submitted.empty());
    seconds(0.5);
    // The opening animation runs on into the first attack by itself. The second tap then has to
    // lead to "attack_2", so the two labels tell the automatic attack from the one the player
    // asked for.
    EXPECT_EQ(labelOf(button->animation()), "attack_1");

    clickJob(screen, 1);
    EXPECT_EQ(labelOf(button->animation()), "attack_2");
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job_animated"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 5}}));

    // Too little energy: no attack, the request all the same.
    screen->onAreaScrolledOrZoomed();
    clickJob(screen, 2);
    auto second = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(area->getChildByName("job_2"));
    seconds(0.5);
    // The label is remembered and compared, since what matters is that the tap leaves the
    // animation where it was and not which label that is.
    const std::string before = labelOf(second->animation());
    clickJob(screen, 2);
    EXPECT_EQ(labelOf(second->animation()), before);
    // The energy check on the client decides only about the animation here. The request still goes
    // out, so the answer for a player short of energy is left to the server.
    EXPECT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"do_job_animated", "do_job_animated"}));

    // A scroll deselects and unlocks every button.
    screen->onAreaScrolledOrZoomed();
    EXPECT_EQ(area->selectedJobButton(), nullptr);
    EXPECT_TRUE(other->mouseEnabled());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissionsTest, AJobReplyUpdatesProgressUnlocksAndStars) {
    struct Case {
        int64_t finalLevel;
        double expectedRatio;
        bool starsLocked;
    };
    // The same reply, 4 of 4 at level 2, is read in two ways. With the final job at level 0 the
    // stars are locked and the bar stays full at 1.0. With the final job at level 1 the stars are
    // open and the full bar turns into an empty one for the next level, 0.0.
    for (const Case c : {Case{0, 1.0, true}, Case{1, 0.0, false}}) {
        // Each round builds its own screen, because the reply changes the area's record and
        // unlocks job 12, which would spoil the start of the next round.
        auto screen = showMap(area(1, {quest(10, {{"progress_level", 5}}), quest(11, {{"progress_level", 1}, {"progress", 2}}),
                                       quest(12, {{"is_final", 1}, {"unlocked", 0}, {"progress_level", c.finalLevel}})}));
        ASSERT_TRUE(screen);
        clickJob(screen, 2);
        reply("do_job", attempt(11, 4, 4, 2, {{"unlocked", Value::array({12})}}));
        auto updated = XRJobAreaItem::recordFromValue(screen->areaItem());
        ASSERT_TRUE(updated);
        const auto jobs = updated->jobRecords();
        ASSERT_EQ(jobs.size(), 3u);
        EXPECT_EQ(jobs[1]->job_level(), Value(2));
        EXPECT_DOUBLE_EQ(jobs[1]->progress_ratio().doubleValue(), c.expectedRatio) << c.finalLevel;
        EXPECT_FALSE(jobs[2]->locked().boolValue());
        EXPECT_EQ(updated->stars_locked().boolValue(), c.starsLocked);
        // The current job is the one just worked, not the one it unlocked. The unlocked id goes
        // into highlight_zone_ids, where a later "highlight_jobs" reply picks it up.
        EXPECT_EQ(updated->current_job(), Value(11));
        EXPECT_EQ(updated->highlight_zone_ids(), Value::array({12}));
        // The map shows the copy: the unlocked job takes taps now.
        EXPECT_TRUE(KTClipEvents::hasEventType(*at(screen->currentArea(), "job_3"), "ON_CLICK"));
        // The button's text is derived from the ratio checked above, so record and screen have to
        // agree in both rounds.
        EXPECT_EQ(textAt(screen->currentArea(), "job_2|percent_txt"), c.starsLocked ? "100%" : "0%");
        EXPECT_EQ(delegate->sounds().back(), "punch");
        ASSERT_TRUE(screen->currentJobResult());
        // The reply names no cash, so the field must come out blank and not show a zero or the
        // text left in the clip.
        EXPECT_EQ(textAt(screen->currentJobResult(), "cash_results|txt"), "");
    }
}

TEST_F(MissionsTest, MasteringEveryJobOpensTheSecretJobsAndABossAfterTheLastFinalRings) {
    // The final job 10 is the last one short of mastery: the stars are locked.
    auto screen = showMap(area(1, {quest(10, {{"is_final", 1}, {"progress", 9}, {"progress_req", 10}}),
                                   quest(11, {{"progress_level", 5}}), challengeQuest(12)},
                               {{"subjobs", Value::array({subjob(1, false), subjob(2, true)})}}));
    ASSERT_TRUE(screen);
    // The final job is selected by its id, as the replies address it; its position on the map
    // would be 1.
    screen->jobAreaSelectJob(screen->currentArea().get(), Value(10));
    // Level 5 is what counts as mastered here: job 11 already stands there and this reply brings
    // job 10 up to it. Challenge 12 has no such level and must not hold the mastery back.
    reply("do_job", attempt(10, 4, 4, 5, {{"boss", Value::dictionary({{"boss_key", "ogre"}, {"lvl", 3}})}}));
    auto updated = XRJobAreaItem::recordFromValue(screen->areaItem());
    for (const auto& secret : updated->secretJobRecords()) EXPECT_FALSE(secret->locked().boolValue());
    EXPECT_TRUE(screen->currentArea()->getChildByName("secret_job_1")->isVisible());
    // boss_id holds the id of the job whose boss was won, 10, and not the boss's own key "ogre",
    // which goes into the popup's data below.
    EXPECT_EQ(updated->boss_id(), Value(10));
    const auto local = delegate->callsNamed("dontUseBaseLayer:localDataReceived:");
    ASSERT_EQ(local.size(), 1u);
    // The phone popup is fed as if its data had come from the server: a dictionary keyed by the
    // popup's name with the boss entry under it.
    EXPECT_EQ(local[0].args[0]["XRJobPhonePopup"]["boss_key"], Value("ogre"));

    // The stars already open: a boss result does not ring again.
    reply("do_job", attempt(10, 4, 4, 5, {{"boss", Value::dictionary({{"boss_key", "ogre"}, {"lvl", 3}})}}));
    // The first reply opened the stars, so this identical one finds them open and the count stays
    // at 1. The bell rings for the change, not for the state.
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:localDataReceived:").size(), 1u);
}

TEST_F(MissionsTest, ResultClipsLeaveAfterASecondOrATapAndASecondOneWaitsForTheFirstsNextLabel) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    // The same entry serves all the replies in this test, since only the timing of the clips is of
    // interest.
    const Value done = attempt(10, 1, 5, 0);
    reply("do_job", done);
    auto first = screen->currentJobResult();
    ASSERT_TRUE(first);
    auto holder = screen->jobsLayerInterface()->popup_holder_1();
    ASSERT_EQ(holder->subclipNames().size(), 1u);
    EXPECT_EQ(holder->findChildByName(holder->subclipNames()[0]), first);
    // 0.9 s and then 0.2 s bracket the one second a result stays: it must still be there at 0.9
    // and be on its way out at 1.1.
    loop->advance(0.9);
    EXPECT_EQ(screen->currentJobResult(), first);
    loop->advance(0.2);
    // currentJobResult() is cleared when the clip starts to leave, although the clip stays in the
    // holder until its last label. The two must not be confused: a new result can already be shown
    // while the old one is still moving out. The test keeps its own pointer to read the label of
    // the leaving clip.
    EXPECT_EQ(screen->currentJobResult(), nullptr);
    EXPECT_EQ(labelOf(first), "transition_off");
    EXPECT_EQ(delegate->sounds().back(), "text_leaves_screen");
    frames(30);
    EXPECT_TRUE(holder->subclipNames().empty());  // removed at "transition_off_end"

    // A tap sends one off at once.
    reply("do_job", done);
    auto tapped = screen->currentJobResult();
    click(tapped);
    EXPECT_EQ(screen->currentJobResult(), nullptr);

    // A second before the first reaches "transition_next": the first leaves, the second starts there.
    frames(15);
    // The earlier clip has had its frames to get out of the way, so this reply is shown at once
    // and the next one finds exactly one result in front of it.
    reply("do_job", done);
    auto shown = screen->currentJobResult();
    reply("do_job", done);
    // For a while there is no current result, and the new one is parked in nextJobResult(). Code
    // that looks for a result in this gap has to check both.
    auto waiting = screen->nextJobResult();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(screen->currentJobResult(), nullptr);
    EXPECT_EQ(labelOf(shown), "transition_off");
    frames(10);
    // Reaching the label moves the parked clip from next to current and empties the slot. Leaving
    // it filled would have the same clip started again by a later transition.
    EXPECT_EQ(screen->currentJobResult(), waiting);
    EXPECT_EQ(screen->nextJobResult(), nullptr);
}

// ---- follow-ups -------------------------------------------------------------------------------------

TEST_F(MissionsTest, TheArrowsStepThroughTheUnlockedJobsWrappingBothWays) {
    // Only jobs 10 and 13 are unlocked, so the walk has two stops. From 13 a step to the right
    // wraps to 10, a step to the left wraps back to 13, and the locked 11 between them is skipped
    // both ways.
    auto screen = showMap(area(1, {quest(10), quest(11, {{"unlocked", 0}}), quest(13)}));
    ASSERT_TRUE(screen);
    auto root = screen->jobsLayerInterface();
    clickJob(screen, 3);
    frames(45);
    ASSERT_EQ(screen->currentJobID(), Value(13));
    // Right from the last unlocked job shows the first, left from the first the last.
    click(root->getChildByName("arrow_right"));
    // The label names the way the content moves, which is opposite to the arrow: stepping right
    // slides the old details off to the left.
    EXPECT_EQ(labelOf(root), "scroll_left");
    frames(30);
    // The job is read after the slide has had its frames, and the popup's name is checked too, so
    // that the id and the texts are known to have changed together.
    EXPECT_EQ(screen->currentJobID(), Value(10));
    EXPECT_EQ(textAt(screen->openPopup(), "name_txt"), "Job 10");
    click(root->getChildByName("arrow_left"));
    frames(30);
    EXPECT_EQ(screen->currentJobID(), Value(13));
    EXPECT_EQ(delegate->sounds().back(), "map_job_nav_left_right");

    // One unlocked job: nothing moves.
    auto single = showMap(area(1, {quest(10), quest(11, {{"unlocked", 0}}), quest(12, {{"unlocked", 0}})}));
    clickJob(single, 1);
    frames(45);
    // The handler is called directly, so it has to notice by itself that there is no other
    // unlocked job. A slide label or a changed id here would mean that the single job had been
    // scrolled to itself.
    single->handleSwipeParams(Value(), Value(0));
    EXPECT_EQ(labelOf(single->jobsLayerInterface()), "open");
    EXPECT_EQ(single->currentJobID(), Value(10));
}

TEST_F(MissionsTest, LeavingClosesAtTheLastFrameAndGivesTheTouchesBack) {
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    frames(45);
    clickBar(screen, screen->jobSubNav(), screen->jobSubNav()->leave_btn());
    EXPECT_EQ(labelOf(screen->jobsLayerInterface()), "close");
    // The bar goes at once and the shell gets an empty menu list, while the popup itself has to
    // stay until the close animation is over. Dropping the popup at the same moment would leave
    // the animation with nothing to show.
    EXPECT_EQ(screen->currentSubNav(), nullptr);
    EXPECT_EQ(delegate->callsNamed("baseLayer:setSecondaryMenus:").back().args[0].count(), 0u);
    EXPECT_EQ(delegate->sounds().back(), "UI_window_slides_down");
    EXPECT_TRUE(screen->openPopup());
    frames(30);
    // The popup and the blocked touches are released together at the end of the closing. If the
    // touches came back earlier, a tap could open another job during the animation.
    EXPECT_FALSE(screen->openPopup());
    EXPECT_TRUE(screen->mapScrollArea()->mouseEnabled());
    EXPECT_TRUE(screen->jobsLayerInterface()->header()->mouseChildren());
    // "more_quests" leaves the same way.
    clickJob(screen, 1);
    frames(45);
    // From the shell's out-of-cash popup, no reply.
    shellMessage("more_quests");
    frames(30);
    EXPECT_FALSE(screen->openPopup());
}

TEST_F(MissionsTest, CollectingAChallengeSendsItAndItsRewardStartsItAgain) {
    // Challenge 11 stands at 4 of 5, a ratio of 0.8, which is past the threshold and makes the
    // collect button active.
    auto screen = showMap(area(1, {quest(10), challengeQuest(11, {{"progress", 4}, {"progress_req", 5}}), quest(12)}));
    ASSERT_TRUE(screen);
    clickJob(screen, 2);
    auto collect = screen->challengeSubNav()->collect_btn();
    clickBar(screen, screen->challengeSubNav(), collect);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"collect_job"});
    // This request names the job under "id", while the requests that run a job use "questId".
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"id", 11}}));
    EXPECT_EQ(delegate->sounds().back(), "chaching");
    // The button turns grey as the request is sent and does not wait for the reply.
    EXPECT_TRUE(collect->grayscale());

    // A boss fight's collection leaves the job alone.
    useShellPopups();
    ASSERT_TRUE(replyFromSample("boss_fight_collect_action.json"));
    // The ratio is still 4 of 5. Both kinds of collection deliver rewards, so the map has to tell
    // whether a reply belongs to its challenge before starting it again.
    EXPECT_FLOAT_EQ(screen->areaItem()["jobs"].at(1)["progress_ratio"].floatValue(), 0.8f);
    // The job's collection without heroes to show.
    reply("collect_job", Value::dictionary({{"rewards", Value::dictionary({{"results", Value::dictionary()}})}}));
    // The job starts again from 0 in the record, and the open popup is refreshed with it. The
    // empty results show that this does not depend on there being a reward to display.
    EXPECT_DOUBLE_EQ(screen->areaItem()["jobs"].at(1)["progress_ratio"].doubleValue(), 0.0);
    EXPECT_EQ(textAt(screen->openPopup(), "percent_txt"), "0%");

    // Worked again, and collected with a hero won: the reward popup's entry starts it again too.
    reply("do_job", attempt(11, 4, 5, 0));
    // Bringing the ratio back to 0.8 is needed for the second half. Otherwise the zero checked
    // below could be left over from the first collection.
    EXPECT_FLOAT_EQ(screen->areaItem()["jobs"].at(1)["progress_ratio"].floatValue(), 0.8f);
    const Value hero = Value::dictionary({{"id", "h1"}, {"name", "Scout Nova"}, {"image", "placeholder/disc_blue.png"},
                                          {"item_category", 150}, {"is_lieutenant", 1}});
    reply("collect_job", Value::dictionary({{"rewards", Value::dictionary({{"results", Value::dictionary({{"1",
        Value::dictionary({{"monster_reward", Value::array({Value::dictionary({{"item", hero}})})}})}})}})}}));
    EXPECT_DOUBLE_EQ(screen->areaItem()["jobs"].at(1)["progress_ratio"].doubleValue(), 0.0);
    EXPECT_EQ(textAt(screen->openPopup(), "percent_txt"), "0%");
}

TEST_F(MissionsTest, BoughtRequirementsAreCreditedToEveryJob) {
    // The last two arguments are owned and needed: 1 of 3, so a purchase of 2 completes the
    // requirement exactly.
    const Value gem = requirement(3, "loot", 1, 3);
    auto screen = showMap(area(1, {quest(10, {{"general", requirement(7, "lieutenant", 0, 1)}, {"req_items", Value::array({gem})}}),
                                   challengeQuest(11, {{"req_items", Value::array({gem})}}),
                                   quest(12, {{"req_items", Value::array({gem})}})}));
    ASSERT_TRUE(screen);
    clickJob(screen, 1);
    // The reply files each purchase under its action, the hero under one key and the item under
    // another. The hero's id comes as the text "7" and the item's as the number 3, and both have
    // to match the ids in the jobs.
    const Value purchases =
        Value::dictionary({{"general_purchase_success", Value::dictionary({{"action", "general_purchase_success"},
                                                                           {"item_category", "lieutenant"},
                                                                           {"id", "7"}})},
                           {"purchase_success", Value::dictionary({{"action", "purchase_success"},
                                                                   {"item_category", "loot"},
                                                                   {"id", 3},
                                                                   {"amount", 2}})}});
    replyResults("missing_purchase", purchases);
    const Value jobs = screen->areaItem()["jobs"];
    // A bought hero is credited by lowering needed to 0, unlike items, whose owned count goes up.
    // The check below then passes with owned still at 0.
    EXPECT_EQ(jobs.at(0)["lieutenant"]["needed"].longValue(), 0);
    EXPECT_EQ(jobs.at(0)["items"].at(0)["owned"].longValue(), 3);
    // Job 12 is not the one on screen, yet its gem goes from 1 to 3 as well. A credit limited to
    // the open job would leave the others asking for an item the player has.
    EXPECT_EQ(jobs.at(2)["items"].at(0)["owned"].longValue(), 3);
    EXPECT_TRUE(XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(jobs.at(0), Value(50)));

    // A challenge whose requirement is now complete opens. The server lists
    // a challenge's requirement only in its lock, so the rule is shown on a
    // record that carries the item.
    const Value item = XRInventoryItem::dictionaryWithDictionary(
                           Value::dictionary({{"item_id", 3}, {"item_category", "loot"}, {"owned", 1}, {"needed", 3}}))
                           ->asValue();
    // jobAfterPurchases is static and returns the credited record, so the rule can be tried on a
    // single job without a screen. It takes a plain list of purchases and not the keyed dictionary
    // of the reply.
    const Value challenge = XRJobsLayer::jobAfterPurchases(
        jobRecord(11, {{"challenge", true}, {"items", Value::array({item})},
                       {"challenge_lock", Value::dictionary({{"locked", true}})}}),
        Value::array({purchases["purchase_success"]}));
    // 1 owned plus 2 bought gives 3 of 3, and the lock is lifted in the same step. With 2 of 3 the
    // requirement would still be open.
    EXPECT_EQ(challenge["items"].at(0)["owned"].longValue(), 3);
    EXPECT_FALSE(challenge["challenge_lock"]["locked"].boolValue());

    // An amount beyond the 64-bit range (1e300 reads as the largest) is
    // credited held at the range's end.
    Value huge = purchases["purchase_success"].copy();
    // The change is made on a copy, so the purchases above keep their amount of 2.
    huge.setObjectForKey(Value("amount"), Value(1e300));
    replyResults("missing_purchase", Value::dictionary({{"purchase_success", huge}}));
    // The job already owned 3, so adding the largest value as it stands would overflow a signed
    // 64-bit number. The sum has to be limited before or while it is formed.
    EXPECT_EQ(screen->areaItem()["jobs"].at(0)["items"].at(0)["owned"].longValue(), std::numeric_limits<int64_t>::max());
}

TEST_F(MissionsTest, AHighlightGoesToTheFirstUnlockedJobByEachPath) {
    // Popup open: it closes, the map centres on the new job, highlights it, and opens it.
    auto screen = showMap(area(1, popupArea()));
    ASSERT_TRUE(screen);
    clickJob(screen, 2);
    frames(45);
    // This reply only records job 10 in the area's highlight list. The "highlight_jobs" reply that
    // follows is empty and carries no target, so the order of the two is essential.
    reply("do_job", attempt(11, 9, 10, 1, {{"unlocked", Value::array({10})}}));
    reply("highlight_jobs", Value::dictionary());
    EXPECT_EQ(labelOf(screen->jobsLayerInterface()), "close");
    // Four seconds cover the whole chain: closing, moving the map, highlighting and opening again.
    // Each step starts from the end of the one before it, so the result is read once at the end.
    seconds(4);
    EXPECT_EQ(screen->currentJobID(), Value(10));
    EXPECT_EQ(labelOf(screen->jobsLayerInterface()), "open");
    EXPECT_EQ(textAt(screen->openPopup(), "name_txt"), "Job 10");

    // Animated map with a job selected: the deselect ends in the new job's selection.
    auto animated = showMap(area(3, {quest(5), quest(6, {{"unlocked", 0}})}, {{"lastQuestId", 5}}));
    auto map = std::dynamic_pointer_cast<XRJobAreaAnimated>(animated->currentArea());
    // lastQuestId 5 had the first job selected on arrival. That selection is the precondition of
    // this path, so the test stops here if it is missing.
    ASSERT_TRUE(map && map->selectedJobButton());
    reply("do_job_animated", attempt(5, 1, 2, 0, {{"unlocked", Value::array({6})}}));
    reply("highlight_jobs", Value::dictionary());
    seconds(1);
    // The result is read after a second, since the new job is selected at the end of the old one's
    // deselection and not in answer to the reply itself.
    EXPECT_EQ(map->selectedJobButton(), map->getChildByName("job_2"));

    // Nothing selected: the job is selected at once. A challenge or an empty list: nothing.
    animated->onAreaScrolledOrZoomed();
    reply("do_job_animated", attempt(6, 0, 4, 0, {{"unlocked", Value::array({5})}}));
    // A job's reply selects its own button again, so this second scroll is needed to return to the
    // state with nothing selected. The highlight list filled by the reply survives the scroll.
    animated->onAreaScrolledOrZoomed();
    reply("highlight_jobs", Value::dictionary());
    // No time passes between the reply and this check: without a selection to undo first, job 5 is
    // selected straight away.
    EXPECT_EQ(map->selectedJobButton(), map->getChildByName("job_1"));
}

TEST_F(MissionsTest, StagesAndTheBossRouteThePlayer) {
    // Stages 1 and 2 come open from the helper, and stage 3 is appended as locked, so one header
    // covers both answers to a tap on a stage.
    Value header = stages(2);
    header["stages"].append(stage(3, true));
    // Job 11 done once, its boss fight under way.
    auto screen = showMap(area(1, {quest(10), quest(11, {{"progress_level", 1},
                                                         {"boss", Value::dictionary({{"boss_key", "ogre"}, {"owner_id", 9}, {"engage", 1}})}}),
                                   quest(12)}),
                          header);
    ASSERT_TRUE(screen);
    auto pane = screen->jobsLayerInterface()->header()->stage_navigator_scroll();
    // A locked stage still takes taps, but it answers with an explanation and sends no request.
    click(pane->getChildByName("stage_3"));
    const auto generic = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(generic.size(), 1u);
    EXPECT_EQ(generic[0].args[0]["title"], Value("Stage Locked"));
    EXPECT_EQ(generic[0].args[0]["message"], Value("Complete the job \"Docks\" in the area \"Harbor\" to advance."));
    EXPECT_EQ(generic[0].args[0]["item"]["image_filename"], Value("common_graphics/icon_lock.png"));
    EXPECT_TRUE(dataFactory->submitted.empty());
    click(pane->getChildByName("stage_2"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"set_stage"});
    // Nothing moves on the map yet: the tap only submits the stage, and the area changes when the
    // reply comes. The boss button used next is therefore still that of area 1.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"stage", 2}}));

    // The boss in "resume" goes straight to the fight; the summon reply to the right one.
    click(screen->currentArea()->getChildByName("boss_btn"));
    ASSERT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRBossFPSFightLayer"});
    // A fight that is under way is found again by the boss's key and its owner, both taken from
    // the job's boss entry. The "engage" field is left out of the parameters.
    EXPECT_EQ(delegate->callsNamed("baseLayer:getSceneInformation:withParams:")[0].args[1],
              Value::dictionary({{"boss_key", "ogre"}, {"owner_id", 9}}));
    // The failed summon must not open a scene. That is checked by the list below, which grows by
    // one entry for two replies.
    reply("boss_summon_action", Value::dictionary({{"success", false}, {"info", Value::dictionary({{"boss_key", "ogre"}})}}));
    reply("boss_summon_action",
          Value::dictionary({{"success", true},
                             {"info", Value::dictionary({{"fps_enabled", true}, {"is_event", true}, {"boss_key", "ogre"}})}}));
    // The event flag in the reply selects the other scene, and with it the parameters change: the
    // boss's key is passed as "boss_id" and there is no owner.
    EXPECT_EQ(delegate->sceneRequests(), (std::vector<std::string>{"XRBossFPSFightLayer", "XRBossFPSEventFightLayer"}));
    EXPECT_EQ(delegate->callsNamed("baseLayer:getSceneInformation:withParams:")[1].args[1],
              Value::dictionary({{"boss_id", "ogre"}}));

    // The subway, a secret job and the story button.
    screen->jobAreaSelectSubway(screen->currentArea().get(), Value::dictionary({{"stage", 2}}));
    // The subway hands over its own dictionary as the parameters, so it ends in the same request
    // as a tap on the stage.
    EXPECT_EQ(dataFactory->submitted.back().second, Value::dictionary({{"stage", 2}}));
    screen->jobAreaSelectSecretJob(screen->currentArea().get(), Value::dictionary({{"subjob_id", 4}}));
    // A secret job asks the data factory for another layer's data. This is kept in askedIds(),
    // apart from the submitted actions.
    EXPECT_EQ(dataFactory->askedIds().back(), "XRSubJobsLayer");
    click(screen->jobsLayerInterface()->getChildByName("info_btn"));
    EXPECT_EQ(delegate->sceneRequests().back(), "XRJobAreaPopup");
    EXPECT_EQ(delegate->callsNamed("baseLayer:getSceneInformation:withParams:").back().args[1],
              Value::dictionary({{"stage_id", 1}}));
}

TEST_F(MissionsTest, TheEdgeHintsFollowThePaneAndTheCirclesReadTheirJobs) {
    auto screen = showMap(area(1, {quest(10, {{"progress", 2}}), quest(11, {{"progress_level", 1}})}));
    ASSERT_TRUE(screen);
    auto root = screen->jobsLayerInterface();
    // The hints follow the pane as frames pass, so they are read after the loop has run and not
    // directly after the map is shown.
    frames(2);
    // At the origin: the left and top edges are reached.
    EXPECT_FALSE(root->getChildByNameSequence("arrow_left_map|arrow")->isVisible());
    EXPECT_FALSE(root->getChildByNameSequence("arrow_up_map|arrow")->isVisible());
    // There is more map to the right and below, so these two hints show. All four are needed,
    // since hints that were simply all on or all off would pass half of the checks.
    EXPECT_TRUE(root->getChildByNameSequence("arrow_right_map|arrow")->isVisible());
    EXPECT_TRUE(root->getChildByNameSequence("arrow_down_map|arrow")->isVisible());

    // Three buttons, two jobs: the third circle draws nothing.
    auto circle = [&](int n) {
        return std::dynamic_pointer_cast<XRJobAreaProgressCircle>(at(screen->currentArea(), "job_" + std::to_string(n) + "|progress_circle"));
    };
    EXPECT_EQ(screen->getDataForCircle(circle(1).get())["job_id"], Value(10));
    EXPECT_TRUE(screen->getDataForCircle(circle(3).get()).isNil());
    XRJobAreaProgressCircle stray;
    // This circle belongs to no button, so there is no job to find for it. The lookup has to give
    // nil and must not assume a parent.
    EXPECT_TRUE(screen->getDataForCircle(&stray).isNil());
    frames(1);
    // Drawing happens with the frame and asks for the circle's data. The circle with a job yields
    // vertices, while nil data has to leave the third one empty and not draw a job's progress from
    // elsewhere.
    EXPECT_EQ(circle(1)->vertexCount(), 23u);
    EXPECT_EQ(circle(3)->vertexCount(), 0u);
}
