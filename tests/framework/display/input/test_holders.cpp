// Holders: fitting nodes, loading library symbols (late results dropped),
// labels and completions; the clip utilities beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "framework/display/image/KTImageReference.h"
#include "framework/display/input/KTHolder.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "platform/foundation/Handlers.h"
#include "tests/framework/display/input/PaneFixture.h"
#include "tools/xr-libgen/LibGen.h"

using namespace panetest;

// Loads symbols from a small generated library into a holder clip and checks what the holder ends
// up showing. The fixture writes that library to a temporary folder, points the cache provider at
// it and empties the library cache before and after each test, so no symbol carries over. A
// library load puts a placeholder in the holder at once and delivers the clip while the event loop
// runs, so the tests drain the loop before they look at the contents. The later tests use the same
// fixture for press callbacks, flow tracking through a global hook and debug output.
class PressLog : public Object {
    XR_OBJECT(PressLog, Object)
public:
    std::vector<Value> senders;
    void pressed(const Value& sender, const Value&) { senders.push_back(sender); }
};
// Ties the selector text to the method. The callback test names the handler by this exact string,
// so the two must change together.
XR_HANDLERS(PressLog, XR_HANDLER("pressed:params:", pressed));

namespace {

// The label sits on frame 3 and not on frame 0, so a clip that went to its label can be told from
// one that merely started.
const char* kHolderLibrary = R"(fps 30
symbol first clip export=1
symbol second clip export=1
symbol labelled clip export=1
  child part first
timeline labelled 6
  layer part
    key 0
  labels
    label 3 middle
)";

struct Holders : Fixture {
    struct View : sg::View {
        sg::Size sizeInPixels() const override { return sg::Size(320, 480); }
    };
    std::filesystem::path root;
    std::shared_ptr<KTMovieClip> holder;

    // The base fixture comes first because it supplies the scene used at the end. The provider and
    // the empty cache must be in place before a test asks for a symbol.
    void SetUp() override {
        Fixture::SetUp();
        sg::Director::shared().setView(std::make_shared<View>());
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
        root = std::filesystem::temp_directory_path() /
               ("xr-holders-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "ui");
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(root.string()));
        KTLibraryCache::libraryCache()->reset();
        std::string error;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a load reads it.
        std::ofstream(root / "ui/holder.xml") << libgen::generate(kHolderLibrary, &error);
        // A failure here leaves SetUp with no holder made. GoogleTest then skips the test body but
        // still runs TearDown, where resetting the null pointer does no harm.
        ASSERT_TRUE(error.empty()) << error;
        holder = std::make_shared<KTMovieClip>();
        holder->setIsHolder(true);
        holder->setHolderRect({{10, 20}, {200, 200}});
        scene->addChild(holder);
    }
    // Clips and cached libraries are let go before the provider and its folder disappear; the base
    // fixture, set up first, goes last.
    void TearDown() override {
        holder.reset();
        KTLibraryCache::libraryCache()->reset();
        KTCacheFactory::setCacheProvider(nullptr);
        std::filesystem::remove_all(root);
        Fixture::TearDown();
    }
    // Gives "none" when the contents are absent or are not a movie clip, so a comparison fails
    // with a readable value instead of following a null pointer.
    std::string contentsLink() {
        auto c = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName(KTHolder::kContentsName));
        return c ? c->linkageName() : "none";
    }
};

}  // namespace

TEST_F(Holders, FittingFillsOrFitsTheRectangle) {
    struct Case {
        bool preserve;
        sg::Size bounds;
        float sx, sy;
        sg::Point at;
    };
    // Worked from the holder's 200 by 200 rectangle at (10, 20). For 100x50 the ratios are 2 and
    // 4; preserving takes the smaller, so the node is 100 high and half of the spare 100 is added
    // to y. Without preserving, each axis takes its own ratio.
    const Case cases[] = {
        {true, {100, 50}, 2, 2, {10, 20 + 50}},   // centred on the slack (vertical) axis
        {false, {100, 50}, 2, 4, {10, 20}},
        {true, {50, 100}, 2, 2, {10 + 50, 20}},  // slack on x
        {true, {50, 0}, 4, 1, {10, 20}},          // an empty axis keeps its scale
        {false, {0, 0}, 1, 1, {10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.width << "x" << c.bounds.height << " preserve " << c.preserve);
        auto node = box(c.bounds.width, c.bounds.height);
        KTHolder::loadToHolder(*holder, node, c.preserve);
        EXPECT_EQ(holder->getChildByName(KTHolder::kContentsName), node);
        // Every pass loads into the same holder, so a count of one shows that the previous node
        // was replaced and not covered.
        EXPECT_EQ(holder->children().size(), 1u);
        EXPECT_FLOAT_EQ(node->scaleX(), c.sx);
        EXPECT_FLOAT_EQ(node->scaleY(), c.sy);
        EXPECT_FLOAT_EQ(node->position().x, c.at.x);
        EXPECT_FLOAT_EQ(node->position().y, c.at.y);
    }
    // A box whose corner is not at its origin is moved so that the corner lands on the offset.
    auto inner = std::make_shared<KTMovieClip>();
    inner->addChildWithName(box(100, 100, {-50, -50}), "art");
    KTHolder::loadToHolder(*holder, inner, true);
    // The scale is 200 / 100 = 2, which puts the corner at -50 * 2 = -100 from the clip's origin;
    // the position makes up for that 100.
    EXPECT_FLOAT_EQ(inner->position().x, 10 + 100);
    EXPECT_FLOAT_EQ(inner->position().y, 20 + 100);
    KTNodeExtras::centerIn(*inner, {200, 100}, {0, 0});
    EXPECT_FLOAT_EQ(inner->position().x, 50);
    EXPECT_FLOAT_EQ(inner->position().y, -100);
}

TEST_F(Holders, OnlyTheHoldersCurrentLoadIsShown) {
    KTHolder::loadToHolderFromLibrary(*holder, "ui/holder.xml", "first");
    EXPECT_TRUE(holder->getChildByName(KTHolder::childKey("ui/holder.xml", "first")));
    // Started before the loop has run, so the load of "first" is still pending when its
    // placeholder is replaced.
    KTHolder::loadToHolderFromLibrary(*holder, "ui/holder.xml", "second");
    loop->runUntilIdle();
    EXPECT_EQ(contentsLink(), "second");
    EXPECT_EQ(holder->children().size(), 1u);

    // The same symbol twice: the first answer belongs to a placeholder that has gone.
    int completions = 0;
    KTHolder::Load load{"ui/holder.xml", "first", std::nullopt, false, [&](const KTMovieClipPtr&) { ++completions; }};
    KTHolder::loadToHolderFromLibrary(*holder, load);
    KTHolder::loadToHolderFromLibrary(*holder, load);
    loop->runUntilIdle();
    EXPECT_EQ(contentsLink(), "first");
    // Both loads carry the same completion, so a dropped answer that still reported itself would
    // make this 2.
    EXPECT_EQ(completions, 1);

    // Cleared while loading: nothing arrives.
    KTHolder::loadToHolderFromLibrary(*holder, "ui/holder.xml", "second");
    holder->removeAllChildren();
    loop->runUntilIdle();
    EXPECT_TRUE(holder->children().empty());
}

TEST_F(Holders, AnXMLImageReferencePlaysItsSymbolInTheHolder) {
    for (const char* label : {"middle", ""}) {
        SCOPED_TRACE(label);
        auto ref = KTImageReference::imageReferenceWithXMLFileLinkNameAndFrameLabel("ui/holder.xml", "labelled", label);
        Value answered;
        ref->setLoadedCompletionBlock([&](const Value& clip) { answered = clip; });
        ref->loadImageToHolder(*holder);
        loop->runUntilIdle();
        auto shown = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName(KTHolder::kContentsName));
        ASSERT_TRUE(shown);
        EXPECT_EQ(answered.asObject(), shown);
        // An empty label leaves the clip at frame 0; in both cases it is playing.
        EXPECT_EQ(shown->currentFrame(), *label ? 3 : 0);
        EXPECT_TRUE(shown->playing());
    }
    // Without a completion it loads all the same.
    holder->removeAllChildren();
    KTImageReference::imageReferenceWithXMLFileAndLinkName("ui/holder.xml", "first")->loadImageToHolder(*holder);
    loop->runUntilIdle();
    EXPECT_EQ(contentsLink(), "first");
}

TEST_F(Holders, LoadedSymbolsPlayOrStopOnTheirLabelAndComplete) {
    for (bool play : {true, false}) {
        SCOPED_TRACE(play ? "play" : "stop");
        KTMovieClipPtr completed;
        KTHolder::loadToHolderFromLibrary(
            *holder, {"ui/holder.xml", "labelled", "middle", play, [&](const KTMovieClipPtr& c) { completed = c; }, true});
        loop->runUntilIdle();
        ASSERT_TRUE(completed);
        EXPECT_EQ(holder->getChildByName(KTHolder::kContentsName), completed);
        EXPECT_EQ(completed->currentFrame(), 3);
        // The flag decides only whether the clip runs on: stopped or playing, it stands on the
        // label's frame when the completion has been called.
        EXPECT_EQ(completed->playing(), play);
        EXPECT_TRUE(completed->isVisible());
    }
}

TEST_F(Holders, PopulatingFromAnObjectMustBeOverridden) {
    auto clip = std::make_shared<KTMovieClip>();
    clip->populateWithDictionaryAndLoader(Value::dictionary(), nullptr);  // an empty default
    EXPECT_THROW(clip->populateWithObjectAndLoader(nullptr, nullptr), UnrecognizedOperation);
}

TEST_F(Holders, APressTargetsCallbackGetsTheClipAndReleasesIt) {
    auto clip = clipAt(0, 0, 10, 10);
    scene->addChild(clip);
    KTClipEvents::buttonPress(*clip);
    // Confirms the highlight first, since otherwise the final check for the default colour could
    // pass without any release.
    ASSERT_EQ(clip->colorOffset(), clip->highlightColorOffset());
    auto log = std::make_shared<PressLog>();
    auto cb = KTMovieClipCallback::callbackWithTargetSelectorParams(log, "pressed:params:", Value());
    cb->setPressTarget(KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(clip, KTTreeZ::treeZWithNode(clip.get())));
    cb->performCallback();
    ASSERT_EQ(log->senders.size(), 1u);
    // The sender is the clip held by the press target, not the object that receives the call.
    EXPECT_EQ(log->senders[0].asObject(), clip);
    EXPECT_EQ(clip->colorOffset(), clip->defaultColorOffset());
}

TEST_F(Holders, TrackingInTheFlowsFollowsTheFlagAtOnce) {
    std::vector<std::string> calls;
    // The hook is shared by all clips and the replacement captures a local vector by reference, so
    // the saved one must go back before this test returns.
    auto saved = KTMovieClip::hooks().trackInFlow;
    KTMovieClip::hooks().trackInFlow = [&](KTMovieClip&, bool track, bool scroll) {
        calls.push_back(std::string(track ? "track" : "untrack") + (scroll ? " pane" : ""));
    };
    auto loose = std::make_shared<KTMovieClip>();
    loose->setTrackClipInFlowManager(true);  // no parent: nothing to track yet
    auto clip = std::make_shared<KTMovieClip>();
    holder->addChildWithName(clip, "tracked");
    clip->setTrackClipInFlowManager(true);
    clip->setTrackClipInFlowManager(true);
    clip->setTrackClipInFlowManager(false);
    KTMovieClip::hooks().trackInFlow = saved;
    // Four calls leave two entries: the clip without a parent reports nothing, and setting the
    // flag to true again is no change.
    EXPECT_EQ(calls, (std::vector<std::string>{"track", "untrack"}));
}

TEST_F(Holders, DebugLinesDescribeTheTree) {
    auto p = pane(false, true, 100, 50);
    auto child = std::make_shared<KTMovieClip>();
    child->setPosition({5, 6});
    child->addChildWithName(box(10, 20), "art");
    p->addChildWithName(child, "row");
    auto lines = KTNodeExtras::debugContentsLines(*p);
    // The art box gets no line of its own, though it counts towards the sizes of both clips.
    ASSERT_EQ(lines.size(), 2u);
    // The child at (5, 6) holds a 10x20 box, so the pane's bounds reach 15 by 26. The content
    // height reads 50 because, on the scrolling axis, it does not fall below the window's.
    EXPECT_EQ(lines[0],
              "[(none)\t(0.000000,0.000000)\t[0.000000,0.000000,15.000000,26.000000 [Scroll Off:(0.000000,0.000000) "
              "d:[(0.000000,0.000000), 100.000000,50.000000] content:[15.000000,50.000000]]]");
    EXPECT_EQ(lines[1], "\t[(row)\t(5.000000,6.000000)\t[0.000000,0.000000,10.000000,20.000000 ]");
}
