// The mini chat panel through the real touch dispatcher at the panel scales
// 1 and 2: taps on its tabs and lines, drags with their thresholds and
// releases, the touches it refuses, the preview lines with their blinks and
// colours, and the state it leaves in the user defaults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/social/home/XRMiniChatPanel.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Text.h"
#include "tests/game/social/home/HomeFixture.h"

// A screen that carries a panel and answers for it as the shell does.
class MiniChatTestScreen : public XRLayerBase {
    XR_OBJECT(MiniChatTestScreen, XRLayerBase)
public:
    std::string libraryName() const override { return "tests/mini_chat.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("chat_screen", d); }
    // The screen makes itself the panel's delegate and the listener for its clicks. Without the
    // delegate the open and swipe calls would not be recorded, and without the listener a tap
    // would not reach pressHandler.
    void configureWithDictionary(const Value&) override {
        auto p = panel();
        p->setMovieClipDelegate(sharedSelfAs<Object>());
        p->initialize();
        KTClipEvents::attachEventListener(*p, "ON_CLICK", sharedSelfAs<Object>(), "pressed:params:");
    }
    std::shared_ptr<XRMiniChatPanel> panel() const {
        return std::dynamic_pointer_cast<XRMiniChatPanel>(mV()->getChildByName("chat_panel"));
    }
    void pressed(const Value&, const Value&) { panel()->pressHandler(); }
    void openChat(const Value&, const Value& params) { chats.push_back(params); }
    void swipes(const Value&, bool on) { swipeCalls.push_back(on); }
    // Both lists keep every call in order, so a test can tell one call from two and see whether
    // swipes were switched off before they were switched on again. Tests clear them between steps
    // to look at one gesture alone.
    std::vector<Value> chats;
    std::vector<bool> swipeCalls;
};
// Handlers are found by these texts, colons included, so a text must match exactly what the caller
// performs. The first is the one attached to ON_CLICK above; the other two carry the panel's calls
// to its delegate.
XR_HANDLERS(MiniChatTestScreen, XR_HANDLER("pressed:params:", pressed),
            XR_HANDLER("miniChatPanel:openChatWithParams:", openChat),
            XR_HANDLER("miniChatPanel:setSubnavSwipesEnabled:", swipes));

namespace {

// The placeholder picture is 32 by 32, and the scales turn it into the sizes the tests rely on:
// 9.375 makes a strip 300 wide, 0.03125 a height of 1, and 1.5 by 0.625 a tab of 48 by 20. The
// child names and frame labels are looked up by the tests, so renaming one here breaks those
// lookups.
constexpr const char* kLibrary = R"(
fps 30
symbol name_text text value= width=100 height=14 font=Verdana-Bold size=10 color=FFFFFF
symbol message_text text value= width=200 height=14 font=Verdana size=10 color=FFFFFF
symbol count_text text value= width=20 height=14 font=Verdana-Bold size=10 color=FFFFFF
symbol panel bitmap src=placeholder/panel.png width=32 height=32
symbol box clip
symbol strip clip
  child art panel
timeline strip 1
  layer art
    key 0 y=-1 scaleX=9.375 scaleY=0.03125
symbol bg_strip clip
  child art panel
timeline bg_strip 1
  layer art
    key 0 y=-17.5 scaleX=9.375 scaleY=0.03125
symbol tab_art clip
  child art panel
timeline tab_art 1
  layer art
    key 0 y=-20 scaleX=1.5 scaleY=0.625
symbol handle - class=XRMiniChatHandle
  child art tab_art
  child dots count_text
  child txt count_text
  child up_arrow box
  child down_arrow box
symbol tab - class=XRMiniChatHandleAnim
  child handle handle
timeline tab 10
  labels
    label 0 idle
    label 1 blink
  actions
    action 0 stop
    action 9 gotoAndPlay target=1
symbol bar - class=XRMiniChatHandle
  child art strip
symbol secondary_attach - class=XRMiniChatSecondaryAttach
  child attach_war box
  child attach_boss box
symbol contents - class=XRMiniChatContents
  child bg bg_strip
  child chat_bar_primary bar
  child chat_bar_secondary bar
  child plank_attach box
  child plank_attach_secondary secondary_attach
  child chat_handle tab
  child chat_handle_secondary tab
  child stamina_selector box
timeline contents 3
  labels
    label 0 blue
    label 1 red
    label 2 blank
  actions
    action 0 stop
    action 1 stop
    action 2 stop
  layer chat_handle
    key 0 x=10 y=20
  layer chat_handle_secondary
    key 0 x=100 y=20
  layer plank_attach
    key 0 x=5 y=-5
  layer plank_attach_secondary
    key 0 x=5 y=-5
symbol chat_panel - class=XRMiniChatPanel
  child mini_chat_contents contents
  child chat_cover box
symbol line_bg clip
  child art panel
timeline line_bg 1
  layer art
    key 0 y=-30 scaleX=9.375 scaleY=0.9375
symbol name_wrapper - class=XRLabelWrapper
  child txt name_text
symbol info_wrapper - class=XRLabelWrapper
  child txt message_text
symbol line - class=XRMiniChatPlank
  child bg line_bg
  child name_txt_wrapper name_wrapper
  child info_txt_wrapper info_wrapper
symbol mini_chat_plank_anim clip export=1
  child plank line
timeline mini_chat_plank_anim 10
  labels
    label 0 idle
    label 1 blink
  actions
    action 0 stop
    action 9 stop
symbol chat_screen clip export=1
  child chat_panel chat_panel
timeline chat_screen 1
  layer chat_panel
    key 0 x=10 y=100
)";

// A test calls openAt first, which fills screen and panel, and then works with down, move and up.
// These share one touch, so move and up are valid only after a down.
struct MiniChatPanelTest : hometest::HomeFixture {
    std::shared_ptr<MiniChatTestScreen> screen;
    std::shared_ptr<XRMiniChatPanel> panel;
    std::shared_ptr<sg::Touch> touch;
    float grip = 0;  // the contents' height less the finger's (panel space) as the last touch went down

    // The base set-up runs first, since the library and the files under root build on it. The
    // stored isOpen is a leftover from an earlier session: the first test expects the key to be
    // gone once the panel is up, which would prove nothing if it had never been set.
    void SetUp() override {
        HomeFixture::SetUp();
        library("tests/mini_chat.xml", kLibrary);
        std::filesystem::create_directories(root / "tests/placeholder");
        std::filesystem::copy_file(xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/panel.png",
                                   root / "tests/placeholder/panel.png");
        UserDefaults::standard().setObjectForKey(XRMiniChatPanel::kChatIsOpen, Value::dictionary({{"isOpen", true}}));
    }
    // The references are dropped before the base fixture is taken down, so this struct does not
    // keep the screen and its panel alive past it.
    void TearDown() override {
        panel.reset();
        screen.reset();
        HomeFixture::TearDown();
    }
    void openAt(float scale) {
        // A screen class of the test's own, which no reply names: opened straight from the data map.
        screen = showView<MiniChatTestScreen>(Value::dictionary());
        ASSERT_TRUE(screen);
        panel = screen->panel();
        ASSERT_TRUE(panel);
        // The scale is set on the panel after the screen is shown, so the heights tested later
        // must follow the panel's current scale. Calling openAt again replaces screen and panel,
        // as the drag test does for its second scale.
        panel->setScaleY(scale);
        settle();
    }
    float y() const { return panel->contentsY(); }
    // Whether y stands where a linear move from `from` to `to` of that many
    // seconds has come after n frames: n - 2 or n - 1 steps of the clock, as
    // the first frame may only start it.
    ::testing::AssertionResult movedAlong(float from, float to, double duration, int n) const {
        // Progress is capped at 1 but not held at 0, so n must be at least 2. If a step were 1/30
        // s, a move from 20 to 0 in 0.098 s would stand at about 13.2 after one step and 6.4 after
        // two, and any y between them passes for n = 3.
        auto at = [&](int steps) {
            const double done = std::min(1.0, steps * sg::Director::shared().animationInterval() / duration);
            return static_cast<float>(from + (to - from) * done);
        };
        const float a = at(n - 2), b = at(n - 1), now = y();
        // The smaller and larger of the two are taken because a move may go up or down; 0.05
        // allows for rounding.
        if (now >= std::min(a, b) - 0.05f && now <= std::max(a, b) + 0.05f) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "y " << now << " not between " << a << " and " << b;
    }
    // A point of the panel's own space, as the window reports it.
    static sg::Point ui(const std::shared_ptr<KTMovieClip>& node, sg::Point local) {
        // Touches are given in window coordinates, so the point goes from the node to the world
        // and then to the window. down() goes the opposite way with convertToGL to measure the
        // grip.
        return sg::Director::shared().convertToUI(node->convertToWorldSpace(local));
    }
    // The middle of a part's bounds.
    sg::Point middleOf(const char* part) const {
        auto node = panel->part(part);
        // The bounds are in the part's own space, so they are converted through the part itself
        // and not through the panel. This keeps the point right when the part has moved or been
        // scaled.
        const sg::Rect box = kt::getBounds(node.get()).rect();
        return ui(node, {box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
    }
    sg::Point tabPoint(const char* tab) const { return middleOf(tab); }
    // Where the finger that went down last stands when the contents, which
    // follow it from where it took hold of them, stand at height t.
    sg::Point dragPoint(float t) const { return ui(panel, {150, t - grip}); }
    void down(sg::Point at) {
        // The grip must be measured before the touch is dispatched, while the contents still stand
        // where the finger met them. With the contents at 0 and the finger at 10 it is -10, and
        // dragPoint(17) then puts the finger at 27, which is 17 above where it went down.
        grip = y() - panel->convertToNodeSpace(sg::Director::shared().convertToGL(at)).y;
        // Each press is a new touch with its own number, and the object is kept so that the moves
        // and the release belong to the same touch.
        touch = std::make_shared<sg::Touch>(nextTouch++, at);
        sg::Director::shared().touchDispatcher().touchesBegan({touch}, nullptr);
        settle();
    }
    void move(sg::Point to) {
        touch->moveTo(to, 0);
        sg::Director::shared().touchDispatcher().touchesMoved({touch}, nullptr);
        settle();
    }
    // The touch ends where it last stood, so a release after move() happens at the dragged height
    // and a release straight after down() is a tap.
    void up() {
        sg::Director::shared().touchDispatcher().touchesEnded({touch}, nullptr);
        settle();
    }
    void tapAt(sg::Point at) {
        down(at);
        up();
    }
    static Value chatIsOpen() { return UserDefaults::standard().objectForKey(XRMiniChatPanel::kChatIsOpen); }
    static Value state(bool open, bool primary) { return Value::dictionary({{"isOpen", open}, {"isPrimary", primary}}); }
    static Value line(const char* player, int time, const char* name, const char* msg, Value extra = Value()) {
        Value d = Value::dictionary({{"player_id", player}, {"time", time}, {"name", name}, {"msg", msg}});
        // Extra keys are laid over the four basic ones, so an extra with the same key replaces the
        // basic value. With no extra there is no dictionary and the loop is skipped.
        if (auto e = extra.asDictionary())
            for (size_t i = 0; i < e->count(); ++i) d.setObjectForKey(e->keyAt(i), e->valueAt(i));
        return d;
    }
    std::shared_ptr<XRMiniChatContents> contents() const {
        return std::dynamic_pointer_cast<XRMiniChatContents>(panel->contents());
    }
};

TEST_F(MiniChatPanelTest, TabsOpenSwitchAndCloseThePreview) {
    openAt(1);
    EXPECT_TRUE(chatIsOpen().isAbsent());
    EXPECT_FLOAT_EQ(y(), 0);
    EXPECT_FALSE(panel->part("chat_handle_secondary")->isVisible());

    tapAt(tabPoint("chat_handle"));
    // After 0.1 s the panel must still be on its way and after 0.3 s in all it must have arrived,
    // so the opening has to be animated and to finish between the two.
    seconds(0.1);
    EXPECT_GT(y(), 0);
    EXPECT_LT(y(), 34);
    seconds(0.2);
    EXPECT_FLOAT_EQ(y(), 34);
    EXPECT_EQ(chatIsOpen(), state(true, true));
    EXPECT_TRUE(panel->part("plank_attach")->isVisible());
    // The background stretches with the height: at 34 its scale is (34 + 5) x 2 = 78. The drag
    // test below shows that the factor 2 becomes 1 at panel scale 2.
    EXPECT_FLOAT_EQ(panel->part("bg")->scaleY(), (34 + 5) * 2);
    // A tap on the lines opens the chat of the section shown.
    auto tapLines = [&] {
        // The point lies 20 in from the right edge, away from the tabs, which sit at x 10 and 100.
        // It is worked out at each call because the background moves and stretches with the panel.
        auto bg = panel->part("bg");
        const sg::Rect box = kt::getBounds(bg.get()).rect();
        tapAt(ui(bg, {box.origin.x + box.size.width - 20, box.origin.y + box.size.height * 0.9f}));
    };
    tapLines();
    EXPECT_EQ(screen->chats, std::vector<Value>{Value::dictionary({{"type", "main"}})});

    // The war tab beside it: a tap switches over with a fade of its bar.
    panel->setSecondaryTabEnabled(Value("empire_battle_secondary_chat"));
    // A tap on the tab that is not shown changes the section and leaves the panel open, so isOpen
    // stays true while isPrimary turns false.
    tapAt(tabPoint("chat_handle_secondary"));
    EXPECT_TRUE(panel->part("plank_attach_secondary")->isVisible());
    EXPECT_FALSE(panel->part("plank_attach")->isVisible());
    EXPECT_EQ(panel->getChatType(), "war");
    EXPECT_EQ(chatIsOpen(), state(true, false));
    seconds(0.05);
    EXPECT_LT(panel->part("chat_bar_secondary")->opacity(), 255);
    seconds(0.2);
    EXPECT_EQ(panel->part("chat_bar_secondary")->opacity(), 255);

    tapLines();
    // The count is asserted first, since reading chats[1] from a shorter list would be out of
    // range.
    ASSERT_EQ(screen->chats.size(), 2u);
    EXPECT_EQ(screen->chats[1], Value::dictionary({{"type", "war"}}));

    // The shown tab again closes it.
    tapAt(tabPoint("chat_handle_secondary"));
    // The closed state is stored at the release, before the panel has finished moving down, and it
    // still remembers that the secondary section was shown.
    EXPECT_EQ(chatIsOpen(), state(false, false));
    seconds(0.5);
    EXPECT_FLOAT_EQ(y(), 0);
    EXPECT_EQ(panel->part("plank_attach")->opacity(), 0);
}

TEST_F(MiniChatPanelTest, DragsFollowTheThresholdsOfTheScale) {
    for (float s : {1.f, 2.f}) {
        SCOPED_TRACE(s);
        openAt(s);
        // Heights are in panel space, so they shrink as the scale grows: 34 and 51 at scale 1, 17
        // and 25.5 at scale 2. On the screen they come to the same size.
        const float preview = 34 / s, full = 51 / s;

        // Past the full height: the chat opens once and the touch is cancelled.
        down(tabPoint("chat_handle"));
        // Swipes are switched off as soon as the panel takes the touch, before any movement.
        EXPECT_EQ(screen->swipeCalls, std::vector<bool>{false});
        move(dragPoint(full * 0.5f));
        EXPECT_NEAR(y(), full * 0.5f, 0.01);
        EXPECT_FLOAT_EQ(panel->part("bg")->scaleY(), (y() + 5) * (s == 1 ? 2 : 1));
        move(dragPoint(full + 10));
        const std::vector<Value> once{Value::dictionary({{"type", "main"}})};
        EXPECT_EQ(screen->chats, once);
        // Swipes are back on while the finger is still down, because opening the chat ends the
        // panel's hold on the touch.
        EXPECT_EQ(screen->swipeCalls, (std::vector<bool>{false, true}));
        // The touch is no longer the panel's: a move back down and the
        // release change nothing.
        move(dragPoint(full * 0.25f));
        // The finger now stands at a quarter of the full height, below the preview. The panel may
        // still be sliding back, so only a lower bound is checked here; had it followed the finger
        // it would be at 12.75 for scale 1.
        EXPECT_GE(y(), preview - 0.01);
        up();
        EXPECT_EQ(screen->chats, once);
        EXPECT_EQ(screen->swipeCalls, (std::vector<bool>{false, true}));
        seconds(0.3);
        EXPECT_NEAR(y(), preview, 0.01);

        // Released below the preview height it closes, over y / 51 x 0.25 s.
        panel->setPositionClosed();
        // Emptied here so that the check at the end of the loop covers both of the following
        // drags, neither of which may open the chat.
        screen->chats.clear();
        down(tabPoint("chat_handle"));
        // This is height 20 at scale 1 and 10 at scale 2, below the preview's 34 and 17.
        move(dragPoint(preview * 20 / 34));
        up();
        const float from = y();
        frames(3);
        // The duration divides by 51 at both scales, not by the scaled full height. From 20 the
        // move takes 20 / 51 x 0.25 = 0.098 s, and from 10 half of that, 0.049 s.
        EXPECT_TRUE(movedAlong(from, 0, from / 51 * 0.25, 3));
        seconds(0.2);
        EXPECT_FLOAT_EQ(y(), 0);
        EXPECT_EQ(chatIsOpen()["isOpen"], Value(false));

        // Between the two it settles back to the preview.
        down(tabPoint("chat_handle"));
        // Height 40 at scale 1 and 20 at scale 2: above the preview's 34 and 17, but short of the
        // 51 and 25.5 that would open the chat.
        move(dragPoint(preview * 40 / 34));
        up();
        EXPECT_EQ(chatIsOpen()["isOpen"], Value(true));
        const float high = y();
        frames(10);
        // The time comes from the height at release and not from the distance left: from 40 to 34
        // it is 40 / 51 x 0.25 = 0.196 s.
        EXPECT_TRUE(movedAlong(high, preview, high / 51 * 0.25, 10));
        seconds(0.3);
        EXPECT_NEAR(y(), preview, 0.01);
        EXPECT_TRUE(screen->chats.empty());
        panel->setPositionClosed();
        screen->swipeCalls.clear();
    }
}

TEST_F(MiniChatPanelTest, TouchesFarBelowOrWhileAnotherScrollsAreRefused) {
    openAt(1);
    // Open, the strip reaches below the panel's origin: a touch on it 54
    // points below is taken, one 56 below is not.
    tapAt(tabPoint("chat_handle"));
    seconds(0.3);
    // The opening tap has left its own swipe calls, which must go first. From here on the list
    // shows whether a touch was taken, since a taken touch switches swipes off at once.
    screen->swipeCalls.clear();
    down(ui(panel, {20, -54}));
    EXPECT_EQ(screen->swipeCalls, std::vector<bool>{false});
    up();
    screen->swipeCalls.clear();
    down(ui(panel, {20, -56}));
    up();
    EXPECT_TRUE(screen->swipeCalls.empty());
    panel->setPositionClosed();
    down(ui(panel, {300, 30}));  // neither a tab nor the strip
    up();
    // The flag sits on a shared helper that outlives this test, so it is set back right after the
    // tap; left on, it would make later touches be refused too.
    KTMovieClipHelper::sharedHelper().scrollerActive = true;
    down(tabPoint("chat_handle"));
    up();
    KTMovieClipHelper::sharedHelper().scrollerActive = false;
    // The list was last cleared before the touch 56 below, so this one check covers all three
    // refused touches.
    EXPECT_TRUE(screen->swipeCalls.empty());
    EXPECT_FLOAT_EQ(y(), 0);
}

TEST_F(MiniChatPanelTest, PreviewLinesStackReuseAndBlink) {
    openAt(1);
    auto c = contents();
    auto attach = panel->part("plank_attach");
    auto tab = panel->part("chat_handle");
    const Value three = Value::array({line("7", 100, "Ann", "hello"), line("8", 101, "Bob", "hi"), line("9", 102, "Cy", "x")});
    c->populateWithDictionaryAndLoader(Value::dictionary({{"unread_messages", 5}, {"chat_preview", three}}), screen);
    // Three lines were given and two are kept, the first two of the array. Each clip is named
    // after its player and time, such as 7_100.
    ASSERT_EQ(attach->children().size(), 2u);
    auto first = attach->getChildByName("7_100"), second = attach->getChildByName("8_101");
    ASSERT_TRUE(first && second);
    EXPECT_FLOAT_EQ(first->position().y, 0);
    EXPECT_FLOAT_EQ(second->position().y, -28);
    EXPECT_EQ(text(tab->getChildByNameSequence("handle|txt")), "5");
    EXPECT_FALSE(tab->getChildByNameSequence("handle|dots")->isVisible());
    // The first lines after start-up blink nothing.
    EXPECT_FALSE(tab->playing());

    // The same lines again: the same clips, no blink.
    c->populateChatPreviewWithLoader(three, screen);
    // The pointer is compared and not just the name: a line whose player and time are unchanged
    // must keep its clip instead of getting a new one.
    EXPECT_EQ(attach->getChildByName("7_100"), first);
    EXPECT_FALSE(tab->playing());

    // A new line while closed blinks the tab.
    c->populateChatPreviewWithLoader(Value::array({line("6", 103, "Dee", "new"), line("7", 100, "Ann", "hello")}), screen);
    // Ann's line is now second in the array, so the same clip is kept and moves down one step of
    // 28.
    EXPECT_EQ(attach->getChildByName("7_100"), first);
    EXPECT_FLOAT_EQ(first->position().y, -28);
    EXPECT_TRUE(tab->playing());
    EXPECT_EQ(tab->currentFrameLabel(), "blink");

    // Without a chat_preview the old lines are removed, and with a null count the tab shows its
    // dots in place of a number.
    c->populateWithDictionaryAndLoader(Value::dictionary({{"unread_messages", Value::null()}}), screen);
    EXPECT_TRUE(attach->children().empty());
    EXPECT_TRUE(tab->getChildByNameSequence("handle|dots")->isVisible());
    EXPECT_EQ(text(tab->getChildByNameSequence("handle|dots")), "...");
}

TEST_F(MiniChatPanelTest, WarLinesAreColouredAndALineLeavesTheMessageTheRestOfTheWidth) {
    openAt(1);
    auto c = contents();
    c->populateWarChatPreviewWithLoader(
        Value::array({line("1", 1, "Me", "ours", Value::dictionary({{"own_preview", true}})), line("2", 2, "Foe", "theirs")}),
        screen);
    auto war = panel->part("plank_attach_secondary|attach_war");
    auto colour = [&](const char* key) {
        return std::dynamic_pointer_cast<KTLabel>(war->getChildByNameSequence(std::string(key) + "|plank|info_txt_wrapper|txt"))
            ->textColor();
    };
    // A line marked own_preview is green and one without the mark is red. In the ordinary chat
    // below, the colour comes from the line's own hex text instead.
    EXPECT_EQ(colour("1_1"), (sg::Color3B{59, 255, 15}));
    EXPECT_EQ(colour("2_2"), (sg::Color3B{255, 0, 0}));

    c->populateChatPreviewWithLoader(Value::array({line("3", 3, "Nameless", "first line\nsecond line",
                                                        Value::dictionary({{"color", "00FF00"}}))}),
                                     screen);
    auto plank = panel->part("plank_attach|3_3|plank");
    auto name = std::dynamic_pointer_cast<KTLabel>(plank->getChildByNameSequence("name_txt_wrapper|txt"));
    auto message = std::dynamic_pointer_cast<KTLabel>(plank->getChildByNameSequence("info_txt_wrapper|txt"));
    // The expected width is measured with the label's own font, because the real width depends on
    // the font in use and a fixed number would not hold everywhere.
    const float w = static_cast<float>(gfx::measureSingleLine("Nameless", name->font()->textStyle()).width);
    ASSERT_GT(w, 0);
    EXPECT_FLOAT_EQ(name->dimensions().width, w);
    EXPECT_FLOAT_EQ(message->position().x, w + 4);
    // The message gets what the name and a gap of 4 leave of 310: a name 60 wide would put it at
    // 64 with a width of 246. Only the text before the line break is shown.
    EXPECT_FLOAT_EQ(message->dimensions().width, 310 - w - 4);
    EXPECT_EQ(text(message), "first line");
    EXPECT_EQ(message->textColor(), (sg::Color3B{0, 255, 0}));
}

TEST_F(MiniChatPanelTest, SecondaryTabsFollowTheScreensIdentifier) {
    openAt(1);
    struct Case {
        Value id;
        bool war, boss, tab;
        const char* type;
    };
    // An identifier that is present but unknown still shows the tab, yet has no lines of its own
    // and reports main. An absent one hides the tab and its bar.
    for (const Case& c : {Case{Value("empire_battle_secondary_chat"), true, false, true, "war"},
                          Case{Value("boss_secondary_chat"), false, true, true, "boss"},
                          Case{Value("other"), false, false, true, "main"}, Case{Value(), false, false, false, "main"}}) {
        SCOPED_TRACE(c.type);
        panel->setSecondaryTabEnabled(c.id);
        EXPECT_EQ(panel->part("plank_attach_secondary|attach_war")->isVisible(), c.war);
        EXPECT_EQ(panel->part("plank_attach_secondary|attach_boss")->isVisible(), c.boss);
        EXPECT_EQ(panel->part("chat_handle_secondary")->isVisible(), c.tab);
        EXPECT_EQ(panel->part("chat_bar_secondary")->isVisible(), c.tab);
        // The first argument picks the secondary section and the second turns the fade off, so the
        // type can be read at once.
        panel->switchSectionsWithCrossfade(c.tab, false);
        EXPECT_EQ(panel->getChatType(), c.type);
    }
    // This rests on the order of the cases: the last one has no tab and therefore switched back to
    // the primary section.
    EXPECT_FALSE(panel->part("plank_attach_secondary")->isVisible());
    panel->hidePrimaryTab(true);
    EXPECT_FALSE(panel->part("chat_handle")->isVisible());
}

}  // namespace

namespace {

// The shell reaches the panel only by handler text: these are the calls it makes.
TEST_F(MiniChatPanelTest, TheShellsCallsByNameReachThePanel) {
    openAt(1);
    ObjectPtr object = panel;
    // The position is set at once, without animation, which is why the height is checked with no
    // frames run in between.
    object->perform("setPositionOpen", {});
    EXPECT_FLOAT_EQ(y(), 34);
    // A new central screen without the primary tab, with a boss tab.
    object->perform("hidePrimaryTab:", {Value(true)});
    object->perform("setSecondaryTabEnabled:", {Value("boss_secondary_chat")});
    // Called while the panel is open, and the boss tab and its lines must still be visible
    // afterwards. The second call below, made while it is closed, is the one that leads to the
    // blank frame.
    object->perform("hideChatPreviewContent", {});
    EXPECT_FALSE(panel->part("chat_handle")->isVisible());
    EXPECT_TRUE(panel->part("chat_handle_secondary")->isVisible());
    EXPECT_TRUE(panel->part("plank_attach_secondary|attach_boss")->isVisible());
    object->perform("switchSections:withCrossfade:", {Value(true), Value(false)});
    EXPECT_EQ(object->perform("getChatType", {}), Value("boss"));
    // Closed, a new screen blanks the preview.
    object->perform("setPositionClosed", {});
    object->perform("hideChatPreviewContent", {});
    EXPECT_EQ(panel->contents()->currentFrameLabel(), "blank");
    EXPECT_EQ(panel->part("plank_attach")->opacity(), 0);
    // The expanded-chat button: up to the full height, then back to the preview.
    object->perform("openToPreview", {});
    seconds(0.5);
    EXPECT_FLOAT_EQ(y(), 34);
    // Only the presence of the handler is checked; it is not called here.
    EXPECT_TRUE(contents()->respondsTo("populateBossChatPreview:withLoader:"));
}

// The drag's steps by name, with their arguments bound.
TEST_F(MiniChatPanelTest, TheDragStepsAnswerByName) {
    openAt(2);
    ObjectPtr object = panel;
    // (y - o) x s / (34 - o), held to 0..1.
    EXPECT_FLOAT_EQ(object->perform("pctOfChatHeight:withInitialOffset:", {Value(23.5), Value(20)}).doubleValue(), 0.5);
    // The raw value is (40 - 20) x 2 / 14, about 2.86, which is held to 1. The line before gives
    // 3.5 x 2 / 14 = 0.5.
    EXPECT_FLOAT_EQ(object->perform("pctOfChatHeight:withInitialOffset:", {Value(40), Value(20)}).doubleValue(), 1);
    // The lines are made fully opaque first, so that reaching 0 is the work of the fade and not of
    // the opacity they had before.
    panel->part("plank_attach")->setOpacity(255);
    object->perform("fadeChatPlankOut:", {Value(ObjectPtr(panel->part("plank_attach")))});
    seconds(0.3);
    EXPECT_EQ(panel->part("plank_attach")->opacity(), 0);
    object->perform("fadeChatPlankIn:", {Value(ObjectPtr(panel->part("plank_attach")))});
    seconds(0.3);
    EXPECT_EQ(panel->part("plank_attach")->opacity(), 255);
    // Only the height is set, and x is kept. 23.5 is chosen for the half-way point: with an offset
    // of 20 at scale 2 the share is 0.5.
    panel->contents()->setPosition({panel->contents()->position().x, 23.5f});
    // True stands for the secondary section: its lines get half of 255, 127.5 cut to 127, while
    // the primary lines go to 0 and the contents turn to the red frame.
    object->perform("handleChatPlankDrag:", {Value(true)});
    EXPECT_EQ(panel->part("plank_attach")->opacity(), 0);
    EXPECT_EQ(panel->part("plank_attach_secondary")->opacity(), 127);
    EXPECT_EQ(panel->contents()->currentFrameLabel(), "red");
    object->perform("miniChatContentsToFrameLabel:", {Value("blue")});
    EXPECT_EQ(panel->contents()->currentFrameLabel(), "blue");
}

}  // namespace
