// Lists and the popups that offer them, played by hand: the client against
// the sample script, real pixels on a headless context, and clicks at the
// window pixels where the player sees each row and button, through the
// host's input path.

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRCommonPopups.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class ListsByHand : public xrtest::DrawnShellScenario {
protected:
    std::shared_ptr<KTLayerBase> topPopup() const {
        return std::dynamic_pointer_cast<KTLayerBase>(shell()->getHighestZOrderPopup());
    }
    static std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTLayerBase>& layer, const std::string& path) {
        return layer && layer->mV() ? std::dynamic_pointer_cast<KTMovieClip>(layer->mV()->getChildByNameSequence(path))
                                    : nullptr;
    }
    // A press where the point shows, through the host's input path; the
    // finger is taken off without a click, so nothing runs.
    static xrtest::WindowTap pressOnly(sg::Point world) {
        xrtest::WindowFinger finger;
        return finger.tapWorld(world, [](const std::shared_ptr<KTMovieClip>&) { return false; });
    }
    static bool inWindow(const sg::Rect& box) {
        const sg::Size screen = sg::Director::shared().winSize();
        return box.origin.x >= 0 && box.origin.y >= 0 && box.origin.x + box.size.width <= screen.width &&
               box.origin.y + box.size.height <= screen.height;
    }
    // The chat popup, opened as the server's reply opens it, after a click
    // where its button shows; none when the button was not clicked.
    std::shared_ptr<KTLayerBase> chatAfterClicking(const std::string& button) {
        ask("XRChatPopup");
        EXPECT_TRUE(until([&] {
            auto popup = topPopup();
            return popup && popup->isKindOf("XRChatPopup") && clipAt(popup, "top|gear_btn");
        })) << "the chat popup";
        wait(2.0);  // it has come in
        auto chat = topPopup();
        const auto tap = clickShown(clipAt(chat, button));
        EXPECT_TRUE(tap.pressed) << button << " was not clicked";
        return tap.pressed ? chat : nullptr;
    }
};

}  // namespace

// The chat's options (its gear) open the list of default chats: its title
// shows in the window, each row answers on its words and takes the check
// mark, and DONE, below the rows, answers on its word and closes the list.
// Lists of more rows, opened by the shell as any screen opens one, show the
// same: the rows are centred in the list's pane and DONE lies below them.
TEST_F(ListsByHand, AListsRowsAndItsDoneAnswerWhereTheyShow) {
    enterShell();
    auto chat = chatAfterClicking("top|gear_btn");
    ASSERT_TRUE(chat);
    wait(1.5);

    auto checkList = [&](size_t rows, const std::vector<std::string>& texts) {
        auto list = std::dynamic_pointer_cast<XRSelectionListPopup>(topPopup());
        ASSERT_TRUE(list) << "no selection list shows";
        const auto title = xrtest::drawnBox(*context, list->mV()->getChildByNameSequence("popup|txt"));
        EXPECT_TRUE(title && inWindow(*title)) << "the list's title does not show, or lies partly outside the window";
        auto done = clipAt(list, "popup|close_btn");
        ASSERT_TRUE(done);
        for (size_t i = 0; i < rows; ++i) {
            SCOPED_TRACE("row " + std::to_string(i) + " of " + std::to_string(rows));
            auto row = std::dynamic_pointer_cast<KTMovieClip>(list->rowHolder()->getChildByName("plank_" + std::to_string(i)));
            ASSERT_TRUE(row);
            EXPECT_EQ(shell::labelText(row->getChildByName("txt")), texts[i]);
            const auto tap = clickShown(row);
            EXPECT_TRUE(tap.pressed == row) << "the click at " << tap.x << "," << tap.y << " pressed "
                                            << xrtest::pressedName(tap);
            wait(0.2);
            EXPECT_TRUE(row->getChildByName("checkmark")->isVisible()) << "the row clicked is not marked";
            EXPECT_EQ(list->currentSelection(), std::optional<std::string>(texts[i]));
        }
        const auto closing = clickShown(done);
        EXPECT_TRUE(closing.pressed == done) << "DONE: the click at " << closing.x << "," << closing.y << " pressed "
                                             << xrtest::pressedName(closing);
        EXPECT_TRUE(until([&] { return topPopup() != list; }, 5.0)) << "DONE did not close the list";
        wait(0.5);
    };
    checkList(2, {"World", "Empire"});
    ASSERT_TRUE(topPopup() == chat) << "the chat shows again";

    for (const size_t rows : {3, 5, 6}) {
        std::vector<std::string> texts;
        Value options = Value::array();
        for (size_t i = 0; i < rows; ++i) {
            texts.push_back("Choice " + std::to_string(i + 1));
            options.append(Value(texts.back()));
        }
        shell()->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            shell().get(), options, Value("SORT BY"), Value(texts[0]), shell(),
            Value::dictionary({{"identifier", "default_chat"}}));
        wait(1.0);
        checkList(rows, texts);
    }
}

// The fusion tab's choose-hero popup stands in the window, its close button
// on its panel: a click there closes it and tells the screen no hero was
// chosen.
TEST_F(ListsByHand, TheChooseHeroPopupClosesByItsCloseButtonWhereItShows) {
    enterShell();
    ask("lieutenantsMergeMain");
    ASSERT_TRUE(until([&] {
        auto popup = topPopup();
        return popup && popup->isKindOf("XRLieutenantChoosePopup");
    })) << "the choose-hero popup";
    wait(1.0);  // it has come in
    auto popup = topPopup();
    const auto panel = xrtest::drawnBox(*context, popup->mV()->getChildByNameSequence("centered_contents|popup"));
    ASSERT_TRUE(panel) << "the popup draws nothing";
    EXPECT_TRUE(inWindow(*panel)) << "the popup lies partly outside the window: " << panel->origin.x << ","
                                  << panel->origin.y << " " << panel->size.width << "x" << panel->size.height;
    auto close = clipAt(popup, "centered_contents|popup|close_btn");
    ASSERT_TRUE(close);
    std::optional<sg::Rect> shown;
    const auto tap = clickShown(close, &shown);
    ASSERT_TRUE(shown) << "the close button does not show";
    EXPECT_TRUE(inWindow(*shown) && panel->containsPoint(xrtest::centreOf(*shown)))
        << "the close button lies off the panel or the window";
    EXPECT_TRUE(tap.pressed == close) << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
    EXPECT_TRUE(until([&] { return topPopup() != popup; }, 5.0)) << "the popup did not close";
}

// The chat's room list shows the rooms alone. A room's close button, drawn
// on the room's row, answers there and leaves the room, and the list shows
// the rooms left; the row answers on its name.
TEST_F(ListsByHand, AChatRoomsCloseButtonLeavesTheRoomWhereItShows) {
    enterShell();
    auto chat = chatAfterClicking("header|current_header|chatroom_btn");
    ASSERT_TRUE(chat);
    ASSERT_TRUE(until([&] { return clipAt(chat, "header|current_header|plank_attach|plank_1") != nullptr; }))
        << "the room list";
    wait(1.5);  // the rows have come in
    const std::string rows = "header|current_header|plank_attach|";
    // The rooms alone: no empty chat's line lies over the first room.
    std::vector<std::string> shownRows;
    for (const auto& child : clipAt(chat, "header|current_header|plank_attach")->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->isVisible()) shownRows.push_back(clip->getName());
    EXPECT_EQ(shownRows, (std::vector<std::string>{"plank_0", "plank_1"}));
    for (const char* row : {"plank_0", "plank_1"}) {
        SCOPED_TRACE(row);
        auto room = clipAt(chat, rows + row + "|plank");
        auto close = clipAt(chat, rows + row + "|close_btn");
        ASSERT_TRUE(room && close);
        const auto closeShown = xrtest::drawnBoxOfButton(*context, close);
        const auto nameShown = xrtest::drawnBox(*context, room->getChildByName("txt"));
        ASSERT_TRUE(closeShown && nameShown) << "the room's close button or name does not show";
        const auto onClose = pressOnly(xrtest::centreOf(*closeShown));
        EXPECT_TRUE(onClose.pressed == close) << "the close button's art pressed " << xrtest::pressedName(onClose);
        const auto onName = pressOnly(xrtest::centreOf(*nameShown));
        EXPECT_TRUE(onName.pressed == room) << "the room's name pressed " << xrtest::pressedName(onName);
    }
    // A click on the first room's close button leaves that room.
    const size_t before = server->requestCount();
    const auto leave = clickShown(clipAt(chat, rows + "plank_0|close_btn"));
    EXPECT_TRUE(leave.pressed) << "the close button was not clicked";
    ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    const auto sent = server->requests().back();
    EXPECT_EQ(sent.action, "leave_chat_room");
    std::string fields;
    for (const auto& [name, value] : sent.fields) fields += name + "=" + value + " ";
    EXPECT_NE(fields.find("traders"), std::string::npos) << "the request names another room: " << fields;
    // The list comes back with the room left, and shows it.
    wait(1.5);
    auto left = clipAt(chat, rows + "plank_0|plank");
    ASSERT_TRUE(left) << "no room shows after leaving one";
    EXPECT_EQ(shell::labelText(left->getChildByName("txt")), "dockside");
    EXPECT_TRUE(xrtest::drawnBox(*context, left->getChildByName("txt"))) << "the room left in the list is not drawn";
    EXPECT_FALSE(clipAt(chat, rows + "plank_1"));
    EXPECT_TRUE(topPopup() == chat) << "the chat closed";
}
