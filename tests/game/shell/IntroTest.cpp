// The new player's intro on the test clock: the comic pages, the hero
// choice and the name, ending in the delegate's introComplete.

#include <gtest/gtest.h>

#include "PersistentFixture.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XRIntroLayer.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTopBarWidgets.h"

using namespace shelltest;

namespace {

// Collects the sound names that the layer reports through its own callback, in order, so that a
// test can count added pages by their sound.
class RecordingIntro : public XRIntroLayer {
    XR_OBJECT(RecordingIntro, XRIntroLayer)
public:
    void baseLayerPlaySound(KTLayerBase*, const std::string& name) override { sounds.push_back(name); }
    std::vector<std::string> sounds;
};

struct Completion : XRIntroLayerDelegate {
    int completed = 0;
    void introComplete() override { ++completed; }
};

class IntroTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SceneManager::install();
        KTLabel::install();
        // The cache provider is asked by full URL, so each generated layout is stored under the
        // graphics address plus its path. This has to happen before start(), which waits for the
        // layer to be configured.
        for (const auto& [path, file] : shellLayouts())
            cache->files[XRLayerBase::graphicsShortUrl() + path] = libgen::generate(layoutDescription(file));
    }
    void TearDown() override {
        // Members of the fixture live on after TearDown, so the reference is dropped here, before
        // the base class takes down what the layer works with.
        intro.reset();
        ShellTest::TearDown();
    }

    // Builds the intro with the given number of heroes and a name limit of 30, shows it and waits
    // up to 5 s of test time until it is configured. It returns void because the ASSERT macros
    // need that.
    void start(int heroes = 3) {
        Value list = Value::array();
        // The names count from 1 to match the clips hero_1, hero_2 and so on in the hero page's
        // layout.
        for (int i = 1; i <= heroes; ++i)
            list.append(Value::dictionary({{"name", "Hero " + std::to_string(i)}, {"image", "placeholder/panel.png"}}));
        intro = make<RecordingIntro>();
        ASSERT_TRUE(intro->initWithDataFactoryAndNameMaxLengthWithStartHeroes(factory, 30, list));
        intro->setIntroLayerDelegate(completion);
        KTSceneManager::setCurrentScene(KTSceneManager::sceneFromNode(intro));
        ASSERT_TRUE(loop.runUntil([&] { return intro->configured(); }, 5.0));
        frames(0.2);
    }

    std::shared_ptr<KTMovieClip> contents() const {
        return intro->currentIntroPage() ? intro->currentIntroPage()->contents() : nullptr;
    }
    // A tap on the interface once the page's panel has stopped.
    // Nothing when the page has become `stopAt` meanwhile.
    void tapWhenStill(const std::string& stopAt = "") {
        // Waits up to 200 steps of 0.05 s, ten seconds, for a page that exists, has been added to
        // its parent and whose panel has stopped. A tap during a playing panel is ignored and
        // would be lost.
        for (int i = 0; i < 200 && (!contents() || !intro->currentIntroPage()->parent() || contents()->playing()); ++i)
            frames(0.05);
        // The page can change during the wait. Without this return the tap would land on the page
        // that the caller wanted to reach untouched.
        if (intro->currentIntroPageLinkage() == stopAt) return;
        tap(intro->introInterface());
        loop.runUntilIdle();
    }
    void tapUntil(const std::string& linkage) {
        // The linkage is passed on as the stopping page, so the page looked for is not tapped
        // itself. The limit of 60 taps ends the loop if it does not come.
        for (int i = 0; i < 60 && intro->currentIntroPageLinkage() != linkage; ++i) tapWhenStill(linkage);
        ASSERT_EQ(intro->currentIntroPageLinkage(), linkage);
        frames(0.3);
    }
    void reply(const Value& entries) {
        // Hands the entries to the layer directly, as the data factory would deliver a server
        // reply, then lets the loop finish what they set off.
        intro->dataFactoryDataReceived(factory.get(), entries);
        loop.runUntilIdle();
    }
    std::shared_ptr<KTMovieClip> pageClip(const char* path) const {
        // The path is resolved below the current page's contents, with | between the levels; the
        // result is null if nothing is there or if the node is not a movie clip.
        return std::dynamic_pointer_cast<KTMovieClip>(contents()->getChildByNameSequence(path));
    }

    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::shared_ptr<RecordingIntro> intro;
};

}  // namespace

TEST_F(IntroTest, ComicPagesComeInOrderEachAddedOnceLoaded) {
    start();
    auto root = intro->introInterface();
    ASSERT_TRUE(root);
    EXPECT_FALSE(intro->isTranslateMode());
    EXPECT_EQ(shell::labelText(root->getChildByNameSequence("tapAnywhere|txt")), "TAP ANYWHERE TO CONTINUE>");
    std::vector<std::string> seen;
    for (int i = 0; i < 80 && intro->currentIntroPageLinkage() != "page_hero_select"; ++i) {
        // The loop passes here once per tap, and a page takes several taps; comparing with the
        // last name seen checks a page just once, when it first appears.
        if (seen.empty() || seen.back() != intro->currentIntroPageLinkage()) {
            seen.push_back(intro->currentIntroPageLinkage());
            frames(0.1);
            auto page = intro->currentIntroPage();
            ASSERT_TRUE(page);
            EXPECT_EQ(root->getChildByName("page"), page);
            // The page at -2 lies below the bubbles at -1, and both lie below children of the
            // interface at the default order 0.
            EXPECT_EQ(page->zOrder(), -2);
            ASSERT_TRUE(intro->currentBubblePage());
            EXPECT_EQ(root->getChildByName("bubble"), intro->currentBubblePage());
            EXPECT_EQ(intro->currentBubblePage()->zOrder(), -1);
        }
        tapWhenStill("page_hero_select");
    }
    // The hero page is not in the list, because the loop ends as soon as it becomes current.
    EXPECT_EQ(seen, (std::vector<std::string>{"page_1", "page_2", "page_3", "page_4"}));
    EXPECT_EQ(intro->currentIntroPageLinkage(), "page_hero_select");
    frames(0.3);
    // One sound for each page as it is added, the hero page's too.
    EXPECT_EQ(std::count(intro->sounds.begin(), intro->sounds.end(), "map_job_nav_left_right"), 5);
}

TEST_F(IntroTest, InEnglishEveryTapPlaysTheNextPanelButNotWhileOnePlays) {
    start();
    // Lets the first panel play to its stop; a tap before that would have no effect.
    frames(1.0);
    ASSERT_FALSE(contents()->playing());
    const int stopped = contents()->currentFrame();
    tap(intro->introInterface());
    loop.runUntilIdle();
    EXPECT_TRUE(contents()->playing());
    EXPECT_EQ(intro->adjustPanelY(), 15.0f);  // page 1's second entry
    // A second tap while the panel plays changes nothing.
    tap(intro->introInterface());
    loop.runUntilIdle();
    EXPECT_EQ(intro->adjustPanelY(), 15.0f);
    frames(1.0);
    EXPECT_FALSE(contents()->playing());
    EXPECT_GT(contents()->currentFrame(), stopped);

    // The page eases towards its target a fifteenth of the way per 0.01 s.
    auto page = intro->currentIntroPage();
    page->setPosition({5, 0});
    // 0.011 s is just over one step. The target is 15 and the page stands at 0, so y moves by 15 /
    // 15 = 1. The x of 5 is not eased but goes to 0 at once.
    intro->updatePanelPosition(0.011f);
    EXPECT_FLOAT_EQ(page->position().x, 0.0f);
    EXPECT_FLOAT_EQ(page->position().y, 1.0f);
    // Each step leaves 14/15 of the distance, so about 72 steps bring the remaining 14 below the
    // tolerance of 0.1.
    frames(2.0);
    EXPECT_NEAR(page->position().y, 15.0f, 0.1f);
    // The bubbles belong to the drawing underneath and have to move along with the page.
    EXPECT_EQ(intro->currentBubblePage()->position(), page->position());
}

TEST_F(IntroTest, TranslateModeStepsTheTextsAndPlaysOnlyMarkedEntries) {
    // The language is set before the layer is made, which is in translate mode as soon as start()
    // returns. The bubble page is left out then, and the lines go to the tapDialogue fields.
    XRLocalizeDataFactory::sharedLocalizeDataFactory()->setLanguage(Value("fr"));
    start();
    ASSERT_TRUE(intro->isTranslateMode());
    EXPECT_FALSE(intro->currentBubblePage());
    tapUntil("page_2");
    // Each tap shows page 2's next line, in the upper or the centred field.
    const auto shown = [&] {
        // Joins both fields with a slash, so the side on which the text stands tells which field
        // was used: the upper one before it, the centred one after it.
        auto panel = intro->introInterface();
        return shell::labelText(panel->getChildByNameSequence("tapDialogue|txt")) + " / " +
               shell::labelText(panel->getChildByNameSequence("tapDialogue|txt_center"));
    };
    // Page 2 shows its first line on arrival, so one entry is recorded before any tap; the four
    // taps below add the other four.
    std::vector<float> targets{intro->adjustPanelY()};
    std::vector<std::string> texts{shown()};
    for (int i = 0; i < 4; ++i) {
        tapWhenStill();
        targets.push_back(intro->adjustPanelY());
        texts.push_back(shown());
    }
    // The target repeats at the second and the fifth entry: there the tap changes the text and
    // leaves the panel's position as it was.
    EXPECT_EQ(targets, (std::vector<float>{15, 15, 0, 25, 25}));
    EXPECT_EQ(texts, (std::vector<std::string>{"The old network wakes up. / ", "Agents scatter across the rooftops. / ",
                                               " / One of them does not come back.", "Command needs a new recruit. / ",
                                               "That recruit is you. / "}));
}

TEST_F(IntroTest, AHeroIsChosenOnceTheServerAgrees) {
    start();
    tapUntil("page_hero_select");
    EXPECT_EQ(shell::labelText(pageClip("choose_ally_label")->getChildByName("txt")), "CHOOSE AN ALLY");
    for (int i = 1; i <= 3; ++i) {
        auto button = pageClip(("hero_holder|hero_" + std::to_string(i)).c_str());
        EXPECT_EQ(shell::labelText(button->getChildByNameSequence("ally_name|txt")), "Hero " + std::to_string(i));
        EXPECT_TRUE(KTClipEvents::hasEventListener(*button, "ON_CLICK", intro.get(), "chooseClass:withParams:"));
    }
    // The layout has a fourth place, but three heroes were given. A place without a hero gets
    // neither a name nor a click listener.
    auto fourth = pageClip("hero_holder|hero_4");
    EXPECT_FALSE(KTClipEvents::hasEventListener(*fourth, "ON_CLICK", intro.get(), "chooseClass:withParams:"));
    EXPECT_EQ(shell::labelText(fourth->getChildByNameSequence("ally_name|txt")), "");

    auto chosen = pageClip("hero_holder|hero_2");
    tap(chosen);
    loop.runUntilIdle();
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"intro_choose_class"});
    // The hero entries carry no id, so what goes to the server is the button's place counted from
    // 1: hero_2 sends 2.
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"lieutenant", 2}}));
    // The button is closed while the request is out, so a second tap cannot send another choice; a
    // refusal opens it again below.
    EXPECT_FALSE(chosen->mouseEnabled());
    EXPECT_EQ(intro->getLoadingTitle(Value("intro_choose_class")), "Choosing Hero...");
    EXPECT_EQ(intro->getLoadingTitle(Value("intro_choose_name")), "Setting Name...");

    // After a refusal the page is as before the tap: the button takes touches and still has its
    // listener, so the player can choose again.
    reply(Value::dictionary({{"intro_choose_class", Value::dictionary({{"success", false}})}}));
    EXPECT_TRUE(chosen->mouseEnabled());
    EXPECT_TRUE(KTClipEvents::hasEventListener(*chosen, "ON_CLICK", intro.get(), "chooseClass:withParams:"));

    reply(Value::dictionary({{"intro_choose_class", Value::dictionary({{"success", true}})}}));
    EXPECT_EQ(intro->selectedHeroButton(), chosen);
    EXPECT_EQ(chosen->currentFrameLabel(), "btn_tap");
    EXPECT_EQ(pageClip("hero_holder|hero_1")->currentFrameLabel(), "btn_notChosen");
    EXPECT_EQ(contents()->currentFrameLabel(), "select");
    EXPECT_EQ(intro->sounds.back(), "lieutenant_level_up");
    // The choice is final once the server has agreed, so the listener goes and a further tap sends
    // nothing.
    EXPECT_FALSE(KTClipEvents::hasEventListener(*chosen, "ON_CLICK", intro.get(), "chooseClass:withParams:"));
    // After 0.45 s each 0.02 s step moves the button a seventh towards the origin and scale 2.
    chosen->setPosition({140, 0});
    chosen->setScale(1);
    intro->updateHeroSelected(0.44f);
    EXPECT_FLOAT_EQ(chosen->position().x, 140.0f);
    // The two calls add up to 0.46 s, which passes the wait of 0.45 s and gives one step: 140 -
    // 140 / 7 = 120, and the scale goes from 1 to 1 + (2 - 1) / 7 = 1.142857.
    intro->updateHeroSelected(0.02f);
    EXPECT_FLOAT_EQ(chosen->position().x, 120.0f);
    EXPECT_NEAR(chosen->scaleX(), 1.142857f, 1e-5f);
    // The chosen button's tap ends the page; the name page follows.
    for (int i = 0; i < 100 && intro->currentIntroPageLinkage() != "page_name_screen"; ++i) frames(0.05);
    EXPECT_EQ(intro->currentIntroPageLinkage(), "page_name_screen");
}

TEST_F(IntroTest, TheNameIsAskedUntilTheServerTakesItThenTheIntroEnds) {
    start();
    tapUntil("page_hero_select");
    tap(pageClip("hero_holder|hero_1"));
    loop.runUntilIdle();
    reply(Value::dictionary({{"intro_choose_class", Value::dictionary({{"success", true}})}}));
    for (int i = 0; i < 100 && intro->currentIntroPageLinkage() != "page_name_screen"; ++i) frames(0.05);
    ASSERT_EQ(intro->currentIntroPageLinkage(), "page_name_screen");
    auto entry = intro->textEntryView();
    ASSERT_TRUE(entry);
    // The entry view exists as soon as the page does, but its limit and its context are set a
    // little later; 0.4 s on, the limit is the 30 given in start().
    EXPECT_EQ(entry->maxChars(), 0u);
    loop.advance(0.4);
    EXPECT_EQ(entry->context(), Value("finishInput:"));
    EXPECT_EQ(entry->maxChars(), 30u);
    EXPECT_NE(shell::labelText(contents()->getChildByNameSequence("nameScreenDialogueTxt|txt")).find("What's your name agent?"),
              std::string::npos);

    // An empty name: the popup, then the keyboard again 0.25 s after it closes.
    intro->finishInput(Value(""));
    auto popup = std::dynamic_pointer_cast<XRGenericPopup>(intro->getHighestZOrderPopup());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->layerBaseDictionary()["message"], Value("You must enter a name"));
    // The interface takes no touches while the popup is open, so a tap meant for the popup does
    // not reach the page below.
    EXPECT_FALSE(intro->introInterface()->mouseEnabled());
    // The keyboard is closed as the player would close it. It stays away for a whole second while
    // the popup is open, so its return below can only come from closing the popup.
    entry->closeFromUserAction();
    loop.advance(1.0);
    ASSERT_FALSE(entry->showingKeyboard());
    popup->actionCloseWithParams(Value(), Value());
    loop.advance(0.2);
    EXPECT_FALSE(entry->showingKeyboard());
    loop.advance(0.1);
    EXPECT_TRUE(entry->showingKeyboard());

    // Quick tips do not open here.
    reply(Value::dictionary({{"XRQuickTipsPopup", Value::dictionary()}}));
    frames(1.0);
    EXPECT_FALSE(intro->getHighestZOrderPopup());

    intro->finishInput(Value("Bob"));
    // The last request is looked at, because the hero choice was submitted before it.
    ASSERT_EQ(factory->submittedIds().back(), "intro_choose_name");
    EXPECT_EQ(factory->submitted.back().second, Value::dictionary({{"name", "Bob"}}));
    // A refused name leaves the intro running, so the delegate hears nothing even after a second,
    // and the name may be sent again.
    reply(Value::dictionary({{"intro_choose_name", Value::dictionary({{"name_changed", false}})}}));
    frames(1.0);
    EXPECT_EQ(completion->completed, 0);
    reply(Value::dictionary({{"intro_choose_name", Value::dictionary({{"name_changed", true}})}}));
    // The layer counts as complete with the reply itself. The delegate is checked after another
    // second of frames, and exactly one call is allowed.
    EXPECT_TRUE(intro->isComplete());
    frames(1.0);
    EXPECT_EQ(completion->completed, 1);
}
