// Timeline playback: loops, stop and play actions, jumps, callbacks, labels,
// sequences, eased tweens on the virtual clock and symbol loading.
#include "ClipFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "framework/display/actions/KTTweenActions.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "platform/foundation/Handlers.h"

namespace {

// Target for clip callbacks. Clips reach its methods through the selector strings registered with
// XR_HANDLERS further down, and each test reads back what was recorded.
class Listener : public Object {
    XR_OBJECT(Listener, Object)
public:
    std::vector<std::string> calls;
    void onFrame(const Value&, const Value& params) { calls.push_back(params.stringValue()); }
    // Moves the sending clip from inside its own callback. Frame 7 must exist in that clip's
    // timeline, so tests using this need at least 8 frames.
    void jump(const Value& sender, const Value&) {
        calls.push_back("jump");
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject())) clip->gotoAndStop(Value(7));
    }
    void built(const Value& map) { maps.push_back(map); }
    // Takes the sending clip out of its parent while that clip is still in the middle of its
    // update.
    void vanish(const Value& sender, const Value&) {
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject())) clip->removeFromParentAndCleanup(true);
    }
    // A map holds its target, so a listener that keeps maps also keeps itself alive. Tests clear
    // this list before they end to break the cycle.
    std::vector<Value> maps;
};

// Writes every call, from any number of recorders, into one shared log.
class OrderLog : public Object {
    XR_OBJECT(OrderLog, Object)
public:
    OrderLog(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    // Adds the frame on which the sender's child "kid" stands, as in "a kid@5", so the log shows
    // whether the frame's actions had already run when the callback came. Without such a child
    // only the name is written.
    void note(const Value& sender, const Value&) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject());
        auto kid = clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByName("kid")) : nullptr;
        log->push_back(name + (kid ? " kid@" + std::to_string(kid->currentFrame()) : ""));
    }
    void jump(const Value& sender, const Value&) {
        log->push_back(name + " jumps");
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject())) clip->gotoAndStop(Value(7));
    }
    // Not owned: the vector must outlive every call to note or jump.
    std::vector<std::string>* log;
    std::string name;
};

// A child that is still loading until told otherwise.
class LoadingImage : public sg::Node, public KTLoadCallbackProtocol {
public:
    bool isChildComplete() const override { return done; }
    void addIncompleteChild() override {}
    void childComplete() override {}
    // The flag is set before the parent is told, so that a parent asking isChildComplete() from
    // within childComplete() gets the new answer. With no parent, or one that does not take part
    // in loading, only the flag changes.
    void finish() {
        done = true;
        if (auto* p = KTLoadCallbackProtocol::of(parent())) p->childComplete();
    }
    bool done = false;
};

// Registers a frame-0 callback before the timeline starts.
class XREarlyClip : public KTMovieClip {
    XR_OBJECT(XREarlyClip, KTMovieClip)
public:
    // Static because the factory creates the clip from the class name in the library, which leaves
    // the test no instance to give a listener to. It must be set before build() and is reset by
    // the test.
    static inline std::shared_ptr<Listener> listener;
    void instantiateWithDefinition(const KTLibraryDefinitionPtr& definition) override {
        // The base call comes first: a callback is accepted only for a frame the timeline has, and
        // the timeline comes from the definition.
        KTMovieClip::instantiateWithDefinition(definition);
        addCallbackToFrameWithTargetSelectorAndParams(Value(0), listener, "onFrame:params:", Value("0"));
    }
};

}  // namespace

// These strings are the names that callbacks are attached by. A selector missing here is refused
// when attached, as the misspelt "onFrme:params:" shows below.
XR_HANDLERS(Listener, XR_HANDLER("onFrame:params:", onFrame), XR_HANDLER("jump:params:", jump),
            XR_HANDLER("built:", built),
            XR_HANDLER("vanish:params:", vanish));
XR_HANDLERS(OrderLog, XR_HANDLER("note:params:", note), XR_HANDLER("jump:params:", jump));

namespace {
// One timeline frame in seconds at normal speed. update() takes seconds, so n * kFrame moves a
// playing clip n frames.
const float kFrame = 1.0f / 30;

// Null when there is no child of that name or when it is not a movie clip.
KTMovieClipPtr childClip(const KTMovieClipPtr& clip, const char* name) {
    return std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByName(name));
}
}  // namespace

TEST_F(ClipTest, LoopCarriesTimeAndRunsTheRightActionsAndCallbacks) {
    auto lib = library(R"(
symbol root clip
  child c8 counter
  child c9 counter
symbol counter clip
timeline counter 3
timeline root 10
  actions
    action 8 gotoAndStop target=1 child=c8
    action 9 gotoAndStop target=2 child=c9
)");
    auto root = build(lib, "root");
    auto listener = std::make_shared<Listener>();
    for (int f : {0, 1, 2, 9})
        EXPECT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(f), listener, "onFrame:params:",
                                                                         Value(std::to_string(f))));
    root->gotoAndPlay(Value(8));
    // Put back to 0 so that the 1 expected below can only come from frame 8's action running
    // inside update().
    childClip(root, "c8")->gotoAndStop(Value(0));
    listener->calls.clear();

    // From frame 8, four frames lead to 12, and 12 - 10 leaves frame 2 with two frames of time:
    // the overshoot is kept. Actions on frames passed before the end still run, while callbacks
    // run only for the frames after the wrap, and frame 0 itself is not reported.
    root->update(4 * kFrame);   // frame 12: past the end of 10
    EXPECT_EQ(root->currentFrame(), 2);
    EXPECT_NEAR(root->currentAnimTime(), 2 * kFrame, 1e-5);
    EXPECT_EQ(childClip(root, "c8")->currentFrame(), 1);   // frames 8 and 9 acted before the loop
    EXPECT_EQ(childClip(root, "c9")->currentFrame(), 2);
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"1", "2"}));   // not 9, not 0
    EXPECT_TRUE(root->playing());
}

TEST_F(ClipTest, FrameZeroCallbacksRunAtTheFirstStartOnly) {
    auto lib = library("symbol early - class=XREarlyClip\ntimeline early 3\n");
    XREarlyClip::listener = std::make_shared<Listener>();
    auto clip = build(lib, "early");
    // Proves that the class= entry in the library chose the subclass; with a plain KTMovieClip no
    // callback would have been registered.
    ASSERT_TRUE(std::dynamic_pointer_cast<XREarlyClip>(clip));
    EXPECT_EQ(XREarlyClip::listener->calls, (std::vector<std::string>{"0"}));
    // Four frames on a timeline of 3 give 4 - 3 = 1, so frame 0 is passed on the way and its
    // callback must still not run again.
    clip->update(4 * kFrame);   // loops over the end to frame 1
    EXPECT_EQ(clip->currentFrame(), 1);
    EXPECT_EQ(XREarlyClip::listener->calls.size(), 1u);
    XREarlyClip::listener.reset();
}

TEST_F(ClipTest, StopPlayAndGotoActions) {
    auto lib = library(R"(
symbol stopper clip
symbol looper clip
timeline stopper 10
  actions
    action 2 play
    action 4 stop
timeline looper 10
  actions
    action 9 gotoAndPlay target=0
)");
    auto stopper = build(lib, "stopper");
    stopper->gotoAndPlay(Value(1));
    // The playhead goes from 1 to 2.5, which shows as frame 2. The half frame is kept, so the next
    // step of three would end at 5.5.
    stopper->update(1.5f * kFrame);   // over frame 2's play: ignored while playing
    EXPECT_EQ(stopper->currentFrame(), 2);
    EXPECT_TRUE(stopper->playing());
    stopper->update(3 * kFrame);   // would reach 5: the stop at 4 holds it
    EXPECT_EQ(stopper->currentFrame(), 4);
    EXPECT_FALSE(stopper->playing());
    // Time given to a stopped clip is dropped; the playhead does not creep past the stop.
    stopper->update(kFrame);
    EXPECT_EQ(stopper->currentFrame(), 4);
    stopper->play();   // continues from 5 without stopping at 4 again
    EXPECT_EQ(stopper->currentFrame(), 5);
    EXPECT_TRUE(stopper->playing());
    stopper->update(kFrame);
    EXPECT_EQ(stopper->currentFrame(), 6);

    auto looper = build(lib, "looper");
    looper->gotoAndPlay(Value(8));
    // One of the two frames is spent reaching 9, and the jump to 0 carries the other one to frame
    // 1. Had the timeline simply wrapped, 10 - 10 would have given 0, so the result tells the two
    // apart.
    looper->update(2 * kFrame);   // frame 10: the action at 9 jumps first, carrying the time
    EXPECT_EQ(looper->currentFrame(), 1);
    EXPECT_TRUE(looper->playing());
}

TEST_F(ClipTest, CallbackThatMovesThePlayheadEndsTheUpdate) {
    auto lib = library(R"(
symbol root clip
  child a box
symbol box clip
timeline root 10
  layer a
    key 0 x=0
    key 3 x=33
    key 7 x=77
)");
    auto root = build(lib, "root");
    auto listener = std::make_shared<Listener>();
    EXPECT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(2), listener, "jump:params:", Value()));
    // The same target and selector on the same frame count as a duplicate and are refused. Below,
    // frame 10 is refused because the last frame of ten is 9, and an unknown label because it
    // leads to no frame.
    EXPECT_FALSE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(2), listener, "jump:params:", Value()));
    EXPECT_FALSE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(10), listener, "onFrame:params:", Value()));
    EXPECT_FALSE(root->addCallbackToFrameWithTargetSelectorAndParams(Value("nolabel"), listener, "onFrame:params:", Value()));
    // This one must stay silent: if the update went on to frame 3 after the jump, a "3" would show
    // up in the calls.
    EXPECT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(3), listener, "onFrame:params:", Value("3")));
    // A handler the target does not answer is refused when attached.
    EXPECT_FALSE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(4), listener, "onFrme:params:", Value()));
    EXPECT_FALSE(root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnEnter, listener, "onFrme:", Value()));
    root->update(kFrame);
    root->update(2 * kFrame);   // to frame 3; frame 2's callback jumps to 7
    EXPECT_EQ(root->currentFrame(), 7);
    EXPECT_FALSE(root->playing());
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"jump"}));
    // 77 is the key at frame 7. Had the interrupted update still applied its own target frame, the
    // box would be back at 33.
    EXPECT_FLOAT_EQ(root->getChildByName("a")->position().x, 77);   // frame 3's keyframe skipped

    // The second removal finds nothing, which also shows that the refused duplicate above was not
    // stored.
    EXPECT_TRUE(root->removeCallbackFromFrameWithTargetAndSelector(Value(2), listener.get(), "jump:params:"));
    EXPECT_FALSE(root->removeCallbackFromFrameWithTargetAndSelector(Value(2), listener.get(), "jump:params:"));
}

TEST_F(ClipTest, CallbacksOfAFrameRunInOrderAfterItsActions) {
    auto lib = library(R"(
symbol root clip
  child kid box
symbol box clip
timeline box 10
timeline root 10
  actions
    action 2 gotoAndStop target=5 child=kid
)");
    auto root = build(lib, "root");
    std::vector<std::string> log;
    auto a = std::make_shared<OrderLog>(&log, "a");
    auto b = std::make_shared<OrderLog>(&log, "b");
    auto c = std::make_shared<OrderLog>(&log, "c");
    auto later = std::make_shared<OrderLog>(&log, "later");
    // The order of these calls is the order expected in the log. b jumps between a and c, and
    // "later" sits on frame 3 to catch an update that carries on after the jump.
    ASSERT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(2), a, "note:params:", Value()));
    ASSERT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(2), b, "jump:params:", Value()));
    ASSERT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(2), c, "note:params:", Value()));
    ASSERT_TRUE(root->addCallbackToFrameWithTargetSelectorAndParams(Value(3), later, "note:params:", Value()));
    root->update(3.5f * kFrame);   // frames 1 to 3 in one step
    // Frame 2's action ran before its callbacks; the jump in the middle of
    // the list lets the rest of that frame's list run but ends the update.
    EXPECT_EQ(log, (std::vector<std::string>{"a kid@5", "b jumps", "c kid@5"}));
    EXPECT_EQ(root->currentFrame(), 7);
    EXPECT_FALSE(root->playing());

    // Generic callbacks follow the same rules as frame callbacks: they run in the order they were
    // added, here c before a, and a repeated target and selector is refused.
    log.clear();
    ASSERT_TRUE(root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnEnter, c, "note:params:", Value()));
    ASSERT_TRUE(root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnEnter, a, "note:params:", Value()));
    EXPECT_FALSE(root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnEnter, c, "note:params:", Value()));
    root->triggerGenericCallbacks(KTMovieClip::OnEnter);
    // An event without callbacks must leave the log alone, so just the two OnEnter notes are
    // expected.
    root->triggerGenericCallbacks(KTMovieClip::OnExit);   // none registered
    EXPECT_EQ(log, (std::vector<std::string>{"c kid@5", "a kid@5"}));
    EXPECT_TRUE(root->removeGenericCallbackWithTargetSelector(KTMovieClip::OnEnter, c.get(), "note:params:"));
    EXPECT_FALSE(root->removeGenericCallbackWithTargetSelector(KTMovieClip::OnEnter, c.get(), "note:params:"));
}

TEST_F(ClipTest, ACallbackMayRemoveItsClip) {
    auto lib = library("symbol root clip\n  child a box\nsymbol box clip\ntimeline root 5\n  layer a\n    key 2 x=5\n");
    auto holder = std::make_shared<KTMovieClip>();
    // Watches the clip without owning it. The block below lets the local pointer go, so that the
    // holder is left as the owner.
    std::weak_ptr<KTMovieClip> weak;
    {
        auto root = build(lib, "root");
        weak = root;
        holder->addChildWithName(root, "root");
    }
    auto listener = std::make_shared<Listener>();
    weak.lock()->addCallbackToFrameWithTargetSelectorAndParams(Value(2), listener, "vanish:params:", Value());
    // A raw pointer on purpose: a shared one would keep the clip alive through the check, and
    // weak.expired() could not turn true. Anything that holds the clip during update() must have
    // let go by the time it returns.
    KTMovieClip* raw = weak.lock().get();   // only the holder keeps it
    raw->update(2 * kFrame);   // the clip goes during its own update
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(holder->getChildByName("root"));
}

TEST_F(ClipTest, LabelsAndInvalidFrames) {
    auto lib = library(R"(
symbol root clip
  child kid box
symbol box clip
timeline box 4
timeline root 8
  actions
    action 1 stop child=nowhere|at|all
  labels
    label 3 idle
    label 6 fight
)");
    auto root = build(lib, "root");
    root->gotoAndStop(Value("idle"));
    EXPECT_EQ(root->currentFrame(), 3);
    EXPECT_EQ(root->currentFrameLabel(), "idle");
    EXPECT_TRUE(root->atFrameLabel("idle"));
    EXPECT_FALSE(root->playing());
    // An unknown label, an index past the last frame 7 and an empty value are each ignored whole:
    // neither the frame nor the stopped state changes, even for gotoAndPlay.
    root->gotoAndStop(Value("nolabel"));   // nothing happens
    root->gotoAndPlay(Value(42));
    root->gotoAndPlay(Value());
    EXPECT_EQ(root->currentFrame(), 3);
    EXPECT_FALSE(root->playing());
    EXPECT_EQ(root->getFrameIndexFromLabel("fight"), 6);
    root->gotoAndPlay(Value("fight"));
    EXPECT_EQ(root->currentFrame(), 6);
    EXPECT_TRUE(root->playing());
    root->gotoAndStop(Value("idle"));
    EXPECT_EQ(root->getFrameLabelFromIndex(6)->label, "fight");
    root->gotoAndPlay(Value(0));
    // Frame 1 is passed on the way to 2. If the stop fell back to the root when its child path
    // leads nowhere, the clip would stand still at 1.
    root->update(2 * kFrame);   // the action for a missing child path is skipped
    EXPECT_EQ(root->currentFrame(), 2);
    EXPECT_TRUE(root->playing());
}

TEST_F(ClipTest, EndlessJumpsAreCut) {
    auto lib = library(R"(
symbol root clip
timeline root 8
  actions
    action 2 gotoAndPlay target=5
    action 5 gotoAndPlay target=2
)");
    auto root = build(lib, "root");
    // Passing frame 2 sends the playhead to 5, whose action sends it back to 2, and so on without
    // end. The update has to break out by itself, which it does by stopping the clip and writing
    // to the log.
    root->update(3 * kFrame);
    EXPECT_FALSE(root->playing());
    EXPECT_TRUE(logged("keeps jumping"));
}

TEST_F(ClipTest, SequenceLabelsRunTheSpriteAnimation) {
    // An empty texture is enough, since the sequence finds its sprite frames by name in the shared
    // cache.
    auto texture = std::make_shared<sg::Texture2D>();
    for (int i = 0; i < 3; ++i)
        sg::SpriteFrameCache::shared().addSpriteFrame(
            sg::SpriteFrame::createWithRect(texture, sg::Rect(i * 8.f, 0, 8, 8)), "run" + std::to_string(i));
    auto lib = library(R"(
symbol hero clip
timeline hero 10
  layer sprite
    key 3 x=12
  labels
    label 3 run run0 run1 run2
)");
    auto hero = build(lib, "hero");
    ASSERT_TRUE(hero->playing());
    // A label followed by sprite frame names is a sequence. Going to it parks the playhead on the
    // label's frame, and an action on the "sprite" child plays the images instead, which is why
    // playing() is false although the clip was told to play.
    hero->gotoAndPlay(Value("run"));
    EXPECT_FALSE(hero->playing());
    EXPECT_EQ(hero->currentFrame(), 3);
    // The symbol declares no child of this name; the clip has one because its timeline has a
    // "sprite" layer.
    auto sprite = hero->getChildByName("sprite");
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->getActionByTag(KTMovieClip::kSequenceActionTag));
    // The key on the label's frame is applied as well, even though the timeline itself does not
    // run.
    EXPECT_FLOAT_EQ(sprite->position().x, 12);
    EXPECT_EQ(sprite->zOrder(), 1000);
}

TEST_F(ClipTest, ASequenceHandsOnToTheActionAfterIt) {
    auto texture = std::make_shared<sg::Texture2D>();
    for (int i = 0; i < 4; ++i)
        sg::SpriteFrameCache::shared().addSpriteFrame(
            sg::SpriteFrame::createWithRect(texture, sg::Rect(i * 8.f, 0, 8, 8)), "f" + std::to_string(i));
    auto lib = library(R"(
symbol hero clip
timeline hero 20
  layer sprite
    key 0
  labels
    label 0 walk f0 f1
    label 5 run f2 f3
  actions
    action 2 gotoAndPlay target=5
)");
    auto hero = build(lib, "hero");
    auto scene = sg::Scene::create();
    sg::Director::shared().runWithScene(scene);
    // Drawing once makes the scene the running one, so that the hero enters it as soon as it is
    // added and its actions are run by the director.
    sg::Director::shared().drawScene(0);
    scene->addChild(hero);
    hero->gotoAndPlay(Value("walk"));
    auto sprite = std::dynamic_pointer_cast<sg::Sprite>(hero->getChildByName("sprite"));
    ASSERT_TRUE(sprite);
    // Keeping this pointer also keeps the old action alive, so the new one cannot get the same
    // address and the comparison below is reliable. The tag alone could not tell them apart, as
    // both sequences carry it.
    auto walk = sprite->getActionByTag(KTMovieClip::kSequenceActionTag);
    ASSERT_TRUE(walk);
    sg::Director::shared().startAnimation();
    // Two frames of walking, then the action after the sequence (frame 0 + 2)
    // sends the clip to the "run" label, which runs its own sequence.
    loop.advance(4 * kFrame);
    sg::Director::shared().stopAnimation();
    auto run = sprite->getActionByTag(KTMovieClip::kSequenceActionTag);
    ASSERT_TRUE(run);
    EXPECT_NE(run, walk);
    EXPECT_EQ(hero->currentFrame(), 5);
    EXPECT_FALSE(hero->playing());
    auto f2 = sg::SpriteFrameCache::shared().spriteFrameByName("f2");
    auto f3 = sg::SpriteFrameCache::shared().spriteFrameByName("f3");
    // Either image will do: the test fixes which sequence is running, not how far it has got.
    EXPECT_TRUE(sprite->isFrameDisplayed(*f2) || sprite->isFrameDisplayed(*f3));
    scene->removeAllChildrenWithCleanup(true);
}

TEST_F(ClipTest, EasedTweenOnTheVirtualClock) {
    auto lib = library(R"(
symbol root clip
  child a box
symbol box clip
timeline root 11
  layer a
    key 0 x=0
    key 10 x=100 tween=1 ease=0,0,0,1,1,1,1,1
  actions
    action 10 stop
)");
    auto root = build(lib, "root");
    auto listener = std::make_shared<Listener>();
    // Attached before the clip joins the scene, because entering is what fires OnEnter.
    root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnEnter, listener, "onFrame:params:", Value("enter"));
    root->addGenericCallbackWithTargetSelectorAndParams(KTMovieClip::OnExit, listener, "onFrame:params:", Value("exit"));
    auto scene = sg::Scene::create();
    sg::Director::shared().runWithScene(scene);
    sg::Director::shared().drawScene(0);
    scene->addChild(root);
    EXPECT_TRUE(root->updating());
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"enter"}));
    sg::Director::shared().startAnimation();
    // Time moves only as far as the test clock is advanced, so this is five frames of playback
    // however long the test really takes.
    loop.advance(5 * kFrame);
    float x = root->getChildByName("a")->position().x;
    EXPECT_GT(x, 75);   // eased: far ahead of the linear 50
    EXPECT_LT(x, 95);
    // 15 frames in total, past the stop on frame 10. Without that stop the timeline of 11 would
    // wrap, 15 - 11 = 4, and the box would be on its way again.
    loop.advance(10 * kFrame);
    EXPECT_FLOAT_EQ(root->getChildByName("a")->position().x, 100);
    EXPECT_EQ(root->currentFrame(), 10);
    EXPECT_FALSE(root->playing());
    sg::Director::shared().stopAnimation();
    // Leaving the scene both fires OnExit and ends the clip's updates, the reverse of what
    // addChild did above.
    root->removeFromParent();
    EXPECT_EQ(listener->calls.back(), "exit");
    EXPECT_FALSE(root->updating());
}

TEST_F(ClipTest, LeavingTheSceneParksTheRunningAction) {
    auto clip = std::make_shared<KTMovieClip>();
    auto scene = sg::Scene::create();
    sg::Director::shared().runWithScene(scene);
    sg::Director::shared().drawScene(0);
    scene->addChild(clip);
    auto move = sg::MoveBy::create(1, {10, 0});
    move->setTag(0);
    clip->runAction(move);
    // Without cleanup, so the running action is not thrown away: the clip hands it to
    // pendingAction() and nothing is left running while it is outside the scene.
    clip->removeFromParentAndCleanup(false);
    EXPECT_EQ(clip->pendingAction(), move);
    EXPECT_EQ(clip->numberOfRunningActions(), 0u);
    auto holder = std::make_shared<KTMovieClip>();
    // The holder is not in the scene yet, so the clip gets a new parent here without entering. The
    // action starts again only when the holder is added.
    holder->addChildWithName(clip, "moved");
    scene->addChild(holder);   // entering again runs it
    EXPECT_FALSE(clip->pendingAction());
    // Exactly one: the parked action is run again once and is not left pending for the next entry.
    EXPECT_EQ(clip->numberOfRunningActions(), 1u);
}

TEST_F(ClipTest, LoadingASymbol) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("xr-loadmv-" + std::to_string(::getpid()));
    fs::create_directories(dir / "ui");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader reads it.
    std::ofstream(dir / "ui/menu.xml") << libgen::generate("symbol menu clip\n  child a box\nsymbol box clip\n");
    KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(dir.string()));
    KTLibraryCache::libraryCache()->reset();
    auto listener = std::make_shared<Listener>();
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad("ui/menu.xml", "menu", listener, "built:",
                                                                         Value("p"), false);
    // The library does not exist, yet the listener must still be called, with an "error" entry in
    // place of "mv".
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams("ui/missing.xml", "menu", listener, "built:", Value("q"));
    // Nothing is answered from inside the load calls; both answers come later from the run loop.
    EXPECT_TRUE(listener->maps.empty());
    loop.runUntil([&] { return listener->maps.size() == 2; });
    ASSERT_EQ(listener->maps.size(), 2u);
    // The order of the two answers is not fixed, so they are told apart by the params each call
    // passed in.
    for (auto& map : listener->maps) {
        if (map["params"].asText() == "p") {
            auto mv = std::dynamic_pointer_cast<KTMovieClip>(map["mv"].asObject());
            ASSERT_TRUE(mv);
            EXPECT_TRUE(mv->getChildByName("a"));
            EXPECT_EQ(map["linkage"].asText(), "menu");
            EXPECT_FALSE(map.hasKey("library"));
        } else {
            EXPECT_EQ(map["params"].asText(), "q");
            EXPECT_FALSE(map.hasKey("mv"));
            EXPECT_TRUE(map.hasKey("error"));
        }
    }
    listener->maps.clear();   // the maps hold their target
    // The cached library and the provider go before the folder they were read from is deleted.
    KTLibraryCache::libraryCache()->reset();
    KTCacheFactory::setCacheProvider(nullptr);
    fs::remove_all(dir);
}

TEST_F(ClipTest, LoadingASymbolWhoseImagesStillLoad) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("xr-loadmv-wait-" + std::to_string(::getpid()));
    fs::create_directories(dir / "ui");
    std::ofstream(dir / "ui/menu.xml") << libgen::generate(
        "symbol menu clip\n  child pic icon\nsymbol icon bitmap src=img/a.png width=4 height=4\n");
    KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(dir.string()));
    KTLibraryCache::libraryCache()->reset();
    std::vector<std::shared_ptr<LoadingImage>> images;
    // Replaces real image loading with children that the test completes by hand. The maker is
    // process-wide and captures a local by reference, so it has to be cleared before the test
    // ends.
    KTAssetFactory::makers().image = [&](const std::string&, const Value&) -> sg::NodePtr {
        images.push_back(std::make_shared<LoadingImage>());
        return images.back();
    };
    auto eager = std::make_shared<Listener>();
    auto patient = std::make_shared<Listener>();
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad("ui/menu.xml", "menu", eager, "built:",
                                                                         Value("now"), false);
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams("ui/menu.xml", "menu", patient, "built:", Value("later"));
    // Two images mean that both clips have been built. Draining the loop afterwards gives the
    // waiting load every chance to answer too early, which the check for empty maps would catch.
    loop.runUntil([&] { return images.size() == 2 && !eager->maps.empty(); });
    loop.runUntilIdle();
    // Without waiting the symbol comes back as soon as it is built.
    ASSERT_EQ(eager->maps.size(), 1u);
    auto mv = std::dynamic_pointer_cast<KTMovieClip>(eager->maps[0]["mv"].asObject());
    ASSERT_TRUE(mv);
    EXPECT_FALSE(mv->isChildComplete());
    EXPECT_EQ(eager->maps[0]["params"].asText(), "now");
    // Waiting, it comes back once its image has arrived.
    EXPECT_TRUE(patient->maps.empty());
    // Each image tells its parent clip that it is complete. The waiting load answers through the
    // run loop, hence the drain that follows.
    for (auto& image : images)
        if (!image->done) image->finish();
    loop.runUntilIdle();
    ASSERT_EQ(patient->maps.size(), 1u);
    EXPECT_EQ(patient->maps[0]["params"].asText(), "later");
    auto waited = std::dynamic_pointer_cast<KTMovieClip>(patient->maps[0]["mv"].asObject());
    ASSERT_TRUE(waited);
    EXPECT_TRUE(waited->isChildComplete());
    EXPECT_EQ(eager->maps.size(), 1u);   // made once
    KTAssetFactory::makers().image = nullptr;
    eager->maps.clear();
    patient->maps.clear();
    images.clear();
    KTLibraryCache::libraryCache()->reset();
    KTCacheFactory::setCacheProvider(nullptr);
    fs::remove_all(dir);
}

TEST_F(ClipTest, SpeedSwitchAndPreload) {
    auto lib = library(R"(
symbol root clip
  child pic icon
symbol icon bitmap src=img/png/a_pvr.png width=4 height=4
symbol other bitmap src=img/b.png
timeline root 10
)");
    auto root = build(lib, "root");
    root->setDelta(2);
    // Two frames at double speed give 2 * 2 = 4. The time passed in is scaled, not the frame
    // numbers, which is why the jump below lands exactly on 1.
    root->update(2 * kFrame);
    EXPECT_EQ(root->currentFrame(), 4);   // twice as fast
    root->gotoAndStop(Value(1));
    EXPECT_EQ(root->currentFrame(), 1);   // a jump is not scaled

    std::vector<std::string> fetched;
    // Set after build(), so the list holds just what the preload asks for. It receives the
    // resolved path, not the src as written in the library.
    KTAssetFactory::makers().image = [&](const std::string& url, const Value&) -> sg::NodePtr {
        fetched.push_back(url);
        return sg::Node::create();
    };
    // The library's bitmap symbols are fetched whether or not a clip uses them: "other" is no
    // one's child and is still in the list.
    KTAssetFactory::preloadAssetsInLibrary(lib);
    KTAssetFactory::makers().image = nullptr;
    std::sort(fetched.begin(), fetched.end());
    // Paths start from the library's folder, graphics/ui/. A name ending in _pvr is redirected to
    // its compressed texture, so img/png/a_pvr.png becomes img/pvr/a.pvr.ccz, while img/b.png
    // stays as it is.
    EXPECT_EQ(fetched, (std::vector<std::string>{"graphics/ui/img/b.png", "graphics/ui/img/pvr/a.pvr.ccz"}));
}

TEST_F(ClipTest, SwitchToKeepsTheSequencePhase) {
    auto texture = std::make_shared<sg::Texture2D>();
    for (int i = 0; i < 4; ++i)
        sg::SpriteFrameCache::shared().addSpriteFrame(
            sg::SpriteFrame::createWithRect(texture, sg::Rect(i * 8.f, 0, 8, 8)), "f" + std::to_string(i));
    auto lib = library(R"(
symbol hero clip
timeline hero 20
  layer sprite
    key 0
  labels
    label 0 walk f0 f1
    label 5 run f2 f3
    label 9 plain
)");
    auto hero = build(lib, "hero");
    hero->gotoAndPlay(Value("walk"));
    auto sprite = hero->getChildByName("sprite");
    ASSERT_TRUE(sprite);
    auto walk = std::dynamic_pointer_cast<sg::ActionInterval>(sprite->getActionByTag(KTMovieClip::kSequenceActionTag));
    ASSERT_TRUE(walk);
    // The action is stepped by hand and no run loop is involved, so the walk stands exactly half a
    // frame in when the switch comes.
    walk->step(0);
    walk->step(kFrame * 0.5f);
    hero->switchTo("run");
    auto run = std::dynamic_pointer_cast<KTSequenceWithTimeOffset>(sprite->getActionByTag(KTMovieClip::kSequenceActionTag));
    ASSERT_TRUE(run);
    EXPECT_NE(run, walk);
    EXPECT_EQ(sprite->numberOfRunningActions(), 1u);   // the walk sequence was stopped
    // The new sequence takes over the half frame already played, so a switch between two
    // animations does not start the cycle anew.
    EXPECT_NEAR(run->timeOffset(), kFrame * 0.5f, 1e-6);
    EXPECT_EQ(hero->currentFrame(), 5);
    // The label exists on frame 9 but names no sprite frames. switchTo() then leaves the playhead
    // on 5, where a goto to the same label would have moved it.
    hero->switchTo("plain");   // no sequence: nothing
    EXPECT_EQ(hero->currentFrame(), 5);
}
