#pragma once
// The fixture of feature-screen tests: a screen or popup class opened by a
// reply as xr-client receives it, its libraries generated from the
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
//       auto jobs = showSample<XRJobsLayer>();                 // the sample script's XRJobsLayer.json
//       ASSERT_TRUE(jobs);
//       tap(jobs->mV()->getChildByNameSequence("map|job_1"));
//       EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"do_job_animated"});
//       EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
//       reply("do_job_animated", json(R"({"job": {...}})"));  // the server's entry, parsed
//       EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
//   }
//
// Replies go the way xr-client takes them: an envelope (from the sample
// script, or the raw server entry a test writes) goes through the game's
// data factory and parser table, and the parsed entries reach the screens'
// data maps through the shell's routing. showView() and deliverView() hand
// a view straight to the data maps, for tests about the view itself. A popup
// or screen that a screen asks the shell for opens with openAskedPopup() or
// openAskedScene(), and what a screen hands the shell goes on through the
// shell's routing with passOnHanded().
//
// The delegate answers nothing itself: it records each call under the
// operation's name ("baseLayer:playSound:", "baseLayer:getSceneInformation:
// withParams:", ...) with its arguments, and only closes popups as asked.
// Draw order, frames and touches are ScreenFixture's (tap, frames,
// settle); seedRandom() makes KTRandom's draws repeat.
//
// The director draws on a recording GL. A fixture whose tests check pixels
// calls drawRealPixels() in its constructor: its director then draws on a
// headless GL context of the view's size (320 x 480), and drawn() reads a
// frame back.
//
//   struct JobsDrawingTest : JobsTest { JobsDrawingTest() { drawRealPixels(); } };
//   TEST_F(JobsDrawingTest, TheFirstJobIsRed) {
//       auto jobs = showView<XRJobsLayer>(view);
//       const sg::Point middle = worldOf(jobs->mV()->getChildByNameSequence("map|job_1"), {12, -12});
//       EXPECT_TRUE(colourIs(pixelAt(drawn(), middle), {230, 80, 70}));
//   }

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "tests/support/ParsedReplies.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRDefines.h"
#include "game/data/XRServerDataFactory.h"
#include "game/shell/XRDataFactoryScene.h"
#include "game/shell/XRScreenCalls.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "tests/support/ClipClick.h"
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

// The shell feature screens are shown in: the game's own popup stack
// (XRDataFactoryScene opens, animates and closes every popup as xr-client
// does: a popup in the popup container over the scene, its close played on
// its centred or scaled contents), with one central screen and the shell
// library of the test shell. It keeps the central screen in `central` and
// the open popups, lowest first, in `popups`.
class FeatureShell : public XRDataFactoryScene {
    XR_OBJECT(featuretest::FeatureShell, XRDataFactoryScene)
public:
    std::string libraryName() const override { return screentest::kShellLibrary; }
    std::string libraryUrl() const override { return screentest::kShellFolder; }
    const ClassInfo& getSoundPlayerClass() const override { return screentest::RecordingSoundPlayer::staticClassInfo(); }

    LayerPtr getCurrentScene() override { return central; }
    void setPopup(const LayerPtr& popup) override {
        XRDataFactoryScene::setPopup(popup);
        popups = getAllPopups();
    }
    void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) override {
        XRDataFactoryScene::closePopupGotoNextPopup(popup, gotoNext);
        popups = getAllPopups();
    }
    // The recording factory answers only what a test arranged: no request waits behind a loading popup.
    std::string getLoadingTitle(const Value&) override { return std::string(); }
    void setMenuMode(int mode) override { menuMode = mode; }
    void addToBackStack(const LayerPtr& screen) override {
        if (screen) backStack.push_back(screen->layerGetBackIdentifier());
    }
    void setSceneWithIdentifier(const LayerPtr& screen, const std::string&) override {
        if (central) {
            central->losingFocus();
            removeChild(central.get(), true);
        }
        central = screen;
        addChild(screen, 0);
        setSecondaryMenusFromStack();
        setPopupModeFromStack();
    }

    LayerPtr central;
    std::vector<LayerPtr> popups;
    std::vector<std::string> backStack;
    int menuMode = 0;
};

class RecordingDelegate : public FeatureShell {
    XR_OBJECT(featuretest::RecordingDelegate, FeatureShell)
public:
    std::vector<DelegateCall> calls;
    // Whether a screen or popup asked for by class is built and shown (the
    // screen as the central one, the popup over it) by the game shell's own
    // code; off, the request is only noted.
    bool buildsScreens = false;
    // Set while the fixture replays a recorded popup call through the game
    // shell's code: that code's forward to the variant with a delegate is
    // the same call, neither noted again nor dropped.
    bool replayingPopup = false;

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
        if (buildsScreens) FeatureShell::dontUseBaseLayerDontUseThisSceneIdWithParams(l, cls, params);
    }
    void dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase* l, const std::string& cls, const Value& params) override {
        note(l, "dontUseBaseLayer:dontUseThisPopupId:withParams:", {Value(cls), params});
        if (buildsScreens)
            FeatureShell::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(l, cls, params, shared_from_this());
    }
    void dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase* l, const std::string& cls,
                                                                 const Value& params, const ObjectPtr& d) override {
        if (std::exchange(replayingPopup, false))
            return FeatureShell::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(l, cls, params, d);
        note(l, "dontUseBaseLayer:dontUseThisPopupId:withParams:andDelegate:", {Value(cls), params, Value(d)});
        if (buildsScreens) FeatureShell::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(l, cls, params, d);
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
        FeatureShell::baseLayerDynamicContentUpdatedForClip(l, clip);
    }
    void baseLayerHideUI(KTLayerBase* l) override { note(l, "baseLayerHideUI:", {}); }
    void baseLayerShowUI(KTLayerBase* l) override { note(l, "baseLayerShowUI:", {}); }
    void baseLayerLockUI(KTLayerBase* l) override { note(l, "baseLayerLockUI:", {}); }
    void baseLayerUnlockUI(KTLayerBase* l) override { note(l, "baseLayerUnlockUI:", {}); }

    // ---- leaving ----
    void baseLayerBack(KTLayerBase* l) override { note(l, "baseLayerBack:", {}); }
    void basePopupClose(KTLayerBase* popup) override {
        note(popup, "basePopupClose:", {});
        FeatureShell::basePopupClose(popup);
    }
    void basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel, const Value& endLabel) override {
        note(popup, "basePopupClose:withAnimation:end:", {closeLabel, endLabel});
        FeatureShell::basePopupCloseWithAnimationEnd(popup, closeLabel, endLabel);
    }

private:
    void note(KTLayerBase* sender, const char* name, std::vector<Value> args) {
        calls.push_back({name, sender ? sender->className() : std::string(), std::move(args)});
    }
};

using ParsedReplies = xrtest::ParsedReplies;

struct FeatureFixture : ScreenFixtureOn<FeatureShell> {
    using ScreenFixture = ScreenFixtureOn<FeatureShell>;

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
    // The game's data factory that parses the replies a test gives.
    std::shared_ptr<XRServerDataFactory> parser;
    std::shared_ptr<ParsedReplies> parsed;
    std::set<std::string> missed;
    bool realPixels = false;
    std::unique_ptr<gfx::GLContext> context;  // with real pixels

    std::shared_ptr<screentest::ScriptedFactory> makeFactory() override {
        dataFactory = std::make_shared<xrtest::RecordingFactory>();
        return dataFactory;
    }
    std::shared_ptr<FeatureShell> makeShell() override {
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
        parsed = std::make_shared<ParsedReplies>();
        parsed->shell = std::static_pointer_cast<KTDataFactoryDelegate>(shell);
        parsed->sender = factory.get();
        parser = make<XRServerDataFactory>();
        parser->assignDelegate(parsed);
    }
    void TearDown() override {
        KTMovieClip::hooks().lookupMiss = nullptr;
        parser.reset();
        parsed.reset();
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

    // The shell's generic popups (pop_ups/popups.xml, from the shell's
    // descriptions), for a screen whose replies open one: a popup without
    // its layout is dropped, as in xr-client.
    void useShellPopups() {
        auto popups = xrtest::findSampleLibraries(xrtest::sourceTree() / "tests/game/shell/layouts");
        std::erase_if(popups, [](const xrtest::SampleLibrary& l) { return l.path != "pop_ups/popups.xml"; });
        ASSERT_EQ(popups.size(), 1u);
        const auto errors = xrtest::writeSampleLibraries(popups, root);
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }

    // ---- replies as xr-client receives them ----
    //
    // An envelope ({"action": ID, "results": {ID: entry, ...}}, as the
    // server sends it) goes through the game's data factory: its parser
    // table picks the parser, the parser builds the view, and the parsed
    // entries reach the data maps through the shell's routing. A reply the
    // factory cannot parse fails the test (the shell gets the error, as in
    // xr-client); replyFails() is for the tests about such replies.

    // The envelope of a request: {"action": ID, "results": results}.
    static Value envelopeOf(const std::string& identifier, const Value& results) {
        return Value::dictionary({{"action", Value(identifier)}, {"results", results}});
    }
    // The envelope of one identifier: {"action": ID, "results": {ID: entry}}.
    static Value envelope(const std::string& identifier, const Value& entry) {
        return envelopeOf(identifier, Value::dictionary({{Value(identifier), entry}}));
    }
    // JSON text as a value (a failure names the text).
    static Value json(std::string_view text) {
        Error error;
        Value value = parseJson(text, &error);
        if (value.isAbsent()) ADD_FAILURE() << "bad JSON: " << error.description() << "\n" << text;
        return value;
    }
    // The sample script's envelope in FILE (as "XRNewsLayer.json"), with the
    // script's placeholders filled as xr-fakeserver fills them.
    Value sample(const std::string& file) const {
        const auto path = xrtest::sourceTree() / "tools/xr-fakeserver/sample" / file;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            ADD_FAILURE() << "the sample script has no " << file;
            return Value();
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        replaceAllIn(text, "{base}", "https://server.test/m2");
        replaceAllIn(text, "{graphics}", kGraphicsUrl);
        replaceAllIn(text, "\"{now}\"", std::to_string(static_cast<long long>(secondsSince1970())));
        return json(text);
    }

    // A whole envelope through the data factory; false (with a test failure)
    // when it could not be parsed.
    bool replyEnvelope(const Value& envelope) {
        const bool ok = dispatch(envelope);
        if (!ok) ADD_FAILURE() << "the data factory could not parse " << envelope.description() << ": "
                               << parsed->errors.back().description();
        return ok;
    }
    // The reply to ID whose entry is the raw server entry given.
    bool reply(const std::string& identifier, const Value& entry) { return replyEnvelope(envelope(identifier, entry)); }
    // The reply to ID whose results hold several entries, as the server sends them.
    bool replyResults(const std::string& identifier, const Value& results) {
        return replyEnvelope(envelopeOf(identifier, results));
    }
    // The sample script's reply in FILE.
    bool replyFromSample(const std::string& file) { return replyEnvelope(sample(file)); }
    // An envelope the factory refuses: its error, which the shell was shown.
    Error replyFails(const Value& envelope) {
        if (dispatch(envelope)) {
            ADD_FAILURE() << "the data factory parsed " << envelope.description();
            return Error();
        }
        return parsed->errors.back();
    }

    // Opens the class as xr-client does: an identifier answered locally (the
    // parser table says so) with the parameters given, any other by the reply
    // whose entry is the raw server entry; then runs until it is configured.
    // Null when none opened.
    template <class T>
    std::shared_ptr<T> show(const Value& entry = Value()) {
        const std::string name = T::staticClassInfo().name;
        if (answeredLocally(name))
            askLocally(name, entry);
        else
            reply(name, entry);
        return opened<T>();
    }
    // Whether the parser table answers the identifier without the server.
    bool answeredLocally(const std::string& identifier) const {
        return parser->parsers()[identifier]["nilDictionary"].boolValue();
    }
    // A request the data factory answers itself ({ID: the parameters}).
    void askLocally(const std::string& identifier, const Value& params = Value()) {
        EXPECT_TRUE(answeredLocally(identifier)) << identifier << " is answered by the server";
        parser->getInformationForIdentifierWithParams(Value(identifier), params);
        settle();
    }
    // Opens the class with the reply whose results hold several entries.
    template <class T>
    std::shared_ptr<T> showResults(const Value& results) {
        replyResults(T::staticClassInfo().name, results);
        return opened<T>();
    }
    // Opens the class with the sample script's envelope (CLASS.json unless named).
    template <class T>
    std::shared_ptr<T> showSample(const std::string& file = std::string()) {
        replyFromSample(file.empty() ? std::string(T::staticClassInfo().name) + ".json" : file);
        return opened<T>();
    }

    // ---- views straight to the data maps ----

    // Builds the class from a view the test made, as a reply naming it does
    // ({CLASS: view}, through the shell's routing, no parser), then runs
    // until it is configured. For tests about the view a screen reads, not
    // about what the server sends. Null when none opened.
    template <class T>
    std::shared_ptr<T> showView(const Value& view = Value()) {
        deliverView(T::staticClassInfo().name, view);
        return opened<T>();
    }

    // One view to the data maps (the central screen, the open popups, then
    // the shell), as the data factory hands an entry on, without a parser.
    void deliverView(const std::string& identifier, const Value& view) {
        shell->dataFactoryDataReceived(factory.get(), Value::dictionary({{Value(identifier), view.isNil() ? Value::null() : view}}));
        settle();
    }

    // ---- what a screen hands the shell ----

    // Opens the popup of the class a screen last asked the shell for
    // (dontUseBaseLayer:dontUseThisPopupId:withParams:[andDelegate:]): the
    // recorded call goes to the game shell's own code, with the delegate it
    // carried, then runs until the popup is configured. Null when no screen
    // asked for it.
    template <class T>
    std::shared_ptr<T> openAskedPopup() {
        const std::string name = T::staticClassInfo().name;
        const DelegateCall* call = askedCall(name, {"dontUseBaseLayer:dontUseThisPopupId:withParams:",
                                                    "dontUseBaseLayer:dontUseThisPopupId:withParams:andDelegate:"});
        if (!call) return nullptr;
        if (call->args.size() > 2) {
            shell->XRDataFactoryScene::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(
                nullptr, name, call->args[1], call->args[2].asObject());
        } else {
            delegate->replayingPopup = true;
            shell->XRDataFactoryScene::dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, name, call->args[1]);
            delegate->replayingPopup = false;
        }
        settle();
        return opened<T>();
    }
    // Likewise the screen of the class a screen asked the shell to show
    // (dontUseBaseLayer:dontUseThisSceneId:withParams:), through the game
    // shell's own code: the asking screen goes on the back stack.
    template <class T>
    std::shared_ptr<T> openAskedScene() {
        const std::string name = T::staticClassInfo().name;
        const DelegateCall* call = askedCall(name, {"dontUseBaseLayer:dontUseThisSceneId:withParams:"});
        if (!call) return nullptr;
        shell->XRDataFactoryScene::dontUseBaseLayerDontUseThisSceneIdWithParams(nullptr, name, call->args[1]);
        settle();
        return opened<T>();
    }
    // The last of those calls naming the class (null, with a test failure,
    // without one).
    const DelegateCall* askedCall(const std::string& name, std::initializer_list<std::string_view> calls) const {
        for (auto it = delegate->calls.rbegin(); it != delegate->calls.rend(); ++it)
            if (std::find(calls.begin(), calls.end(), it->name) != calls.end() && it->args.at(0).stringValue() == name)
                return &*it;
        ADD_FAILURE() << "no screen asked the shell for " << name;
        return nullptr;
    }
    // The parameters of the last such call naming the class (null when they
    // were none; absent, with a test failure, without a call).
    Value askedFor(const std::string& name, const char* call) const {
        const DelegateCall* asked = askedCall(name, {call});
        if (!asked) return Value();
        return asked->args.at(1).isAbsent() ? Value::null() : asked->args.at(1);
    }
    // Passes on, through the shell's own routing, what a screen or popup last
    // handed the shell under the identifier
    // (dontUseBaseLayer:handleReceivedData:forIdentifier:); false when none did.
    bool passOnHanded(const std::string& identifier) {
        const auto handed = delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:");
        for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
            if (it->args.at(1).stringValue() != identifier) continue;
            shell->XRDataFactoryScene::dontUseBaseLayerHandleReceivedDataForIdentifier(nullptr, it->args.at(0), identifier);
            settle();
            return true;
        }
        ADD_FAILURE() << "nothing was handed to the shell as " << identifier;
        return false;
    }

    // The screen or open popup of the class (the top one), once configured; null without one.
    template <class T>
    std::shared_ptr<T> opened() {
        std::shared_ptr<T> screen = std::dynamic_pointer_cast<T>(shell->central);
        for (auto it = shell->popups.rbegin(); !screen && it != shell->popups.rend(); ++it)
            screen = std::dynamic_pointer_cast<T>(*it);
        if (screen) loop->runUntil([&] { return screen->configured(); }, 5.0);
        return screen;
    }

    // The envelope through the factory's dispatch, as the transport hands it
    // over, then whatever it posts; an error goes to the shell as in xr-client.
    bool dispatch(const Value& envelope) {
        std::optional<Error> failure;
        const bool ok = parser->jsonResponderResponseReceivedError(nullptr, envelope, &failure);
        if (!ok) parser->jsonResponderErrorReceived(nullptr, failure.value_or(Error("Test", 1, "no reply")));
        settle();
        return ok;
    }
    static void replaceAllIn(std::string& text, std::string_view from, std::string_view to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    // The children and labels looked up and not found in a feature library
    // ("LINKAGE: child NAME", "LINKAGE: label NAME"), sorted.
    std::vector<std::string> misses() const { return {missed.begin(), missed.end()}; }

    // A tap on the clip as the touch machinery ends one, wherever the clip
    // stands: its click listeners run (tap() touches the screen instead).
    void click(const sg::NodePtr& node) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        ASSERT_TRUE(clip) << "no clip to click";
        xrtest::clickClip(clip);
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
    // The colour a label's shown text takes at the word (the label a node is,
    // or a wrapper's "txt"), as {r, g, b}; {} where the text has no colour
    // of its own there or lacks the word.
    static std::array<int, 3> colourOfWord(const sg::NodePtr& node, const std::string& word) {
        auto label = shell::textLabelOf(node);
        auto shown = label ? label->string() : std::nullopt;
        if (!shown || !shown->isAttributed() || shown->string().find(word) == std::string::npos) return {};
        const auto colour = shown->attributed()->attributesAt(shown->string().find(word)).foregroundColor;
        return colour ? std::array<int, 3>{colour->r, colour->g, colour->b} : std::array<int, 3>{};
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
