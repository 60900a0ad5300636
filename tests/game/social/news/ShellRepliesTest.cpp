// The news screen's reply options in the real in-game shell: a finger on an
// entry opens the shell's own multiselect popup with the options the
// server allows, a finger on one of its rows plays that row's sound through
// the shell and sends what the option does, and the popup closes. The page
// and sort buttons choose through the shell's own selection list.

// This program links the news screen itself: the shell fixture's stand-in stays out.
#define XR_WALK_LINKS_FEATURES

#include "game/shell/XRCommonPopups.h"
#include "game/social/news/XRNewsLayer.h"
#include "tests/support/ParsedShellReplies.h"

namespace {

struct NewsRepliesInShellTest : xrtest::ParsedShellRepliesTest {
    void SetUp() override {
        ParsedShellRepliesTest::SetUp();
        useFeatureLibraries("tests/game/social/profile/layouts");
        useFeatureLibraries("tests/game/social/news/layouts");
    }

    // The news screen the shell shows, once configured.
    std::shared_ptr<XRNewsLayer> news() {
        auto screen = std::dynamic_pointer_cast<XRNewsLayer>(shell->getCurrentScene());
        if (screen) loop.runUntil([&] { return screen->configured(); }, 5.0);
        return screen;
    }
    static std::shared_ptr<KTMovieClip> sectionsOf(const std::shared_ptr<XRNewsLayer>& screen, size_t i) {
        if (!screen || i >= screen->visibleArray().size()) return nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(screen->visibleArray()[i]->getChildByNameSequence("news|sections"));
    }
    // A finger on entry i's plank, from a clean record: the options popup it
    // opened, once its rows are in (null without one).
    std::shared_ptr<KTLayerBase> tapEntry(const std::shared_ptr<XRNewsLayer>& screen, size_t i) {
        factory->clear();
        shell->sounds.clear();
        touch(sectionsOf(screen, i));
        auto popup = openPopup("XRGenericMultiselectPopup");
        if (popup) frames(1);
        return popup;
    }
    // The rows of the multiselect popup, top to bottom: "title", the options, "CANCEL".
    static std::vector<std::string> rowsOf(const std::shared_ptr<KTLayerBase>& popup) {
        std::vector<std::string> out;
        auto holder = popup ? std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByName("button_attach")) : nullptr;
        if (!holder) return out;
        for (int i = static_cast<int>(holder->children().size()) - 1; i >= 0; --i)
            out.push_back(shell::labelText(holder->getChildByNameSequence("plank_" + std::to_string(i) + "|btn|info_txt")));
        return out;
    }
    // The button of the topmost row that reads the text.
    static std::shared_ptr<KTMovieClip> rowButton(const std::shared_ptr<KTLayerBase>& popup, const std::string& shown) {
        auto holder = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByName("button_attach"));
        for (int i = holder ? static_cast<int>(holder->children().size()) - 1 : -1; i >= 0; --i) {
            auto button = std::dynamic_pointer_cast<KTMovieClip>(
                holder->getChildByNameSequence("plank_" + std::to_string(i) + "|btn"));
            if (button && shell::labelText(button->getChildByName("info_txt")) == shown) return button;
        }
        return nullptr;
    }
};

// The sample's first gift, unread: its options in the server's order, each
// row's sound, and what each sends (the read mark first, then the option's
// own action); the popup's own CANCEL plays the back sound and sends nothing.
TEST_F(NewsRepliesInShellTest, AGiftsOptionsPlayTheirSoundAndSendTheirAction) {
    struct Case {
        const char* row;                      // as the popup shows it
        const char* sound;                    // the row's
        std::vector<std::string> sent;        // the actions, in order
        Value last;                           // the last one's parameters
    };
    const Case cases[] = {
        {"ACCEPT", "accept_acceptallgifts_and_remove_button_press", {"news_mark_as_read", "accept_gift"},
         Value::dictionary({{"key", "100"}})},
        {"ACCEPT ALL GIFTS", "accept_acceptallgifts_and_remove_button_press", {"news_mark_as_read", "accept_all_gifts"},
         Value::dictionary({{"key", "100"}})},
        {"SEND GIFT", "accept_acceptallgifts_and_remove_button_press", {"news_mark_as_read"}, Value()},
        {"REMOVE", "accept_acceptallgifts_and_remove_button_press", {"news_mark_as_read", "remove_newsfeed"},
         Value::dictionary({{"key", "100"}, {"type", "gift_sent"}})},
        {"CANCEL", "click", {}, Value()},
    };
    replyFromSample("XRNewsLayer.json");
    auto screen = news();
    ASSERT_TRUE(screen);
    frames(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto popup = tapEntry(screen, 0);
        ASSERT_TRUE(popup) << "the entry offered nothing";
        EXPECT_EQ(rowsOf(popup), (std::vector<std::string>{"Responses:", "ACCEPT", "ACCEPT ALL GIFTS", "SEND GIFT", "REMOVE",
                                                           "CANCEL", "CANCEL"}));
        // The server's own "Cancel" is an option above the popup's CANCEL.
        auto row = rowButton(popup, c.row);
        ASSERT_TRUE(row);
        touch(row);
        EXPECT_EQ(shell->sounds, (std::vector<std::string>{"gift_response_UI_window", c.sound}));
        EXPECT_EQ(factory->submittedIds(), c.sent);
        if (!c.sent.empty()) {
            EXPECT_EQ(factory->submitted.front().second["id"], Value("100"));
            if (!c.last.isNil()) EXPECT_EQ(factory->submitted.back().second, c.last);
        }
        EXPECT_TRUE(closesWithin(popup, 3.0));
    }

    // The popup's own CANCEL row closes it without a choice.
    auto popup = tapEntry(screen, 0);
    ASSERT_TRUE(popup);
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByName("button_attach"));
    touch(holder->getChildByNameSequence("plank_0|btn"));
    EXPECT_EQ(shell->sounds, (std::vector<std::string>{"gift_response_UI_window", "cancel_and_back_button_press"}));
    EXPECT_TRUE(factory->submitted.empty());
    EXPECT_TRUE(closesWithin(popup, 3.0));
}

// An alliance's message clicks (it is no gift) and its Reply opens the
// alliance chat through the shell, sending nothing.
TEST_F(NewsRepliesInShellTest, AnAllianceMessagesReplyOpensTheAllianceChat) {
    // The sample's news with its first entry from the alliance, in a
    // category that comes first.
    Value envelope = sample("XRNewsLayer.json");
    Value view = envelope["results"]["XRNewsLayer"];
    Value first = view["news"][0];
    first.setObjectForKey(Value("type"), Value("guild"));
    first.setObjectForKey(Value("target_id"), Value(702));
    view["sort_options"].setObjectForKey(Value("Alliance"), Value::array({"guild"}));
    replyEnvelope(envelope);
    auto screen = news();
    ASSERT_TRUE(screen);
    frames(1);
    auto popup = tapEntry(screen, 0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(rowsOf(popup), (std::vector<std::string>{"Responses:", "REPLY", "REMOVE", "CANCEL", "CANCEL"}));
    touch(rowButton(popup, "REPLY"));
    EXPECT_EQ(shell->sounds, (std::vector<std::string>{"click", "accept_acceptallgifts_and_remove_button_press"}));
    EXPECT_TRUE(factory->submitted.empty());
    EXPECT_EQ(factory->asked, (std::vector<std::pair<std::string, Value>>{
                                  {"XRChatPopup", Value::dictionary({{"target_id", 702}, {"start_tab", "chatEmpireData"}})}}));
    EXPECT_TRUE(closesWithin(popup, 3.0));
}

struct NewsListsInShellTest : NewsRepliesInShellTest {
    // The shell's selection list once open, and the texts of its rows, top to bottom.
    std::shared_ptr<XRSelectionListPopup> list() const {
        return std::dynamic_pointer_cast<XRSelectionListPopup>(openPopup("XRSelectionListPopup"));
    }
    static std::vector<std::string> rowsOf(const std::shared_ptr<XRSelectionListPopup>& popup) {
        std::vector<std::string> out;
        auto holder = popup ? popup->rowHolder() : nullptr;
        for (size_t i = 0; holder && holder->getChildByName("plank_" + std::to_string(i)); ++i)
            out.push_back(shell::labelText(holder->getChildByNameSequence("plank_" + std::to_string(i) + "|txt")));
        return out;
    }
    // A tap on row i, or on the DONE button (the test list lays that over its rows).
    void tapRow(const std::shared_ptr<XRSelectionListPopup>& popup, size_t i) {
        shelltest::tap(std::dynamic_pointer_cast<KTMovieClip>(popup->rowHolder()->getChildByName("plank_" + std::to_string(i))));
        frames(0.2);
    }
    void tapDone(const std::shared_ptr<XRSelectionListPopup>& popup) {
        shelltest::tap(std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("popup|close_btn")));
        frames(0.2);
    }
};

// The sample's 31 gifts: the page button's list offers both pages with the
// current one marked, and a finger on "2" then DONE shows page 2; the sort
// button's list offers the categories, and another one shows its entries
// (none of the sample's), each list closing as it is done.
TEST_F(NewsListsInShellTest, ThePageAndSortListsChooseThroughTheShellsList) {
    replyFromSample("XRNewsLayer.json");
    auto screen = news();
    ASSERT_TRUE(screen);
    frames(1);
    ASSERT_EQ(screen->visibleArray().size(), 30u);
    const auto bar = [&](const std::string& path) { return screen->part("header_holder|sortClip|sort_clip|" + path); };

    shell->sounds.clear();
    touch(bar("page_btn"));
    auto pages = list();
    ASSERT_TRUE(pages);
    EXPECT_EQ(rowsOf(pages), (std::vector<std::string>{"1", "2", "Cancel"}));
    EXPECT_EQ(pages->currentSelection(), std::optional<std::string>("1"));
    tapRow(pages, 1);
    EXPECT_EQ(pages->currentSelection(), std::optional<std::string>("2"));
    tapDone(pages);
    EXPECT_TRUE(closesWithin(pages, 3.0));
    // The button and the row click; DONE closes with the back sound.
    EXPECT_EQ(shell->sounds, (std::vector<std::string>{"click", "click", "cancel_and_back_button_press"}));
    EXPECT_EQ(screen->currentPage(), 2);
    ASSERT_EQ(screen->visibleArray().size(), 1u);
    EXPECT_EQ(shell::labelText(bar("page_btn|info_txt_wrapper|txt")), "Page 2");

    touch(bar("sort_btn"));
    auto sorts = list();
    ASSERT_TRUE(sorts);
    EXPECT_EQ(rowsOf(sorts), (std::vector<std::string>{"Gifts", "Messages", "Social", "Wars"}));
    EXPECT_EQ(sorts->currentSelection(), std::optional<std::string>("Gifts"));
    tapRow(sorts, 3);
    tapDone(sorts);
    EXPECT_TRUE(closesWithin(sorts, 3.0));
    EXPECT_EQ(screen->sortOption(), "Wars");
    EXPECT_EQ(screen->currentPage(), 1);
    EXPECT_TRUE(screen->visibleArray().empty());
    EXPECT_TRUE(screen->part("news_holder")->children().empty());
}

}  // namespace
