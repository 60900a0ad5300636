// Plank tables: which planks a showing and each scroll make, reloads and
// the reuse pool, the framework's data source over a real screen, and the
// plank animation bringing rows in one by one on the test clock.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/widgets/KTTableView.h"
#include "tests/support/ScreenFixture.h"

namespace {

// A data source that records every question and animates at once when asked.
struct RecordingSource : KTTableViewDelegate {
    int elements = 10;
    float height = 50;
    float offset = 0;
    int columns = 1;
    bool completeAtOnce = false;
    std::vector<std::string> log;
    std::vector<bool> reused;  // per clip made: whether the pool gave one
    KTTableView* table = nullptr;

    int KTTableViewNumberOfElements(KTTableView*) override { return elements; }
    KTMovieClipPtr KTTableViewClipAtIndex(KTTableView* t, int i) override {
        log.push_back("clip " + std::to_string(i));
        auto plank = t->dequeueCell();
        reused.push_back(plank != nullptr);
        if (!plank) plank = std::make_shared<KTMovieClip>();
        plank->setPosition({0, -height * static_cast<float>(i)});
        return plank;
    }
    float KTTableViewGetRowHeight(KTTableView*) override { return height; }
    float KTTableViewGetOffset(KTTableView*) override { return offset; }
    void animate(const char* how, const Planks& planks, const KTMovieClipPtr& holder) {
        std::string line = how;
        for (auto& p : planks) line += " " + p->instanceName();
        log.push_back(line);
        for (auto& p : planks) holder->addChildWithName(p, p->instanceName());
        if (completeAtOnce) std::static_pointer_cast<KTTableView>(holder)->animationComplete();
    }
    void animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder, KTMovieClip*) override {
        animate("animate", planks, holder);
    }
    void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) override {
        animate("now", planks, holder);
    }
    bool answersNumberOfColumns() const override { return true; }
    int KTTableViewNumberOfColumns(KTTableView*) override { return columns; }
    // Told of each plank the table takes away, when it asks to be.
    bool hearsRemoving = false;
    std::vector<KTMovieClipPtr> removed;
    bool answersRemovingClip() const override { return hearsRemoving; }
    void KTTableViewRemovingClip(KTTableView*, const KTMovieClipPtr& plank) override {
        log.push_back("removing " + plank->instanceName());
        removed.push_back(plank);
    }
};

// A data source over the test screen's "row" symbol, laid out in a grid.
class GridSource : public KTPlankTableDelegate {
    XR_OBJECT(GridSource, KTPlankTableDelegate)
public:
    void layout(float width, float height, float yOffset, float xOffset, int columns) {
        rowWidth_ = width, rowHeight_ = height, rowYOffset_ = yOffset, rowXOffset_ = xOffset, numberOfColumns_ = columns;
        assetName_ = "row";
    }
};

struct Tables : ScreenFixture {
    std::shared_ptr<KTMovieClip> pane;
    std::shared_ptr<KTTableView> table;
    std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();

    // A vertical pane of the given window whose scroll offset reads 0 at
    // its top: the table sits where its origin's y plus 114.5 is 0.
    std::shared_ptr<KTMovieClip> makePane(float window, float content = 500) {
        auto p = std::make_shared<KTMovieClip>();
        p->setCanScrollY(true);
        p->setScrollRect({{0, 0}, {320, window}});
        p->setScrollAutoSize(false);
        KTScrollPane::forceScrollContentSize(*p, {320, content}, true);
        p->setScrollEnabled(true);
        return p;
    }
    void SetUp() override {
        ScreenFixture::SetUp();
        pane = makePane(120);
        table = std::make_shared<KTTableView>();
        table->setPosition({0, -114.5f});
        table->setPixelCorrection(false);  // a half point is kept as it is
        table->setTableViewDelegate(source);
        source->table = table.get();
        pane->addChildWithName(table, "table");
        pane->setScrollDelegate(table);
        shell->addChild(pane);
    }
    void scrollTo(const std::shared_ptr<KTMovieClip>& p, float offset) {
        p->setScrollPosition({0, p->scrollTop() + offset});
    }
    std::vector<std::string> plankNames() {
        std::vector<std::string> names;
        for (auto& n : table->subclipNames()) names.push_back(n);
        return names;
    }
};

}  // namespace

TEST_F(Tables, AShowingMakesTheVisibleRowsAndScrollingAddsOnlyNewOnes) {
    table->KTMovieClipWillAppear(pane);
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 0", "clip 1", "clip 2",
                                                     "animate KTTablePlank_0 KTTablePlank_1 KTTablePlank_2"}));
    EXPECT_TRUE(table->isAnimating());
    table->animationComplete();
    source->log.clear();
    scrollTo(pane, 60);  // rows 1..3 visible now
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 3"}));
    EXPECT_EQ(plankNames(), (std::vector<std::string>{"KTTablePlank_0", "KTTablePlank_1", "KTTablePlank_2",
                                                      "KTTablePlank_3"}));
    EXPECT_EQ(table->first(), 1);
    EXPECT_EQ(table->last(), 3);
    source->log.clear();
    scrollTo(pane, 400);  // far beyond: clamped to the last elements, a range of its own
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 8", "clip 9"}));
    source->log.clear();
    scrollTo(pane, 405);  // nothing new
    EXPECT_TRUE(source->log.empty());
}

TEST_F(Tables, ScrollingDuringTheShowingLeavesTheAnimatedRowsToTheAnimator) {
    table->KTMovieClipWillAppear(pane);
    source->log.clear();
    scrollTo(pane, 60);
    scrollTo(pane, 110);
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 3", "clip 4"}));
}

TEST_F(Tables, ColumnsLayRowsOutInAGrid) {
    source->columns = 3;
    source->elements = 20;
    table->KTMovieClipWillAppear(pane);
    EXPECT_EQ(table->first(), 0);
    EXPECT_EQ(table->last(), 8);  // 3 rows of 3

    auto screen = open<screentest::ShellTestScreen>();
    ASSERT_TRUE(screen);
    auto grid = std::make_shared<GridSource>();
    grid->initWithPlanksAndLayer(Value::array({Value::dictionary(), Value::dictionary(), Value::dictionary(),
                                               Value::dictionary(), Value::dictionary(), Value::dictionary(),
                                               Value::dictionary(), Value::dictionary()}),
                                 screen);
    grid->layout(100, 50, 10, 5, 3);
    auto plank = grid->KTTableViewClipAtIndex(table.get(), 7);
    ASSERT_TRUE(plank);
    EXPECT_EQ(plank->linkageName(), "row");
    EXPECT_EQ(plank->position(), (sg::Point{100 + 5, -10 - 2 * 50}));
}

TEST_F(Tables, ReloadsDuringTheShowingRunOnceWithTheLaterPaneAfterItEnds) {
    table->KTMovieClipWillAppear(pane);
    auto tall = makePane(220);
    shell->addChild(tall);
    source->log.clear();
    table->reloadData(pane);
    table->reloadData(tall);
    settle();
    EXPECT_TRUE(source->log.empty());
    table->animationComplete();
    EXPECT_TRUE(source->log.empty());  // on the next turn of the run loop
    settle();
    // Five rows: the later pane's window; planks made afresh, the pool emptied.
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 0", "clip 1", "clip 2", "clip 3", "clip 4",
                                                     "now KTTablePlank_0 KTTablePlank_1 KTTablePlank_2 "
                                                     "KTTablePlank_3 KTTablePlank_4"}));
    EXPECT_EQ(source->reused, (std::vector<bool>{false, false, false, false, false, false, false, false}));
    EXPECT_EQ(table->pooledPlanks(), 0u);

    // Removing planks outside a reload fills the pool, and the pool serves.
    table->removePlanksFromTo(1, 3);
    EXPECT_EQ(table->pooledPlanks(), 2u);
    table->removePlanksFromTo(3, 3);
    EXPECT_EQ(table->pooledPlanks(), 2u);
    EXPECT_TRUE(table->dequeueCell());
    EXPECT_EQ(table->pooledPlanks(), 1u);
}

TEST_F(Tables, AReloadTellsTheDataSourceOfEveryPlankItTakesAway) {
    source->hearsRemoving = true;
    source->completeAtOnce = true;
    table->KTMovieClipWillAppear(pane);
    std::vector<KTMovieClipPtr> shown;
    for (auto& name : plankNames()) shown.push_back(std::dynamic_pointer_cast<KTMovieClip>(table->findChildByName(name)));
    source->log.clear();
    table->reloadData(pane);
    EXPECT_EQ(source->log, (std::vector<std::string>{"removing KTTablePlank_0", "removing KTTablePlank_1",
                                                     "removing KTTablePlank_2", "clip 0", "clip 1", "clip 2",
                                                     "now KTTablePlank_0 KTTablePlank_1 KTTablePlank_2"}));
    EXPECT_EQ(source->removed, shown);
}

TEST_F(Tables, RemovingPlanksKeepsOtherChildren) {
    source->completeAtOnce = true;
    table->KTMovieClipWillAppear(pane);
    table->addChildWithName(std::make_shared<KTMovieClip>(), "KTTablePlank");
    table->addChildWithName(std::make_shared<KTMovieClip>(), "background");
    table->removeAllPlanks();
    EXPECT_EQ(plankNames(), (std::vector<std::string>{"KTTablePlank", "background"}));
    EXPECT_EQ(table->pooledPlanks(), 3u);
}

TEST_F(Tables, TheOffsetIsAskedAtEveryScrollWhileCountAndHeightAreKept) {
    source->completeAtOnce = true;
    table->KTMovieClipWillAppear(pane);
    source->log.clear();
    source->height = 10;   // kept until a reload
    source->elements = 3;  // likewise
    source->offset = -100;  // two rows further down at once
    scrollTo(pane, 1);
    EXPECT_EQ(source->log, (std::vector<std::string>{"clip 3", "clip 4"}));
    EXPECT_EQ(table->rowHeight(), 50);
    EXPECT_EQ(table->numberOfElements(), 10);
}

TEST_F(Tables, ARowHeightThatIsNotPositiveMakesNothing) {
    auto screen = open<screentest::ShellTestScreen>();
    ASSERT_TRUE(screen);
    auto grid = std::make_shared<GridSource>();
    grid->initWithPlanksAndLayer(Value::array({Value::dictionary(), Value::dictionary()}), screen);
    grid->layout(0, 0, 0, 0, 1);  // the data source's own default height: 0
    table->setTableViewDelegate(grid);
    table->KTMovieClipWillAppear(pane);
    EXPECT_FALSE(table->isAnimating());  // the empty list completed at once
    EXPECT_TRUE(plankNames().empty());
    scrollTo(pane, 50);
    EXPECT_TRUE(plankNames().empty());
    table->reloadData(pane);  // not deferred: runs now
    EXPECT_FALSE(table->isAnimating());
    EXPECT_EQ(table->indexOfClip(table.get()), 0);
}

TEST_F(Tables, IndexOfClipCountsRowsFromTheTableOffset) {
    source->completeAtOnce = true;
    source->offset = 100;
    table->KTMovieClipWillAppear(pane);
    auto row = std::make_shared<KTMovieClip>();
    row->setPosition({0, 60});
    table->addChildWithName(row, "row");
    auto inside = std::make_shared<KTMovieClip>();
    row->addChildWithName(inside, "label");
    EXPECT_EQ(table->indexOfClip(inside.get()), 3);  // (60 + 100) / 50
    EXPECT_EQ(table->indexOfClip(pane.get()), 2);    // not inside: 100 / 50
}

TEST_F(Tables, AScreensPlankAnimationBringsRowsInOneByOneAndCleanupClearsTheTable) {
    auto screen = open<screentest::ShellTestScreen>();
    ASSERT_TRUE(screen);
    auto grid = std::make_shared<GridSource>();
    grid->initWithPlanksAndLayer(Value::array({Value::dictionary(), Value::dictionary(), Value::dictionary()}), screen);
    grid->layout(0, 30, 0, 0, 1);
    table->setTableViewDelegate(grid);
    pane->removeFromParentAndCleanup(true);
    // The window lies below the rows: none starts below it, so they come one by one.
    pane->setScrollRect({{0, -400}, {320, 120}});
    screen->mV()->addChildWithName(pane, "list");
    table->KTMovieClipWillAppearShowNow(pane, true);
    EXPECT_EQ(plankNames(), (std::vector<std::string>{"KTTablePlank_0"}));
    EXPECT_TRUE(table->isAnimating());
    // Each row calls for the next at its "nextPlank" label (frame 3 at 30 fps).
    frames(7);
    EXPECT_EQ(plankNames(), (std::vector<std::string>{"KTTablePlank_0", "KTTablePlank_1"}));
    frames(7);
    EXPECT_EQ(plankNames(), (std::vector<std::string>{"KTTablePlank_0", "KTTablePlank_1", "KTTablePlank_2"}));
    EXPECT_TRUE(table->isAnimating());
    frames(7);
    EXPECT_FALSE(table->isAnimating());

    KTLayerBase::cleanupPlankChildren(table.get());
    EXPECT_TRUE(plankNames().empty());
    EXPECT_EQ(table->first(), INT_MAX);
    EXPECT_EQ(table->last(), INT_MIN);
}

TEST_F(Tables, ADataSourceThatOutlivesItsScreenLetsTheTableFinish) {
    auto grid = std::make_shared<GridSource>();
    {
        auto screen = std::make_shared<screentest::ShellTestScreen>();
        grid->initWithPlanksAndLayer(Value::array({Value::dictionary(), Value::dictionary()}), screen);
        grid->layout(0, 30, 0, 0, 1);
        table->setTableViewDelegate(grid);
    }
    // The screen is gone: nothing can be built or animated, and the showing ends at once.
    table->KTMovieClipWillAppearShowNow(pane, false);
    EXPECT_FALSE(table->isAnimating());
    table->KTMovieClipWillAppearShowNow(pane, true);
    EXPECT_FALSE(table->isAnimating());
    EXPECT_TRUE(plankNames().empty());
}
