// The secret missions: rings and buttons from the area record, the details
// panel with its bar and swipes, stepping through the unlocked jobs, DO JOB
// and its results, bought requirements, LEAVE and the circles' records.

#include "game/missions/XRSubJobsLayer.h"
#include "framework/ui/widgets/KTPaging.h"
#include "MissionsFixture.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

using namespace missiontest;

namespace {

// The server's secret area of stage 4 with these jobs.
Value secretArea(std::vector<Value> jobs, Fields stageFields = {}) {
    return dictionaryOf({{"stage", withFields(dictionaryOf({{"id", 4}}), stageFields)}, {"quests", Value::array(std::move(jobs))}});
}

struct SubJobsTest : MissionsTest {
    std::shared_ptr<XRSubJobsLayer> showSecret(const Value& area) { return show<XRSubJobsLayer>(area); }
    static std::shared_ptr<KTMovieClip> button(const std::shared_ptr<XRSubJobsLayer>& s, int n) {
        return s->subJobsLayerInterface()->jobs()->jobButton(n);
    }
    // The linkage of the bar the shell was last given.
    std::string lastBar() const {
        const auto menus = delegate->callsNamed("baseLayer:setSecondaryMenus:");
        if (menus.empty() || menus.back().args[0].count() == 0) return std::string();
        auto bar = std::dynamic_pointer_cast<KTMovieClip>(menus.back().args[0].at(0).asObject());
        return bar ? bar->linkageName() : std::string();
    }
    void clickBarButton(const std::shared_ptr<XRSubJobsLayer>& s, const char* name) {
        auto bar = s->currentSubNav();
        ASSERT_TRUE(bar);
        if (!bar->parent()) s->mV()->addChildWithName(bar, "bar");
        click(bar->getChildByName(name));
    }
};

}  // namespace

TEST_F(SubJobsTest, TheAreaShowsRingsButtonsAndTheBackBar) {
    auto screen = showSecret(secretArea({quest(1), quest(2, {{"unlocked", 0}}), quest(3, {{"progress_level", 5}}), quest(4), quest(5),
                                         quest(6)},
                                        {{"image", "placeholder/panel.png"}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").back().args[0], Value("SECRET MISSIONS"));
    EXPECT_EQ(lastBar(), "subnav_back");
    EXPECT_EQ(screen->currentStageID(), Value(4));
    auto rings = screen->subJobsLayerInterface()->jobs()->progress_bg();
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rings->getChildByName("blue_ring_" + std::to_string(i))->isVisible(), i == 3);
        EXPECT_EQ(rings->getChildByName("grey_ring_" + std::to_string(i))->isVisible(), i != 3);
    }
    // A locked job and a job the area lacks show the placeholder and take no tap.
    for (int n : {2, 7}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(button(screen, n)->getChildByName("progress_circle")->isVisible());
        click(button(screen, n));
        EXPECT_TRUE(screen->currentJobID().isNil());
    }
    // Circles read their own job with radius 80; one past the area's jobs, or of no button, reads nothing.
    auto circleOf = [&](int n) {
        return std::dynamic_pointer_cast<XRJobAreaProgressCircle>(button(screen, n)->getChildByName("progress_circle"));
    };
    const Value third = screen->getDataForCircle(circleOf(3).get());
    EXPECT_EQ(third["job_id"], Value(3));
    EXPECT_FLOAT_EQ(third["radius"].floatValue(), 80.0f);
    EXPECT_TRUE(screen->getDataForCircle(circleOf(7).get()).isNil());
    EXPECT_TRUE(screen->getDataForCircle(nullptr).isNil());
    // The back bar goes back.
    clickBarButton(screen, "back_btn");
    click(screen->currentSubNav());
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SubJobsTest, ChoosingAJobOpensTheDetailsAndDoJobSendsItsIdsAsNumbers) {
    auto screen = showSecret(secretArea({quest(1), quest(2, {{"unlocked", 0}}), quest(3)}));
    ASSERT_TRUE(screen);
    auto root = screen->subJobsLayerInterface();
    click(button(screen, 3));
    EXPECT_EQ(screen->currentJobID(), Value(3));
    EXPECT_EQ(lastBar(), "subnav_job");
    EXPECT_FALSE(root->jobs()->mouseEnabled());
    EXPECT_FALSE(root->jobs()->mouseChildren());
    EXPECT_EQ(delegate->sounds().back(), "click");
    EXPECT_EQ(labelOf(root), "open_job_popup");
    EXPECT_EQ(textAt(root->holder(), "name_txt"), "Job 3");
    seconds(0.7);
    EXPECT_EQ(root->currentFrame(), XRSubJobsLayer::kSwipeFrame);
    // Swipes are armed at frame 16: a swipe to the left steps on.
    auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(root->holder()->job_image());
    ASSERT_TRUE(swipe);
    EXPECT_EQ(swipe->swipeRegion().size, swipe->holderSize());

    clickBarButton(screen, "job_btn");
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_sub_job"});
    const Value params = dataFactory->submitted[0].second;
    EXPECT_EQ(params, Value::dictionary({{"questId", 3}, {"stageId", 4}}));
    EXPECT_TRUE(params["questId"].isNumber());
    EXPECT_EQ(delegate->sounds().back(), "click");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SubJobsTest, TheArrowsStepThroughTheUnlockedJobsWrappingAndIgnoreASingleOne) {
    auto screen = showSecret(secretArea({quest(1), quest(2, {{"unlocked", 0}}), quest(3), quest(4)}));
    ASSERT_TRUE(screen);
    auto root = screen->subJobsLayerInterface();
    click(button(screen, 4));
    seconds(0.7);
    click(root->arrow_right());  // right from the last: the first
    EXPECT_EQ(labelOf(root), "scroll_left");
    EXPECT_EQ(delegate->sounds().back(), "map_job_nav_left_right");
    seconds(0.7);
    EXPECT_EQ(screen->currentJobID(), Value(1));
    EXPECT_EQ(textAt(root->holder(), "name_txt"), "Job 1");
    click(root->arrow_left());  // left from the first: the last
    EXPECT_EQ(labelOf(root), "scroll_right");
    seconds(0.7);
    EXPECT_EQ(screen->currentJobID(), Value(4));
    click(root->arrow_left());
    seconds(0.7);
    EXPECT_EQ(screen->currentJobID(), Value(3));  // the locked job is skipped

    auto single = showSecret(secretArea({quest(1), quest(2, {{"unlocked", 0}})}));
    click(button(single, 1));
    seconds(0.7);
    const size_t sounds = delegate->sounds().size();
    click(single->subJobsLayerInterface()->arrow_right());
    EXPECT_EQ(delegate->sounds().size(), sounds);
    EXPECT_EQ(single->subJobsLayerInterface()->currentFrame(), XRSubJobsLayer::kSwipeFrame);
}

TEST_F(SubJobsTest, AResultUnlocksAndHighlightsJobsAndItsBannerLeavesAfterASecond) {
    auto screen = showSecret(secretArea({quest(1), quest(2, {{"unlocked", 0}}), quest(3, {{"unlocked", 0}})}));
    ASSERT_TRUE(screen);
    auto root = screen->subJobsLayerInterface();
    click(button(screen, 1));
    seconds(0.7);
    // No record: nothing changes.
    reply("do_sub_job", Value::dictionary());
    EXPECT_FALSE(screen->currentJobResult());
    reply("do_sub_job", Value::dictionary({{"success", true}, {"questId", 1}, {"progress", 1}, {"progress_req", 2},
                                           {"progress_level", 2}, {"unlocked", Value::array({2, 3})}}));
    const auto& jobs = screen->subJobs();
    EXPECT_DOUBLE_EQ(jobs[0]["progress_ratio"].doubleValue(), 0.5);
    EXPECT_EQ(jobs[0]["job_level"], Value(2));
    EXPECT_FALSE(jobs[1]["locked"].boolValue());
    EXPECT_FALSE(jobs[2]["locked"].boolValue());
    EXPECT_EQ(screen->currentSubAreaData()["highlight_zone_ids"], Value::array({2, 3}));
    EXPECT_TRUE(button(screen, 3)->getChildByName("progress_circle")->isVisible());
    EXPECT_EQ(delegate->sounds().back(), "punch");

    auto banner = screen->currentJobResult();
    ASSERT_TRUE(banner);
    ASSERT_EQ(root->popup_holder()->subclipNames().size(), 1u);
    EXPECT_EQ(root->popup_holder()->findChildByName(root->popup_holder()->subclipNames()[0]), banner);
    loop->advance(0.9);
    EXPECT_EQ(screen->currentJobResult(), banner);
    loop->advance(0.2);
    EXPECT_FALSE(screen->currentJobResult());
    EXPECT_EQ(labelOf(banner), "transition_off");
    EXPECT_EQ(delegate->sounds().back(), "text_leaves_screen");
    seconds(0.7);
    EXPECT_TRUE(root->popup_holder()->subclipNames().empty());

    // LEAVE closes the panel; the jobs take touches again at "job_popup_closed".
    clickBarButton(screen, "leave_btn");
    EXPECT_EQ(labelOf(root), "close_job_popup");
    EXPECT_EQ(lastBar(), "subnav_back");
    EXPECT_EQ(delegate->sounds().back(), "UI_window_slides_down");
    EXPECT_FALSE(root->jobs()->mouseEnabled());
    seconds(0.4);
    EXPECT_TRUE(root->jobs()->mouseEnabled());
    EXPECT_TRUE(root->jobs()->mouseChildren());

    // The shell's highlight afterwards opens the first unlocked job.
    reply("highlight_jobs", Value::dictionary());
    EXPECT_EQ(screen->currentJobID(), Value(2));
    EXPECT_EQ(labelOf(root), "open_job_popup");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SubJobsTest, BoughtRequirementsReachTheJobsAndTheOpenPanel) {
    const Value gem = requirement(3, 5, 1, 3);
    auto screen = showSecret(secretArea({quest(1, {{"general", requirement(7, 2, 0, 1)}, {"req_items", Value::array({gem})}}),
                                         quest(2, {{"req_items", Value::array({gem})}})}));
    ASSERT_TRUE(screen);
    // The first job's panel is open: its hero and its gem are short.
    click(button(screen, 1));
    seconds(0.7);
    ASSERT_EQ(screen->currentJobID(), Value(1));
    auto panel = std::dynamic_pointer_cast<XRJobsLayerJobContents>(screen->subJobsLayerInterface()->holder());
    ASSERT_TRUE(panel);
    const sg::Color3B white{255, 255, 255};
    EXPECT_NE(panel->lieutenant_holder()->color(), white);
    EXPECT_NE(panel->requirementHolder(0)->color(), white);
    replyResults("missing_purchase",
                 Value::dictionary({{"general_purchase_success", Value::dictionary({{"action", "general_purchase_success"},
                                                                                    {"item_category", "2"}, {"id", "7"}})},
                                    {"purchase_success", Value::dictionary({{"action", "purchase_success"},
                                                                            {"item_category", 5}, {"id", 3},
                                                                            {"amount", 2}})}}));
    const auto& jobs = screen->subJobs();
    EXPECT_EQ(jobs[0]["lieutenant"]["needed"].longValue(), 0);
    EXPECT_EQ(jobs[0]["items"].at(0)["owned"].longValue(), 3);
    EXPECT_EQ(jobs[1]["items"].at(0)["owned"].longValue(), 3);
    EXPECT_EQ(screen->currentSubAreaData()["jobs"].at(1)["items"].at(0)["owned"].longValue(), 3);
    // The open panel shows the bought hero and gem as no longer short.
    EXPECT_EQ(panel->lieutenant_holder()->color(), white);
    EXPECT_EQ(panel->requirementHolder(0)->color(), white);
}

namespace {

struct SubJobsPictureTest : featuretest::DrawingFeatureFixture {
    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/missions/layouts");
    }
};

}  // namespace

// The sample server's secret area: each job's circle draws its own share of
// the disc (1, 2, 3 and 4 of 6 done), the first one included.
TEST_F(SubJobsPictureTest, EveryJobCircleDrawsItsOwnProgress) {
    auto screen = showSample<XRSubJobsLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    const gfx::Image image = picture();
    const sg::Color4B circle{46, 179, 230, 255};
    std::vector<int> drawn;
    for (int n = 1; n <= 4; ++n) {
        auto button = screen->subJobsLayerInterface()->jobs()->jobButton(n);
        ASSERT_TRUE(button) << n;
        const sg::Rect box = worldBounds(button->getChildByName("progress_circle"));
        ASSERT_GT(box.size.width, 0) << n;
        int count = 0;
        for (float y = box.origin.y; y < box.origin.y + box.size.height; ++y)
            for (float x = box.origin.x; x < box.origin.x + box.size.width; ++x)
                count += near(pixelAt(image, {x, y}), circle, 16) ? 1 : 0;
        drawn.push_back(count);
    }
    ASSERT_GT(drawn[0], 20) << ::testing::PrintToString(drawn);
    for (int n = 2; n <= 4; ++n)
        EXPECT_NEAR(static_cast<double>(drawn[n - 1]) / drawn[0], n, 0.25 * n) << ::testing::PrintToString(drawn);
}

// Each job of the sample's area stands whole down its own cell: its
// percentage on its disc with the progress drawn about the disc's middle,
// its name under the disc and its stars under the name, clear of the next
// job.
TEST_F(SubJobsPictureTest, EachJobShowsItsDiscPercentageNameAndStarsDownItsCell) {
    hangBelowBars();
    auto screen = showSample<XRSubJobsLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    auto jobs = screen->subJobsLayerInterface()->jobs();
    std::optional<sg::Rect> previousName;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        auto button = jobs->jobButton(n);
        ASSERT_TRUE(button);
        // The disc's picture is all of it (the job's icon behind it has its colour).
        const std::optional<sg::Rect> disc = worldBounds(button->getChildByName("circle_bg"));
        const auto percent = shown(button->getChildByName("percent_txt"));
        const auto name = shown(button->getChildByName("job_txt"));
        const auto stars = shown(button->getChildByName("stars"));
        ASSERT_TRUE(disc && percent && name && stars);
        EXPECT_TRUE(inside(*percent, *disc, 1)) << "the percentage is not on its disc";
        const sg::Point middle = xrtest::centreOf(worldBounds(button->getChildByName("progress_circle")));
        EXPECT_NEAR(middle.x, xrtest::centreOf(*disc).x, 2) << "the progress is not drawn about the disc";
        EXPECT_NEAR(middle.y, xrtest::centreOf(*disc).y, 2) << "the progress is not drawn about the disc";
        EXPECT_LE(name->maxY(), disc->minY()) << "the name is not under the disc";
        EXPECT_LE(stars->maxY(), name->minY()) << "the stars are not under the name";
        EXPECT_GE(name->minY(), static_cast<float>(kHeight - 440)) << "the name is not on the screen";
        if (previousName) EXPECT_GT(name->minX(), previousName->maxX()) << "the name runs into the job before";
        previousName = name;
    }
}

// A tap at the drawn middle of a job's name, through the host's input
// path, opens that job's details: the panel stands under the top with the
// job's name, percentage, description and rewards on it.
TEST_F(SubJobsPictureTest, AJobTappedWhereItsNameShowsOpensItsDetailsWholeOnThePanel) {
    hangBelowBars();
    auto screen = showSample<XRSubJobsLayer>();
    ASSERT_TRUE(screen);
    frames(60);
    auto button = screen->subJobsLayerInterface()->jobs()->jobButton(2);
    ASSERT_TRUE(button);
    const auto name = shown(button->getChildByName("job_txt"));
    ASSERT_TRUE(name);
    xrtest::WindowFinger finger;
    const auto tap = finger.tapWorld(xrtest::centreOf(*name));
    EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " pressed "
                                       << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    frames(60);
    auto panel = screen->subJobsLayerInterface()->holder();
    ASSERT_TRUE(panel);
    ASSERT_EQ(text(panel->getChildByName("name_txt")), "Secret 2");
    const auto back = shown(panel->getChildByNameSequence("bg|art"));
    ASSERT_TRUE(back);
    EXPECT_LE(back->maxY(), static_cast<float>(kHeight - kBarsBottom)) << "the panel reaches above the screen's top";
    for (const char* part : {"name_txt", "percent_txt", "info_txt_scroll", "cash_txt", "xp_txt", "energy_txt", "stars"}) {
        SCOPED_TRACE(part);
        const auto box = shown(panel->getChildByName(part));
        ASSERT_TRUE(box) << "not drawn";
        EXPECT_TRUE(inside(*box, *back, 1)) << "not on the panel";
    }
    // The description shows its first line at the top of its pane.
    auto pane = panel->getChildByName("info_txt_scroll");
    const auto description = shown(pane);
    ASSERT_TRUE(description);
    EXPECT_GE(description->maxY(), worldBounds(pane).maxY() - 4) << "the description's first line is cut";
}
