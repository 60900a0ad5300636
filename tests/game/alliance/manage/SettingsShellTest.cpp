// The alliance settings menu in xr-client against the sample script: a
// finger taps its rows, the shell sends what each row asks for, the server's
// envelopes come back through the game's data factory, and the player sees
// the outcome in the input popups, the quit confirmation and the overlay's
// behaviour under each popup (dimming, and loading while a request is out).

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/display/render/KTColorTransform.h"
#include "game/alliance/manage/XREmpireSettingsPopup.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XRUserInterface.h"
#include "platform/app/Input.h"
#include "platform/graphics/GLContext.h"
#include "tests/support/ClipClick.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/WindowFinger.h"

// The home screen, which this program does not link.
using shelltest::FixtureScreen;
class XRHomeLayer : public FixtureScreen {
    XR_OBJECT(XRHomeLayer, FixtureScreen)
};

namespace {

std::string envelope(const std::string& action, const std::string& results) {
    return R"({"action":")" + action + R"(","results":)" + results + R"(,"results_common":[]})";
}

std::string textOf(const sg::NodePtr& node, const std::string& path) {
    auto root = std::dynamic_pointer_cast<KTMovieClip>(node);
    return root ? shell::labelText(root->getChildByNameSequence(path)) : std::string();
}

struct SettingsShellTest : xrtest::ShellScenario {
    // The settings menu as the alliance screen opens it, for a player of that rank.
    std::shared_ptr<XREmpireSettingsPopup> openSettings(int rank) {
        server->script("XREmpireSettingsPopup",
                       {envelope("XREmpireSettingsPopup",
                                 R"({"XREmpireSettingsPopup": {"num_requests": 2, "guild_id": 7, "open_recruitment": true,
                                     "player_empire_rank": )" + std::to_string(rank) + R"(,
                                     "empire_description": "We hold the line.",
                                     "empire_recent_news": [{"time": 1767225600, "msg": "War on Friday."},
                                                            {"time": 1767312000, "msg": "Donate for the armory."}]}})")});
        ask("XREmpireSettingsPopup");
        settle();
        return std::dynamic_pointer_cast<XREmpireSettingsPopup>(shell()->getHighestZOrderPopup());
    }
    void settle() { until([] { return false; }, 0.6); }

    // The row of the menu that shows this text.
    std::shared_ptr<KTMovieClip> row(const std::shared_ptr<XREmpireSettingsPopup>& popup, const std::string& info) {
        auto holder = popup ? popup->contents()->getChildByName("holder") : nullptr;
        for (const auto& child : holder ? holder->children() : std::vector<sg::NodePtr>{})
            if (auto asset = std::dynamic_pointer_cast<KTMovieClip>(child); asset && textOf(asset, "plank|info_txt") == info)
                return std::dynamic_pointer_cast<KTMovieClip>(asset->getChildByName("plank"));
        ADD_FAILURE() << "no row " << info;
        return nullptr;
    }
    // A finger on the clip; the frames after it.
    void press(const std::shared_ptr<KTMovieClip>& clip) {
        const auto outcome = xrtest::touchClip(clip);
        EXPECT_EQ(outcome.kind, xrtest::TouchOutcome::Tapped)
            << (clip ? clip->instanceName() : "none") << " covered by " << (outcome.cover ? outcome.cover->instanceName() : "nothing");
        settle();
    }
    std::shared_ptr<XRGenericInputPopup> topInput() {
        return std::dynamic_pointer_cast<XRGenericInputPopup>(shell()->getHighestZOrderPopup());
    }
    std::string infoOf(const std::shared_ptr<KTLayerBase>& popup) {
        return popup ? textOf(popup->mV(), "centered_contents|popup|info_txt") : std::string();
    }
    // Typed on the keyboard into the input popup, which shows it as `shown`
    // (as typed when empty), and sent with the keyboard's done key; the server answers.
    void type(const std::shared_ptr<XRGenericInputPopup>& input, const std::string& text, const char* action,
              const std::string& shown = {}) {
        ASSERT_TRUE(input && input->mV());
        press(std::dynamic_pointer_cast<KTMovieClip>(input->mV()->getChildByNameSequence("centered_contents|popup|input_txt_wrapper")));
        app::deliverTextInput({app::TextInputEvent::Kind::Insert, text});
        EXPECT_EQ(input->textEntryView()->inputField()->text(), shown.empty() ? text : shown);
        const size_t before = server->requestCount();
        input->textEntryViewDoneContext(*input->textEntryView(), input->textEntryView()->context());
        // While the server answers, the loading popup switches the overlay's loading behaviour on.
        EXPECT_TRUE(shell()->loadingPopup());
        EXPECT_TRUE(shell()->userInterface()->isLoadingBehaviorActive());
        ASSERT_TRUE(until([&] { return server->requestCount() > before && received(action) && !shell()->loadingPopup(); }));
        settle();
        EXPECT_FALSE(shell()->userInterface()->isLoadingBehaviorActive()) << "the reply ends the loading behaviour";
    }
    std::string lastField(const char* action, const char* field) {
        std::string value;
        for (const auto& request : server->requests())
            if (request.action == action) value = request.field(field);
        return value;
    }
    unsigned dimming() { return shell()->userInterface()->popupCount(); }
};

TEST_F(SettingsShellTest, NewsDescriptionAndInvitationGoToTheServerAndTheRepliesShowNextTime) {
    enterShell();
    auto settings = openSettings(2);
    ASSERT_TRUE(settings);
    EXPECT_EQ(dimming(), 1u) << "the menu dims the screen";

    // News: the input shows the latest news, sends the text, and the next time shows the news the server answered.
    press(row(settings, "POST NEWS"));
    auto news = topInput();
    ASSERT_TRUE(news);
    EXPECT_EQ(dimming(), 2u);
    EXPECT_NE(infoOf(news).find("\"War on Friday.\"\n\n"), std::string::npos) << infoOf(news);
    EXPECT_NE(infoOf(news).find("\"Donate for the armory.\""), std::string::npos) << infoOf(news);
    type(news, "Gather at dawn", "empire_post_news_action");
    EXPECT_EQ(lastField("empire_post_news_action", "empire_news_post"), "Gather at dawn");
    EXPECT_EQ(shell()->getHighestZOrderPopup(), settings) << "the input closed";
    EXPECT_EQ(dimming(), 1u);
    press(row(settings, "POST NEWS"));
    ASSERT_TRUE(topInput());
    EXPECT_NE(infoOf(topInput()).find("\"War starts at nine. Everyone in the towers by then.\""), std::string::npos)
        << infoOf(topInput());
    EXPECT_EQ(infoOf(topInput()).find("War on Friday."), std::string::npos) << infoOf(topInput());
    press(std::dynamic_pointer_cast<KTMovieClip>(topInput()->mV()->getChildByNameSequence("centered_contents|popup|close_btn")));
    EXPECT_EQ(shell()->getHighestZOrderPopup(), settings);

    // Description: quoted, sent, and the server's new text shown the next time.
    press(row(settings, "ENTER DESCRIPTION"));
    ASSERT_TRUE(topInput());
    EXPECT_EQ(infoOf(topInput()), "\"We hold the line.\"");
    type(topInput(), "Stand fast", "empire_set_description_action");
    EXPECT_EQ(lastField("empire_set_description_action", "empire_new_description"), "Stand fast");
    press(row(settings, "ENTER DESCRIPTION"));
    EXPECT_EQ(infoOf(topInput()), "\"We fight together and we share the spoils.\"");
    press(std::dynamic_pointer_cast<KTMovieClip>(topInput()->mV()->getChildByNameSequence("centered_contents|popup|close_btn")));

    // Invitation: the army code arrives in capitals, accented letters too, and goes out as shown.
    press(row(settings, "INVITE PLAYERS TO JOIN EMPIRE"));
    ASSERT_TRUE(topInput());
    EXPECT_EQ(topInput()->charCap(), 6);
    type(topInput(), "ab12cé", "empire_invite_player_action", "AB12CÉ");
    EXPECT_EQ(lastField("empire_invite_player_action", "empire_invite_player_armycode"), "AB12CÉ");
    EXPECT_EQ(shell()->getHighestZOrderPopup(), settings);
    EXPECT_EQ(dimming(), 1u);
}

TEST_F(SettingsShellTest, QuittingAsksFirstThenLeavesAndGoesHome) {
    enterShell();
    auto settings = openSettings(0);
    ASSERT_TRUE(settings);

    press(row(settings, "QUIT THIS EMPIRE"));
    auto confirmation = std::dynamic_pointer_cast<XRGenericPopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(confirmation && confirmation->mV());
    EXPECT_EQ(dimming(), 2u) << "the confirmation dims over the menu";
    auto body = std::dynamic_pointer_cast<KTMovieClip>(confirmation->mV()->getChildByNameSequence("centered_contents|popup"));
    ASSERT_TRUE(body);
    EXPECT_EQ(textOf(body, "name_txt"), "Are you sure?");
    EXPECT_EQ(textOf(body, "info_txt|txt"), "Are you sure you want to leave this Alliance?");
    EXPECT_EQ(textOf(body, "confirmation_buttons|cancel_btn|txt"), "NO");

    // NO leaves the player in the alliance with the menu open.
    press(std::dynamic_pointer_cast<KTMovieClip>(body->getChildByNameSequence("confirmation_buttons|cancel_btn")));
    EXPECT_FALSE(received("empire_quit_action"));
    EXPECT_EQ(shell()->getHighestZOrderPopup(), settings);
    EXPECT_EQ(dimming(), 1u);

    // YES: the quit goes out; its reply closes the menu and takes the player home.
    press(row(settings, "QUIT THIS EMPIRE"));
    confirmation = std::dynamic_pointer_cast<XRGenericPopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(confirmation && confirmation->mV());
    const auto asked = server->actions();
    const auto homes = std::count(asked.begin(), asked.end(), "XRHomeLayer");
    const size_t before = server->requestCount();
    press(std::dynamic_pointer_cast<KTMovieClip>(
        confirmation->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_btn")));
    ASSERT_TRUE(until([&] {
        const auto actions = server->actions();
        return server->requestCount() > before && std::count(actions.begin(), actions.end(), "XRHomeLayer") > homes &&
               !shell()->loadingPopup();
    })) << ::testing::PrintToString(server->actions());
    settle();
    EXPECT_TRUE(received("empire_quit_action"));
    EXPECT_FALSE(shell()->getHighestZOrderPopup());
    EXPECT_TRUE(shell()->getCurrentScene()->isKindOf("XRHomeLayer"));
    EXPECT_EQ(dimming(), 0u) << "nothing dims the home screen";
}

// The same menu drawn on a headless context: what the player sees of a popup.
struct SettingsPicture : SettingsShellTest {
    void SetUp() override {
        SettingsShellTest::SetUp();
        use.reset();
        std::string error;
        context = xrtest::drawIntoHeadlessContext(&error);
        ASSERT_TRUE(context) << error;
    }
    void TearDown() override {
        SettingsShellTest::TearDown();
        KTColorTransform::reset();
        context.reset();
    }
    std::unique_ptr<gfx::GLContext> context;
};

// The description's input popup, opened by a tap on its row, shows its
// title in the top band, the short explanation under it and the field under
// that, each clear of the others.
TEST_F(SettingsPicture, TheInputShowsItsTitleItsExplanationAndItsFieldOneUnderTheOther) {
    enterShell();
    auto settings = openSettings(2);
    ASSERT_TRUE(settings);
    press(row(settings, "ENTER DESCRIPTION"));
    auto input = topInput();
    ASSERT_TRUE(input && input->mV());
    settle();  // the popup has opened
    auto body = std::dynamic_pointer_cast<KTMovieClip>(input->mV()->getChildByNameSequence("centered_contents|popup"));
    ASSERT_TRUE(body);
    ASSERT_EQ(textOf(body, "info_txt"), "\"We hold the line.\"");
    const auto title = xrtest::drawnBox(*context, body->getChildByName("name_txt"));
    const auto explanation = xrtest::drawnBox(*context, body->getChildByName("info_txt"));
    const auto field = xrtest::drawnBox(*context, body->getChildByNameSequence("input_txt_wrapper|txt"));
    ASSERT_TRUE(title && explanation && field) << "each is drawn";
    // y grows upward: each box ends above the top of the next.
    EXPECT_GE(title->origin.y, explanation->origin.y + explanation->size.height)
        << "the title's letters from " << title->origin.y << ", the explanation's up to "
        << explanation->origin.y + explanation->size.height;
    EXPECT_GE(explanation->origin.y, field->origin.y + field->size.height)
        << "the explanation's letters from " << explanation->origin.y << ", the field's up to "
        << field->origin.y + field->size.height;
}

}  // namespace
