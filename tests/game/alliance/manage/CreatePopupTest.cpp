// Founding an alliance: the request, the banner strip and its arrows, the
// mask redrawn while the strip moves, the recruitment switch, the name
// field and the reply.

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/ui/screens/KTScene.h"
#include "platform/app/DeviceProfile.h"
#include "game/alliance/manage/XREmpireBannerPopups.h"
#include "tests/game/alliance/manage/ManageFixture.h"

using namespace managetest;

namespace {

Value bannerList(int count) {
    Value list = Value::array();
    for (int i = 0; i < count; ++i) list.append(Value("banner_" + std::to_string(i) + ".png"));
    return list;
}

// The founding entry as the server sends it; its banners count only with "success".
Value createView(int banners) {
    return Value::dictionary({{"success", true}, {"cost", 25}, {"max_chars", 12}, {"banners", bannerList(banners)}});
}

// The helpers read the popup stored by the latest open(), so a test may open several in turn and
// keep using the same calls.
struct CreatePopupTest : ManageTest {
    std::shared_ptr<XREmpireCreatePopup> popup;

    void open(const Value& view) {
        popup = show<XREmpireCreatePopup>(view);
        ASSERT_TRUE(popup);
    }
    std::shared_ptr<KTMovieClip> button(const char* name) { return at(popup->contents(), name); }
    // Gives the parameters of the latest founding request, or an absent value if none was sent;
    // earlier requests in the same test are passed over.
    Value lastCreate() {
        const auto sent = submittedParams("empire_create_action");
        return sent.empty() ? Value() : sent.back();
    }
    // Reads the text as drawn, so it returns the prompt while no name has been typed.
    std::string field() { return textAt(popup->contents(), "input_txt_wrapper|txt"); }
};

TEST_F(CreatePopupTest, CreateSendsTheBannerNumberTheNameAndTheSwitch) {
    open(createView(3));
    EXPECT_EQ(textAt(popup->contents(), "cost_txt"), "Cost 25 Power Credits");
    EXPECT_EQ(textAt(popup->contents(), "create_btn|create|txt"), "CREATE");
    EXPECT_EQ(textAt(popup->contents(), "exit_btn|btn|txt"), "EXIT");
    // Untouched: banner 1, no name (not the prompt), approval needed.
    click(button("create_btn"));
    EXPECT_EQ(lastCreate(), Value::dictionary({{"banner_id", 1}, {"name", ""}, {"open_recruitment", false}}));

    // Moves from index 0 to index 1, which is sent as banner 2 below. The wait lets the slide
    // finish.
    click(button("right_btn"));
    seconds(0.2);
    click(button("on_off_toggle_recruitment"));
    // The switch shows its state by its frame, so the frame is compared with the one labelled
    // "toggle_on" and not with a fixed number.
    EXPECT_EQ(button("on_off_toggle_recruitment")->currentFrame(), button("on_off_toggle_recruitment")->getFrameIndexFromLabel("toggle_on"));
    click(button("create_btn"));
    EXPECT_EQ(lastCreate(), Value::dictionary({{"banner_id", 2}, {"name", ""}, {"open_recruitment", true}}));
    click(button("on_off_toggle_recruitment"));
    EXPECT_EQ(button("on_off_toggle_recruitment")->currentFrame(), button("on_off_toggle_recruitment")->getFrameIndexFromLabel("toggle_off"));
    click(button("create_btn"));
    EXPECT_FALSE(lastCreate()["open_recruitment"].boolValue());
    // Six buttons were pressed: create, right, switch, create, switch, create. Each gives exactly
    // one click.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>(6, "click"));
    expectNoMisses();
}

// Choosing a banner moves the whole strip, not the banner: the strip's x becomes 80 less the
// banner's x within it.
TEST_F(CreatePopupTest, BannersStandInAStripThatBringsTheChosenOneToEighty) {
    open(createView(4));
    auto strip = popup->strip();
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->children().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        auto banner = strip->getChildByName("banner_" + std::to_string(i));
        ASSERT_TRUE(banner) << i;
        // With four banners the first stands at 240 and the others follow 80 apart, at 320, 400
        // and 480.
        EXPECT_FLOAT_EQ(banner->position().x, 240.f + 80.f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(banner->position().y, 3.f);
        EXPECT_FLOAT_EQ(banner->scaleX(), 0.94f);
        EXPECT_FLOAT_EQ(banner->scaleY(), 0.94f);
    }
    // The first banner is chosen at the start, so the strip stands at 80 - 240 = -160.
    EXPECT_FLOAT_EQ(strip->position().x, 80.f - 240.f);

    // Left on the first banner and right on the last only click.
    click(button("left_btn"));
    EXPECT_EQ(popup->bannerIndex(), 0u);
    // Moved off its row, the strip comes back to y 0 as it slides.
    strip->setPosition({strip->position().x, 7.f});
    // The second click comes while the first slide has had no time to run, and both count: index 2
    // stands at 400, so the strip ends at 80 - 400 = -320.
    for (int i = 0; i < 2; ++i) click(button("right_btn"));
    seconds(0.2);
    EXPECT_FLOAT_EQ(strip->position().x, -320.f);
    EXPECT_FLOAT_EQ(strip->position().y, 0.f);
    strip->setPosition({strip->position().x, 7.f});
    // Placing without animation takes effect at once, with no wait, and also brings y back to 0.
    // Index 1 stands at 320, which gives -240.
    popup->scrollToBannerAtIndexAnimated(1, false);
    EXPECT_FLOAT_EQ(strip->position().x, -240.f);
    EXPECT_FLOAT_EQ(strip->position().y, 0.f);
    // From index 2 the first click reaches the last banner, at 80 - 480 = -400; the second finds
    // no further banner and only sounds.
    popup->scrollToBannerAtIndexAnimated(2, false);
    click(button("right_btn"));
    seconds(0.2);
    click(button("right_btn"));
    seconds(0.2);
    EXPECT_EQ(popup->bannerIndex(), 3u);
    EXPECT_FLOAT_EQ(strip->position().x, -400.f);
    click(button("create_btn"));
    EXPECT_EQ(lastCreate()["banner_id"], Value(4));
    // One left, four right and one create make six clicks; the two direct calls to scroll add no
    // sound.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>(6, "click"));
}

// With no banners there is nothing to slide to, so the arrows start no mask updates. The index
// stays 0, and founding still sends banner 1.
TEST_F(CreatePopupTest, AReplyWithoutBannersLeavesArrowsThatOnlyClick) {
    open(Value::dictionary({{"success", true}, {"cost", 20}, {"max_chars", 0}, {"banners", Value::array()}}));
    ASSERT_TRUE(popup->strip());
    EXPECT_TRUE(popup->strip()->children().empty());
    click(button("left_btn"));
    click(button("right_btn"));
    EXPECT_FALSE(popup->updatingMask());
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
    click(button("create_btn"));
    EXPECT_EQ(lastCreate()["banner_id"], Value(1));
}

TEST_F(CreatePopupTest, TheMaskIsRedrawnWhileTheStripMovesAndOnceAtTheEnd) {
    open(createView(3));
    auto mask = popup->gradmask();
    ASSERT_TRUE(mask);
    // Placing without a move redraws once, and nothing is scheduled.
    EXPECT_TRUE(mask->redrawMask());
    EXPECT_FALSE(popup->updatingMask());
    // The flag is put down by hand here and at each step below, so that finding it up again proves
    // a new redraw was asked for.
    mask->setRedrawMask(false);

    click(button("right_btn"));
    EXPECT_TRUE(popup->updatingMask());
    frames(3);
    EXPECT_TRUE(popup->updatingMask());
    EXPECT_TRUE(mask->redrawMask());
    // Put down in the middle of the slide: two frames later it must be up again, which shows that
    // the redraws go on and do not stop after the first.
    mask->setRedrawMask(false);
    frames(2);
    EXPECT_TRUE(mask->redrawMask());
    seconds(0.2);
    EXPECT_FALSE(popup->updatingMask());
    EXPECT_TRUE(mask->redrawMask());  // the last redraw
    // With three banners the first stands at 160, not at 240 as with four. Index 1 is then at 240,
    // and the strip ends at 80 - 160 - 80 = -160.
    EXPECT_FLOAT_EQ(popup->strip()->position().x, 80.f - 160.f - 80.f);
    mask->setRedrawMask(false);
    // Once the slide is over no frame may raise the flag again, or the mask would be redrawn for
    // as long as the popup is open.
    frames(3);
    EXPECT_FALSE(mask->redrawMask());
}

// The prompt is only something to look at: it must reach neither the keyboard nor the founding
// request, while a typed name must reach both.
TEST_F(CreatePopupTest, TheNameFieldShowsThePromptUntilSomethingIsTyped) {
    open(createView(1));
    const std::string prompt = "Enter your Alliance Name...";
    EXPECT_EQ(field(), prompt);
    auto entry = popup->textEntryView();
    ASSERT_TRUE(entry);

    click(button("input_txt_wrapper"));
    EXPECT_EQ(entry->text(), "");  // the prompt is not handed to the keyboard
    // The limit is the view's "max_chars"; the names typed below, of 11 and 9 characters, keep
    // within it.
    EXPECT_EQ(entry->maxChars(), 12u);
    // The text is put into the input field directly and takes effect in the popup when the entry
    // is finished.
    entry->inputField()->setText("Iron Wolves");
    entry->donePressed(Value());
    settle();
    EXPECT_EQ(field(), "Iron Wolves");

    // A cancelled entry keeps what was typed, like a finished one.
    click(button("input_txt_wrapper"));
    EXPECT_EQ(entry->text(), "Iron Wolves");
    entry->inputField()->setText("Iron Wolf");
    entry->cancelPressed(Value());
    settle();
    EXPECT_EQ(field(), "Iron Wolf");
    click(button("create_btn"));
    EXPECT_EQ(lastCreate()["name"], Value("Iron Wolf"));

    // Emptied, the prompt comes back and no name is sent.
    click(button("input_txt_wrapper"));
    entry->inputField()->setText("");
    entry->donePressed(Value());
    settle();
    EXPECT_EQ(field(), prompt);
    click(button("create_btn"));
    EXPECT_EQ(lastCreate()["name"], Value(""));
}

TEST_F(CreatePopupTest, TheNameKeyboardIsTheOneMadeForTheDevice) {
    const app::DeviceProfile before = app::device();
    // Puts the device back when the test ends, even when a failed ASSERT leaves it early, so later
    // tests do not run on the changed profile.
    struct Restore {
        app::DeviceProfile profile;
        ~Restore() { app::setDevice(profile); }
    } restore{before};
    struct Case {
        app::DeviceIdiom idiom;
        float height;  // the phone's panel is 60 points high, the tablet's 70 (both as wide as the window)
    } cases[] = {{app::DeviceIdiom::Phone, 60}, {app::DeviceIdiom::Tablet, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idiom == app::DeviceIdiom::Tablet ? "tablet" : "phone");
        // Starts from the original profile each time and changes the idiom alone, so the panel's
        // height can differ for no other reason.
        app::DeviceProfile profile = before;
        profile.idiom = c.idiom;
        // Set before the popup opens, so that its keyboard is built for this device.
        app::setDevice(profile);
        open(createView(1));
        ASSERT_TRUE(popup);
        auto entry = popup->textEntryView();
        ASSERT_TRUE(entry);
        click(button("input_txt_wrapper"));
        EXPECT_FLOAT_EQ(entry->frame().size.height, c.height);
        // Takes the panel down before the next case opens another popup.
        entry->cancelPressed(Value());
        settle();
    }
}

TEST_F(CreatePopupTest, ClosingThePopupTakesAnOpenNameKeyboardAway) {
    open(createView(1));
    auto entry = popup->textEntryView();
    ASSERT_TRUE(entry);
    click(button("input_txt_wrapper"));
    settle();
    // Without this check the null at the end would also pass if the panel had never been shown.
    ASSERT_NE(entry->superview(), nullptr) << "the keyboard panel is up";
    click(button("exit_btn"));
    ASSERT_TRUE(closed());
    // Gives the closing popup time to go and take the panel with it.
    seconds(1);
    EXPECT_EQ(entry->superview(), nullptr);
}

TEST_F(CreatePopupTest, ARefusedFoundingKeepsThePopup) {
    open(createView(2));
    // The reply carries an error and no "success", so the alliance is not opened and the player
    // can try another name.
    reply("empire_create_action", Value::dictionary({{"error", "taken"}}));
    EXPECT_TRUE(sceneParams("XREmpireLayer").empty());
    EXPECT_FALSE(closed());
}

TEST_F(CreatePopupTest, TheServersFoundingReplyOpensTheAllianceAndCloses) {
    // The sample script's reply nests the flag under the action's entry.
    open(createView(2));
    ASSERT_TRUE(replyFromSample("empire_create_action.json"));
    EXPECT_EQ(sceneParams("XREmpireLayer").size(), 1u);
    EXPECT_TRUE(closed());

    // The first popup closed on success, so the refusal needs a fresh one. The recorded calls are
    // emptied as well, or the alliance scene asked for above would still be counted.
    open(createView(2));
    delegate->calls.clear();
    // The refusal is nested under the action's name, as the success was, so the flag is looked for
    // at the same depth in both cases.
    ASSERT_TRUE(deliverReply(parseJson(R"({"action":"empire_create_action","results":{"empire_create_action":{"error":1}}})")));
    EXPECT_TRUE(sceneParams("XREmpireLayer").empty());
    EXPECT_FALSE(closed());
}

TEST_F(CreatePopupTest, CloseAndExitPlayTheBackSoundAndClose) {
    // Both buttons take the same way out, each tried on a popup of its own because the first click
    // already closes it.
    for (const char* name : {"close_btn", "exit_btn"}) {
        open(createView(1));
        delegate->calls.clear();
        click(button(name));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"}) << name;
        EXPECT_TRUE(closed()) << name;
        settle();
    }
}

TEST_F(CreatePopupTest, TheBannerMaskLeavesThePrerenderListWithThePopup) {
    auto top = std::dynamic_pointer_cast<KTTopLevelScene>(KTSceneManager::currentScene());
    ASSERT_TRUE(top);
    // Taken before the first popup opens, this is the size the list must return to after every
    // round.
    const size_t before = top->prerenderNodes().size();
    // Three rounds show that nothing piles up when the popup is opened again and again.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        open(createView(3));
        seconds(0.2);
        auto mask = popup->contents()->getChildByName("gradmask");
        ASSERT_TRUE(mask);
        // Exactly one entry: a mask registered twice would count 2 here and could leave one behind
        // on closing.
        EXPECT_EQ(std::count(top->prerenderNodes().begin(), top->prerenderNodes().end(), mask), 1);
        click(button("exit_btn"));
        ASSERT_TRUE(closed());
        seconds(1);
        // The test still holds the mask, so this looks for that very node; the size check after it
        // covers whatever else the popup might have added.
        EXPECT_EQ(std::count(top->prerenderNodes().begin(), top->prerenderNodes().end(), mask), 0);
        EXPECT_EQ(top->prerenderNodes().size(), before);
        delegate->calls.clear();
    }
}

}  // namespace
