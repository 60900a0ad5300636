// The profile's wall: posts with three comments or all of them, the stacking
// after an expansion, the post, comment and delete requests, and the
// portraits that open their authors' cards.

#include <gtest/gtest.h>

#include "framework/display/render/KTVisit.h"
#include "tests/game/social/profile/ProfileFixture.h"
#include "tests/support/SampleLibraries.h"

namespace {

// Feeds made-up server replies to a profile screen and checks the posts, comment rows and frames
// it builds, and the requests and popups that clicks lead to. The static builders nest into one
// another: a wall holds posts, a post holds comments, and each number given to them shows up in
// names and ids. openWall opens the screen, plays frames and then delivers the reply, so posts can
// be looked up only after it returns. postAt and replyAt find nodes by zero-based index. Submitted
// requests and delegate calls pile up in the fixture's recorders, so a test with several steps
// clears them in between.
struct WallTest : profiletest::ProfileFixture {
    // The wall as the server sends it: posts with their replies, the wall's
    // owner and the player's stats.
    static Value comment(int n) {
        // The id follows the number: comment(2) is written by "Fan 2" with id 102, the id a click
        // on that portrait must ask for.
        return Value::dictionary({{"player_name", "Fan " + std::to_string(n)}, {"body", "Comment " + std::to_string(n)},
                                  {"player_id", 100 + n}, {"time", 1700000000}});
    }
    // Times differ by one per post, so a time names its post: post 0 has 1700000000, the post_time
    // that comment and delete requests carry.
    static Value post(int n, int comments) {
        Value replies = Value::array();
        // Comments count from 1 while their rows count from 0, so the row reply_1 shows "Comment
        // 2".
        for (int k = 0; k < comments; ++k) replies.append(comment(k + 1));
        return Value::dictionary({{"player_name", "Author " + std::to_string(n)}, {"body", "Post number " + std::to_string(n)},
                                  {"time", 1700000000 + n}, {"player_id", 50 + n}, {"replies", replies}});
    }
    // One post for each number in the list, the number being its comments: wall({3, 4, 0}) gives
    // post 0 three comments, post 1 four and post 2 none.
    static Value wall(std::initializer_list<int> comments, int owner = 9) {
        Value posts = Value::array();
        int n = 0;
        for (int c : comments) posts.append(post(n++, c));
        return Value::dictionary(
            {{"profileWall", Value::dictionary({{"posts", posts}, {"player_id", owner}, {"profile_msg", "Hold the line."},
                                                {"notification_news", 0}, {"notification_wall", 0}, {"max_chars", 140}})},
             {"update_player_stats", Value::dictionary({{"name", "Vesper"}, {"level", 12}, {"rank_img", "r7.png"},
                                                        {"empire", "wolves"}, {"faction", 2},
                                                        {"general", "placeholder/disc_blue.png"}})}});
    }
    // Null when the screen does not open, so callers assert the result first. The target decides
    // whose profile it is: "0" gets delete buttons, "2" does not.
    std::shared_ptr<XRProfileLayer> openWall(const char* target, const Value& view) {
        auto screen = open(target, Value::dictionary({{"start_tab", "profileWall"}}));
        if (!screen) return nullptr;
        frames(10);
        replyResults("profileWall", view);
        return screen;
    }
    std::shared_ptr<XRProfileWallPost> postAt(const std::shared_ptr<XRProfileLayer>& screen, int i) {
        // Null when there is no such post or the node is of another type.
        return std::dynamic_pointer_cast<XRProfileWallPost>(screen->content("wall_header|post_attach|post_" + std::to_string(i)));
    }
    // Counts the rows really built, not the comments in the reply. The post must have a
    // reply_holder, as the cast is not checked.
    static size_t shownReplies(const std::shared_ptr<XRProfileWallPost>& post) {
        return std::dynamic_pointer_cast<KTMovieClip>(post->getChildByName("reply_holder"))->children().size();
    }
    // The label a post's wrapper shows, and whether it is visible.
    static std::pair<std::string, bool> link(const std::shared_ptr<XRProfileWallPost>& post) {
        auto wrapper = post->getChildByName("comments_wrapper");
        return {profile::shownText(wrapper), wrapper->isVisible()};
    }
    // A wall of one post whose first comment runs over several lines.
    static Value wallWithALongComment() {
        Value view = wall({2});
        std::string body;
        for (int i = 0; i < 12; ++i) body += "a long comment that wraps ";
        // The edit must reach the dictionary inside view. If these lookups gave copies, the
        // comment would stay on one line and the wrap check in the long-comment test would stop
        // it.
        view["profileWall"]["posts"][0]["replies"][0].setObjectForKey(Value("body"), Value(body));
        return view;
    }
    static std::shared_ptr<KTMovieClip> replyAt(const std::shared_ptr<XRProfileWallPost>& post, int i) {
        // Null for a row that is not built, such as index 3 of a post limited to three comments.
        return std::dynamic_pointer_cast<KTMovieClip>(post->getChildByNameSequence("reply_holder|reply_" + std::to_string(i)));
    }
};

TEST_F(WallTest, ThreeCommentsShowWhollyAndFourOfferTheRest) {
    // Three, four and no comments lie on both sides of the limit of three, plus the empty case.
    auto screen = openWall("2", wall({3, 4, 0}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->maxChars(), 140u);
    auto three = postAt(screen, 0), four = postAt(screen, 1), none = postAt(screen, 2);
    ASSERT_TRUE(three && four && none);
    EXPECT_EQ(shownReplies(three), 3u);
    EXPECT_FALSE(link(three).second);
    EXPECT_EQ(shownReplies(four), 3u);
    // The label names the total, 4, and not the single comment that is hidden.
    EXPECT_EQ(link(four), (std::pair<std::string, bool>{"View all 4 comments", true}));
    EXPECT_FALSE(four->postIsExpanded());
    EXPECT_EQ(shownReplies(none), 0u);
    EXPECT_FALSE(link(none).second);
    EXPECT_EQ(text(screen->content("wall_header|input_txt_wrapper|txt")), "Leave a wall post...");
    EXPECT_EQ(text(three->getChildByName("name_txt")), "Author 0:");

    // Posts stack by their heights; the scroll height ends below the last.
    float y = 0;
    // Posts go down towards negative y. With heights h0 and h1 the positions are 0, -h0 and -(h0 +
    // h1), and after the loop y is minus the sum of all three.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(postAt(screen, i)->position().y, y) << i;
        // Without this, posts of zero height lying on top of each other would pass the position
        // check.
        EXPECT_GT(postAt(screen, i)->getCommentHeight(), 0) << i;
        y -= postAt(screen, i)->getCommentHeight();
    }
    const float attachY = screen->content("wall_header|post_attach")->position().y;
    // Turns the nested offsets into one depth. With the holder at -20, the attach point at -30 and
    // y at -300, the height is 20 + 30 + 300 + 4 = 354.
    EXPECT_FLOAT_EQ(scrollHeight().first, -screen->menuHolder()->position().y - attachY - y + 4);
    // True for the first fill; the expansion and refresh test expects false, as the list must then
    // keep its place.
    EXPECT_TRUE(scrollHeight().second);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(WallTest, ExpandingAPostRestacksThePostsBelowIt) {
    auto screen = openWall("2", wall({5, 1}));
    ASSERT_TRUE(screen);
    auto first = postAt(screen, 0), second = postAt(screen, 1);
    // Taken before the click because the same node changes its height; the collapse must return to
    // exactly this value.
    const float before = first->getCommentHeight();
    // The wrapper is a toggle: this click expands the post and the next one on it collapses it.
    click(first->getChildByName("comments_wrapper"));
    EXPECT_TRUE(first->postIsExpanded());
    EXPECT_EQ(shownReplies(first), 5u);
    EXPECT_EQ(link(first).first, "View fewer comments");
    EXPECT_GT(first->getCommentHeight(), before);
    // The first post sits at 0, so the second lies exactly one height of the first below it.
    EXPECT_FLOAT_EQ(second->position().y, -first->getCommentHeight());
    EXPECT_FALSE(scrollHeight().second);

    click(first->getChildByName("comments_wrapper"));
    EXPECT_EQ(shownReplies(first), 3u);
    EXPECT_FLOAT_EQ(first->getCommentHeight(), before);
    // The post below must come back up too, so heights may not add up over repeated toggles.
    EXPECT_FLOAT_EQ(second->position().y, -before);

    // A refresh rebuilds every post limited again, without scrolling up.
    click(first->getChildByName("comments_wrapper"));
    Value refreshed = wall({5, 1});
    // The answer to a comment carries the wall under its own id in place of "profileWall". The new
    // key is set before the old one is removed, since its value is read from there.
    refreshed.setObjectForKey(Value("wall_comment"), refreshed["profileWall"]);
    refreshed.asDictionary()->removeObjectForKey(Value("profileWall"));
    replyResults("wall_comment", refreshed);
    // Looked up again, because the pointer in first belongs to the post from before the rebuild.
    EXPECT_EQ(shownReplies(postAt(screen, 0)), 3u);
    EXPECT_FALSE(scrollHeight().second);
}

TEST_F(WallTest, EnteredTextsPostAndCommentWithTheirFieldsPlaceholders) {
    auto screen = openWall("2", wall({1}));
    ASSERT_TRUE(screen);
    // Clicks a field and returns the context its text entry was opened with, or nil when no entry
    // opened.
    auto contextOf = [&](const sg::NodePtr& node) {
        click(node);
        return screen->textEntryView() ? screen->textEntryView()->context() : Value();
    };
    const Value postContext = contextOf(screen->content("wall_header|input_txt_wrapper"));
    ASSERT_FALSE(postContext.isNil());
    // An empty text must submit nothing, so the list is still empty when the real text follows.
    screen->finishEntry("", postContext);
    EXPECT_TRUE(dataFactory->submitted.empty());
    screen->finishEntry("Hello wall", postContext);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"wall_post"});
    // The request is the context plus the body. The player_id is 9, the wall's owner, not an
    // author.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"default", "Leave a wall post..."}, {"type", "wall_post"}, {"player_id", 9},
                                 {"body", "Hello wall"}}));

    // The entry's own Done runs the comment's call.
    dataFactory->clear();
    // Calling finishEntry by hand skipped the entry's own closing, so it is closed here and given
    // frames before the next field is clicked.
    auto entry = screen->textEntryView();
    ASSERT_TRUE(entry);
    entry->closeFromUserAction();
    frames(30);
    click(postAt(screen, 0)->getChildByName("reply_wrapper"));
    // The entry from the first click is used again, so the screen has to keep one view for both
    // fields.
    entry->inputField()->setText("Nice");
    entry->donePressed(Value());
    frames(30);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"wall_comment"});
    // The post_time says which post is commented on. The type is "comment" although the action is
    // "wall_comment".
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"default", "Leave a comment..."}, {"type", "comment"}, {"player_id", 9},
                                 {"post_time", 1700000000}, {"body", "Nice"}}));
}

TEST_F(WallTest, OnlyTheOwnWallDeletesAndPortraitsOpenTheirAuthors) {
    auto other = openWall("2", wall({2}));
    ASSERT_TRUE(other);
    EXPECT_FALSE(postAt(other, 0)->getChildByName("close_btn")->isVisible());

    // Both replies name the same owner, 9, so only the target the screen was opened with can make
    // the difference.
    auto own = openWall("0", wall({2}));
    ASSERT_TRUE(own);
    auto post = postAt(own, 0);
    EXPECT_TRUE(post->getChildByName("close_btn")->isVisible());
    click(post->getChildByName("close_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"delete_wall_post"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"post_time", 1700000000}}));

    // Drops the calls made so far, leaving just the two portrait clicks to count.
    delegate->calls.clear();
    click(post->getChildByNameSequence("reply_holder|reply_1|icon_holder"));
    click(post->getChildByName("icon_holder"));
    ASSERT_EQ(asked().size(), 2u);
    // Row reply_1 holds comment(2), hence 102; post 0 has the author id 50.
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XRProfilePopup", Value::dictionary({{"id", 102}})}));
    EXPECT_EQ(asked()[1], (std::pair<std::string, Value>{"XRProfilePopup", Value::dictionary({{"id", 50}})}));
}

// A comment over several lines pushes its time line under the text, the
// frame's bottom under the time line, and the next comment under the frame.
TEST_F(WallTest, ALongCommentGrowsItsFrameAndPushesTheNextOneDown) {
    auto screen = openWall("2", wallWithALongComment());
    ASSERT_TRUE(screen);
    auto post = postAt(screen, 0);
    ASSERT_TRUE(post);
    auto first = replyAt(post, 0), second = replyAt(post, 1);
    ASSERT_TRUE(first && second);
    auto text = first->getChildByNameSequence("info_txt_wrapper|txt");
    auto time = first->getChildByName("time_txt_wrapper");
    auto bottom = first->getChildByName("bottom");
    // Labels hang down from their y, so the lower edge is y minus the height.
    const float textBottom = first->getChildByName("info_txt_wrapper")->position().y - profile::labelHeight(text);
    const float timeBottom = time->position().y - profile::labelHeight(first->getChildByNameSequence("time_txt_wrapper|txt"));
    // Stops the test if the text fits one line, as the checks below would then show nothing about
    // growth.
    ASSERT_LT(textBottom, -60) << "the comment does not wrap";
    EXPECT_FLOAT_EQ(time->position().y, textBottom);
    EXPECT_LT(bottom->position().y, timeBottom);
    // The bottom piece's y is measured inside the first row and the second row's y in the holder;
    // they agree because the first row starts at 0.
    EXPECT_FLOAT_EQ(second->position().y, bottom->position().y);
    // The sides reach from the top piece down to the bottom one.
    auto left = first->getChildByName("left");
    // Scale times unscaled height is the drawn length: a piece 20 high at scale 6 spans 120, from
    // a top at 0 to a bottom at -120.
    EXPECT_NEAR(left->scaleY() * shell::boundsHeight(left.get()),
                first->getChildByName("top")->position().y - bottom->position().y, 0.5);
    // The one-line comment below has the shorter frame, by the lines the long one wraps to.
    EXPECT_GT(second->getChildByName("bottom")->position().y, bottom->position().y + 30);
}

// A comment layout without its bottom piece or its time line, or with a
// plain picture where the time line goes, still fills: what it has is placed.
TEST_F(WallTest, ACommentLayoutMissingPiecesStillFills) {
    const std::string description = xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/social/profile/layouts/menu_profile.txt");
    // Both texts are what follows "child " in the layout, the child's name and then its symbol.
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"no bottom", "bottom frame_bar\n", "bottom_gone frame_bar\n"},
        {"no time line", "time_txt_wrapper time_wrapper\n", "time_gone time_wrapper\n"},
        {"a picture for the time", "time_txt_wrapper time_wrapper\n", "time_txt_wrapper panel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the comment's symbol changes: its child and, for a renamed one, its layer.
        std::string changed = description;
        const auto begin = changed.find("symbol plank_reply ");
        // When no symbol follows, end is npos, and substr and replace then both run to the end of
        // the text.
        const auto end = changed.find("\nsymbol ", begin + 1);
        ASSERT_NE(begin, std::string::npos);
        std::string block = changed.substr(begin, end - begin);
        const std::string from = std::string("child ") + c.from, to = std::string("child ") + c.to;
        ASSERT_NE(block.find(from), std::string::npos);
        block.replace(block.find(from), from.size(), to);
        // The name is the part before the first space: "bottom frame_bar" gives "bottom".
        const std::string oldName = std::string(c.from).substr(0, std::string(c.from).find(' '));
        const std::string newName = std::string(c.to).substr(0, std::string(c.to).find(' '));
        // The 7 covers "layer " and the line break, so "layer bottom" with its break is 7 + 6 = 13
        // characters. The picture case keeps its name and needs no change here.
        if (oldName != newName) block.replace(block.find("layer " + oldName + "\n"), 7 + oldName.size(), "layer " + newName + "\n");
        changed.replace(begin, end - begin, block);
        // Put in place before the screen opens, so that the comment rows are built from the
        // changed layout.
        library("profile/menu_profile.xml", changed);

        auto screen = openWall("2", wallWithALongComment());
        ASSERT_TRUE(screen);
        auto post = postAt(screen, 0);
        ASSERT_TRUE(post);
        auto first = replyAt(post, 0);
        ASSERT_TRUE(first && replyAt(post, 1));
        EXPECT_EQ(profile::shownText(first->getChildByName("info_txt_wrapper")).substr(0, 6), "a long");
        auto time = first->getChildByName("time_txt_wrapper");
        auto bottom = first->getChildByName("bottom");
        // Only the picture case has both pieces; the frame must still end below whatever stands in
        // the time line's place.
        if (time && bottom) EXPECT_LT(bottom->position().y, time->position().y - profile::labelHeight(time));
        // Without a time line the bottom is expected at -40, however long the text is.
        if (!time && bottom) EXPECT_FLOAT_EQ(bottom->position().y, -40);
    }
}

TEST_F(WallTest, AFramePieceWithoutHeightKeepsItsScale) {
    auto screen = openWall("2", wall({1}));
    ASSERT_TRUE(screen);
    // Taken straight from the library rather than from a wall, so the test can fill the same row
    // twice and change its pieces in between.
    auto row = std::dynamic_pointer_cast<XRProfileWallComment>(screen->getAssetForLinkName("plank_reply"));
    ASSERT_TRUE(row);
    auto left = std::dynamic_pointer_cast<KTMovieClip>(row->getChildByName("left"));
    auto right = row->getChildByName("right");
    // A fill with a real piece stretches both sides to the frame's height.
    row->populateWithDictionaryLoaderTargetSelectorParams(comment(1), screen, screen, "pressProfileImage:params:", Value());
    const float stretched = left->scaleY();
    EXPECT_GT(stretched, 0);
    EXPECT_FLOAT_EQ(right->scaleY(), stretched);
    // An empty piece: the scale stays as it was, and finite.
    left->removeAllChildrenWithCleanup(true);
    // The bounds must be reset once the children are gone, so that the piece measures as empty.
    // Dividing the frame's height by zero would make the scale infinite.
    kt::resetBounds(left.get());
    left->setScaleY(0.5f);
    right->setScaleY(0.5f);
    row->populateWithDictionaryLoaderTargetSelectorParams(comment(1), screen, screen, "pressProfileImage:params:", Value());
    EXPECT_FLOAT_EQ(left->scaleY(), 0.5f);
    // Only the left piece was emptied, yet the right one must keep its scale too: both sides go by
    // the left one's height.
    EXPECT_FLOAT_EQ(right->scaleY(), 0.5f);
}

}  // namespace
