// The shared widgets, text holders and planks, built from the widgets
// library the sample script serves.

#include <cmath>

#include "PersistentFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRDefines.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Clock.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scheduler.h"

using namespace shelltest;

namespace {

// Drives the shared widgets by hand: widget() builds one from a generated library and puts it into
// the running scene, and the tests read its children's positions, scales and texts. Recorder acts
// as the delegate and keeps what sliders, toggles and counters report, in order of arrival.
// Actions and scheduled handlers move when tick() draws scenes, so a test sets a value, ticks a
// known time and compares with the place that time should give.
class Recorder : public Object, public XRControlDelegate, public XRRapidCountLabelDelegate {
    XR_OBJECT(Recorder, Object)
public:
    void controlValueChangedDidFinish(const ObjectPtr&, const Value& value, bool finished) override {
        controls.emplace_back(value, finished);
    }
    void rapidCountLabelUpdateValueWithParameters(XRRapidCountLabel* counter, int64_t value, const Value&) override {
        counts.emplace_back(counter, value);
    }
    std::vector<std::pair<Value, bool>> controls;
    std::vector<std::pair<XRRapidCountLabel*, int64_t>> counts;
};

class WidgetsTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        std::string error;
        library = std::make_shared<KTLibrary>();
        // A layout that does not parse stops the test here with its error, instead of showing up
        // later as a missing widget.
        ASSERT_TRUE(library->parseXML(libgen::generate(layoutDescription("widgets.txt"), &error))) << error;
        recorder = make<Recorder>();
        sg::Director::shared().drawScene(0);  // the shell's scene runs from here on
    }

    template <class T>
    std::shared_ptr<T> widget(const char* linkage) {
        // Builds the symbol under this link name and casts it to the expected class. A wrong class
        // is reported but does not stop the test here: null comes back and nothing joins the
        // scene, so callers may assert on it.
        auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            library->definitionForLinkName(linkage), library, {0, 0});
        auto typed = std::dynamic_pointer_cast<T>(node);
        EXPECT_TRUE(typed) << linkage;
        if (typed) KTSceneManager::currentScene()->addChild(typed, 50);
        return typed;
    }
    // Runs the engine's scheduler (actions and scheduled handlers).
    static void tick(float seconds, float frame = 0.05f) {
        // Zero seconds draws one frame of no length, which lets new actions take their first step.
        // The 1e-6 in the loop keeps rounding from adding a frame: 0.4 s at 0.05 is 8 frames, not
        // 9.
        if (seconds <= 0) sg::Director::shared().drawScene(0);
        for (float t = 0; t < seconds - 1e-6f; t += frame) sg::Director::shared().drawScene(frame);
    }
    static std::string text(const sg::NodePtr& node) { return shell::labelText(node); }

    KTLibraryPtr library;
    std::shared_ptr<Recorder> recorder;
};

}  // namespace

TEST_F(WidgetsTest, TheSliderMapsItsBarToZeroToAHundred) {
    auto slider = widget<XRSliderControl>("slider_control");
    ASSERT_TRUE(slider);
    slider->setMovieClipDelegate(recorder);
    EXPECT_FLOAT_EQ(slider->sliderBarFullWidth(), 200);
    slider->setSliderToValueDidFinish(25, true);
    // The bar is 200 wide, so 25 puts the knob at 0.25 * 200 = 50 and the slider piece at 50 - 200
    // = -150.
    EXPECT_FLOAT_EQ(slider->getChildByName("slider_knob")->position().x, 50);
    EXPECT_FLOAT_EQ(slider->getChildByName("slider")->position().x, -150);
    EXPECT_EQ(slider->sliderValue(), 25);
    ASSERT_EQ(recorder->controls.size(), 1u);
    EXPECT_EQ(recorder->controls[0].first.longValue(), 25);
    EXPECT_TRUE(recorder->controls[0].second);

    // Touches: x 101 of 200 is 50; beyond the ends the value saturates.
    auto viewAt = [&](float x) { return sg::Director::shared().convertToUI(slider->convertToWorldSpace({x, -5})); };
    // 101 / 200 is 50.5 percent, and the fraction is dropped. 250 would give 125 and -30 would
    // give -15, which are held to 100 and 0.
    for (const auto& [x, value] : {std::pair{101.f, 50}, {250.f, 100}, {-30.f, 0}}) {
        sg::Touch touch(1, viewAt(x));
        EXPECT_EQ(slider->sliderValueFromTouch(touch), value) << x;
    }
    // The silent setter clamps 140 to 100 as well, yet adds nothing to the one report already
    // recorded.
    slider->silentlySetSliderToValue(140);
    EXPECT_EQ(slider->sliderValue(), 100);
    EXPECT_EQ(recorder->controls.size(), 1u);
}

TEST_F(WidgetsTest, ATappedToggleReportsItsInverseAsFinal) {
    auto toggle = widget<XRToggle>("toggle");
    ASSERT_TRUE(toggle);
    toggle->setMovieClipDelegate(recorder);
    toggle->populateWithDictionaryAndLoader(Value(), nullptr);
    // Set silently, so the recorder is still empty at the first tap. From false, the first tap
    // must report true and the second false.
    toggle->silentlySetToggleValue(false);
    tick(0.2f);
    ASSERT_FALSE(toggle->currentValue());
    ASSERT_TRUE(KTClipEvents::hasEventSelector(*toggle, "ON_CLICK", "toggleTapped"));
    toggle->perform("toggleTapped", {Value(ObjectPtr(toggle)), Value()});  // what its click listener runs
    tick(0.2f);
    ASSERT_EQ(recorder->controls.size(), 1u);
    EXPECT_EQ(recorder->controls[0].first, Value(true));
    EXPECT_TRUE(recorder->controls[0].second);
    EXPECT_TRUE(toggle->currentValue());
    toggle->perform("toggleTapped", {Value(ObjectPtr(toggle)), Value()});
    EXPECT_EQ(recorder->controls.back().first, Value(false));
}

TEST_F(WidgetsTest, ACounterReportsItsStartAtOnceEveryFrameAndExactlyItsEnd) {
    auto label = widget<XRLabelWrapper>("label_wrapper")->getChildByName("txt");
    auto counter = XRRapidCountLabel::rapidCounterWithLabelDelegate(label, recorder.get());
    EXPECT_EQ(label->getChildByTag(XRRapidCountLabel::kTag), counter);
    counter->countFromToDuration(0, 100, 0.5f);
    // The start is reported inside the call, before a frame is drawn. After that 100 over 0.5 s is
    // 200 a second: 20 after 0.1 s, 50 after 0.25 s, and the end once 0.55 s have passed.
    ASSERT_EQ(recorder->counts.size(), 1u);
    EXPECT_EQ(recorder->counts[0].second, 0);
    EXPECT_TRUE(counter->running());
    tick(0.1f);
    EXPECT_EQ(recorder->counts.back().second, 20);
    tick(0.15f);
    EXPECT_EQ(recorder->counts.back().second, 50);
    tick(0.3f);
    EXPECT_EQ(recorder->counts.back().second, 100);
    EXPECT_FALSE(counter->running());
    const size_t reported = recorder->counts.size();
    tick(0.2f);
    EXPECT_EQ(recorder->counts.size(), reported);

    // Downwards it never passes its end; large amounts end exactly.
    counter->countFromToDuration(100, 0, 0.5f);
    // Twelve steps of 0.05 s make 0.6 s for a count of 0.5 s, so the last ones overshoot; without
    // a stop at the end the value would fall below 0.
    for (int i = 0; i < 12; ++i) {
        counter->countUpdate(0.05f);
        EXPECT_GE(recorder->counts.back().second, 0);
    }
    EXPECT_EQ(recorder->counts.back().second, 0);
    // A float cannot hold 100000001, as its neighbours there are 8 apart, so an end worked out in
    // floats would miss it. The steps add up to about 0.87 s, past the 0.8 s asked for.
    counter->countFromToDuration(0, 100000001, 0.8f);
    for (int i = 0; i < 20; ++i) counter->countUpdate(1.0f / 30);
    counter->countUpdate(0.2f);
    EXPECT_EQ(recorder->counts.back().second, 100000001);

    // A second counter on the label replaces the first.
    auto second = XRRapidCountLabel::rapidCounterWithLabelDelegate(label, recorder.get());
    EXPECT_EQ(label->getChildByTag(XRRapidCountLabel::kTag), second);
    EXPECT_EQ(counter->parent(), nullptr);
    EXPECT_EQ(label->childrenCount(), 1u);
}

TEST_F(WidgetsTest, AStatButtonShowsItsValuesFillsItsBarAndCountsDownOnlyBelowItsMaximum) {
    auto button = widget<XRProgressButton>("progress_button");
    ASSERT_TRUE(button);
    button->setInitialValues("ENERGY");
    EXPECT_EQ(button->progressBar()->scaleX(), 0);
    // The stat is below its maximum, so a running timer comes back. With stat_time set to now,
    // none of the ticker has run out yet.
    auto timer = button->populateWithDictionaryAndTimerAndTimerDelegate(
        Value::dictionary({{"currentValue", 1500}, {"maxValue", 2000}, {"ticker", 120}, {"stat_time", secondsSince1970()}}), nullptr,
        shell.get());
    tick(0);
    EXPECT_EQ(text(button->statusText()), "1,500 / 2,000");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->running());
    tick(0.4f);
    // The target is 1500 / 2000 = 0.75, from an empty bar. Half of it after 0.4 s means a fill of
    // 0.8 s, so 0.85 s in all is past the end.
    EXPECT_NEAR(button->progressBar()->scaleX(), 0.375f, 0.01f);
    tick(0.45f);
    EXPECT_FLOAT_EQ(button->progressBar()->scaleX(), 0.75f);

    // At the maximum there is nothing to count down: the timer passed in is stopped, null comes
    // back, and the value text shows while the time text is hidden.
    auto none = button->populateWithDictionaryAndTimerAndTimerDelegate(
        Value::dictionary({{"currentValue", 2000}, {"maxValue", 2000}, {"ticker", 120}}), timer, shell.get());
    EXPECT_FALSE(none);
    EXPECT_FALSE(timer->running());
    EXPECT_EQ(button->statusText()->opacity(), 255);
    EXPECT_EQ(button->timeText()->opacity(), 0);
}

TEST_F(WidgetsTest, AnAnimatedBarGoingDownFillsUpWrapsAndGrows) {
    auto bar = widget<XRAnimatedProgress>("animated_progress");
    bar->setScaleX(0.7f);
    bar->setProgress(0.1f);
    tick(0);  // actions take their first step on the next frame
    // 0.6 s to fill the 0.3 left, then empty at once and 0.2 s to reach 0.1.
    tick(0.3f);
    // The bar moves 0.5 a second here: 0.7 + 0.15 = 0.85 after 0.3 s and 0.975 after 0.55 s. It is
    // full at 0.6 s, so 0.65 s is 0.05 s into the second part, at 0.025.
    EXPECT_NEAR(bar->scaleX(), 0.85f, 0.005f);
    tick(0.25f);
    EXPECT_NEAR(bar->scaleX(), 0.975f, 0.005f);
    tick(0.1f);
    EXPECT_NEAR(bar->scaleX(), 0.025f, 0.005f);
    tick(0.15f);
    EXPECT_FLOAT_EQ(bar->scaleX(), 0.1f);
    bar->setProgress(0.6f);
    tick(0.9f);
    EXPECT_FLOAT_EQ(bar->scaleX(), 0.6f);
}

TEST_F(WidgetsTest, ASlideCapBarSlidesBehindItsCap) {
    auto bar = widget<XRSlideCapProgressBar>("slide_cap_bar");
    // The cap's place is the reference. At 0.25 the bar lies 0.75 * 200 = 150 to the left of it,
    // at 180 - 150 = 30, and the 50 left showing is wider than the cap, which stays visible.
    bar->getChildByName("cap")->setPosition({180, 0});
    bar->setProgress(0.25f);
    tick(0);
    tick(0.25f);
    EXPECT_FLOAT_EQ(bar->getChildByName("bar")->position().x, 30);
    EXPECT_FLOAT_EQ(bar->getChildByName("highlight")->position().x, 50);
    EXPECT_TRUE(bar->getChildByName("cap")->isVisible());
    bar->setProgressUseMask(0.05f, true);
    tick(0);
    tick(0.25f);
    EXPECT_FLOAT_EQ(bar->getChildByName("bar_mask")->position().x, 180 - 0.95f * 200);
    EXPECT_FALSE(bar->getChildByName("cap")->isVisible());  // 10 wide, under the cap's 16
}

TEST_F(WidgetsTest, ABadgeGrowsLeftwardsByItsTextAndHidesAtZero) {
    auto badge = widget<XRNotificationBadge>("notification_badge");
    auto middle = badge->getChildByName("middle");
    auto left = badge->getChildByName("left");
    for (int round = 0; round < 2; ++round) {  // a second call starts from the library's layout
        badge->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", "1234"}}), nullptr);
        auto label = std::dynamic_pointer_cast<KTLabel>(badge->getChildByNameSequence("info_txt_wrapper|txt"));
        ASSERT_TRUE(label);
        // The width counts as at least 10, so a short text keeps the badge's own size. A text 30
        // wide would scale the middle by 3 and put left at -20 and middle at 8 - 20 = -12, while
        // right stays at 18.
        const float tw = std::max(10.f, std::fabs(label->dimensions().width));
        EXPECT_TRUE(badge->isVisible());
        EXPECT_FLOAT_EQ(middle->scaleX(), std::max(1.f, tw / 10));  // the middle piece is 10 wide
        EXPECT_FLOAT_EQ(left->position().x, -(tw - 10)) << round;
        EXPECT_FLOAT_EQ(middle->position().x, 8 - (tw - 10));
        EXPECT_FLOAT_EQ(badge->getChildByName("right")->position().x, 18);
        EXPECT_FLOAT_EQ(badge->getChildByName("info_txt_wrapper")->position().x, 8 - 3.5f);
    }
    badge->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", 0}}), nullptr);
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(WidgetsTest, StarsShowTheJobLevelAndFiveForAMasteredFourthLevel) {
    auto stars = widget<XRProgressStars>("progress_stars");
    auto lit = [&] {
        int n = 0;
        for (int i = 1; i <= 5; ++i)
            n += std::dynamic_pointer_cast<KTMovieClip>(stars->getChildByName("star_" + std::to_string(i)))->currentFrameLabel() == "on";
        return n;
    };
    // The ratio matters at level 4, where a full one lights the fifth star and 0.5 does not; level
    // 2 with a full ratio still lights 2.
    for (const auto& [level, ratio, shown] : {std::tuple{4, 1.0, 5}, {4, 0.5, 4}, {2, 1.0, 2}}) {
        stars->populateWithDictionary(Value::dictionary({{"job_level", level}, {"progress_ratio", ratio}}));
        tick(0.1f);
        EXPECT_EQ(lit(), shown) << level << " " << ratio;
    }
}

TEST_F(WidgetsTest, AGrowingTextBoxStretchesItsMiddleAndReportsItsHeight) {
    auto box = widget<XRVariableHeightText>("variable_height_text");
    auto label = std::dynamic_pointer_cast<KTLabel>(box->getChildByName("txt"));
    ASSERT_TRUE(label);
    const float before = label->dimensions().height;
    box->setLabelText("A line\nanother line\nand a third one");
    const float growth = label->dimensions().height - before;
    EXPECT_GT(growth, 0);
    // The middle's scale is 20 plus the rounded growth, and at least 1. A growth of 24 would give
    // 44, the bottom at -16 - 44 = -60 and a height of 16 + 44 + 16 = 76.
    const float scale = std::max(1.f, 20 + std::round(growth));
    EXPECT_FLOAT_EQ(box->getChildByName("middle")->scaleY(), scale);
    EXPECT_FLOAT_EQ(box->getChildByName("bottom")->position().y, -16 - scale);
    EXPECT_FLOAT_EQ(box->getLabelHeight(), 16 + scale + 16);
}

TEST_F(WidgetsTest, PlanksFillTheirKeys) {
    auto progress = widget<XRProgressPlank>("progress_plank");
    // The fill is kept between 0.001 and 1, so a percentage of 0 never gives the bar a zero scale;
    // 0.4 passes unchanged.
    for (const auto& [given, fill] : {std::pair{0.0, 0.001f}, {1.7, 1.f}, {0.4, 0.4f}}) {
        progress->populateWithDictionaryAndLoader(Value::dictionary({{"percentage", given}}), nullptr);
        EXPECT_FLOAT_EQ(progress->getChildByName("progress_bar")->scaleX(), fill) << given;
    }
    auto time = widget<XRTimePlank>("time_plank");
    time->populateWithDictionaryAndLoader(
        Value::dictionary({{"time", "1:00"}, {"xp", "+5 XP"}, {"title", "Train"}, {"percentage", 0.5}}), nullptr);
    EXPECT_EQ(text(time->getChildByName("time_txt")), "1:00");
    EXPECT_EQ(text(time->getChildByName("title_txt")), "Train");
    // With both keys given, as above, time wins; with xp alone the same label takes the xp text
    // and loses the earlier 1:00.
    time->populateWithDictionaryAndLoader(Value::dictionary({{"xp", "+5 XP"}}), nullptr);
    EXPECT_EQ(text(time->getChildByName("time_txt")), "+5 XP");

    auto item = widget<XRItemPlank>("item_plank");
    item->populateWithDictionaryAndLoader(Value::dictionary({{"name", "Shield"}, {"rarity", "epic"}}), nullptr);
    auto name = std::dynamic_pointer_cast<KTLabel>(item->getChildByName("name_txt"));
    EXPECT_EQ(text(name), "SHIELD");
    EXPECT_EQ(name->textColor(), XRDefines::getColorForRarityString("epic"));
    // The é takes two bytes in UTF-8, so upper-casing that knew ASCII alone would leave it small.
    item->populateWithDictionaryAndLoader(Value::dictionary({{"name", "Épée"}}), nullptr);
    EXPECT_EQ(text(name), "ÉPÉE");

    auto holder = widget<XRPlankHolder>("plank_holder");
    holder->populateWithDictionaryAndLoader(Value::dictionary({{"reward", "x3"}, {"title", "Crate"}}), nullptr);
    EXPECT_EQ(text(holder->getChildByNameSequence("plank|reward_txt")), "x3");
    EXPECT_EQ(text(holder->getChildByNameSequence("plank|title_txt")), "Crate");

    auto textHolder = widget<XRTextHolder>("text_holder");
    textHolder->populateWithDictionaryAndLoader(Value::dictionary({{"text", "Hello"}}), nullptr);
    EXPECT_EQ(text(textHolder->getChildByName("info_txt")), "Hello");
    auto asset = widget<XRAssetHolder>("asset_holder");
    asset->populateWithDictionaryAndLoader(Value::dictionary({{"name", "Vault"}}), nullptr);
    EXPECT_EQ(text(asset->getChildByName("name_txt")), "Vault");
}

TEST_F(WidgetsTest, AProgressPlankIconGoesIntoItsHolderOrElseItsIconHolder) {
    auto screen = make<FixtureScreen>();
    auto plank = widget<XRProgressPlank>("progress_plank");
    // Forgets earlier requests, so what the cache is asked from here on belongs to the icon. The
    // image may be in the holder already or still be asked for; either one passes.
    cache->asked.clear();
    plank->populateWithDictionaryAndLoader(Value::dictionary({{"icon", "icons/a.png"}}), screen);
    loop.runUntilIdle();
    auto inHolder = std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName("holder"));
    EXPECT_GT(inHolder->childrenCount() + cache->asked.size(), 0u);
    EXPECT_EQ(std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName("icon_holder"))->childrenCount(), 0u);

    // Without a "holder" child the image goes into "icon_holder".
    plank->removeChildByName("holder");
    plank->populateWithDictionaryAndLoader(Value::dictionary({{"icon", "icons/b.png"}}), screen);
    loop.runUntilIdle();
    bool asked = false;
    for (const auto& url : cache->asked) asked |= url.find("icons/b.png") != std::string::npos;
    EXPECT_TRUE(asked);
}

TEST_F(WidgetsTest, TextHoldersSetTheirFixedTextsAndWrappersTheirOwn) {
    auto hot = widget<XRHotTextHolder>("hot_text_holder");
    // No populate call comes first: the widget has set its fixed texts by the time it is built.
    EXPECT_EQ(text(hot->getChildByName("hot_txt")), "HOT");
    EXPECT_EQ(text(hot->getChildByName("bonus_txt")), "BONUS");
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<KTLabel>(hot->getChildByName("hot_txt"))->strokeSize(), 2);
    auto best = widget<XRBestValueTextHolder>("best_value_text_holder");
    EXPECT_EQ(text(best->getChildByName("best_txt")), "BEST");
    EXPECT_EQ(text(best->getChildByName("value_txt")), "VALUE");
    auto shadow = widget<XRLabelShadowWrapper>("label_shadow_wrapper");
    shadow->setLabelText("Twice");
    EXPECT_EQ(text(shadow->getChildByName("txt")), "Twice");
    EXPECT_EQ(text(shadow->getChildByName("txt_shadow")), "Twice");
    auto icon = widget<XRLabelIconWrapper>("label_icon_wrapper");
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(icon->getChildByName("icon_holder"))->isHolder());
}
