// The game's popup bases and the scene's popup stack: names, menu modes,
// device scaling of contents, depths, dimming and focus.

#include "ShellFixture.h"

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRTopBarWidgets.h"
#include "tools/xr-libgen/LibGen.h"

using namespace shelltest;

namespace {

// Test double for a popup: it runs the real XRPopupBase setup and notes each focus change in log,
// so a test can compare the whole sequence and not just the last state.
class TestPopup : public XRPopupBase {
    XR_OBJECT(TestPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "test/popup.xml"; }
    // Reads mode at the moment of the call, so mode has to be set before this runs. Changing it
    // afterwards does not alter what was handed to the base.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionaryOpenMode("popup", d, mode); }
    void losingFocus() override { log.push_back("losing"); }
    void gainingFocus() override { log.push_back("gaining"); }
    int mode = 3;
    std::vector<std::string> log;
};

// Stands for the layer beneath the popups. Its log shows when the scene takes focus away for a
// first popup and hands it back after the last one.
class TestScreen : public XRLayerBase {
    XR_OBJECT(TestScreen, XRLayerBase)
public:
    std::string libraryName() const override { return "test/screen.xml"; }
    void losingFocus() override { log.push_back("losing"); }
    void gainingFocus() override { log.push_back("gaining"); }
    std::vector<std::string> log;
};

// A scene that records instead of displaying: menu modes and secondary menus go into vectors, so
// tests can check both the latest value and the order in which they arrived.
class TestScene : public XRDataFactoryScene {
    XR_OBJECT(TestScene, XRDataFactoryScene)
public:
    std::string libraryName() const override { return "test/scene.xml"; }
    // The popup stack gives focus back to whatever this returns once no popup is left, which is
    // why the tests read screen->log.
    LayerPtr getCurrentScene() override { return screen; }
    void setMenuMode(int mode) override { modes.push_back(mode); }
    void baseLayerSetSecondaryMenus(KTLayerBase* layer, const Value& menus) override {
        // The layer is compared by identity with screen. Whatever else calls in is labelled
        // "popup", so an entry reads for example "popup " followed by the printed menus.
        menusShown.push_back(std::string(layer == screen.get() ? "screen " : "popup ") + menus.description());
    }
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::vector<int> modes;
    std::vector<std::string> menusShown;
};

// Closes itself its own way once its close tap is armed.
class TestCancellable : public XRCancellablePopup {
    XR_OBJECT(TestCancellable, XRCancellablePopup)
public:
    std::string libraryName() const override { return "test/popup.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup", d); }
    // Overrides the finish step with a note of its arguments, so the popup stays open here. "root"
    // means that the clip handed over is this popup's own mV(), compared by identity.
    void finishPopupAtFrame(const Value& clip, const Value& frame) override {
        finished.push_back(std::string(clip.asObject() == ObjectPtr(mV()) ? "root" : "other") + " " + frame.stringValue());
    }
    std::vector<std::string> finished;
};

class PopupStackTest : public ShellTest {
protected:
    // The scene is made after SceneManager::install() and becomes the current one last, when it is
    // fully initialised. It gets no data factory, since these tests only exercise the stack
    // itself.
    void SetUp() override {
        ShellTest::SetUp();
        SceneManager::install();
        scene = make<TestScene>();
        scene->initWithDataFactoryLibraryNameLinkageAndParams(nullptr, "", "scene", Value());
        KTSceneManager::setCurrentScene(KTSceneManager::sceneFromNode(scene));
    }
    // Sets the mode before initWithDictionary, which reads it. The result is not yet on the stack:
    // a test adds it with scene->setPopup, after giving it a clip if it needs one.
    std::shared_ptr<TestPopup> popup(int mode = 3) {
        auto p = std::make_shared<TestPopup>();
        p->mode = mode;
        EXPECT_TRUE(p->initWithDictionary(Value()));
        return p;
    }
    std::shared_ptr<TestScene> scene;
};

// Turns a short text description into library XML and parses it. A parse failure marks the test as
// failed with the generator's message but still returns the library, so callers assert on what
// they build from it.
KTLibraryPtr libraryOf(const std::string& description) {
    std::string error;
    auto library = std::make_shared<KTLibrary>();
    EXPECT_TRUE(library->parseXML(libgen::generate(description, &error))) << error;
    return library;
}

// Builds an instance of the symbol with that link name. The cast yields null when the asset is not
// a movie clip, so callers that depend on the clip check it first.
KTMovieClipPtr clipOf(const KTLibraryPtr& library, const std::string& linkage) {
    return std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName(linkage), library, {0, 0}));
}

}  // namespace

// The numbering is expected to begin at 0, so the counter behind the names has to be at its start
// when this test runs.
TEST_F(PopupStackTest, PopupsAreNamedInCreationOrderAndKeepTheirMode) {
    auto a = popup();
    auto b = popup();
    EXPECT_EQ(a->popupName(), "popup_0");
    EXPECT_EQ(b->popupName(), "popup_1");
    auto plain = std::make_shared<TestPopup>();
    // The qualified call goes past TestPopup's own initWithDictionary and its mode of 3. What
    // shows afterwards is the base's default mode, 1.
    ASSERT_TRUE(plain->XRPopupBase::initWithLinkageAndDictionary("popup", Value()));
    EXPECT_EQ(plain->openMenuMode(), 1);
    EXPECT_EQ(plain->offsetY(), 0.0f);
    EXPECT_TRUE(plain->isPopup());
    EXPECT_FALSE(plain->layerGoesOnBack());
}

// The three popups get the different modes 2, 3 and 4, so the last recorded mode tells which of
// them set it.
TEST_F(PopupStackTest, ClosingTheMiddleOfThreeKeepsTheTopOnTopAndTheOthersDimmed) {
    auto a = popup(2), b = popup(3), c = popup(4);
    for (auto& p : {a, b, c}) scene->setPopup(p);
    ASSERT_EQ(scene->popupList().size(), 3u);
    EXPECT_EQ(a->zOrder(), 0);
    EXPECT_EQ(b->zOrder(), 1);
    EXPECT_EQ(c->zOrder(), 2);
    EXPECT_FALSE(a->mouseEnabled());
    EXPECT_FALSE(b->mouseEnabled());
    EXPECT_TRUE(c->mouseEnabled());
    EXPECT_EQ(scene->modes.back(), 4);
    EXPECT_EQ(scene->openPopupCount(), 3u);

    scene->closePopupGotoNextPopup(b, false);
    EXPECT_EQ(scene->popupList(), (std::vector<KTDataFactoryScene::LayerPtr>{a, c}));
    // Depths follow the place in the list without gaps: with b gone, c moves from 2 to 1 and a
    // stays at 0.
    EXPECT_EQ(c->zOrder(), 1);
    EXPECT_EQ(scene->getHighestZOrderPopup(), c);
    EXPECT_TRUE(c->mouseEnabled());
    EXPECT_FALSE(a->mouseEnabled());
    // One entry for b's whole life: being covered by c and then being closed add up to a single
    // loss of focus, and its own opening called no gainingFocus.
    EXPECT_EQ(b->log, std::vector<std::string>{"losing"});
    // Closing a popup below the top must not bring back another popup's mode, so c's 4 stays the
    // last one recorded.
    EXPECT_EQ(scene->modes.back(), 4);
    EXPECT_EQ(scene->openPopupCount(), 2u);
    // Closing it again is ignored.
    scene->closePopupGotoNextPopup(b, false);
    EXPECT_EQ(scene->popupList().size(), 2u);
}

// Three popups are needed to tell "one step back" from "everything cleared": after c closes, b has
// to clear while a stays dimmed.
TEST_F(PopupStackTest, PopupsUnderTheTopAreDimmedAndBlurredUntilTheyAreOnTopAgain) {
    auto a = popup(), b = popup(), c = popup();
    // Whether a popup's clip shows dimmed and blurred, or clear.
    auto looks = [](const std::shared_ptr<TestPopup>& p) {
        const auto& root = p->mV();
        // A popup without a clip gets its own word, so such a failure reads as a missing clip and
        // not as a wrong opacity.
        if (!root) return std::string("no clip");
        if (root->opacity() == 100 && root->blur() == sg::Point{6, 6}) return std::string("dimmed");
        if (root->opacity() == 255 && root->blur() == sg::Point{0, 0}) return std::string("clear");
        // A half-applied state, such as the right opacity with the wrong blur, matches neither
        // word and is spelled out with its numbers in the failure message.
        return "opacity " + std::to_string(root->opacity()) + " blur " + std::to_string(root->blur().x) + "," +
               std::to_string(root->blur().y);
    };
    auto library = libraryOf("symbol popup clip export=1\n");
    for (auto& p : {a, b, c}) {
        // The clip is in place before setPopup, because dimming acts on the popup's mV() and
        // covers the earlier popups as soon as the next one is added.
        p->setMV(clipOf(library, "popup"));
        p->addChild(p->mV());
        scene->setPopup(p);
    }
    EXPECT_EQ(looks(a), "dimmed");
    EXPECT_EQ(looks(b), "dimmed");
    EXPECT_EQ(looks(c), "clear");
    scene->closePopupGotoNextPopup(c, false);
    EXPECT_EQ(looks(a), "dimmed");
    EXPECT_EQ(looks(b), "clear");
    scene->closePopupGotoNextPopup(b, false);
    EXPECT_EQ(looks(a), "clear");
}

// Covers both edges of the stack: the step from none to one takes the screen's focus, and the step
// from one to none returns it and sets mode 0 in place of the popup's 5.
TEST_F(PopupStackTest, ClosingTheOnlyPopupGivesTheScreenFocusAndMenuModeZero) {
    auto a = popup(5);
    scene->setPopup(a);
    EXPECT_EQ(scene->screen->log, std::vector<std::string>{"losing"});
    EXPECT_EQ(scene->modes.back(), 5);
    scene->closePopupGotoNextPopup(a, false);
    EXPECT_EQ(scene->screen->log, (std::vector<std::string>{"losing", "gaining"}));
    EXPECT_EQ(scene->modes.back(), 0);
    EXPECT_TRUE(scene->popupList().empty());
    EXPECT_FALSE(scene->getHighestZOrderPopup());
}

// On a screen 568 points high, a layout whose link name ends in _568 keeps its size. The plain one
// is stretched in height only, by 568 / 480, or about 1.183.
TEST_F(PopupStackTest, TallPhoneLayoutsStayUnscaledAndOthersScaleTo568) {
    setDevice(app::DeviceIdiom::Phone, 320, 568);
    // The reset follows the change of device, so nothing XRPopupBase kept for its class from the
    // earlier screen size can decide the scale.
    XRPopupBase::resetClassState();
    std::string error;
    auto library = std::make_shared<KTLibrary>();
    ASSERT_TRUE(library->parseXML(libgen::generate("symbol popup_568 clip export=1\nsymbol popup clip export=1\n", &error)))
        << error;
    struct Case {
        const char* linkage;
        float scaleY;
    };
    for (const Case& c : {Case{"popup_568", 1.0f}, Case{"popup", 568.0f / 480.0f}}) {
        auto p = popup();
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            library->definitionForLinkName(c.linkage), library, {0, 0}));
        ASSERT_TRUE(clip) << c.linkage;
        p->setMV(clip);
        // Works on the clip set just before. The scale is chosen by the clip's link name, as the
        // two cases differ in nothing else.
        p->configureScaledContents();
        EXPECT_FLOAT_EQ(clip->scaleX(), 1.0f) << c.linkage;
        EXPECT_FLOAT_EQ(clip->scaleY(), c.scaleY) << c.linkage;
    }
}

// Adding a second screen replaces the first instead of stacking on it: the holder keeps one child,
// and the replaced screen is left without a parent although the test still holds it.
TEST_F(PopupStackTest, TheSceneHolderKeepsOneScreen) {
    auto holder = std::make_shared<XRSceneHolder>();
    EXPECT_FALSE(holder->getScene());
    auto first = std::make_shared<TestScreen>();
    auto second = std::make_shared<TestScreen>();
    first->addToContainer(holder);
    EXPECT_EQ(holder->getScene(), first);
    second->addToContainer(holder);
    EXPECT_EQ(holder->getScene(), second);
    EXPECT_EQ(holder->children().size(), 1u);
    EXPECT_FALSE(first->parent());
}

// Two ways of getting nothing instead of a popup: an empty title, and a class name that is not
// registered. Both come back as null, so callers have to check the result.
TEST_F(PopupStackTest, ALoadingPopupIsMadeOnlyWithATitle) {
    EXPECT_FALSE(scene->loadingPopupWithIdentifierAndTitle(Value("x"), ""));
    auto loading = scene->loadingPopupWithIdentifierAndTitle(Value("x"), "Loading");
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isKindOf<XRLoadingPopup>());
    EXPECT_TRUE(std::dynamic_pointer_cast<XRPopupBase>(loading)->isLoadingPopup());
    EXPECT_FALSE(SceneManager::getLayerBaseFromIdWithDictionary("NoSuchClass", Value()));
}

TEST_F(PopupStackTest, APlankShowsOnlyTheTextsItIsGiven) {
    KTLabel::install();
    auto library = libraryOf(R"(symbol caption text value=old width=200 height=20
symbol row - class=XRPlank export=1
  child title_txt caption
  child info_txt caption y=-20
)");
    // The layout names XRPlank as the symbol's class, so the factory builds that class and the
    // cast succeeds. A plain movie clip would give null here.
    auto row = std::dynamic_pointer_cast<XRPlank>(clipOf(library, "row"));
    ASSERT_TRUE(row);
    auto title = row->getChildByName("title_txt"), info = row->getChildByName("info_txt");
    // Only "info" is passed, so the title keeps the "old" that the layout gave it: a key that is
    // missing leaves its label alone and does not blank it.
    row->populateWithDictionaryAndLoader(Value::dictionary({{"info", "Level 3"}}), nullptr);
    EXPECT_EQ(shell::labelText(title), "old");
    EXPECT_EQ(shell::labelText(info), "Level 3");
    // The number 7 is given as a number and has to appear as the text "7".
    row->updateWithDictionaryAndLoader(Value::dictionary({{"title", "Sword"}, {"info", 7}}), nullptr);
    EXPECT_EQ(shell::labelText(title), "Sword");
    EXPECT_EQ(shell::labelText(info), "7");
}

// The tap must not work before the delay has passed. The test looks at 0.9 seconds and again at
// 1.1, on either side of the 1.0 that was scheduled.
TEST_F(PopupStackTest, ACancellablePopupArmsItsCloseTapAfterTheDelay) {
    // Ten frames are numbered 0 to 9, which is where the 9 in the checks below comes from.
    auto library = libraryOf("symbol popup clip export=1\ntimeline popup 10\n");
    auto p = make<TestCancellable>();
    p->setMV(clipOf(library, "popup"));
    ASSERT_TRUE(p->mV());
    p->addChild(p->mV());
    scene->setPopup(p);
    p->scheduleCancel(1.0f);
    auto& root = *p->mV();
    frames(0.9);
    EXPECT_FALSE(KTClipEvents::hasEventType(root, "ON_CLICK"));
    frames(0.2);
    // Armed with the root's last frame.
    EXPECT_TRUE(KTClipEvents::hasEventSelector(root, "ON_CLICK", "clickHandler:atFrame:", Value(9)));
    // Calls the handler by its selector name with the clip and the frame. It ends in
    // finishPopupAtFrame, whose override above notes "root 9".
    p->perform("clickHandler:atFrame:", {Value(ObjectPtr(p->mV())), Value(9)});  // as the tap calls it
    EXPECT_EQ(p->finished, std::vector<std::string>{"root 9"});
}

TEST_F(PopupStackTest, APopupsMenusWinAndItsCloseAnimationEndsAtTheLastFrame) {
    // The delegate is set before the menus, since it is the way by which setSecondaryMenus reaches
    // the scene's recorder.
    scene->screen->setBaseDelegate(scene);
    scene->screen->setSecondaryMenus(Value::array({Value("news")}));
    auto library = libraryOf("symbol popup clip export=1\ntimeline popup 10\n  labels\n    label 0 open\n    label 5 close\n");
    auto a = popup();
    a->setMV(clipOf(library, "popup"));
    a->addChild(a->mV());
    a->setBaseDelegate(scene);
    scene->setPopup(a);
    a->setSecondaryMenus(Value::array({Value("bank")}));
    // At least three reports are expected: the screen setting its menus, the popup opening, and
    // the popup setting its own.
    ASSERT_GE(scene->menusShown.size(), 3u);
    EXPECT_EQ(scene->menusShown[0], "screen " + Value::array({Value("news")}).description());
    EXPECT_EQ(scene->menusShown[1], "screen " + Value::array({Value("news")}).description());  // the popup has none yet
    EXPECT_EQ(scene->menusShown.back(), "popup " + Value::array({Value("bank")}).description());

    // No end frame is passed, so the animation runs from the "close" label at frame 5 to the last
    // frame, 9. The popup leaves the stack only then.
    a->closeWithAnimationEnd(Value("close"), Value());
    // Input is off as soon as closing begins, so a second tap during the animation cannot reach
    // the popup or its children.
    EXPECT_FALSE(a->mouseEnabled());
    EXPECT_FALSE(a->mouseChildren());
    EXPECT_EQ(a->mV()->currentFrameLabel(), "close");
    EXPECT_EQ(scene->getHighestZOrderPopup(), a);  // until frame 9
    frames(1.0);
    EXPECT_FALSE(scene->getHighestZOrderPopup());
    // With the popup gone the screen's menus are reported again, without the screen setting them a
    // second time.
    EXPECT_EQ(scene->menusShown.back(), "screen " + Value::array({Value("news")}).description());
}
