// The screen base: data dispatch by the class's table, abstract hooks,
// the back-stack description, images into holders and planks added in step
// with their own timelines.
#include <gtest/gtest.h>

#include "tests/support/ScreenFixture.h"

using namespace screentest;

namespace {

// Its table sends "x" to an operation the class does not implement, to show what dispatch does
// with a dangling entry.
class MissingHandlerScreen : public ShellScreenBase {
    XR_OBJECT(MissingHandlerScreen, ShellScreenBase)
public:
    const Value& dataMap() const override {
        // A function-local static is built on the first call and lives on, so the returned
        // reference stays valid.
        static const Value map = Value::dictionary({{"x", "identifier:missing:"}});
        return map;
    }
};

// Counts completion calls. The method is not virtual: it is reached by name through the handler
// table registered further down.
class CompletingHolder : public KTMovieClip {
    XR_OBJECT(CompletingHolder, KTMovieClip)
public:
    void animationComplete() { ++completions; }
    int completions = 0;
};

class ImagePreloader : public Object {
    XR_OBJECT(ImagePreloader, Object)
public:
    void loadImagesInLibrary(const Value& library) { libraries.push_back(library); }
    std::vector<Value> libraries;
};

// Supplies the preloader that the plain base refuses to provide.
class PreloadingScreen : public ShellScreenBase {
    XR_OBJECT(PreloadingScreen, ShellScreenBase)
public:
    ObjectPtr preloader() const override { return loader; }
    std::shared_ptr<ImagePreloader> loader = std::make_shared<ImagePreloader>();
};

KTMovieClipPtr emptyClip(float x, float y) {
    auto c = std::make_shared<KTMovieClip>();
    c->init();
    c->setPosition({x, y});
    return c;
}

struct LayerBaseTest : ScreenFixture {
    std::shared_ptr<ShellTestScreen> screen;
    void SetUp() override {
        ScreenFixture::SetUp();
        screen = open<ShellTestScreen>();
        ASSERT_TRUE(screen && screen->mV());
    }
    // Stacks n rows downwards, row i at -step * i within the holder. With a holder at 400 and a
    // step of 50 they sit at 400, 350, 300 and 250.
    KTLayerBase::Planks rows(int n, float step) {
        KTLayerBase::Planks planks;
        for (int i = 0; i < n; ++i) {
            auto row = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("row"));
            EXPECT_TRUE(row);
            row->setPosition({0, -step * static_cast<float>(i)});
            planks.push_back(row);
        }
        return planks;
    }
    // Plays frames until the holder has n children (or a second passes).
    size_t playUntil(const KTMovieClipPtr& holder, size_t n) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        // Running out of time is not an error here: the caller sees the smaller count and its own
        // check fails. The count can also exceed n when several planks arrive in one go.
        loop->runUntil([&] { return holder->childrenCount() >= n; }, 1.0);
        director.stopAnimation();
        return holder->childrenCount();
    }
    static std::vector<std::string> names(const KTMovieClip& holder) { return holder.subclipNames(); }
};

}  // namespace

// Ties operation names to methods. The name ending in a colon takes one argument, the one without
// takes none.
XR_HANDLERS(CompletingHolder, XR_HANDLER("animationComplete", animationComplete));
XR_HANDLERS(ImagePreloader, XR_HANDLER("loadImagesInLibrary:", loadImagesInLibrary));

TEST_F(LayerBaseTest, DataGoesToTheHandlerTheClassTableNames) {
    // Drops whatever opening the screen in SetUp may have written, so the comparison below sees
    // only this test's entries.
    journal().clear();
    screen->dataReceivedWithIdentifier(Value::dictionary({{"tag", "t"}}), "note");
    screen->dataReceivedWithIdentifier(Value(), "unmapped");
    EXPECT_EQ(journal(), (std::vector<std::string>{"ShellTestScreen note t"}));
    // No table: everything is ignored.
    auto plain = KTLayerBase::layerWithDictionary(ShellTransientScreen::staticClassInfo(), Value());
    ASSERT_TRUE(plain);
    plain->dataReceivedWithIdentifier(Value(), "note");
    EXPECT_EQ(journal().size(), 1u);
    // A table naming a handler the screen lacks is a programming error.
    auto broken = std::make_shared<MissingHandlerScreen>();
    EXPECT_THROW(broken->dataReceivedWithIdentifier(Value(), "x"), UnrecognizedOperation);
}

TEST_F(LayerBaseTest, AbstractHooksRaiseAndTheBackDescriptionDefaults) {
    auto bare = std::make_shared<KTLayerBase>();
    EXPECT_THROW(bare->libraryName(), UnrecognizedOperation);
    EXPECT_THROW(bare->libraryUrl(), UnrecognizedOperation);
    EXPECT_THROW(bare->preloader(), UnrecognizedOperation);
    // Unlike the hooks above, initialising the bare base reports failure by its return value
    // instead of raising.
    EXPECT_FALSE(bare->initWithDictionary(Value()));
    auto bareShell = std::make_shared<KTDataFactoryScene>();
    EXPECT_THROW(bareShell->getCurrentScene(), UnrecognizedOperation);
    EXPECT_THROW(bareShell->getAllPopups(), UnrecognizedOperation);
    EXPECT_THROW(bareShell->setPopup(nullptr), UnrecognizedOperation);
    EXPECT_THROW(bareShell->closePopupGotoNextPopup(nullptr, true), UnrecognizedOperation);
    EXPECT_THROW(bareShell->getLoadingTitle(Value("x")), UnrecognizedOperation);
    EXPECT_THROW(bareShell->loadingPopupWithIdentifierAndTitle(Value("x"), "t"), UnrecognizedOperation);
    EXPECT_THROW(bareShell->baseLayerLogIntoGameKitWithError(nullptr, nullptr), UnrecognizedOperation);

    // By default a screen stands for itself on the back stack, under its class name and without
    // parameters.
    EXPECT_EQ(screen->backStack(), screen.get());
    EXPECT_EQ(screen->layerGetBackIdentifier(), "ShellTestScreen");
    EXPECT_TRUE(screen->layerGetBackParams().isAbsent());
    EXPECT_TRUE(screen->layerGoesOnBack());
    EXPECT_FALSE(screen->shouldReplaceOnBack("ShellOtherScreen"));
}

TEST_F(LayerBaseTest, PreloadHandsTheLibraryToThePreloader) {
    auto preloading = std::make_shared<PreloadingScreen>();
    preloading->preload();
    settle();
    ASSERT_EQ(preloading->loader->libraries.size(), 1u);
    auto library = std::dynamic_pointer_cast<KTLibrary>(preloading->loader->libraries[0].asObject());
    ASSERT_TRUE(library);
    // Finding the "row" link shows that the preloader got the library holding the screen's assets,
    // the same link rows() uses.
    EXPECT_TRUE(library->definitionForLinkName("row"));
}

TEST_F(LayerBaseTest, PlanksComeOnePerNextPlankWhileTheyStayAboveTheBottom) {
    auto holder = emptyClip(0, 400);  // outside any pane: the cut-off is 0
    screen->mV()->addChildWithName(holder, "holder");
    EXPECT_EQ(KTLayerBase::scrollCutOff(holder.get()), 0.0f);
    auto planks = rows(4, 50);  // world y 400, 350, 300, 250
    screen->animatePlanksNowWithHolder(planks, holder);
    // The call itself adds only the first row; each later one waits for the label on the row
    // before it.
    EXPECT_EQ(names(*holder), (std::vector<std::string>{"plank0"}));
    EXPECT_EQ(playUntil(holder, 2), 2u);  // the first row's "nextPlank" adds the second
    EXPECT_EQ(playUntil(holder, 3), 3u);
    // Three of four rows are in and nothing is reported yet, so completion is not announced early.
    EXPECT_TRUE(shell->updatedClips.empty());
    EXPECT_EQ(playUntil(holder, 4), 4u);
    EXPECT_EQ(names(*holder), (std::vector<std::string>{"plank0", "plank1", "plank2", "plank3"}));
    // The fourth row has only just been added and needs frames of its own to reach the label that
    // reports completion.
    frames(20);
    ASSERT_EQ(shell->updatedClips.size(), 1u);  // completion comes from the last row's label
    EXPECT_EQ(shell->updatedClips[0], planks[3].get());
    EXPECT_EQ(holder->getChildByName("plank3"), planks[3]);
    // No callback is left registered with the screen once the run is over.
    EXPECT_TRUE(screen->callbacks().count() == 0);
}

TEST_F(LayerBaseTest, PlanksPastTheCutOffOrAfterAScrollComeAtOnce) {
    // A pane whose visible area's lower edge is at world y 200.
    auto pane = emptyClip(0, 200);
    pane->setCanScrollY(true);
    pane->setScrollRect(sg::Rect(0, 0, 100, 100));
    pane->setScrollAutoSize(false);  // the content sizes below are the test's own
    screen->mV()->addChildWithName(pane, "pane");
    auto holder = std::make_shared<CompletingHolder>();
    holder->init();
    holder->setPosition({0, 60});
    pane->addChildWithName(holder, "holder");
    // The holder is at world y 200 + 60 = 260, while the cut-off is the pane's lower edge at 200,
    // not the 0 used outside a pane.
    EXPECT_FLOAT_EQ(KTLayerBase::scrollCutOff(holder.get()), 200.0f);
    EXPECT_FALSE(KTLayerBase::hasScrolled(holder.get()));

    auto planks = rows(4, 100);  // world y 260 (above the edge), then 160, ...
    screen->animatePlanksNowWithHolder(planks, holder);
    EXPECT_EQ(holder->childrenCount(), 1u);
    // Row 0 at 260 is above the cut-off and comes alone. Row 1 at 160 is below it, so when its
    // turn comes rows 1 to 3 are added together and the count jumps from 1 to 4.
    EXPECT_EQ(playUntil(holder, 2), 4u);  // the second is below the edge: the rest at once
    EXPECT_EQ(holder->completions, 1);

    // Scrolled away from the top: everything after the first at once.
    KTLayerBase::cleanupPlankChildren(holder.get());
    pane->setContentSize({100, 300});
    pane->setScrollPosition({0, 0});  // the top is at 100 - 300 = -200
    EXPECT_TRUE(KTLayerBase::hasScrolled(holder.get()));
    // These rows sit at 260, 250 and 240, all above the cut-off of 200, so only the scroll
    // position can explain why they come together.
    screen->animatePlanksNowWithHolder(rows(3, 10), holder);
    EXPECT_EQ(holder->childrenCount(), 3u);
    EXPECT_EQ(holder->completions, 2);
    // A pane shorter than its window never counts as scrolled.
    pane->setContentSize({100, 50});
    pane->setScrollPosition({0, 500});
    // Content of height 50 fits in the window of 100, so even a position of 500 does not count.
    EXPECT_FALSE(KTLayerBase::hasScrolled(holder.get()));
}

TEST_F(LayerBaseTest, NoPlanksCompleteAtOnceAndCleanupStopsAtTheFirstGap) {
    auto holder = std::make_shared<CompletingHolder>();
    holder->init();
    screen->mV()->addChildWithName(holder, "holder");
    // With no rows there is no label to wait for, so completion happens inside the call. The shell
    // is given the holder itself, where a normal run gives it the last row.
    screen->animatePlanksNowWithHolder({}, holder);
    ASSERT_EQ(shell->updatedClips.size(), 1u);
    EXPECT_EQ(shell->updatedClips[0], holder.get());
    EXPECT_EQ(holder->completions, 1);

    holder->addChildWithName(emptyClip(0, 0), "plank0");
    holder->addChildWithName(emptyClip(0, 0), "plank2");
    // Removal counts up from plank0 and ends at the first missing name. Here plank1 is absent, so
    // plank2 stays; planks must be numbered without gaps to be cleared completely.
    KTLayerBase::cleanupPlankChildren(holder.get());
    EXPECT_EQ(names(*holder), (std::vector<std::string>{"plank2"}));
    EXPECT_EQ(KTLayerBase::instanceNameForCount(12), "plank12");
}

TEST_F(LayerBaseTest, AHolderKeepsOneImage) {
    auto holder = emptyClip(0, 0);
    holder->setIsHolder(true);
    // The rectangle's origin, not the holder's own position, decides where the image is placed:
    // (5, 6) is checked below.
    holder->setHolderRect(sg::Rect(5, 6, 40, 30));
    screen->mV()->addChildWithName(holder, "photo");
    screen->loadImageToHolderWithFilename(holder.get(), Value("a.png"));
    screen->loadImageToHolderWithFilename(holder.get(), Value("b.png"));
    // Empty and null names neither add a second image nor leave the holder without one.
    screen->loadImageToHolderWithFilename(holder.get(), Value(""));
    screen->loadImageToHolderWithFilename(holder.get(), Value::null());
    settle();
    size_t contents = 0;
    // Goes through all child names because a lookup by name yields a single child and would hide a
    // duplicate.
    for (const auto& name : holder->subclipNames()) contents += holder->getChildByName(name) && name == "holderContents";
    EXPECT_EQ(contents, 1u);
    auto image = holder->getChildByName("holderContents");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->position(), sg::Point(5, 6));
    screen->loadImageToHolderWithFilename(nullptr, Value("c.png"));  // no holder: goes nowhere
}

TEST_F(LayerBaseTest, PlanksStartAtTheTimelinesLabelAndLeaveAfterTheirExitAnimation) {
    auto holder = emptyClip(0, 400);
    screen->mV()->addChildWithName(holder, "holder");
    // A row asset serves as the timeline because it carries the "nextPlank" label. It is put on
    // the screen so that it plays.
    auto timeline = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("row"));
    screen->mV()->addChildWithName(timeline, "timeline");
    screen->animatePlanksWithHolderAtStartLabelOnTimeline(rows(2, 10), holder, "nextPlank", timeline.get());
    EXPECT_EQ(holder->childrenCount(), 0u);  // waits for the timeline's label
    EXPECT_EQ(playUntil(holder, 1), 1u);
    // The first plank was released by the timeline's label; this one follows from the first
    // plank's own label.
    EXPECT_EQ(playUntil(holder, 2), 2u);

    auto leaving = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName("plank0"));
    ASSERT_TRUE(leaving);
    // Plays the clip from frame 0 to frame 5 and takes it out only at the end, so it is still in
    // the holder right after the call. The 20 frames below leave ample room for that.
    screen->removeClipFromHolderAnimationStartFrameAnimationEndFrame(leaving.get(), holder, Value(0), Value(5));
    EXPECT_TRUE(holder->getChildByName("plank0"));
    frames(20);
    EXPECT_FALSE(holder->getChildByName("plank0"));
    // Only the clip that was passed in leaves; its neighbour keeps its place and its name.
    EXPECT_TRUE(holder->getChildByName("plank1"));
}
