// The allies screen: the four sorts and their tie-breaks, pages of 60 in a
// grid of three or four columns, the code field and the copied code, and
// hiring, which lifts the rows below the hired one.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "game/social/profile/XRAlliesLayer.h"
#include "platform/app/Input.h"
#include "tests/game/social/profile/ProfileFixture.h"

namespace {

// Drives the allies screen with replies shaped like the server's and checks what it shows and what
// it asks for in return. The static builders make the entries, openYours and openHire send them in
// one reply together with the screen's own section, and the tests then click parts of the header
// or call the screen's callbacks. Requests to the server are read from dataFactory and calls to
// the shell from delegate. Both records add up during a test, so a test clears them or counts the
// earlier entries in.
struct AlliesTest : profiletest::ProfileFixture {
    void SetUp() override {
        ProfileFixture::SetUp();
        useShellPopups();  // adding an ally opens the generic popup
    }
    void TearDown() override {
        // The tablet switch is static and outlives the fixture. Resetting it here also covers a
        // test that stops at a failed ASSERT; otherwise later tests in the same run would get the
        // tablet's four columns.
        KTLibrary::setUseTabletAssets(false);
        ProfileFixture::TearDown();
    }
    // An ally as the screen keeps it, for the sort on its own.
    static Value ally(int id, const char* name, int level, int rank, const char* empire) {
        // Carries the display texts name_txt, lvl_txt and empire_txt next to the raw values,
        // because sortAllies is called on these entries without a screen to fill them in.
        return Value::dictionary({{"id", id}, {"name", name}, {"name_txt", name}, {"level", level},
                                  {"battle_rank_id", rank}, {"empire_txt", empire}, {"lvl_txt", "LV" + std::to_string(level)}});
    }
    // An ally as the server sends it.
    static Value serverAlly(int id, const char* name, int level, int rank, const char* empire) {
        return Value::dictionary({{"id", id}, {"name", name}, {"level", level}, {"min_level", level},
                                  {"battle_rank_id", rank}, {"rank_idx", rank}, {"guild_name", empire}, {"symbol", 1},
                                  {"class", 1}});
    }
    // Levels fall from 500 as ids rise from 0, so the default sort by level keeps the ids in
    // order: of 61 allies, id 60 with level 440 comes last. Numbering the names from 1000 keeps
    // them equally long, so their text order agrees too.
    static Value allies(int count) {
        Value list = Value::array();
        for (int i = 0; i < count; ++i)
            list.append(serverAlly(i, ("Ally " + std::to_string(1000 + i)).c_str(), 500 - i, 1, "Wolves"));
        return list;
    }
    // The server's "alliesYours" entry of the list.
    static Value yours(const Value& list) {
        // The count follows the list, so an empty list also announces 0 allies. The armycode is
        // the text the copy test expects on the clipboard.
        return Value::dictionary({{"allies", list}, {"num_allies", static_cast<int64_t>(list.count())}, {"armycode", "QX7T2B"}});
    }
    // Odd ids belong to the Owls and even ids have an empty alliance name, so two neighbouring
    // rows cover both forms of the alliance line.
    static Value hireEntry(int id) {
        return Value::dictionary({{"id", id}, {"name", "Hire " + std::to_string(id)}, {"level", 12}, {"min_level", 12},
                                  {"guild_name", id % 2 ? "Owls" : ""}});
    }
    // The screen as the alliance button opens it, with a tab's entry in the same reply.
    std::shared_ptr<XRAlliesLayer> openYours(const Value& entry) {
        auto screen = showResults<XRAlliesLayer>(
            Value::dictionary({{"XRAlliesLayer", Value::dictionary({{"go_to_allies", 0}})}, {"alliesYours", entry}}));
        // A screen that did not open comes back as null, so callers check it with ASSERT_TRUE
        // before using it.
        if (screen) frames(15);
        return screen;
    }
    std::shared_ptr<XRAlliesLayer> openHire(int rows) {
        Value list = Value::array();
        // Ids start at 1, so the row named ally_i is also the i-th from the top, which the
        // position formulas in the tests rely on.
        for (int i = 1; i <= rows; ++i) list.append(hireEntry(i));
        auto screen = showResults<XRAlliesLayer>(Value::dictionary(
            {{"XRAlliesLayer", Value::dictionary({{"go_to_allies", 0}})},
             {"alliesHire", Value::dictionary({{"hire_list", list}, {"num_allies", 3},
                                               {"next_cost", Value::dictionary({{"cost", "1,000"}})}})}}));
        if (screen) frames(15);
        return screen;
    }
    // Reads the rows of the latest selection list, the first argument of the delegate's call. An
    // empty result means no list was asked for, which differs from a list holding just "Cancel".
    std::vector<std::string> listRows() const {
        auto calls = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        std::vector<std::string> out;
        if (!calls.empty())
            for (const Value& row : *calls.back().args[0].asArray()) out.push_back(row.stringValue());
        return out;
    }
    static std::vector<int64_t> ids(const std::vector<Value>& list) {
        std::vector<int64_t> out;
        for (const Value& a : list) out.push_back(a["id"].longValue());
        return out;
    }
};

TEST_F(AlliesTest, EachSortHasItsTieBreaks) {
    const std::vector<Value> base = {ally(1, "bravo", 10, 3, "Owls"), ally(2, "Alpha", 10, 3, "wolves"),
                                     ally(3, "charlie", 20, 1, "owls"), ally(4, "alpha", 5, 3, "Bears"),
                                     ally(5, "Delta", 10, 2, "Owls")};
    // Level and rank put the higher number first, while name and alliance run alphabetically
    // without regard to case. Under "Alliance", Bears (4) lead, then "owls" and "Owls" count as
    // one group ordered by level, 3 at level 20 before 1 and 5 at level 10, and "wolves" (2) ends
    // the list. Under "Rank", 2, 1 and 4 share rank 3, and 4 comes last of them with level 5.
    const std::pair<const char*, std::vector<int64_t>> cases[] = {
        {"Level", {3, 2, 1, 5, 4}},
        {"Name", {2, 4, 1, 3, 5}},  // "Alpha" and "alpha" compare equal: the higher level first
        {"Rank", {2, 1, 4, 5, 3}},
        {"Alliance", {4, 3, 1, 5, 2}},
    };
    for (const auto& [sort, expected] : cases) {
        // The sort works in place, so each case starts from a fresh copy and cannot profit from
        // the order the previous one left.
        std::vector<Value> list = base;
        EXPECT_TRUE(XRAlliesLayer::sortAllies(list, sort));
        EXPECT_EQ(ids(list), expected) << sort;
    }
    std::vector<Value> list = base;
    // An unknown sort returns false and must leave the order of the input untouched.
    EXPECT_FALSE(XRAlliesLayer::sortAllies(list, "Bogus"));
    EXPECT_EQ(ids(list), (std::vector<int64_t>{1, 2, 3, 4, 5}));

    // On the screen another text keeps the allies and pages as they were.
    auto screen = openYours(yours(Value::array({serverAlly(1, "bravo", 10, 3, "Owls"), serverAlly(2, "Alpha", 10, 3, "wolves"),
                                                serverAlly(3, "charlie", 20, 1, "owls")})));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentSort(), "Level");
    screen->selectionListDoneWithOptionsUserData(Value(), Value("Name"), Value::dictionary({{"identifier", "alliesChangeSort"}}));
    EXPECT_EQ(ids(screen->sortedAlliesPages().at(0)), (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(text(screen->header("menu_your_allies")->getChildByNameSequence("plank0|plank|name_txt")), "Alpha");
    // The screen still takes over the unknown text as its current sort, but the pages keep the
    // name order 2, 1, 3 from the choice before; a fall back to the level sort would give 3, 2, 1.
    screen->selectionListDoneWithOptionsUserData(Value(), Value("Bogus"), Value::dictionary({{"identifier", "alliesChangeSort"}}));
    EXPECT_EQ(ids(screen->sortedAlliesPages().at(0)), (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(screen->currentSort(), "Bogus");
}

TEST_F(AlliesTest, SixtyOneAlliesMakeTwoPagesOfAGrid) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        KTLibrary::setUseTabletAssets(tablet);
        auto screen = openYours(yours(allies(61)));
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->sortedAlliesPages().size(), 2u);
        EXPECT_EQ(screen->sortedAlliesPages()[0].size(), 60u);
        auto header = screen->header("menu_your_allies");
        ASSERT_TRUE(header);
        auto fourth = header->getChildByName("plank3");
        ASSERT_TRUE(fourth);
        // The fourth cell tells the column count. With three columns it starts the second row, 170
        // below the first (-140 - 170 = -310); with four it still stands in the first row at -140.
        EXPECT_EQ(fourth->position(), tablet ? sg::Point(229, -140) : sg::Point(-3.1f, -310));
        const float menuY = screen->menu()->position().y;
        // A full page of 60 makes 20 rows of 170 on the phone and 15 rows of 136 on the tablet.
        // The 140 above the first row and 10 below the last are added, less the menu's own y.
        EXPECT_FLOAT_EQ(scrollHeight().first, 140 - menuY + (tablet ? 136 * 15 : 170 * 20) + 10);
        // The phone runs first and goes through paging and the card as well; the tablet pass is
        // there for the grid alone.
        if (tablet) break;

        click(header->getChildByName("page_btn"));
        EXPECT_EQ(listRows(), (std::vector<std::string>{"1", "2", "Cancel"}));
        screen->selectionListDoneWithOptionsUserData(Value(), Value("2"), Value::dictionary({{"identifier", "alliesChangePage"}}));
        EXPECT_EQ(screen->currentPage(), 2);
        // The cells are named afresh on each page: the 61st ally is plank0 again and stands in the
        // first cell's place, and no cell of page 1 may remain beside it.
        EXPECT_EQ(header->getChildByName("plank0")->position(), sg::Point(-3.1f, -140));
        const auto cells = std::count_if(header->children().begin(), header->children().end(), [](const sg::NodePtr& n) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(n);
            return clip && clip->instanceName().rfind("plank", 0) == 0;
        });
        EXPECT_EQ(cells, 1);
        EXPECT_FLOAT_EQ(scrollHeight().first, 140 - menuY + 170 + 10);
        EXPECT_EQ(text(header->getChildByNameSequence("page_btn|info_txt_wrapper|txt")), "Page 2");

        // A cell opens its ally's card.
        click(header->getChildByNameSequence("plank0|plank"));
        ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XRProfilePopup"});
        // Id 60 shows that the click reaches the ally of the current page, not the one at the same
        // place on page 1, whose id is 0.
        EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"id", 60}}));
        EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
    }
}

TEST_F(AlliesTest, NoAlliesShowTheMessage) {
    auto screen = openYours(yours(Value::array()));
    ASSERT_TRUE(screen);
    auto message = screen->header("menu_your_allies")->getChildByName("no_allies");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->position(), sg::Point(0, -140));
    click(screen->header("menu_your_allies")->getChildByName("page_btn"));
    // Without allies there is no page number to choose, so the list offers just the way out.
    EXPECT_EQ(listRows(), std::vector<std::string>{"Cancel"});
}

TEST_F(AlliesTest, TheCodeIsCopiedAndAnotherCodeTyped) {
    auto screen = openYours(yours(allies(2)));
    ASSERT_TRUE(screen);
    auto header = screen->header("menu_your_allies");
    click(header->getChildByName("code_txt_wrapper"));
    EXPECT_EQ(app::clipboardText(), "QX7T2B");
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["title"], Value("Agent Code Copied"));

    click(header->getChildByName("input_wrapper"));
    auto entry = screen->textEntryView();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->maxChars(), 6u);
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "ab12cd"});
    // The field already holds its six characters, so the seventh is dropped and the text stays as
    // it was, in capitals.
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "e"});
    EXPECT_EQ(entry->text(), "AB12CD");
    entry->donePressed(Value());
    frames(30);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"add_ally"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"army_code", "AB12CD"}}));

    // The prompt text and an empty text send nothing.
    dataFactory->clear();
    for (const char* typed : {"", "Enter Friend's Code to add to Agents"}) screen->addAlly(Value(typed));
    EXPECT_TRUE(dataFactory->submitted.empty());

    // The data factory opens the generic popup of the message itself; the screen asks for its allies again.
    const size_t before = shell->popups.size();
    delegate->calls.clear();
    replyResults("add_ally", Value::dictionary({{"add_party_member", Value::dictionary({{"title", "Added"}, {"msg", "Vesper is your agent."}})}}));
    ASSERT_EQ(shell->popups.size(), before + 1);   // the parser's, and no second one from the screen
    EXPECT_TRUE(delegate->callsNamed("baseLayer:showGenericPopup:").empty()) << "the screen showed the message again";
    EXPECT_EQ(shell->popups.back()->className(), std::string("XRGenericPopup"));
    EXPECT_EQ(asked().back(), (std::pair<std::string, Value>{"alliesYours", Value::dictionary({{"sort_type", "Level"}})}));
}

TEST_F(AlliesTest, TheHireRowsAndTheirButtons) {
    auto screen = openHire(5);
    ASSERT_TRUE(screen);
    auto header = screen->header("menu_hire_allies");
    ASSERT_TRUE(header);
    // The rows are children of the header, so their x cancels the header's own offset. Row 3, for
    // example, stands at y -105 - 150 = -255.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(header->getChildByName("ally_" + std::to_string(i))->position(),
                  sg::Point(-header->position().x, -105 - 75.f * (i - 1)));
    EXPECT_EQ(text(header->getChildByNameSequence("ally_1|plank|empire_txt")), "[Owls]");
    EXPECT_EQ(text(header->getChildByNameSequence("ally_2|plank|empire_txt")), "");
    EXPECT_EQ(text(header->getChildByNameSequence("ally_2|plank|cost_txt")), "COST: $1,000");

    click(header->getChildByNameSequence("ally_2|plank|hire_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"hire_ally"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"target_id", 2}}));
    EXPECT_EQ(delegate->sounds().back(), "chaching");
}

TEST_F(AlliesTest, AHireLiftsTheRowsBelowAndRenewsTheCosts) {
    auto screen = openHire(5);
    ASSERT_TRUE(screen);
    auto header = screen->header("menu_hire_allies");
    ASSERT_TRUE(header);
    click(header->getChildByNameSequence("ally_2|plank|hire_btn"));
    // A refused hire must leave the row in place; the same row is then hired with the second
    // reply.
    reply("hire_ally", Value::dictionary({{"hire_success", false}, {"target_id", 2}}));
    EXPECT_TRUE(header->getChildByName("ally_2"));

    reply("hire_ally", Value::dictionary({{"hire_success", true}, {"target_id", 2}, {"num_allies", 4},
                                          {"next_cost", Value::dictionary({{"cost", "2,500"}})}}));
    EXPECT_FALSE(header->getChildByName("ally_2"));
    EXPECT_EQ(text(header->getChildByName("info_txt")), "4");
    // Checked in the middle of the movement: ally_3 must be strictly between its old place at -255
    // and its new one at -185, so a jump straight to the end fails.
    frames(3);  // under way: not there yet
    EXPECT_GT(header->getChildByName("ally_3")->position().y, -255.f);
    EXPECT_LT(header->getChildByName("ally_3")->position().y, -185.f);
    frames(15);  // 0.25 s and more
    EXPECT_FLOAT_EQ(header->getChildByName("ally_1")->position().y, -105);
    // The rows keep their names after the hire, and those below the hired one rise by 70: ally_4
    // goes from -330 to -260. The row above it, ally_1, must not move.
    for (int i = 3; i <= 5; ++i) {
        EXPECT_FLOAT_EQ(header->getChildByName("ally_" + std::to_string(i))->position().y, -105 - 75.f * (i - 1) + 70) << i;
    }
    // The new cost applies to the remaining rows both above and below the hired one, not just to
    // those that moved.
    for (int i : {1, 3, 4, 5})
        EXPECT_EQ(text(header->getChildByNameSequence("ally_" + std::to_string(i) + "|plank|cost_txt")), "COST: $2,500") << i;
    EXPECT_EQ(scrollHeight(), (std::pair<float, bool>{280 + 100 - screen->menu()->position().y, false}));
}

TEST_F(AlliesTest, TheTabsAskForTheirViews) {
    auto screen = show<XRAlliesLayer>(Value::dictionary({{"go_to_allies", true}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"alliesYours"});
    // Opening on a tab by parameter makes no sound. The request list is not cleared before the
    // click, so it then holds both views in order.
    EXPECT_TRUE(delegate->sounds().empty());
    click(screen->part("allies_buttons|hire_btn"));
    EXPECT_EQ(delegate->sceneRequests(), (std::vector<std::string>{"alliesYours", "alliesHire"}));
    EXPECT_EQ(XRAlliesLayer::defaultParams(), Value::dictionary({{"sort_type", "Level"}}));
}

}  // namespace
