// Building symbols into named trees: order, frame-0 keyframes, variants,
// custom classes, missing pieces, and the child tree operations.
#include "ClipFixture.h"

#include "framework/display/clip/KTCustomType.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Properties.h"

namespace {

// Stands for a symbol with class=XRTestPanel. Each property takes its value from the child of the
// same name in the clip's tree, so removing or replacing that child changes what the getter
// returns.
class XRTestPanel : public KTCustomType {
    XR_OBJECT(XRTestPanel, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, title)
    XR_PROPERTY(std::shared_ptr<sg::Node>, icon)
};

// A child that is still loading until told otherwise.
class Loader : public sg::Node, public KTLoadCallbackProtocol {
public:
    // False from construction, so a clip that adds a Loader counts it as pending until finish()
    // runs.
    bool isChildComplete() const override { return done; }
    void addIncompleteChild() override {}
    void childComplete() override {}
    // The flag is set before the parent is told, so a parent that asks isChildComplete() from
    // inside childComplete() gets true. A parent without the load protocol, or no parent at all,
    // is skipped.
    void finish() {
        done = true;
        if (auto* p = KTLoadCallbackProtocol::of(parent())) p->childComplete();
    }
    bool done = false;
};

class Waiter : public Object {
    XR_OBJECT(Waiter, Object)
public:
    // One entry per delivery, so the size tells how often the selector ran and not only that it
    // ran.
    std::vector<Value> calls;
    void ready(const Value& params) { calls.push_back(params); }
};

// A scroll delegate that keeps the clips it was told about.
class ScrollWatcher : public Object {
    XR_OBJECT(ScrollWatcher, Object)
public:
    std::vector<Value> scrolled;
    void didScroll(const Value& clip) { scrolled.push_back(clip); }
};

}  // namespace

// The selector string must match the one given to setChildLoadTargetAndSelectorWithParams,
// trailing colon included, since the method is found by this name.
XR_HANDLERS(Waiter, XR_HANDLER("ready:", ready));
// The scroll test only hands over the delegate object; this name is what ties the clip's notice to
// didScroll.
XR_HANDLERS(ScrollWatcher, XR_HANDLER("KTMovieClipDidScroll:", didScroll));

// Shared by three tests, so a change here must suit them all. Links may come before the symbols
// they name, as with box. "nowhere" is deliberately undefined and "oddity" has a type the builder
// does not know. The text must end with a newline, because the lookup test appends another
// timeline block to it.
const char* kTree = R"(
symbol root clip
  child first box z=1
  child second box z=1
  child back box z=0
  child inner nest tx=50 ty=50
  child panel panel
  child ghost nowhere
  child weird oddity
symbol box clip
symbol nest clip
  child label words
  child deep box
symbol words text value=hello width=100 height=20
symbol panel - class=XRTestPanel
  child title box
  child icon pic tx=50 ty=50
symbol pic bitmap src=icons/png/star_pvr.png width=200 height=100
symbol oddity unknownType
timeline root 5
  layer first
    key 0 x=7 y=8 scaleX=2 scaleY=2
  layer back
    key 0 x=-1
    key 4 x=10 tween=1
)";

TEST_F(ClipTest, SymbolBuildsANamedTree) {
    auto lib = library(kTree);
    auto root = build(lib, "root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->linkageName(), "root");
    // z order: z 0 first, then the z 1 children in link order.
    root->sortAllChildren();
    auto& kids = root->children();
    // Root holds further children such as inner, panel and ghost, so only a lower bound is
    // checked. It must be an ASSERT, as the indexing below needs three entries.
    ASSERT_GE(kids.size(), 3u);
    EXPECT_EQ(kids[0], root->getChildByName("back"));
    EXPECT_EQ(kids[1], root->getChildByName("first"));
    EXPECT_EQ(kids[2], root->getChildByName("second"));
    // Two children share z 1; the one linked earlier is returned.
    EXPECT_EQ(root->getChildAtZ(1), root->getChildByName("first"));
    // Frame-0 keyframes stand before any update.
    EXPECT_EQ(root->getChildByName("first")->position(), sg::Point(7, 8));
    EXPECT_FLOAT_EQ(root->getChildByName("first")->scale(), 2);
    EXPECT_EQ(root->currentFrame(), 0);
    // A link to a missing definition is an empty clip; an unknown type adds nothing.
    auto ghost = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("ghost"));
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->children().empty());
    EXPECT_FALSE(ghost->currentAnim());
    EXPECT_FALSE(root->getChildByName("weird"));
    // Paths.
    auto inner = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->anchorPointInPoints(), sg::Point(50, 50));   // a clip's anchor is in points
    // The bar separates the steps of a path: "inner" is looked up on root, then "deep" on the clip
    // found there. The result is the same object, not a copy.
    EXPECT_EQ(root->getChildByNameSequence("inner|deep"), inner->getChildByName("deep"));
    EXPECT_EQ(root->getChildByNameSequence("inner"), inner);
    EXPECT_FALSE(root->getChildByNameSequence("inner|label|x"));   // a label is no clip
    EXPECT_FALSE(root->getChildByNameSequence("inner|missing"));
    EXPECT_EQ(inner->getName(), "inner");
    EXPECT_EQ(inner->instanceName(), "inner");
    auto label = std::dynamic_pointer_cast<KTStandInLabel>(inner->getChildByName("label"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "hello");   // neither the table nor the strings know it: the key
}

TEST_F(ClipTest, CustomClassesAndImages) {
    auto lib = library(kTree);
    auto root = build(lib, "root");
    // The cast succeeds only if class= made the custom type; a plain KTMovieClip would give null
    // here.
    auto panel = std::dynamic_pointer_cast<XRTestPanel>(root->getChildByName("panel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), panel->getChildByName("title"));
    // Properties are looked up by class info, and one declared on the subclass does not show up on
    // its base.
    EXPECT_TRUE(KTCustomType::classHasProperty(XRTestPanel::staticClassInfo(), "title"));
    EXPECT_FALSE(KTCustomType::classHasProperty(KTCustomType::staticClassInfo(), "title"));
    // A null clip under a name takes away the child that held the name.
    panel->addDynamicClipWithName(nullptr, "title");
    EXPECT_FALSE(panel->title());   // every read asks the tree again
    auto replacement = std::make_shared<KTMovieClip>();
    panel->addDynamicClipWithName(replacement, "title");
    EXPECT_EQ(panel->title(), replacement);
    EXPECT_TRUE(panel->customData().isDictionary());

    auto icon = std::dynamic_pointer_cast<KTStandInImage>(panel->icon());
    ASSERT_TRUE(icon);
    // The _pvr suffix selects the compressed form: the suffix goes, the png folder becomes pvr and
    // the extension becomes .pvr.ccz. The graphics/ui/ prefix is not part of what
    // imagePathForSource returns, as the two calls below show.
    EXPECT_EQ(icon->url, "graphics/ui/icons/pvr/star.pvr.ccz");
    // tx=50 of width 200 gives 0.25 and ty=50 of height 100 gives 0.5. For a clip the same numbers
    // stay in points.
    EXPECT_EQ(icon->anchorPoint(), sg::Point(0.25f, 0.5f));   // relative to the image size
    // Without the _pvr suffix the path comes back unchanged, png folder included.
    EXPECT_EQ(KTAssetFactory::imagePathForSource("icons/png/star.png"), "icons/png/star.png");
    EXPECT_EQ(KTAssetFactory::imagePathForSource("a_pvr.png"), "a.pvr.ccz");

    auto missing = library("symbol odd - class=XRNoSuchClass\nsymbol btn custom_button class=XRNoSuchButton\n");
    // Cleared so that the line checked below can only come from this build.
    logLines.clear();
    auto odd = build(missing, "odd");
    ASSERT_TRUE(odd);
    // An unknown class does not fail the build: the symbol still becomes a clip, of the default
    // type.
    EXPECT_STREQ(odd->className(), "KTMovieClip");
    EXPECT_TRUE(logged("Cannot instantiate custom type XRNoSuchClass.  Class cannot be found.  Defaulting to KTMovieClip"));
}

TEST_F(ClipTest, VariantsAndSelfContainingSymbols) {
    auto lib = library(R"(
symbol screen clip
  child bg box
symbol screen_568 clip
  child bg tallbox
symbol box clip
symbol tallbox clip
  child marker box
symbol loop clip
  child again loop
)");
    // A static switch shared by every library, so it is turned off again below. The library is
    // already loaded at this point: the variant is chosen at build time, not at load time.
    KTLibrary::setUseTallAssets(true);
    auto tall = build(lib, "screen");
    // The caller asks for "screen" and gets the _568 symbol, and the linkage name is that of the
    // symbol really used.
    EXPECT_EQ(tall->linkageName(), "screen_568");
    auto bg = std::dynamic_pointer_cast<KTMovieClip>(tall->getChildByName("bg"));
    ASSERT_TRUE(bg);
    // The child keeps its instance name "bg" across variants while the symbol behind it differs.
    EXPECT_EQ(bg->linkageName(), "tallbox");
    KTLibrary::setUseTallAssets(false);
    EXPECT_EQ(build(lib, "screen")->linkageName(), "screen");

    auto loop = build(lib, "loop");   // builds, bounded, with a log line
    ASSERT_TRUE(loop);
    EXPECT_TRUE(logged("contains itself"));
    // The outer clip gets its child "again", and the recursion stops at that one level.
    auto again = std::dynamic_pointer_cast<KTMovieClip>(loop->getChildByName("again"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->children().empty());   // the inner copy is empty
}

TEST_F(ClipTest, ChildTreeOperations) {
    auto clip = std::make_shared<KTMovieClip>();
    auto a = sg::Node::create();
    clip->addChild(a, 3);   // the engine's own form adds nothing
    EXPECT_TRUE(clip->children().empty());

    std::vector<Value> failures;
    // The lambda refers to the local vector, so the observer has to be removed before the test
    // ends.
    auto id = NotificationCenter::defaultCenter().addObserver(
        "failed_child_add", Callback([&](std::span<const Value> args) { failures.push_back(args.size() > 0 ? args[0] : Value()); }));
    // A null child adds nothing and posts failed_child_add exactly once.
    clip->addChildWithNameZ(nullptr, "", 0);
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(clip->children().empty());

    clip->addChildWithNameZ(a, "a", 1);
    auto b = std::make_shared<KTMovieClip>();
    clip->addChildWithNameZ(b, "b", 2);
    EXPECT_EQ(b->getName(), "b");
    // Removal that starts from the child must also clear the parent's name lookup, or "b" would
    // still be found.
    b->removeFromParentAndCleanup(false);
    EXPECT_FALSE(clip->getChildByName("b"));
    EXPECT_EQ(clip->children().size(), 1u);
    clip->addChildWithNameZ(sg::Node::create(), "", 0);   // unnamed: drawn, not found by name
    EXPECT_EQ(clip->children().size(), 2u);
    clip->removeAllChildrenWithCleanup(false);
    EXPECT_TRUE(clip->children().empty());
    EXPECT_TRUE(clip->subclips().empty());
}

TEST_F(ClipTest, ScrollingTellsTheDelegateOnlyOfAMove) {
    auto clip = std::make_shared<KTMovieClip>();
    auto watcher = make<ScrollWatcher>();
    clip->setScrollDelegate(watcher);
    clip->setScrollPosition({0, -20});
    EXPECT_EQ(clip->scrollPosition(), sg::Point(0, -20));
    ASSERT_EQ(watcher->scrolled.size(), 1u);
    // The delegate receives the very clip that scrolled, so one delegate can tell several clips
    // apart.
    EXPECT_EQ(watcher->scrolled[0].asObject().get(), clip.get());
    clip->setScrollPosition({0, -20});   // the same place: no news
    EXPECT_EQ(watcher->scrolled.size(), 1u);
    // A change in x alone counts as a move.
    clip->setScrollPosition({5, -20});
    ASSERT_EQ(watcher->scrolled.size(), 2u);
    EXPECT_EQ(watcher->scrolled[1].asObject().get(), clip.get());
    EXPECT_EQ(clip->scrollPosition(), sg::Point(5, -20));
}

TEST_F(ClipTest, ChildLoadCompletionFlowsUpward) {
    auto parent = std::make_shared<KTMovieClip>();
    auto child = std::make_shared<KTMovieClip>();
    auto loading = std::make_shared<Loader>();
    auto other = std::make_shared<Loader>();
    parent->addChildWithName(child, "child");
    child->addChildWithName(loading, "image");
    child->addChildWithName(other, "image2");
    EXPECT_FALSE(parent->isChildComplete());
    EXPECT_EQ(child->pendingChildCount(), 2u);
    // Only direct children count: the two loaders are pending on child, and child as a whole is
    // one pending entry on parent.
    EXPECT_EQ(parent->pendingChildCount(), 1u);

    auto waiter = std::make_shared<Waiter>();
    parent->setChildLoadTargetAndSelectorWithParams(waiter, "ready:", Value("p"));
    EXPECT_FALSE(parent->isVisible());   // hidden while incomplete
    loading->finish();
    // Callbacks are queued, so the loop has to run before an empty list proves anything. One of
    // the two loaders is still pending, hence no call.
    loop.runUntilIdle();
    EXPECT_TRUE(waiter->calls.empty());
    child->removeChildByName("image2");   // removing a loading child completes it
    // The last pending entry leaves child, which completes it, and that completes parent within
    // the same call.
    EXPECT_TRUE(parent->isChildComplete());
    EXPECT_TRUE(waiter->calls.empty());   // queued, never inside the call
    loop.runUntilIdle();
    ASSERT_EQ(waiter->calls.size(), 1u);
    EXPECT_EQ(waiter->calls[0].asText(), "p");
    // The first delivery used up the target and selector, so asking again sends nothing.
    parent->performChildCompleteSelector();
    loop.runUntilIdle();
    EXPECT_EQ(waiter->calls.size(), 1u);   // at most once
}

TEST_F(ClipTest, LabelsButtonsAndInnerClips) {
    auto lib = library(R"(
symbol panel clip
  child caption words tx=50 ty=10
  child missing unknownword
  child ok okButton tx=3 ty=4
  child broken noUp
symbol words text value=hello width=100 height=20 attributed=yes localizeKey=k_hello
symbol unknownword text value=nowhere_key
symbol okButton button
  child up face state=up
  child over face state=over
  child down face state=down
  child down hot state=down
  child plain face
symbol noUp button
  child down face state=down
symbol face clip
  child dot face2
symbol face2 clip
symbol hot clip
timeline okButton 1
  layer up
    key 0 x=9
)");
    // The table is keyed by the text's value, "hello", and not by localizeKey, which is only
    // carried along to the label.
    lib->setStringTable(Value::dictionary({{"hello", "Bonjour"}}));
    auto panel = build(lib, "panel");
    auto caption = std::dynamic_pointer_cast<KTStandInLabel>(panel->getChildByName("caption"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text, "Bonjour");
    EXPECT_TRUE(caption->attributed);
    EXPECT_EQ(caption->localizeKey, "k_hello");
    // tx=50 of width 100 and ty=10 of height 20 both give 0.5.
    EXPECT_EQ(caption->anchorPoint(), sg::Point(0.5f, 0.5f));   // relative to the box
    // A value the table lacks is shown as it stands.
    EXPECT_EQ(std::dynamic_pointer_cast<KTStandInLabel>(panel->getChildByName("missing"))->text, "nowhere_key");

    auto button = std::dynamic_pointer_cast<KTStandInButton>(panel->getChildByName("ok"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->up && button->over && button->down);
    // The button's own timeline has a layer named after the child "up", and its keyframe at 0 sets
    // x to 9.
    EXPECT_FLOAT_EQ(button->up->position().x, 9);   // its frame-0 keyframe
    EXPECT_EQ(std::dynamic_pointer_cast<KTMovieClip>(button->down)->linkageName(), "hot");   // the later down wins
    EXPECT_FALSE(panel->getChildByName("broken"));   // no up state: nothing

    auto inner = std::make_shared<KTMovieClip>();
    // Takes the timeline from the definition but builds none of its children, hence one frame and
    // an empty tree.
    inner->initWithInnerClipForLibrary(lib->definitionForLinkName("okButton"), lib);
    EXPECT_EQ(inner->frameCount(), 1);
    EXPECT_TRUE(inner->children().empty());
    EXPECT_EQ(inner->currentFrame(), -1);   // not started

    auto delegated = std::make_shared<KTDelegatedClip>();
    auto owner = std::make_shared<Waiter>();
    delegated->setMovieClipDelegate(owner);
    EXPECT_EQ(delegated->movieClipDelegate(), owner);
    // The test held the only owning reference, so the delegate is gone and the getter yields null.
    owner.reset();
    EXPECT_FALSE(delegated->movieClipDelegate());   // not owned
}

TEST_F(ClipTest, AClipRecordsItsTouchPriorityAndReportsOnlyChanges) {
    std::vector<std::pair<int, int>> changes;
    // The hooks are shared by all clips, and the lambda below refers to a local vector, so the
    // earlier hook is kept and put back before the test ends.
    auto saved = KTMovieClip::hooks().touchPriorityChanged;
    KTMovieClip::hooks().touchPriorityChanged = [&](KTMovieClip&, int before, int after) {
        changes.emplace_back(before, after);
    };
    auto clip = std::make_shared<KTMovieClip>();
    // An empty handler list is enough to count as listening.
    clip->setEventListeners(Value::dictionary({{Value("ON_CLICK"), Value::array()}}));
    clip->startUpdates();  // listening while it updates: priority 1
    EXPECT_EQ(clip->handlerPriority(), 1);
    clip->setTouchDelegates();  // nothing changed: nothing to report
    clip->stopUpdates();
    EXPECT_EQ(clip->handlerPriority(), -1);
    clip->setTouchDelegates();
    KTMovieClip::hooks().touchPriorityChanged = saved;
    // Two entries for four calls: -1 to 1 on start, 1 to -1 on stop, and none for either repeated
    // setTouchDelegates().
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{-1, 1}, {1, -1}}));
}

TEST_F(ClipTest, LookupsThatFindNothingAreReported) {
    std::vector<std::string> misses;
    // Set before the build, so that a failed lookup during building would show up too. Each miss
    // is recorded as linkage name, kind and the name asked for.
    KTMovieClip::hooks().lookupMiss = [&](const KTMovieClip& clip, KTMovieClipHooks::Lookup kind, std::string_view name) {
        misses.push_back(clip.linkageName() + (kind == KTMovieClipHooks::Lookup::Child ? " child " : " label ") +
                         std::string(name));
    };
    // Gives nest a timeline with the label "open", so that one label lookup can succeed and
    // another fail on the same clip.
    auto root = build(library(kTree + std::string("timeline nest 3\n  labels\n    label 1 open\n")), "root");
    ASSERT_TRUE(root);
    auto panel = std::dynamic_pointer_cast<XRTestPanel>(root->getChildByName("panel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->title());
    auto inner = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("inner"));
    inner->gotoAndStop(Value("open"));
    EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses);

    // What a screen asks for and the library lacks: children, path steps,
    // child properties and labels.
    EXPECT_FALSE(root->getChildByName("header"));
    // The clip where the path breaks off reports the miss, under its linkage name "nest" and not
    // its instance name "inner".
    EXPECT_FALSE(root->getChildByNameSequence("inner|close_btn"));
    inner->gotoAndPlay(Value("close"));
    // box has no timeline at all, and the label lookup is still reported.
    std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("first"))->gotoAndStop(Value("on"));
    panel->removeChildByName("title");
    // Removing the child is silent; reading the property afterwards is a child lookup on panel and
    // is reported as one.
    EXPECT_FALSE(panel->title());
    EXPECT_EQ(misses, (std::vector<std::string>{"root child header", "nest child close_btn", "nest label close",
                                                "box label on", "panel child title"}));

    // Not reported: lookups that may find nothing by design, and clips made in code.
    misses.clear();
    root->removeChildByName("header");
    // The quiet counterpart of getChildByName, for callers that expect a possible null.
    EXPECT_FALSE(root->findChildByName("footer"));
    auto made = make<KTMovieClip>();
    EXPECT_FALSE(made->getChildByName("anything"));
    made->gotoAndStop(Value("open"));
    EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses);
    // The lambda refers to the local vector, so the hook must not outlive this test.
    KTMovieClip::hooks().lookupMiss = nullptr;
}
