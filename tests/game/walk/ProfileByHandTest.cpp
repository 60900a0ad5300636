// The profile played by hand: the client against the sample script, real
// pixels on a headless context, and clicks at the window pixels where the
// player sees a section's title, the message's CHANGE and the options'
// words, through the host's input path. Each click must reach what is drawn
// there and do what it does.

#include <functional>
#include <memory>
#include <string>

#include "game/social/profile/XRProfileLayer.h"

#include "tests/support/DrawnShellScenario.h"
#include "tests/support/SampleLibraries.h"

namespace {

class ProfileByHand : public xrtest::DrawnShellScenario {
protected:
    // The profile of the player id, its reply in and its sections laid out.
    std::shared_ptr<XRProfileLayer> openProfile(const char* pid) {
        const size_t before = server->requestCount();
        shell()->getSceneInformationWithParams(Value("XRProfileLayer"), XRProfileLayer::profileParams(pid));
        std::shared_ptr<XRProfileLayer> screen;
        until([&] {
            screen = std::dynamic_pointer_cast<XRProfileLayer>(shell()->getCurrentScene());
            return screen && server->requestCount() > before && !shell()->loadingPopup() && screen->content("stats_header");
        });
        wait(1.0);
        return screen;
    }

    // Scrolls the profile's pane so that the node's point stands at the
    // middle of the screen, as a player's drag brings it there.
    static void bringToMiddle(const std::shared_ptr<sg::Node>& node) {
        for (sg::Node* n = node->parent(); n; n = n->parent()) {
            auto* pane = dynamic_cast<KTMovieClip*>(n);
            if (!pane || !pane->activeScrollView()) continue;
            const float y = node->convertToWorldSpace({0, 0}).y;
            const sg::Point at = pane->scrollPosition();
            pane->setScrollPosition({at.x, at.y + sg::Director::shared().winSize().height / 2 - y});
            sg::Director::shared().drawScene(0);
            return;
        }
    }

    // A click at the middle of the section's title as drawn, through the
    // host's input path.
    xrtest::WindowTap clickTitle(const std::shared_ptr<XRProfileSection>& section) {
        bringToMiddle(section);
        const auto box = xrtest::drawnBox(*context, section->getChildByName("name_txt"));
        EXPECT_TRUE(box) << "the title of " << section->getName() << " is not drawn";
        if (!box) return {};
        xrtest::WindowFinger finger;
        const auto tap = finger.tapWorld(xrtest::centreOf(*box));
        wait(0.5);
        return tap;
    }

    static bool folded(const std::shared_ptr<XRProfileSection>& section) {
        auto attach = section->menuAttach();
        return attach && !attach->isVisible();
    }
};

}  // namespace

// Each section's title, clicked where it is drawn, folds that section, and a
// second click there opens it again: no section's row and no section above
// answers for it (the GEAR title used to press a weapon of the section
// above, the INFO title the STATS section).
TEST_F(ProfileByHand, EachSectionFoldsAndOpensByAClickOnItsTitle) {
    enterShell();
    auto screen = openProfile("0");
    ASSERT_TRUE(screen);
    int sections = 0;
    for (const std::string& name : screen->statsSectionOrder()) {
        auto section = screen->section(name);
        if (!section) continue;
        ++sections;
        ASSERT_FALSE(folded(section)) << name << " starts open";
        const auto fold = clickTitle(section);
        EXPECT_TRUE(fold.pressed == section) << "the click on the title of " << name << " pressed "
                                         << xrtest::pressedName(fold);
        EXPECT_TRUE(folded(section)) << name;
        const auto open = clickTitle(section);
        EXPECT_TRUE(open.pressed == section) << "the second click on the title of " << name << " pressed "
                                         << xrtest::pressedName(open);
        EXPECT_FALSE(folded(section)) << name;
    }
    EXPECT_GE(sections, 5) << "the sample profile's stats, info, packs and two groups of items";
}

// With STATS folded, the sections below move up into its place: a click on
// each of their titles there reaches that section, not the folded rows.
TEST_F(ProfileByHand, AFoldedSectionLeavesItsPlaceToTheSectionsBelow) {
    enterShell();
    auto screen = openProfile("0");
    ASSERT_TRUE(screen);
    auto stats = screen->section("stats");
    ASSERT_TRUE(stats);
    clickTitle(stats);
    ASSERT_TRUE(folded(stats));
    for (const char* name : {"ranks", "packs"}) {
        auto section = screen->section(name);
        ASSERT_TRUE(section) << name;
        const auto tap = clickTitle(section);
        EXPECT_TRUE(tap.pressed == section) << "the click on the title of " << name << " pressed "
                                        << xrtest::pressedName(tap);
        EXPECT_TRUE(folded(section)) << name;
    }
}

// The own profile given another player's reply (a server's reply without
// the player's stats) shows the options where the stats would be. A fold
// restacks the sections with the options among them: the sections below stay
// below the options' rows (PACKS used to move up under CHAT and POST WALL,
// the options left where they stood and INFO moved up into their place).
TEST_F(ProfileByHand, AFoldRestacksTheOptionsOfAnOwnProfileShowingThem) {
    // The own profile first, another player's at the next asking.
    const auto folder = shelltest::sampleScript();
    server->script("profileStats", {xrtest::readWholeFile(folder / "profileStats@target_pid=0.json"),
                                    xrtest::readWholeFile(folder / "profileStats.json")});
    enterShell();
    auto screen = openProfile("0");
    ASSERT_TRUE(screen);
    // WALL, then STATS again, each clicked on its word.
    for (const char* name : {"wall_btn", "stats_btn"}) {
        auto tab = std::dynamic_pointer_cast<KTMovieClip>(screen->tabs()->getChildByName(name));
        ASSERT_TRUE(tab) << name;
        const size_t before = server->requestCount();
        const auto tap = clickShown(tab);
        ASSERT_TRUE(tap.pressed == tab) << "the click on " << name << " pressed " << xrtest::pressedName(tap);
        ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); })) << name;
        wait(1.0);
    }
    wait(1.0);
    ASSERT_TRUE(screen->section("options") && screen->section("packs")) << "the own order with another's options";

    clickTitle(screen->section("ranks"));
    ASSERT_TRUE(folded(screen->section("ranks")));
    auto plank = std::dynamic_pointer_cast<KTMovieClip>(
        screen->content("stats_header|section_attach|options|menu_holder|menu_attach|plank"));
    ASSERT_TRUE(plank);
    for (const char* name : {"post_btn", "chat_btn"}) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName(name));
        bringToMiddle(button);
        xrtest::WindowFinger finger;
        const auto box = xrtest::drawnBoxOfButton(*context, button);
        ASSERT_TRUE(box) << name;
        const auto tap = finger.tapWorld(xrtest::centreOf(*box), [](const auto&) { return false; });
        EXPECT_TRUE(tap.pressed == button) << "the click on " << name << " pressed " << xrtest::pressedName(tap);
    }
    const auto packs = clickTitle(screen->section("packs"));
    EXPECT_TRUE(packs.pressed == screen->section("packs")) << "the click on PACKS pressed " << xrtest::pressedName(packs);
}

// CHANGE on the own profile's message, clicked on its word, brings up the
// keyboard for the message (the header's backdrop, which folds the header,
// lies under it and must not take the click); what is typed is sent, and
// the server's message shows in the row.
TEST_F(ProfileByHand, ChangeOnTheMessageSendsTheTypedMessage) {
    enterShell();
    auto screen = openProfile("0");
    ASSERT_TRUE(screen);
    auto change = std::dynamic_pointer_cast<KTMovieClip>(screen->content("stats_header|message_clip|change_btn"));
    ASSERT_TRUE(change);
    std::optional<sg::Rect> shown;
    const auto tap = clickShown(change, &shown);
    ASSERT_TRUE(shown) << "CHANGE is not drawn";
    EXPECT_LE(shown->origin.x + shown->size.width, sg::Director::shared().winSize().width)
        << "CHANGE is cut by the window's edge";
    ASSERT_TRUE(tap.pressed == change) << "the click on CHANGE pressed " << xrtest::pressedName(tap);
    wait(1.0);
    const size_t before = server->requestCount();
    ASSERT_TRUE(typeAndClickDone({"H", "i", "!"})) << "no keyboard for the message";
    ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    EXPECT_EQ(server->requests().back().action, "set_message");
    EXPECT_EQ(server->requests().back().field("msg"), "Hi!");
    wait(1.0);
    EXPECT_EQ(shell::labelText(screen->content("stats_header|message_clip|info_txt")), "Out hunting bosses. Send stamina!");
}

// Another player's options, each clicked on its word, send that option's
// request: no option's caption reaches over the next option (WAR used to
// answer as DUEL, REMOVE ALLY as WAR, CHAT as POST WALL).
TEST_F(ProfileByHand, AnotherPlayersOptionsAnswerOnTheirWords) {
    struct Option {
        const char* button;
        const char* action;
        const char* field;
        const char* value;
    };
    const Option options[] = {
        {"duel_btn", "battle_list_battle_action", "duel", "1"},
        {"invade_btn", "battle_list_battle_action", "duel", "0"},
        {"remove_ally_btn", "remove_ally", "sort_type", "level"},
        {"post_btn", "can_chat_with_player", "context", "wall"},
        {"chat_btn", "can_chat_with_player", "context", "chat"},
    };
    enterShell();
    openProfile("0");  // the player's own profile first
    for (const Option& option : options) {
        ASSERT_TRUE(closePopups());
        auto screen = openProfile("10");  // an ally of the player's
        ASSERT_TRUE(screen);
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(
            screen->content("stats_header|section_attach|options|menu_holder|menu_attach|plank"));
        ASSERT_TRUE(plank) << "no options on the ally's profile";
        bringToMiddle(plank);
        auto button = std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName(option.button));
        ASSERT_TRUE(button) << option.button;
        const size_t before = server->requestCount(), gameBefore = server->requests().size();
        const auto tap = clickShown(button);
        EXPECT_TRUE(tap.pressed == button) << "the click on " << option.button << " pressed " << xrtest::pressedName(tap);
        if (tap.pressed != button) continue;
        ASSERT_TRUE(until([&] { return server->requestCount() > before; })) << option.button << " sent nothing";
        // The option's own request, the first after the click (its reply may ask for more, as CHAT's opens the chat).
        ASSERT_TRUE(until([&] { return server->requests().size() > gameBefore; })) << option.button;
        const auto request = server->requests().at(gameBefore);
        EXPECT_EQ(request.action, option.action) << option.button;
        EXPECT_EQ(request.field(option.field), option.value) << option.button;
        wait(1.0);
    }
}

// After another player's profile, the own one opened from the top bar's
// home button, clicked where it is drawn, is the player's own: its STATS
// section and the message's CHANGE, none of the options another player's
// profile offers (the sample server used to answer every profile after the
// first with another player's reply, which has no stats).
TEST_F(ProfileByHand, TheTopBarsProfileAfterAnothersIsTheOwn) {
    enterShell();
    auto other = openProfile("2");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->section("options")) << "another player's profile shows its options";
    ASSERT_TRUE(closePopups());

    auto home = std::dynamic_pointer_cast<KTMovieClip>(shell()->top()->getChildByNameSequence("home_btn|level_anim"));
    ASSERT_TRUE(home && home->isVisible());
    const size_t before = server->requests().size();
    const auto tap = clickShown(home);
    ASSERT_TRUE(tap.pressed == home) << "the click on the home button pressed " << xrtest::pressedName(tap);
    std::shared_ptr<XRProfileLayer> own;
    ASSERT_TRUE(until([&] {
        own = std::dynamic_pointer_cast<XRProfileLayer>(shell()->getCurrentScene());
        return own && own != other && !shell()->loadingPopup() && own->content("stats_header");
    }));
    wait(1.0);
    const auto requests = server->requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests.at(before).action, "profileStats");
    EXPECT_EQ(requests.at(before).field("target_pid"), "0");
    EXPECT_TRUE(own->section("stats")) << "the own profile shows no STATS";
    EXPECT_FALSE(own->section("options")) << "the own profile shows another player's options";
    auto change = own->content("stats_header|message_clip|change_btn");
    EXPECT_TRUE(change && change->isVisible()) << "the own message has no CHANGE";
}
