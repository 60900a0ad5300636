// The news screen: pages of 30 planks, the "(more...)" button by the text's
// height, unfolding one plank at a time, read marks, refreshes that keep the
// page, the reply options and portraits, and the WALL tab.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTText.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/social/news/XRNewsLayer.h"
#include "game/social/profile/XRProfileClips.h"
#include "platform/app/Input.h"
#include "tests/game/social/profile/ProfileFixture.h"

namespace {

// Texts measure as tall as a test says; others as the text layer does.
struct TallTexts : NSStringMethodsIOS7 {
    // Keyed by the exact text. A test must fill this before it opens the screen, because the
    // planks are measured while they are being filled.
    std::map<std::string, float> heights;
    // A known text gets the whole width it was offered and its set height, whatever the font or
    // line break mode. Any other text goes on to the base class.
    sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string, const KTFontPtr& font,
                                                                    sg::Size size, int mode) const override {
        auto it = heights.find(string);
        if (it != heights.end()) return {size.width, it->second};
        return NSStringMethodsIOS7::multiLineSizeForStringWithFontWithSizeAndLineBreakMode(string, font, size, mode);
    }
};

struct NewsTest : profiletest::ProfileFixture {
    TallTexts measure;

    void SetUp() override {
        // Installed before the base set-up, so that whatever is measured from then on already goes
        // through this object.
        NSStringMethods::setStringMethods(&measure);
        ProfileFixture::SetUp();
        useLibraries("tests/game/social/news/layouts");
    }
    void TearDown() override {
        ProfileFixture::TearDown();
        // The measuring object is a member of the fixture and is installed by address, so it has
        // to be taken out before the fixture is destroyed. The base tear-down runs first, while
        // the object is still in place.
        NSStringMethods::setStringMethods(nullptr);
    }

    // One news entry as the server sends it (the data factory adds its date
    // and its text, the "msg").
    static Value entry(int n, const char* type = "gift_sent", Value extra = Value()) {
        // Every number is derived from n, so a request shows which entry and which field it came
        // from: entry 2 has time 1002, target 702 and player 802. A higher n is also newer, which
        // puts it higher on the screen.
        Value e = Value::dictionary({{"type", type}, {"id", std::to_string(n)}, {"time", 1000 + n},
                                     {"msg", "Entry " + std::to_string(n)}, {"title", "Title " + std::to_string(n)},
                                     {"is_read", false}, {"times_viewed", 0}, {"target_id", 700 + n},
                                     {"player_id", 800 + n}});
        // The extra fields are written last, so a "time", "msg" or "is_read" given by a test
        // replaces the default. Without extras there is no dictionary and the loop is skipped.
        if (auto d = extra.asDictionary())
            for (size_t i = 0; i < d->count(); ++i) e.setObjectForKey(d->keyAt(i), d->valueAt(i));
        return e;
    }
    // The server's news entry of the entries: category "Gifts" holds gift
    // entries, "Social" the others, and with `all` "All" every kind (the
    // screen lists the categories in alphabetical order).
    static Value feed(Value news, bool all = false) {
        // The choices are listed by kind of entry, and the popup for a plank is built from its
        // kind. The kinds "pm" and "ally_request" belong to no category but "All", so tests that
        // use them must ask for it.
        Value responses = Value::dictionary(
            {{"gift_sent", Value::array({"Accept", "Remove", "Cancel"})},
             {"guild", Value::array({"Reply", "Remove", "Cancel"})},
             {"boss", Value::array({"Aid Ally", "Duel", "Invade", "Cancel"})},
             {"player_wall", Value::array({"Reply", "Unknown", "Cancel"})},
             {"pm", Value::array({"Reply", "Cancel"})},
             {"ally_request", Value::array({"Add Ally", "Add ALL Allies", "Cancel"})},
             {"guild_invite", Value::array({"Join Empire", "View Empire", "Cancel"})}});
        Value options = Value::dictionary({{"Gifts", Value::array({"gift_sent"})},
                                           {"Social", Value::array({"guild", "boss", "player_wall", "guild_invite"})}});
        if (all)
            options.setObjectForKey(Value("All"), Value::array({"gift_sent", "guild", "boss", "player_wall",
                                                                "guild_invite", "pm", "ally_request"}));
        return Value::dictionary({{"sort_options", options}, {"responses", responses}, {"news", news}});
    }
    // An entry as the screen holds it: the data factory adds its date and its text.
    Value held(const Value& e) const {
        // The expected date comes from the same parser the results pass through, so the tests do
        // not depend on how a date is written out.
        return featuretest::with(e, {{"date", Value(parser->getDateFromTimestamp(e["time"]))}, {"text", e["msg"]}});
    }
    static Value gifts(int count) {
        Value list = Value::array();
        // Entry n lands at index n, oldest first, which is the reverse of the order on screen: of
        // 31 gifts, index 30 is shown at the top.
        for (int n = 0; n < count; ++n) list.append(entry(n));
        return list;
    }
    static Value without(Value e, const char* key) {
        e.asDictionary()->removeObjectForKey(Value(key));
        return e;
    }
    std::shared_ptr<XRNewsLayer> open(const Value& v) { return show<XRNewsLayer>(v); }
    // The results of "profileWall": the sample's wall with these posts, owned
    // by player 5 with a 140-character limit, and the player's stats with it.
    Value ownWall(const Value& posts) const {
        const Value sampled = sample("profileWall.json")["results"];
        return Value::dictionary(
            {{"update_player_stats", sampled["update_player_stats"]},
             {"profileWall", featuretest::with(sampled["profileWall"], {{"posts", posts}, {"player_id", 5}, {"max_chars", 140}})}});
    }

    static std::shared_ptr<XRNewsPlank> plank(const std::shared_ptr<XRNewsLayer>& s, size_t i) {
        // The visible array holds containers, and the plank is the child "news" inside one.
        // Position and greyness are read from the container, texts and buttons from the plank.
        return std::dynamic_pointer_cast<XRNewsPlank>(s->visibleArray().at(i)->getChildByName("news"));
    }
    // The rows of the last selection list shown.
    std::vector<std::string> listRows() const {
        // Reads the newest recorded call, so lists opened earlier in the same test do not matter.
        // If no list was shown the result is empty.
        auto calls = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        std::vector<std::string> out;
        if (calls.empty()) return out;
        for (const Value& row : *calls.back().args[0].asArray()) out.push_back(row.stringValue());
        return out;
    }
    void choose(const std::shared_ptr<XRNewsLayer>& s, const char* identifier, const std::string& row) {
        // Answers as the selection list would, without opening one. The identifier tells the
        // screen which list the row belongs to, "news_sort" or "news_page_change", so the same
        // text can mean a category or a page.
        s->selectionListDoneWithOptionsUserData(Value(), Value(row), Value::dictionary({{"identifier", identifier}}));
        settle();
    }
    float newsHolderY(const std::shared_ptr<XRNewsLayer>& s) const { return s->part("news_holder")->position().y; }
};

TEST_F(NewsTest, ThirtyOneEntriesMakeTwoPagesReusingThePlanks) {
    // One gift more than a page of 30 holds, so the second page has exactly one plank.
    Value news = gifts(31);
    news.append(entry(99, "guild"));  // another category: neither shown nor counted
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->visibleArray().size(), 30u);
    // This counts every entry that belongs to the category, not only those on the page: 31 here,
    // with 30 planks shown.
    EXPECT_EQ(screen->passedSort(), 31);
    // Planks are 76 apart and the first starts 4 below the holder's top, so index 29 is at -4 -
    // 2204 = -2208.
    for (size_t i = 0; i < 30; ++i) EXPECT_FLOAT_EQ(screen->visibleArray()[i]->position().y, -4.f - 76.f * i) << i;
    EXPECT_FLOAT_EQ(screen->visibleArray()[29]->position().y, -2208);
    // Newest first.
    EXPECT_EQ(text(plank(screen, 0)->getChildByName("title_txt")), "Title 30");
    // Thirty planks of 76 and the margin of 4 make 2284, and subtracting the holder's y adds the
    // part above the list. The flag is true on this first fill and false after the page change
    // below.
    EXPECT_EQ(scrollHeight(), (std::pair<float, bool>{76 * 30 - newsHolderY(screen) + 4, true}));
    EXPECT_EQ(text(screen->part("header_holder|sortClip|sort_clip|page_btn|info_txt_wrapper|txt")), "Page 1");

    click(screen->part("header_holder|sortClip|sort_clip|page_btn"));
    // One row for each page, then Cancel: 31 entries give pages 1 and 2.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"1", "2", "Cancel"}));
    auto first = screen->visibleArray()[0];
    choose(screen, "news_page_change", "2");
    ASSERT_EQ(screen->visibleArray().size(), 1u);
    // Page 2 must use the container that page 1 used at the top, so the object itself is compared
    // and not only its place.
    EXPECT_EQ(screen->visibleArray()[0], first);
    EXPECT_FLOAT_EQ(first->position().y, -4);
    EXPECT_EQ(text(plank(screen, 0)->getChildByName("title_txt")), "Title 0");
    EXPECT_EQ(scrollHeight(), (std::pair<float, bool>{76 - newsHolderY(screen) + 4, false}));
    // The 29 containers that page 2 does not need must leave the holder too, or page 1's entries
    // would still stand below the last plank.
    EXPECT_EQ(screen->part("news_holder")->children().size(), 1u);

    // The current category and Cancel change nothing; another category refills page 1.
    for (const char* row : {"Gifts", "Cancel"}) choose(screen, "news_sort", row);
    // Still page 2: had choosing "Gifts" again been taken for a new category, the screen would
    // have gone back to page 1, as it does for "Social" next.
    EXPECT_EQ(screen->currentPage(), 2);
    choose(screen, "news_sort", "Social");
    EXPECT_EQ(screen->sortOption(), "Social");
    EXPECT_EQ(screen->currentPage(), 1);
    ASSERT_EQ(screen->visibleArray().size(), 1u);
    EXPECT_EQ(text(plank(screen, 0)->getChildByName("title_txt")), "Title 99");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Newest first: an entry one second newer shows above, and a time that
// reads as no number (sent as "nan") sorts below every entry with a time,
// without mixing up the order of the others.
TEST_F(NewsTest, EntriesShowNewestFirstAndTimesThatAreNoNumberLast) {
    // A number that is not a number compares false with everything, so sorting by a plain "newer
    // than" would have no consistent order. The two stand among the others here because that is
    // where they could upset the order of their neighbours.
    const Value times[] = {Value(1), Value("nan"), Value(9), Value(3), Value("NaN"), Value(4), Value(2)};
    Value news = Value::array();
    // Each entry is numbered by its index, so a title leads back to its time: "Title 2" is time 9
    // and "Title 5" is time 4.
    for (size_t i = 0; i < std::size(times); ++i)
        news.append(entry(static_cast<int>(i), "gift_sent", Value::dictionary({{"time", times[i]}})));
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    std::vector<std::string> shown;
    for (size_t i = 0; i < screen->visibleArray().size(); ++i) shown.push_back(text(plank(screen, i)->getChildByName("title_txt")));
    ASSERT_EQ(shown.size(), std::size(times));
    // Times 9, 4, 3, 2, 1, then the two without a number in either order.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{"Title 2", "Title 5", "Title 3", "Title 6", "Title 0"}));
    // Compared as a set, since two entries without a usable time have no order between them.
    EXPECT_EQ(std::set<std::string>(shown.begin() + 5, shown.end()), (std::set<std::string>{"Title 1", "Title 4"}));
}

TEST_F(NewsTest, AReusedPlankDropsTheHeroCardAndIconOfItsLastEntry) {
    // The hero card is built from the heroes' own layout files, which the news fixture does not
    // load by itself.
    useLibraries("tests/game/heroes/layouts");
    Value news = gifts(31);
    // The newest entry (page 1's first plank) has both; entry 0 (page 2's) neither.
    const Value hero = Value::dictionary({{"name", "Hero"}, {"holder_filename", std::string(kGraphicsUrl) +
                                                                                   "lieutenant_portraits/lieutenant.xml"},
                                          {"image_filename", "placeholder/disc_blue.png"}});
    // Index 30 is the newest of the 31 gifts, so its hero and icon land on the first plank of page
    // 1.
    news.asArray()->set(30, entry(30, "gift_sent", Value::dictionary({{"lt", hero}, {"icon", "placeholder/disc_red.png"}})));
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    settle();
    auto first = plank(screen, 0);
    // Both lookups are functions, so they search the holders again on each call and see what is
    // there after the page change.
    const auto heroCard = [&] { return heroes::clipOf(first->getChildByName("icon_holder"))->findChildByName("lieutenant_holder"); };
    const auto icon = [&] {
        return heroes::clipOf(first->getChildByName("news_icon_holder"))->findChildByName(KTLayerBase::kHolderContentsName);
    };
    // Both must be present first; otherwise finding them gone on page 2 would prove nothing.
    ASSERT_TRUE(heroCard());
    ASSERT_TRUE(icon());

    choose(screen, "news_page_change", "2");
    // The same plank object now shows entry 0, so an empty holder means that the refill cleared
    // it, not that a new plank started out empty.
    ASSERT_EQ(plank(screen, 0), first);
    EXPECT_EQ(text(first->getChildByName("title_txt")), "Title 0");
    EXPECT_FALSE(heroCard());
    EXPECT_FALSE(icon());
}

// Each plank shows its entry's title and date, and its arrow marks the
// entries never viewed.
TEST_F(NewsTest, APlankShowsItsEntryAndMarksTheUnviewed) {
    // The arrow turns "old" from one view on; 0 and a negative count both show as "new".
    const std::pair<int, const char*> cases[] = {{0, "new"}, {2, "old"}, {-1, "new"}, {1, "old"}};
    Value news = Value::array();
    // Numbers that fall from 10 make the times fall as well, so case i is shown on plank i even
    // though the screen sorts the entries.
    for (size_t i = 0; i < std::size(cases); ++i)
        news.append(entry(static_cast<int>(10 - i), "gift_sent", Value::dictionary({{"times_viewed", cases[i].first}})));
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->visibleArray().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        auto p = plank(screen, i);
        EXPECT_EQ(heroes::clipOf(p->getChildByName("arrow"))->currentFrameLabel(), cases[i].second);
        EXPECT_EQ(text(p->getChildByName("title_txt")), "Title " + std::to_string(10 - i));
        EXPECT_EQ(text(p->getChildByName("date_txt")), held(news[i])["date"].stringValue());
    }
}

// The sort button lists the categories in order with the current one marked,
// and the choice made in that list shows the category.
TEST_F(NewsTest, TheSortButtonOffersTheCategories) {
    Value news = gifts(2);
    news.append(entry(99, "guild"));
    // With every category present "All" comes first in the alphabet, so the screen starts on it
    // and shows both gifts and the guild entry.
    auto screen = open(feed(news, true));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->sortOption(), "All");
    EXPECT_EQ(screen->visibleArray().size(), 3u);
    EXPECT_EQ(text(screen->part("header_holder|sortClip|sort_clip|sort_btn|info_txt_wrapper|txt")), "Sort by");
    delegate->calls.clear();
    click(screen->part("header_holder|sortClip|sort_clip|sort_btn"));
    // Only the categories are listed; unlike the page list, this one has no Cancel row.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"All", "Gifts", "Social"}));
    auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].args[1], Value("Select A Category"));
    EXPECT_EQ(lists[0].args[2], Value("All"));
    EXPECT_FALSE(delegate->sounds().empty());
    // The answer carries the very user data the screen passed along with its list, so this also
    // checks that the screen recognises its own list again.
    screen->selectionListDoneWithOptionsUserData(Value(), Value("Social"), lists[0].args[4]);
    settle();
    ASSERT_EQ(screen->visibleArray().size(), 1u);
    EXPECT_EQ(text(plank(screen, 0)->getChildByName("title_txt")), "Title 99");
}

// The tab badges show the counts the server sends; a count of 0 hides its badge.
TEST_F(NewsTest, TheTabBadgesShowTheServersCounts) {
    Value view = feed(gifts(1));
    view.setObjectForKey(Value("notification_news"), Value(3));
    view.setObjectForKey(Value("notification_wall"), Value(0));
    auto screen = open(view);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->part("news_buttons|notifications_news")->isVisible());
    EXPECT_EQ(text(screen->part("news_buttons|notifications_news|info_txt_wrapper|txt")), "3");
    // The wall's count was sent as 0, so its badge is hidden while the one for news stays visible.
    EXPECT_FALSE(screen->part("news_buttons|notifications_wall")->isVisible());
}

TEST_F(NewsTest, TheMoreButtonShowsFromAFortyFivePointText) {
    // 44.9 and 45 lie on either side of the limit, which itself counts as long; 12 and 80 are
    // plain cases far from it.
    const std::pair<float, bool> cases[] = {{44.9f, false}, {45.f, true}, {12.f, false}, {80.f, true}};
    Value news = Value::array();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string words = "Text " + std::to_string(i);
        // The height is tied to the text that this entry carries as its "msg", so each plank
        // measures its own case.
        measure.heights[words] = cases[i].first;
        news.append(entry(static_cast<int>(10 - i), "gift_sent", Value::dictionary({{"msg", words}})));
    }
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto p = plank(screen, i);
        EXPECT_EQ(p->getChildByName("more_btn")->isVisible(), cases[i].second) << cases[i].first;
        auto label = std::dynamic_pointer_cast<KTLabel>(p->getChildByNameSequence("info_txt_clip|info_txt"));
        // A long text is cut to the folded height, while a short one keeps its measured height: 80
        // shows at the folded height, 12 stays 12.
        const float shown = cases[i].second ? XRNewsPlank::kFoldedTextHeight : cases[i].first;
        EXPECT_FLOAT_EQ(label->dimensions().height, shown) << cases[i].first;
        // The label's y must follow its height, so a 12-point text stands at -12; changing one
        // without the other would shift the text inside its clip.
        EXPECT_FLOAT_EQ(label->position().y, -shown) << cases[i].first;
    }
}

TEST_F(NewsTest, UnfoldingASecondPlankFoldsTheFirst) {
    Value news = gifts(5);
    // A plank grows by what its text measures beyond the folded 45 points: 65 - 45 = 20, and 75 -
    // 45 = 30 for the other.
    measure.heights["Long A"] = 65;  // grows by 20
    measure.heights["Long B"] = 75;  // grows by 30
    // Entries 50 and 20 are newer than the gifts numbered 0 to 4, which puts the two long texts on
    // the first two planks.
    news.append(entry(50, "gift_sent", Value::dictionary({{"msg", "Long A"}})));  // index 0
    news.append(entry(20, "gift_sent", Value::dictionary({{"msg", "Long B"}})));  // index 1
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    // The folded height and places are kept before any click, so that each later check measures
    // from the folded state and not from the step before.
    const float page = screen->pageHeight();
    std::vector<float> ys;
    for (const auto& c : screen->visibleArray()) ys.push_back(c->position().y);

    click(plank(screen, 0)->getChildByName("more_btn"));
    // Everything below the opened plank moves down by its growth, from the very next plank to the
    // last one checked, and the scroll height grows by the same 20.
    EXPECT_FLOAT_EQ(screen->visibleArray()[1]->position().y, ys[1] - 20);
    EXPECT_FLOAT_EQ(screen->visibleArray()[4]->position().y, ys[4] - 20);
    EXPECT_FLOAT_EQ(scrollHeight().first, page + 20);
    EXPECT_FALSE(plank(screen, 0)->getChildByName("more_btn")->isVisible());
    // The middle piece is 2 high and is stretched to take in the growth: (2 + 20) / 2 = 11.
    EXPECT_FLOAT_EQ(plank(screen, 0)->getChildByNameSequence("sections|middle")->scaleY(), 11);

    // Opening the second plank has two effects in one click: the first gives back its 20 and the
    // second takes 30.
    click(plank(screen, 1)->getChildByName("more_btn"));
    EXPECT_TRUE(plank(screen, 0)->getChildByName("more_btn")->isVisible());
    EXPECT_FLOAT_EQ(plank(screen, 0)->getChildByNameSequence("sections|middle")->scaleY(), 1);
    // Folded back, its frame closes again: the bottom piece right under the 2-high middle.
    EXPECT_FLOAT_EQ(plank(screen, 0)->getChildByNameSequence("sections|bottom")->position().y,
                    plank(screen, 0)->getChildByNameSequence("sections|middle")->position().y - 2);
    // The second plank is back at its folded place, because only the growth of a plank above it
    // could move it and the first is closed again.
    EXPECT_FLOAT_EQ(screen->visibleArray()[1]->position().y, ys[1]);
    // Planks from index 2 on are 30 lower than when folded, not 50; growths left to add up would
    // show here.
    for (size_t i = 2; i < ys.size(); ++i) EXPECT_FLOAT_EQ(screen->visibleArray()[i]->position().y, ys[i] - 30) << i;
    const auto middle = plank(screen, 1)->getChildByNameSequence("sections|middle");
    // With the middle stretched to 2 + 30 = 32 high, the bottom piece has to start 32 below the
    // middle's top to leave no gap.
    EXPECT_FLOAT_EQ(plank(screen, 1)->getChildByNameSequence("sections|bottom")->position().y,
                    middle->position().y - 2 - 30);
    EXPECT_EQ(scrollHeight(), (std::pair<float, bool>{page + 30, false}));

    // A page change fills the planks folded again.
    choose(screen, "news_page_change", "1");
    // Page 1 was already current, and choosing it again still refills the planks, whereas choosing
    // the current category does nothing.
    EXPECT_TRUE(plank(screen, 1)->getChildByName("more_btn")->isVisible());
    EXPECT_FLOAT_EQ(screen->visibleArray()[2]->position().y, ys[2]);
}

TEST_F(NewsTest, ReadMarksGreyTheirPlank) {
    // Seventy gifts make pages of 30, 30 and 10. Page 3 therefore holds entries 9 down to 0, with
    // entry 9 on the first plank and entry 8, sent as already read, on the second.
    Value news = gifts(70);
    news.asArray()->set(8, entry(8, "gift_sent", Value::dictionary({{"is_read", true}})));
    auto screen = open(feed(news));
    ASSERT_TRUE(screen);
    choose(screen, "news_page_change", "3");
    ASSERT_EQ(screen->visibleArray().size(), 10u);
    auto container = screen->visibleArray()[0];
    EXPECT_FALSE(container->grayscale());
    // The reply names an entry by kind and id; id 9 is the first plank on this page.
    reply("news_mark_as_read", Value::dictionary({{"type", "gift_sent"}, {"id", "9"}, {"mark_as_read", true}}));
    EXPECT_TRUE(container->grayscale());
    // No entry has id 404, so this unread mark must not touch the plank greyed just before.
    reply("news_mark_as_read", Value::dictionary({{"type", "gift_sent"}, {"id", "404"}, {"mark_as_read", false}}));
    EXPECT_TRUE(container->grayscale());
    // An entry read before shows grey, and an unread mark brings its colour back.
    auto wasRead = screen->visibleArray()[1];
    EXPECT_TRUE(wasRead->grayscale());
    // Entry 8 came as read, so the mark has to work in both directions and not only turn planks
    // grey.
    reply("news_mark_as_read", Value::dictionary({{"type", "gift_sent"}, {"id", "8"}, {"mark_as_read", false}}));
    EXPECT_FALSE(wasRead->grayscale());
    // A later choice on the read entry sends no second mark.
    dataFactory->clear();
    // The first plank is entry 9, which became read only through the reply above.
    click(plank(screen, 0)->getChildByName("sections"));
    auto popups = delegate->callsNamed("baseLayer:showMultiselectPopup:withTitle:delegate:userData:");
    ASSERT_FALSE(popups.empty());
    screen->multiselectDoneWithOptionsUserData(Value(), Value("Accept"), popups.back().args[3]);
    settle();
    // Without a "news_mark_as_read" in front, this shows that the mark changed the entry the
    // screen holds and not just the plank's colour.
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"accept_gift"});
}

// A category without a list of kinds shows no entry at all, whether the
// server sent no categories or one whose kinds are not a list; a category
// with its list still shows its own.
TEST_F(NewsTest, ACategoryWithoutKindsShowsAnEmptyList) {
    Value news = gifts(3);
    news.append(entry(99, "guild"));
    // The first case takes the categories out of the reply altogether, so the screen has no
    // category to start on.
    Value noCategories = feed(news);
    noCategories.asDictionary()->removeObjectForKey(Value("sort_options"));
    Value kindsAsText = feed(news);
    // "Gifts", first in order, names its kind as a text.
    kindsAsText["sort_options"].setObjectForKey(Value("Gifts"), Value("gift_sent"));
    const std::pair<const char*, Value> cases[] = {{"no categories", noCategories}, {"kinds as a text", kindsAsText}};
    for (const auto& [name, view] : cases) {
        SCOPED_TRACE(name);
        auto screen = open(view);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->visibleArray().empty());
        // No entry may count as passing either; the number of pages is worked out from this count.
        EXPECT_EQ(screen->passedSort(), 0);
        EXPECT_TRUE(screen->part("news_holder")->children().empty());
        click(screen->part("header_holder|sortClip|sort_clip|page_btn"));
        // No entries make no pages, so the list holds Cancel alone and not a page 1.
        EXPECT_EQ(listRows(), std::vector<std::string>{"Cancel"});
    }
    // The category with a list shows its entry.
    auto screen = open(kindsAsText);
    // The screen starts on the broken "Gifts" again, and moving on to "Social" must still work
    // from there.
    ASSERT_TRUE(screen);
    choose(screen, "news_sort", "Social");
    ASSERT_EQ(screen->visibleArray().size(), 1u);
    EXPECT_EQ(text(plank(screen, 0)->getChildByName("title_txt")), "Title 99");
}

TEST_F(NewsTest, RefreshesKeepTheCategoryAndPage) {
    auto screen = open(feed(gifts(70)));
    ASSERT_TRUE(screen);
    choose(screen, "news_page_change", "3");
    ASSERT_EQ(screen->visibleArray().size(), 10u);

    // An action's reply: same category and page, 69 entries now.
    Value fewer = gifts(70);
    // Index 0 is the oldest gift and stood last on page 3, so that page goes from 10 planks to 9
    // while the pages before it stay full.
    fewer.asArray()->removeAt(0);
    reply("remove_newsfeed", feed(fewer));
    // The reply is a whole feed, like the one that opened the screen. Handled as a fresh opening,
    // it would throw the player back to page 1.
    EXPECT_EQ(screen->currentPage(), 3);
    EXPECT_EQ(screen->sortOption(), "Gifts");
    EXPECT_EQ(screen->visibleArray().size(), 9u);
    // The flag is false, so the refreshed list keeps its scroll position.
    EXPECT_FALSE(scrollHeight().second);

    click(screen->part("news_buttons|settings_btn"));
    ASSERT_FALSE(asked().empty());
    EXPECT_EQ(asked().back(), (std::pair<std::string, Value>{"XRSettingsPopup",
                                                              Value::dictionary({{"scroll_to", "Alert Settings"}})}));
}

TEST_F(NewsTest, ReplyOptionsSendTheirRequests) {
    // The boss's owner, 42, is neither the entry's target 703 nor its player 803, so a request
    // built from the wrong field would be noticed.
    const Value boss = entry(3, "boss", Value::dictionary({{"boss_key", "kraken"}, {"boss_owner_id", 42}}));
    // One case is one choice made on one entry in a fresh screen, with everything that should
    // follow: the requests in order, the screens asked for and the tab left current.
    struct Case {
        const char* name;
        Value entry;
        const char* choice;
        std::vector<std::string> sent;   // submitted, in order
        Value lastSent;                  // the last one's parameters
        std::vector<std::pair<std::string, Value>> asked;
        bool wallTab = false;            // the WALL tab is current afterwards
    };
    const Value gift = entry(1);
    // Replying to a guild entry sends no read mark, unlike replying to a wall post or a private
    // message.
    const Value guild = entry(2, "guild");
    const Value wall = entry(5, "player_wall");
    const Value ally = entry(6, "ally_request");
    const Value invite = entry(7, "guild_invite", Value::dictionary({{"guild_id", 77}}));
    // The choices come back in the screen's own words: "Aid Agent", "Add Agent" and "Join
    // Alliance" stand where the feed says "Aid Ally", "Add Ally" and "Join Empire". The screen
    // must match the words on the left.
    const Case cases[] = {
        {"remove marks an unread entry read first", gift, "Remove", {"news_mark_as_read", "remove_newsfeed"},
         Value::dictionary({{"key", "1"}, {"type", "gift_sent"}}), {}},
        {"reply to the alliance opens its chat only", guild, "Reply", {}, Value(),
         {{"XRChatPopup", Value::dictionary({{"target_id", 702}, {"start_tab", "chatEmpireData"}})}}},
        {"cancel sends nothing", gift, "Cancel", {}, Value(), {}},
        {"aid asks for the boss fight", boss, "Aid Agent", {"news_mark_as_read"}, held(boss),
         {{"XRBossFPSFightLayer", Value::dictionary({{"boss_key", "kraken"}, {"owner_id", 42}})}}},
        {"a read entry gets no second mark", featuretest::with(gift, {{"is_read", true}}), "Accept",
         {"accept_gift"}, Value::dictionary({{"key", "1"}}), {}},
        {"an unknown option only marks", entry(4, "player_wall"), "", {"news_mark_as_read"}, held(entry(4, "player_wall")), {}},
        {"reply to a wall post opens the own wall", wall, "Reply", {"news_mark_as_read"}, held(wall),
         {{"profileWall", Value::dictionary({{"target_pid", "0"}, {"type", "all"}, {"money", "false"}})}}, true},
        {"reply to a message opens the private chat", entry(8, "pm"), "Reply", {"news_mark_as_read"}, held(entry(8, "pm")),
         {{"XRChatPopup", Value::dictionary({{"target_id", 708}, {"start_tab", "chatPrivateData"}})}}},
        {"add an ally", ally, "Add Agent", {"news_mark_as_read", "join_army_from_request"},
         Value::dictionary({{"key", "6"}}), {}},
        {"add all allies", ally, "Add ALL Agents", {"news_mark_as_read", "join_army_from_request_all"},
         Value::dictionary({{"key", "6"}}), {}},
        {"join the alliance", invite, "Join Alliance", {"news_mark_as_read", "join_empire_from_request"},
         Value::dictionary({{"key", "7"}}), {}},
        {"look at the alliance", invite, "View Alliance", {"news_mark_as_read", "XREmpireOtherLayer"},
         Value::dictionary({{"guild_id", 77}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The feed includes "All", which becomes the current category; without it, private
        // messages and ally requests would not be shown and there would be no plank to click.
        auto screen = open(feed(Value::array({c.entry}), true));
        ASSERT_TRUE(screen);
        // Whatever the opening recorded is dropped, so the lists compared below hold only what the
        // choice caused.
        dataFactory->clear();
        delegate->calls.clear();
        click(plank(screen, 0)->getChildByName("sections"));
        auto popups = delegate->callsNamed("baseLayer:showMultiselectPopup:withTitle:delegate:userData:");
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].args[1], Value("Responses:"));
        screen->multiselectDoneWithOptionsUserData(Value(), Value(c.choice), popups[0].args[3]);
        settle();
        EXPECT_EQ(dataFactory->submittedIds(), c.sent);
        // The read mark sends the whole entry as the screen holds it, with its added date and
        // text, whereas the actions send only a few keys. Comparing just the last request covers
        // whichever of the two the case ends with.
        if (!c.sent.empty()) EXPECT_EQ(dataFactory->submitted.back().second, c.lastSent);
        EXPECT_EQ(asked(), c.asked);
        // The two highlighted tabs must be opposites: just one of the cases, the reply to a wall
        // post, leaves the wall tab current.
        EXPECT_EQ(screen->part("news_buttons|wall_btn_on")->isVisible(), c.wallTab);
        EXPECT_EQ(screen->part("news_buttons|news_btn_on")->isVisible(), !c.wallTab);
        // Each case, Cancel and the unknown option included, must tell the shell that the list is
        // finished.
        EXPECT_TRUE(delegate->called("baseLayer:selectionListDone:"));
    }
}

// Duel then Invade on one entry: each starts its own fight, and the start
// reply opens the screen of the fight chosen last.
TEST_F(NewsTest, ADuelOpensTheDuelScreenUnlessTheServerRefuses) {
    auto screen = open(feed(Value::array({entry(3, "boss")}), true));
    ASSERT_TRUE(screen);
    // The identifier alone is passed as user data, and it is enough for the screen to take the
    // answer as a reply to the plank clicked last.
    const Value user = Value::dictionary({{"identifier", "newsPlankReply"}});
    click(plank(screen, 0)->getChildByName("sections"));
    screen->multiselectDoneWithOptionsUserData(Value(), Value("Duel"), user);
    ASSERT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"news_mark_as_read", "battle_list_battle_action"}));
    // The opponent is the entry's target, 703, not the player 803 it also names. A duel and an
    // invasion use the same request and differ only in the "duel" flag.
    EXPECT_EQ(dataFactory->submitted[1].second,
              Value::dictionary({{"duel", "1"}, {"opponent_id", 703}, {"from_outside_battle", true}}));
    reply("battle_list_battle_action",
          Value::dictionary({{"battle_result", Value::dictionary({{"IS_DUEL", 1}})}, {"cannot_battle", true}}));
    // The refused reply also carries a battle result marked as a duel, so the screen must look at
    // the refusal before it opens anything.
    EXPECT_FALSE(delegate->called("dontUseBaseLayer:dontUseThisSceneId:withParams:"));
    // A second reply to the same request, this time a fight that may start: the refusal must not
    // have made the screen forget which fight was chosen.
    replyFromSample("battle_list_battle_action.json");
    auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args[0], Value("XRDuelLayer"));
    // The fight as the data factory built it from the sample's reply.
    EXPECT_EQ(opened[0].args[1]["attack_results"].isDictionary(), true);

    dataFactory->clear();
    click(plank(screen, 0)->getChildByName("sections"));
    screen->multiselectDoneWithOptionsUserData(Value(), Value("Invade"), user);
    // The entry is marked again because the server never answered the first mark, so the screen
    // still holds it as unread.
    ASSERT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"news_mark_as_read", "battle_list_battle_action"}));
    EXPECT_EQ(dataFactory->submitted[1].second,
              Value::dictionary({{"duel", "0"}, {"opponent_id", 703}, {"from_outside_battle", true}}));
    // The same sample opened the duel screen before and must now open the invasion screen, so the
    // choice and not the reply decides which one.
    replyFromSample("battle_list_battle_action.json");
    opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    // The recorded calls were not cleared in between: the first is the duel, the second the
    // invasion.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].args[0], Value("XRInvadeLayer"));
}

TEST_F(NewsTest, PortraitsOpenTheOtherPlayer) {
    Value replies = Value::array({Value::dictionary({{"player_id", 11}}), Value::dictionary({{"player_id", 12}}),
                                  Value::dictionary({{"player_id", 13}})});
    // The order of preference, one case for each step: the last player to reply (13, not 11), then
    // the entry's player when nobody replied (802), then the boss's owner when no player is named
    // (42). An invitation opens nobody, although it does name a player.
    const std::pair<Value, Value> cases[] = {
        {entry(1, "player_wall", Value::dictionary({{"replies", replies}})), Value(13)},
        {entry(2, "player_wall", Value::dictionary({{"replies", Value::array()}})), Value(802)},
        {without(entry(3, "boss", Value::dictionary({{"boss_owner_id", 42}})), "player_id"), Value(42)},
        {entry(4, "guild_invite"), Value()},
    };
    for (const auto& [e, id] : cases) {
        auto screen = open(feed(Value::array({e}), true));
        ASSERT_TRUE(screen);
        dataFactory->clear();
        delegate->calls.clear();
        click(plank(screen, 0)->getChildByName("icon_holder"));
        // A portrait that leads nowhere must stay silent as well, with neither a request nor a
        // click sound.
        if (id.isNil()) {
            EXPECT_TRUE(dataFactory->submitted.empty());
            EXPECT_TRUE(delegate->sounds().empty());
            continue;
        }
        ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XRProfilePopup"}) << e["type"].stringValue();
        EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"id", id}}));
    }
}

TEST_F(NewsTest, AfterACommentIsExpandedTheWallScrollsOverItsPostsHeight) {
    auto screen = open(feed(gifts(3)));
    ASSERT_TRUE(screen);
    click(screen->part("news_buttons|wall_btn"));
    // The wall as the server sends it.
    auto post = [](int n, int comments) {
        // Five comments on the first post leave something to expand; the second post, with one,
        // stays as it is.
        Value replies = Value::array();
        for (int k = 0; k < comments; ++k)
            replies.append(Value::dictionary({{"player_name", "Fan"}, {"body", "Comment " + std::to_string(k)},
                                              {"player_id", 100 + k}, {"time", 1700}}));
        return Value::dictionary({{"player_name", "Author"}, {"body", "Post " + std::to_string(n)},
                                  {"time", 1700 + n}, {"player_id", 60 + n}, {"replies", replies}});
    };
    replyResults("profileWall",
                 Value::dictionary({{"profileWall", Value::dictionary({{"posts", Value::array({post(1, 5), post(2, 1)})},
                                                                      {"player_id", 5}})}}));
    auto attach = std::dynamic_pointer_cast<KTMovieClip>(screen->part("header_holder|wall_header|post_attach"));
    ASSERT_TRUE(attach);
    auto first = std::dynamic_pointer_cast<XRProfileWallPost>(attach->getChildByName("post_0"));
    auto second = std::dynamic_pointer_cast<XRProfileWallPost>(attach->getChildByName("post_1"));
    ASSERT_TRUE(first && second);
    // Taken before the click, so the next check can tell that the post really grew; without growth
    // the height compared at the end would say nothing about expanding.
    const float before = first->getCommentHeight();
    click(first->getChildByName("comments_wrapper"));
    ASSERT_GT(first->getCommentHeight(), before);
    const float posts = first->getCommentHeight() + second->getCommentHeight();
    // The y values count downward as negatives, so negating both adds up how far the posts start
    // below the top.
    const float above = -screen->part("header_holder")->position().y - attach->position().y;
    EXPECT_FLOAT_EQ(scrollHeight().first, above + posts + 4);
    // Expanding a comment must not throw the wall back to its top.
    EXPECT_FALSE(scrollHeight().second);
}

TEST_F(NewsTest, TheWallTabShowsTheOwnWall) {
    auto screen = open(feed(gifts(3)));
    ASSERT_TRUE(screen);
    click(screen->part("news_buttons|wall_btn"));
    // The player's own wall is asked for as player "0"; the real id comes back with the reply.
    EXPECT_EQ(asked().back(), (std::pair<std::string, Value>{"profileWall", Value::dictionary({{"target_pid", "0"}})}));
    // The current tab is a separate "_on" clip, which takes the place of the clickable button.
    EXPECT_FALSE(screen->part("news_buttons|wall_btn")->isVisible());
    EXPECT_TRUE(screen->part("news_buttons|wall_btn_on")->isVisible());

    // Posts as the server sends them.
    auto post = [](int n) {
        return Value::dictionary({{"player_name", "Author"}, {"body", "Post " + std::to_string(n)},
                                  {"time", 1700 + n}, {"player_id", 60 + n}, {"replies", Value::array()}});
    };
    replyResults("profileWall", ownWall(Value::array({post(1)})));
    // The planks must leave the holder while the wall is shown, or they would be drawn along with
    // the posts.
    EXPECT_TRUE(screen->part("news_holder")->children().empty());
    auto attach = std::dynamic_pointer_cast<KTMovieClip>(screen->part("header_holder|wall_header|post_attach"));
    ASSERT_TRUE(attach);
    EXPECT_TRUE(attach->getChildByName("post_0"));
    // The wall starts at its top when it first arrives. After a post is added, further down, the
    // flag is false and the scroll position stays.
    EXPECT_TRUE(scrollHeight().second);

    // The reply to a post carries the whole wall again, only under the key "wall_post". The
    // helper's result is therefore moved from one key to the other, copied first and removed
    // after.
    Value posted = ownWall(Value::array({post(2), post(1)}));
    posted.setObjectForKey(Value("wall_post"), posted["profileWall"]);
    posted.asDictionary()->removeObjectForKey(Value("profileWall"));
    replyResults("wall_post", posted);
    EXPECT_TRUE(attach->getChildByName("post_1"));
    EXPECT_FALSE(scrollHeight().second);
    // The limit comes from the reply's "max_chars", which the text field opened below has to take
    // over.
    EXPECT_EQ(screen->maxChars(), 140u);

    // The post field: 140 characters and no more, then the typed text is posted.
    dataFactory->clear();
    click(screen->part("header_holder|wall_header|input_txt_wrapper"));
    auto entryView = screen->textEntryView();
    ASSERT_TRUE(entryView);
    EXPECT_EQ(entryView->maxChars(), 140u);
    // The first insertion fills the limit exactly, and the second arrives by itself, so only the
    // one letter beyond it can be refused.
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, std::string(140, 'a')});
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "b"});
    EXPECT_EQ(entryView->text(), std::string(140, 'a'));
    entryView->donePressed(Value());
    frames(30);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"wall_post"});
    // The request holds the field's own data with the typed text added as "body". Player 5 is the
    // wall's owner as named in the reply, not the "0" it was asked for with.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"default", "Leave a wall post..."}, {"type", "wall_post"}, {"player_id", 5},
                                 {"body", std::string(140, 'a')}}));

    // Back to the news: the feed again under its sort bar.
    click(screen->part("news_buttons|news_btn"));
    EXPECT_TRUE(screen->part("header_holder|sortClip"));
    EXPECT_EQ(screen->visibleArray().size(), 3u);
    // All three planks are back in the holder without another feed from the server, so the screen
    // must have kept its entries while the wall was open.
    EXPECT_EQ(screen->part("news_holder")->children().size(), 3u);
}

// On the own wall a post's delete button, its comment field and its
// author's portrait each send what they do, keyed by the post's time.
TEST_F(NewsTest, TheWallsPostsDeleteCommentAndOpenTheirAuthors) {
    auto screen = open(feed(gifts(1)));
    ASSERT_TRUE(screen);
    click(screen->part("news_buttons|wall_btn"));
    // Time 1701 identifies the post, and its author 61 differs from the wall's owner 5, so the
    // requests show which of the two they use.
    const Value post = Value::dictionary({{"player_name", "Author"}, {"body", "Post"}, {"time", 1701},
                                          {"player_id", 61}, {"replies", Value::array()}});
    replyResults("profileWall", ownWall(Value::array({post})));
    auto shown = std::dynamic_pointer_cast<KTMovieClip>(screen->part("header_holder|wall_header|post_attach|post_0"));
    ASSERT_TRUE(shown);

    dataFactory->clear();
    // No reply to the deletion is delivered, so the post stays on the wall and the steps below can
    // go on clicking the same clip.
    click(shown->getChildByName("close_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"delete_wall_post"});
    // The time is the only thing sent; no post id exists to name the post by.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"post_time", 1701}}));

    dataFactory->clear();
    click(shown->getChildByName("reply_wrapper"));
    auto entryView = screen->textEntryView();
    ASSERT_TRUE(entryView);
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "Nice"});
    entryView->donePressed(Value());
    frames(30);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"wall_comment"});
    // The player sent is the wall's owner, 5, while the post is named by its time. The "type"
    // tells a comment from a new wall post, which sends the same kind of data.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"default", "Leave a comment..."}, {"type", "comment"}, {"player_id", 5},
                                 {"post_time", 1701}, {"body", "Nice"}}));

    delegate->calls.clear();
    click(shown->getChildByName("icon_holder"));
    // The portrait leads to the post's author, 61, and not to the owner of the wall.
    EXPECT_EQ(asked(), (std::vector<std::pair<std::string, Value>>{{"XRProfilePopup", Value::dictionary({{"id", 61}})}}));
}

}  // namespace
