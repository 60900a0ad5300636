#pragma once
// The fixture of feature-screen tests: a screen or popup class built from a
// view dictionary as the shell builds it, its libraries generated from the
// feature's descriptions, a shell delegate that records every call the
// screen makes on it, a data factory that records every request, and a list
// of the children and labels the screen looked up that its library lacks.
//
//   struct JobsTest : featuretest::FeatureFixture {
//       void SetUp() override {
//           FeatureFixture::SetUp();
//           useLibraries("tests/game/missions/layouts");
//       }
//   };
//   TEST_F(JobsTest, ATapOnAJobSendsIt) {
//       auto jobs = show<XRJobsLayer>(Value::dictionary({{"area", areaJson}}));   // as a reply opens it
//       ASSERT_TRUE(jobs);
//       tap(jobs->mV()->getChildByNameSequence("map|job_1"));
//       EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job_animated"});
//       EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
//       deliver("do_job_animated", resultView);          // to the data maps, no parser
//       EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
//   }
//
// The delegate answers nothing itself: it records each call under the
// operation's name ("baseLayer:playSound:", "baseLayer:getSceneInformation:
// withParams:", ...) with its arguments, and only closes popups as asked.
// Reply entries reach the screens' data maps through the shell's own
// routing. Draw order, frames and touches are ScreenFixture's (tap, frames,
// settle); seedRandom() makes KTRandom's draws repeat.
//
// The director draws on a recording GL. A fixture whose tests check pixels
// calls drawRealPixels() in its constructor: its director then draws on a
// headless GL context of the view's size (320 x 480), and drawn() reads a
// frame back.
//
//   struct JobsDrawingTest : JobsTest { JobsDrawingTest() { drawRealPixels(); } };
//   TEST_F(JobsDrawingTest, TheFirstJobIsRed) {
//       auto jobs = show<XRJobsLayer>(view);
//       const sg::Point middle = worldOf(jobs->mV()->getChildByNameSequence("map|job_1"), {12, -12});
//       EXPECT_TRUE(colourIs(pixelAt(drawn(), middle), {230, 80, 70}));
//   }

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRDefines.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "tests/support/RecordingFactory.h"
#include "tests/support/SampleLibraries.h"
#include "tests/support/ScreenFixture.h"

namespace featuretest {

// One call of a screen on its shell delegate.
struct DelegateCall {
    std::string name;     // the operation, as "baseLayer:playSound:"
    std::string sender;   // the calling screen's class, or empty
    std::vector<Value> args;
};

// Fields laid over a record, as a test writes them.
using Fields = std::initializer_list<std::pair<const char*, Value>>;

// A copy of base with the fields set over it.
inline Value with(Value base, Fields fields) {
    base = base.copy();
    for (const auto& [key, value] : fields) base.setObjectForKey(Value(key), value);
    return base;
}

inline Value rectValue(sg::Rect r) {
    return Value::dictionary({{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

class RecordingDelegate : public screentest::TestShell {
    XR_OBJECT(featuretest::RecordingDelegate, screentest::TestShell)
public:
    std::vector<DelegateCall> calls;

    // The calls of one operation, in order.
    std::vector<DelegateCall> callsNamed(std::string_view name) const {
        std::vector<DelegateCall> out;
        for (const auto& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    bool called(std::string_view name) const { return !callsNamed(name).empty(); }
    // The sounds played, in order ("click" for a generic click).
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.name == "baseLayer:playSound:") out.push_back(c.args.at(0).stringValue());
            if (c.name == "baseLayerPlayGenericClick:") out.push_back("click");
        }
        return out;
    }
    // The identifiers asked for through the shell, with or without parameters.
    std::vector<std::string> sceneRequests() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.name == "baseLayer:getSceneInformation:withParams:" || c.name == "baseLayer:getSceneInformation:")
                out.push_back(c.args.at(0).stringValue());
        return out;
    }

    // ---- sounds and music ----
    void baseLayerPlaySound(KTLayerBase* l, const std::string& name) override { note(l, "baseLayer:playSound:", {Value(name)}); }
    void baseLayerPlayGenericClick(KTLayerBase* l) override { note(l, "baseLayerPlayGenericClick:", {}); }
    void baseLayerPlayLoopSound(KTLayerBase* l, const std::string& name) override {
        note(l, "baseLayer:playLoopSound:", {Value(name)});
    }
    void baseLayerStopLoopSound(KTLayerBase* l, const std::string& name) override {
        note(l, "baseLayer:stopLoopSound:", {Value(name)});
    }
    void baseLayerChangeMusicSoundEffect(KTLayerBase* l, const std::string& music, const std::string& effect) override {
        note(l, "baseLayer:changeMusic:soundEffect:", {Value(music), Value(effect)});
    }
    void baseLayerStartMusic(KTLayerBase* l) override { note(l, "baseLayerStartMusic:", {}); }

    // ---- scenes, popups and data ----
    void baseLayerGetSceneInformationWithParams(KTLayerBase* l, const Value& identifier, const Value& params) override {
        note(l, "baseLayer:getSceneInformation:withParams:", {identifier, params});
    }
    void baseLayerGetSceneInformation(KTLayerBase* l, const Value& identifier) override {
        note(l, "baseLayer:getSceneInformation:", {identifier});
    }
    void dontUseBaseLayerDontUseThisSceneIdWithParams(KTLayerBase* l, const std::string& cls, const Value& params) override {
        note(l, "dontUseBaseLayer:dontUseThisSceneId:withParams:", {Value(cls), params});
    }
    void dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase* l, const std::string& cls, const Value& params) override {
        note(l, "dontUseBaseLayer:dontUseThisPopupId:withParams:", {Value(cls), params});
    }
    void dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase* l, const std::string& cls,
                                                                 const Value& params, const ObjectPtr& d) override {
        note(l, "dontUseBaseLayer:dontUseThisPopupId:withParams:andDelegate:", {Value(cls), params, Value(d)});
    }
    void dontUseBaseLayerHandleReceivedDataForIdentifier(KTLayerBase* l, const Value& data, const std::string& id) override {
        note(l, "dontUseBaseLayer:handleReceivedData:forIdentifier:", {data, Value(id)});
    }
    void dontUseBaseLayerLocalDataReceived(KTLayerBase* l, const Value& entries) override {
        note(l, "dontUseBaseLayer:localDataReceived:", {entries});
    }
    void baseLayerShowGenericPopup(KTLayerBase* l, const Value& d) override { note(l, "baseLayer:showGenericPopup:", {d}); }
    void baseLayerShowGenericPopupDelegate(KTLayerBase* l, const Value& d, const ObjectPtr& delegate) override {
        note(l, "baseLayer:showGenericPopup:delegate:", {d, Value(delegate)});
    }
    void baseLayerShowGenericInputPopup(KTLayerBase* l, const Value& d) override {
        note(l, "baseLayer:showGenericInputPopup:", {d});
    }
    void baseLayerShowGenericInputPopupDelegate(KTLayerBase* l, const Value& d, const ObjectPtr& delegate) override {
        note(l, "baseLayer:showGenericInputPopup:delegate:", {d, Value(delegate)});
    }
    void baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(KTLayerBase* l, const Value& options,
                                                                            const Value& title, const Value& current,
                                                                            const ObjectPtr& d, const Value& user) override {
        note(l, "baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:",
             {options, title, current, Value(d), user});
    }
    void baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
        KTLayerBase* l, const Value& options, const Value& disabled, const Value& title, const Value& current,
        const ObjectPtr& d, const Value& user) override {
        note(l, "baseLayer:showSelectionList:disabledOptions:withTitle:currentSelection:delegate:userData:",
             {options, disabled, title, current, Value(d), user});
    }
    void baseLayerSelectionListDone(KTLayerBase* l, const ObjectPtr& list) override {
        note(l, "baseLayer:selectionListDone:", {Value(list)});
    }
    void baseLayerShowMultiselectPopupWithTitleDelegateUserData(KTLayerBase* l, const Value& options, const Value& title,
                                                                const ObjectPtr& d, const Value& user) override {
        note(l, "baseLayer:showMultiselectPopup:withTitle:delegate:userData:", {options, title, Value(d), user});
    }
    void baseLayerShowChatPopupWithParams(KTLayerBase* l, const Value& params) override {
        note(l, "baseLayer:showChatPopupWithParams:", {params});
    }

    // ---- the shell's bars, scroll pane and lock ----
    void baseLayerSetStaminaTab(KTLayerBase* l, const Value& d) override { note(l, "baseLayer:setStaminaTab:", {d}); }
    void baseLayerSetSecondaryMenus(KTLayerBase* l, const Value& menus) override {
        note(l, "baseLayer:setSecondaryMenus:", {menus});
    }
    void baseLayerSetSecondaryMenusFromStack(KTLayerBase* l) override { note(l, "baseLayerSetSecondaryMenusFromStack:", {}); }
    void baseLayerGotoAndPlay(KTLayerBase* l, const Value& label) override { note(l, "baseLayer:gotoAndPlay:", {label}); }
    void baseLayerSetBackground(KTLayerBase* l, const Value& b) override { note(l, "baseLayer:setBackground:", {b}); }
    void baseLayerSetTitle(KTLayerBase* l, const Value& title) override { note(l, "baseLayer:setTitle:", {title}); }
    void baseLayerSetTitleString(KTLayerBase* l, const std::string& title) override {
        note(l, "baseLayer:setTitleString:", {Value(title)});
    }
    void baseLayerSetScrollContentHeightAndGotoOrigin(KTLayerBase* l, float height, bool origin) override {
        note(l, "baseLayer:setScrollContentHeight:andGotoOrigin:", {Value(height), Value(origin)});
    }
    void baseLayerSetScrollViewRect(KTLayerBase* l, sg::Rect rect) override {
        note(l, "baseLayer:setScrollViewRect:", {rectValue(rect)});
    }
    void baseLayerScrollToOrigin(KTLayerBase* l) override { note(l, "baseLayerScrollToOrigin:", {}); }
    void baseLayerAssignScrollViewDelegate(KTLayerBase* l, const ObjectPtr& d) override {
        note(l, "baseLayer:assignScrollViewDelegate:", {Value(d)});
    }
    void unassignScrollViewDelegate(KTLayerBase* l) override { note(l, "unassignScrollViewDelegate:", {}); }
    std::shared_ptr<KTMovieClip> baseLayerGetScrollView(KTLayerBase* l) override {
        note(l, "baseLayerGetScrollView:", {});
        return nullptr;
    }
    void baseLayerDynamicContentUpdatedForClip(KTLayerBase* l, KTMovieClip* clip) override {
        note(l, "baseLayer:dynamicContentUpdatedForClip:", {Value(clip ? clip->instanceName() : std::string())});
        screentest::TestShell::baseLayerDynamicContentUpdatedForClip(l, clip);
    }
    void baseLayerHideUI(KTLayerBase* l) override { note(l, "baseLayerHideUI:", {}); }
    void baseLayerShowUI(KTLayerBase* l) override { note(l, "baseLayerShowUI:", {}); }
    void baseLayerLockUI(KTLayerBase* l) override { note(l, "baseLayerLockUI:", {}); }
    void baseLayerUnlockUI(KTLayerBase* l) override { note(l, "baseLayerUnlockUI:", {}); }

    // ---- leaving ----
    void baseLayerBack(KTLayerBase* l) override { note(l, "baseLayerBack:", {}); }
    void basePopupClose(KTLayerBase* popup) override {
        note(popup, "basePopupClose:", {});
        screentest::TestShell::basePopupClose(popup);
    }
    void basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel, const Value& endLabel) override {
        note(popup, "basePopupClose:withAnimation:end:", {closeLabel, endLabel});
        screentest::TestShell::basePopupCloseWithAnimationEnd(popup, closeLabel, endLabel);
    }

private:
    void note(KTLayerBase* sender, const char* name, std::vector<Value> args) {
        calls.push_back({name, sender ? sender->className() : std::string(), std::move(args)});
    }
};

struct FeatureFixture : ScreenFixture {
    // The view of the headless context real pixels are drawn into.
    struct ContextView : sg::View {
        gfx::GLContext* context;
        explicit ContextView(gfx::GLContext* c) : context(c) {}
        sg::Size sizeInPixels() const override {
            return sg::Size(static_cast<float>(context->width()), static_cast<float>(context->height()));
        }
    };

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<xrtest::RecordingFactory> dataFactory;
    std::set<std::string> missed;
    bool realPixels = false;
    std::unique_ptr<gfx::GLContext> context;  // with real pixels

    std::shared_ptr<screentest::ScriptedFactory> makeFactory() override {
        dataFactory = std::make_shared<xrtest::RecordingFactory>();
        return dataFactory;
    }
    std::shared_ptr<screentest::TestShell> makeShell() override {
        delegate = std::make_shared<RecordingDelegate>();
        return delegate;
    }

    // The graphics folder as the login names it; the libraries and pictures
    // below it are read from the test's folder.
    static constexpr const char* kGraphicsUrl = "https://graphics.test/graphics/";

    void SetUp() override {
        ScreenFixture::SetUp();
        KTLibrary::setGraphicsURLSource([] { return std::string(kGraphicsUrl); });
        XRDefines::setStringsFromLoginDict(
            Value::dictionary({{"akamai_server_url", kGraphicsUrl}, {"akamai_server_url_short", kGraphicsUrl}}));
        KTMovieClip::hooks().lookupMiss = [this](const KTMovieClip& clip, KTMovieClipHooks::Lookup kind,
                                                 std::string_view name) {
            // The test shell's own library is no feature's.
            const std::string library = clip.library() ? clip.library()->filename() : std::string();
            if (library.find(screentest::kShellLibrary) != std::string::npos) return;
            missed.insert(clip.linkageName() + (kind == KTMovieClipHooks::Lookup::Child ? ": child " : ": label ") +
                          std::string(name));
        };
    }
    void TearDown() override {
        KTMovieClip::hooks().lookupMiss = nullptr;
        KTRandom::setSource(nullptr);
        KTLibrary::setGraphicsURLSource(nullptr);
        XRDefines::resetLoginStrings();
        delegate.reset();
        ScreenFixture::TearDown();
        dataFactory.reset();
        NotificationCenter::defaultCenter().removeAll();
        if (context) {
            KTColorTransform::reset();
            context.reset();  // after the director let go of its objects
        }
    }

    // ---- real pixels ----

    // The director draws on a headless GL context from SetUp on: call in
    // the constructor of a fixture whose tests read pixels.
    void drawRealPixels() { realPixels = true; }

    void useGL() override {
        if (!realPixels) return ScreenFixture::useGL();
        std::string error;
        context = gfx::GLContext::createHeadless(320, 480, &error);
        if (!context || !context->makeCurrent()) {
            ADD_FAILURE() << "no headless GL context: " << error;
            context.reset();
            return ScreenFixture::useGL();
        }
        // Programs made on another GL are no objects of this context.
        sg::ShaderCache::shared().removeAll();
        sg::Director::shared().setView(std::make_shared<ContextView>(context.get()));
        if (!KTShaders::loadShaders(&error)) ADD_FAILURE() << "framework programs: " << error;
    }

    // One frame drawn as the screens stand now (no time passes), top row
    // first; empty without drawRealPixels().
    gfx::Image drawn() {
        if (!context) return gfx::Image();
        sg::Director::shared().drawScene(0);
        return context->readPixels();
    }

    // The world point (the view's points, y up) of a point in a node's space.
    static sg::Point worldOf(const sg::NodePtr& node, sg::Point local = {0, 0}) {
        return node ? node->convertToWorldSpace(local) : sg::Point{-1, -1};
    }

    // The test shell has no bars: a central screen whose content hangs down
    // from its origin, as the shell's menu holder shows it below the top
    // bar, is drawn from the top of the view once the shell moves up by the
    // view's height.
    void hangFromTop() { shell->setPosition({0, 480}); }

    // The world rectangle of a node's bounds (empty without a node).
    static sg::Rect worldBounds(const sg::NodePtr& node) {
        if (!node) return sg::Rect();
        const auto box = kt::getBounds(node.get());
        const sg::Point a = node->convertToWorldSpace({box.min.x, box.min.y});
        const sg::Point b = node->convertToWorldSpace({box.max.x, box.max.y});
        return sg::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    }

    // The colour drawn at a world point; {0, 0, 0, 0} outside the image.
    static sg::Color4B pixelAt(const gfx::Image& image, sg::Point world) {
        const int x = static_cast<int>(std::floor(world.x)), y = image.height - 1 - static_cast<int>(std::floor(world.y));
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return sg::Color4B{0, 0, 0, 0};
        const uint8_t* p = image.at(x, y);
        return sg::Color4B{p[0], p[1], p[2], p[3]};
    }

    // Whether a drawn colour is the one wanted, within a tolerance on each of
    // red, green and blue; a failure names both.
    static ::testing::AssertionResult colourIs(sg::Color4B got, sg::Color3B want, int tolerance = 4) {
        if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
            std::abs(got.b - want.b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "drawn (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
                                             << "), wanted (" << int(want.r) << ", " << int(want.g) << ", "
                                             << int(want.b) << ")";
    }

    // Generates the libraries a feature's folder describes (relative to the
    // source tree, as "tests/game/missions/layouts") into the graphics
    // folder of this test, with the placeholder pictures.
    void useLibraries(const std::string& folder) {
        const auto libraries = xrtest::findSampleLibraries(xrtest::sourceTree() / folder);
        ASSERT_FALSE(libraries.empty()) << "no library descriptions in " << folder;
        const auto errors = xrtest::writeSampleLibraries(libraries, root);
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }

    // Builds the class from the view as a reply naming it does ({CLASS:
    // view}, through the shell's routing), then runs until it is configured.
    // Null when none opened.
    template <class T>
    std::shared_ptr<T> show(const Value& view = Value()) {
        deliver(T::staticClassInfo().name, view);
        std::shared_ptr<T> screen = std::dynamic_pointer_cast<T>(shell->central);
        for (auto it = shell->popups.rbegin(); !screen && it != shell->popups.rend(); ++it)
            screen = std::dynamic_pointer_cast<T>(*it);
        if (screen) loop->runUntil([&] { return screen->configured(); }, 5.0);
        return screen;
    }

    // One reply entry to the data maps (the central screen, the open popups,
    // then the shell), as the data factory hands it on, without a parser.
    void deliver(const std::string& identifier, const Value& view) {
        shell->dataFactoryDataReceived(factory.get(), Value::dictionary({{Value(identifier), view.isNil() ? Value::null() : view}}));
        settle();
    }

    // The children and labels looked up and not found in a feature library
    // ("LINKAGE: child NAME", "LINKAGE: label NAME"), sorted.
    std::vector<std::string> misses() const { return {missed.begin(), missed.end()}; }

    // A tap on the clip as the touch machinery ends one, wherever the clip
    // stands: its click listeners run (tap() touches the screen instead).
    void click(const sg::NodePtr& node) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        ASSERT_TRUE(clip) << "no clip to click";
        auto& helper = KTMovieClipHelper::sharedHelper();
        KTClipEvents::sendEvent(*clip, KTClipEvents::Click, false);
        helper.lastPressTarget =
            KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(clip, KTTreeZ::treeZWithNode(clip.get()));
        helper.postClick({});
        settle();
    }

    // KTRandom's draws repeat for one seed until the end of the test.
    void seedRandom(uint64_t seed) { KTRandom::setSource(KTRandom::seededSource(seed)); }

    // The text a label shows (a layout label or a stand-in one).
    static std::string text(const sg::NodePtr& node) {
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            auto t = label->string();
            return t ? t->string() : std::string();
        }
        if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) return standIn->text;
        return std::string();
    }

    // The clip at an "a|b" path below a clip, or null.
    static std::shared_ptr<KTMovieClip> at(const sg::NodePtr& from, std::string_view path) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
        return clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByNameSequence(path)) : nullptr;
    }
    // The text of the label at an "a|b" path below a clip ("" without one).
    static std::string textAt(const sg::NodePtr& from, std::string_view path) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
        return clip ? text(clip->getChildByNameSequence(path)) : std::string();
    }
    // The colour of the label at an "a|b" path below a clip ({1, 2, 3}, no
    // colour a label takes, without one).
    static sg::Color3B colourAt(const sg::NodePtr& from, std::string_view path) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
        auto label = std::dynamic_pointer_cast<KTLabel>(clip ? clip->getChildByNameSequence(path) : nullptr);
        return label ? label->textColor() : sg::Color3B{1, 2, 3};
    }

    // s seconds of frames at the director's interval.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }

    // The parameters of every user action of that name sent to the data factory.
    std::vector<Value> submittedParams(const std::string& action) const {
        std::vector<Value> out;
        for (const auto& [id, params] : dataFactory->submitted)
            if (id == action) out.push_back(params);
        return out;
    }
    // The parameters of each request for a scene through the shell, by
    // identifier (absent for a request without).
    std::vector<Value> sceneParams(const std::string& id) const {
        std::vector<Value> out;
        for (const auto& c : delegate->calls)
            if ((c.name == "baseLayer:getSceneInformation:withParams:" || c.name == "baseLayer:getSceneInformation:") &&
                c.args.at(0).stringValue() == id)
                out.push_back(c.args.size() > 1 ? c.args[1] : Value());
        return out;
    }
    // The content heights handed to the shell, and the last one (-1 without one).
    std::vector<DelegateCall> heights() const { return delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:"); }
    float lastHeight() const {
        auto calls = heights();
        return calls.empty() ? -1.f : calls.back().args.at(0).floatValue();
    }
    // The first of the last secondary menus handed to the shell, or null.
    std::shared_ptr<KTMovieClip> lastMenu() const {
        auto calls = delegate->callsNamed("baseLayer:setSecondaryMenus:");
        if (calls.empty() || calls.back().args.at(0).count() == 0) return nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(calls.back().args.at(0).at(0).asObject());
    }
    // A click on a clip of a menu the shell shows apart from the screen: the
    // menu joins the screen's clip first, as the shell would show it.
    void clickMenu(const std::shared_ptr<KTLayerBase>& screen, const std::shared_ptr<KTMovieClip>& button) {
        ASSERT_TRUE(button);
        auto menu = button->parent();
        while (menu && menu->parent()) menu = menu->parent();
        if (menu && menu != screen->mV().get())
            screen->mV()->addChildWithName(std::dynamic_pointer_cast<sg::Node>(menu->shared_from_this()), "menu_on_test");
        click(button);
    }
};

}  // namespace featuretest
