// The achievements popup: opening and loading, the tiers and rows with the
// tablet ratio, what a row shows for its level, show more and less, folding
// a category, claiming with and without a game centre id, the claim reply,
// scrolling to the recent achievement and every way of closing.

#include <gtest/gtest.h>

#include "framework/ui/util/KTConstants.h"
#include "game/heroes/progression/XRAchievementLayer.h"
#include "game/shell/KTGameKit.h"
#include "platform/services/GameCenter.h"
#include "platform/services/ServiceLog.h"
#include "tests/game/heroes/progression/ProgressionFixture.h"

namespace {

// Feeds hand-built replies to the goals popup, then reads back its clip texts, visibility and
// positions along with the calls that the delegate and the data factory recorded. The static
// builders nest: achievement() makes the levels, category() groups achievements, data() adds the
// totals, and sample() is the reply most tests use. A test opens the popup, lets time pass until
// the reply may be delivered, then finds rows by category and row name. The tablet ratio and the
// shared game kit outlive a test, so TearDown restores both before the base fixture finishes.
struct AchievementsTest : progressiontest::ProgressionFixture {
    void TearDown() override {
        kIpadScaleRatio = 1.0f;
        KTGameKit::resetShared();
        ProgressionFixture::TearDown();
    }
    // Levels "1".."n" with the statuses given; level k named "<id> k".
    static Value achievement(const std::string& id, std::vector<const char*> statuses, int active = 1,
                             const char* scene = "none", const char* gameCenter = nullptr) {
        Value info = Value::dictionary();
        // Level keys are strings counted from 1, so statuses[0] describes level "1". The reward is
        // the level number with a zero appended: level 2 gives "20".
        for (size_t k = 0; k < statuses.size(); ++k) {
            const std::string n = std::to_string(k + 1);
            Value level = Value::dictionary({{"name", id + " " + n}, {"message", "Do it " + n + " times"},
                                             {"reward_amount", n + "0"}, {"reward_icon", "placeholder/disc_blue.png"},
                                             {"status", statuses[k]}});
            // The argument is a prefix, not a whole id: "gc_" gives level 2 the id "gc_2". With a
            // null prefix the key is left out altogether, which is how an achievement without a
            // game centre id is made.
            if (gameCenter) level.setObjectForKey(Value("game_center_id"), Value(std::string(gameCenter) + n));
            info.setObjectForKey(Value(n), level);
        }
        return Value::dictionary(
            {{"achievement_id", id}, {"achievement_scene", scene}, {"active_level", active}, {"achievement_info", info}});
    }
    static Value category(const char* name, std::vector<Value> list) {
        Value items = Value::array();
        for (auto& a : list) items.append(a);
        return Value::dictionary({{"achievement_categories_name", name}, {"achievements", items}});
    }
    static Value data(std::vector<Value> categories, Value recent = Value()) {
        Value list = Value::array();
        for (auto& c : categories) list.append(c);
        Value d = Value::dictionary(
            {{"achievements_completed", 3}, {"achievements_total", 10}, {"achievement_categories", list}});
        // A nil recent leaves the key out of the reply instead of storing an empty value under it.
        if (!recent.isNil()) d.setObjectForKey(Value("recent_achievement_achieved"), recent);
        return d;
    }
    // Each entry covers a different row state. a1 can be claimed at level 2 of 3 and has game
    // centre ids, a2 is a single pending level that leads to a scene, a3 is pending with two
    // levels and no scene, b1 is already collected, and b2 can be claimed but has no game centre
    // id. Layout numbers in the tests rest on three rows in Jobs and two in Fights, so adding an
    // achievement here shifts them.
    static Value sample() {
        return data({category("Jobs", {achievement("a1", {"collected", "can_claim", "pending"}, 2, "XRJobsLayer", "gc_"),
                                       achievement("a2", {"pending"}, 1, "XRJobsLayer"),
                                       achievement("a3", {"pending", "pending"}, 1, "none")}),
                     category("Fights", {achievement("b1", {"collected"}), achievement("b2", {"can_claim", "pending"})})});
    }
    // Returns null when the popup could not be shown, so callers assert on the result before using
    // it. The first wait must come before the reply, because the popup asks for its data only once
    // it reaches that point in its opening.
    std::shared_ptr<XRAchievementLayer> open(const Value& reply = sample()) {
        auto popup = showView<XRAchievementLayer>();
        if (!popup) return popup;
        seconds(0.3);  // at "startPlanks"
        deliverView("get_achievement_data", reply);
        seconds(1.0);  // the tiers are in
        return popup;
    }
    // Row names carry a prefix for their kind: "more_achievement_a1" is the folded row,
    // "less_achievement_a1" the first row when unfolded, and "ext_achievement_a1_2" the row for
    // level 2. An unknown category gives null instead of a crash.
    std::shared_ptr<KTMovieClip> row(const std::shared_ptr<XRAchievementLayer>& popup, const char* category,
                                     const std::string& name) {
        auto tier = popup->tier(category);
        return tier ? tier->row(name) : nullptr;
    }
    std::shared_ptr<KTMovieClip> inner(const std::shared_ptr<XRAchievementLayer>& popup, const char* category,
                                       const std::string& name) {
        return clipAt(row(popup, category, name), "plank");
    }
};

TEST_F(AchievementsTest, OpeningLocksTheShellAndLoadsAtStartPlanks) {
    auto popup = showView<XRAchievementLayer>();
    ASSERT_TRUE(popup);
    auto list = popup->container();
    EXPECT_EQ(text(list->getChildByName("txt")), "Loading...");
    EXPECT_EQ(text(list->getChildByName("title")), "GOALS");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"UI_window_slides_down"});
    EXPECT_TRUE(delegate->called("baseLayerLockUI:"));
    // The request must not go out while the popup is still sliding in; it appears only after the
    // 0.3 seconds below.
    EXPECT_TRUE(dataFactory->submitted.empty());
    seconds(0.3);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"get_achievement_data"});
    EXPECT_EQ(goals->opened, std::vector<std::string>{"XRAchievementLayer"});
    // More time passes with no reply delivered, to show that waiting does not send the request
    // again.
    seconds(0.5);
    EXPECT_EQ(dataFactory->submitted.size(), 1u) << "loads once";
    deliverView("get_achievement_data", sample());
    EXPECT_EQ(text(list->getChildByName("txt")), "3/10");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AchievementsTest, TiersStackByTheirRowsAndTheTabletRatio) {
    struct Case {
        float ratio;
        float secondTier, listHeight, rowStep;
    };
    // At ratio 1 the three Jobs rows take 3 x 69.7 = 209.1, cut to 209, and the 31.65 gap puts
    // Fights at -240.65. Its two rows add 139 and another gap, so the list is 240.65 + 139 + 31.65
    // = 411.3 high. The second case is the same layout times 1.5.
    for (const Case& c : {Case{1.0f, -240.65f, 411.3f, 69.7f}, Case{1.5f, -360.975f, 616.95f, 104.55f}}) {
        SCOPED_TRACE(c.ratio);
        // Set before the popup opens, so that the whole layout is built under this ratio.
        kIpadScaleRatio = c.ratio;
        auto popup = open();
        ASSERT_TRUE(popup);
        EXPECT_NEAR(popup->tier("Fights")->position().y, c.secondTier, 0.01);
        EXPECT_NEAR(popup->container()->holder()->getContentSize().height, c.listHeight, 0.01);
        auto second = row(popup, "Jobs", "more_achievement_a2");
        EXPECT_NEAR(second->position().y, -c.rowStep, 0.01);
        EXPECT_FLOAT_EQ(second->scaleY(), c.ratio);
        // The height stays in unscaled units: 209 for both ratios, although the positions grow
        // with the ratio.
        EXPECT_EQ(popup->tier("Jobs")->childrenHeight(), 209);
        // The popup is closed and given a second to leave, so the next ratio starts with a newly
        // opened one.
        popup->closeButtonAction();
        seconds(1.0);
    }
}

TEST_F(AchievementsTest, ARowShowsItsActiveLevelAndWhatItsStatusAllows) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // a1 has active level 2, so name, task and reward must all come from level 2 and not from the
    // first level.
    auto claimable = inner(popup, "Jobs", "more_achievement_a1");
    EXPECT_EQ(text(claimable->getChildByName("name_txt")), "a1 2");
    EXPECT_EQ(text(claimable->getChildByName("task_txt")), "Do it 2 times");
    EXPECT_EQ(text(claimable->getChildByName("number_txt")), "20");
    EXPECT_TRUE(claimable->getChildByName("collect_clip")->isVisible());
    EXPECT_EQ(text(claimable->getChildByNameSequence("collect_clip|collect_btn|btn|txt")), "COLLECT");
    EXPECT_FALSE(claimable->getChildByName("collected_clip")->isVisible());
    EXPECT_EQ(text(claimable->getChildByNameSequence("more_wrapper|more_txt")), "Show More...");

    struct Case {
        const char* category;
        const char* row;
        bool incomplete, collect, collected, more;
    };
    // The incomplete clip needs both a pending level and a scene to go to: a2 has both, while a3
    // is pending with scene "none" and shows nothing. Show More depends on the number of levels,
    // so a3 with two has it, and a2 and b1 with one do not.
    for (const Case& c : {Case{"Jobs", "a2", true, false, false, false}, Case{"Jobs", "a3", false, false, false, true},
                          Case{"Fights", "b1", false, false, true, false}}) {
        SCOPED_TRACE(c.row);
        auto r = inner(popup, c.category, std::string("more_achievement_") + c.row);
        EXPECT_EQ(r->getChildByName("incomplete_clip")->isVisible(), c.incomplete);
        EXPECT_EQ(clipAt(r, "profile_listener")->mouseEnabled(), c.incomplete);
        EXPECT_EQ(r->getChildByName("collect_clip")->isVisible(), c.collect);
        EXPECT_EQ(r->getChildByName("collected_clip")->isVisible(), c.collected);
        EXPECT_EQ(r->getChildByNameSequence("more_wrapper|more_txt")->isVisible(), c.more);
    }
    // The scene "none" has no listener; a scene leads there and closes.
    click(clipAt(inner(popup, "Jobs", "more_achievement_a3"), "profile_listener"));
    EXPECT_TRUE(dataFactory->asked.empty());
    click(clipAt(inner(popup, "Jobs", "more_achievement_a2"), "profile_listener"));
    ASSERT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRJobsLayer"});
    // The scene is asked for with an empty dictionary, so no achievement id travels with the
    // request.
    EXPECT_EQ(dataFactory->asked[0].second, Value::dictionary());
    EXPECT_TRUE(delegate->called("baseLayerUnlockUI:"));
    EXPECT_EQ(closes("basePopupClose:withAnimation:end:"), 1);
}

TEST_F(AchievementsTest, ShowMoreBuildsTheLevelRowsOnceAndShowLessFoldsThem) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto tier = popup->tier("Jobs");
    click(clipAt(inner(popup, "Jobs", "more_achievement_a1"), "more_wrapper"));
    auto less = row(popup, "Jobs", "less_achievement_a1");
    auto ext2 = row(popup, "Jobs", "ext_achievement_a1_2");
    auto ext3 = row(popup, "Jobs", "ext_achievement_a1_3");
    ASSERT_TRUE(less && ext2 && ext3);
    EXPECT_FALSE(row(popup, "Jobs", "ext_achievement_a1_1")) << "level 1 is the first row";
    EXPECT_FALSE(row(popup, "Jobs", "more_achievement_a1")->isVisible());
    // The unfolded list starts at level 1, although the folded row it replaces was showing active
    // level 2.
    EXPECT_EQ(text(less->getChildByNameSequence("plank|name_txt")), "a1 1");
    EXPECT_EQ(text(less->getChildByNameSequence("plank|more_wrapper|more_txt")), "Show Less...");
    EXPECT_EQ(text(ext3->getChildByName("name_txt")), "a1 3");
    EXPECT_NEAR(less->position().y, 0, 0.01);
    // The first row takes 69.7 and each level row 66.7: level 3 sits at -(69.7 + 66.7) = -136.4,
    // and a2 follows at -(136.4 + 66.7) = -203.1.
    EXPECT_NEAR(ext2->position().y, -69.7, 0.01);
    EXPECT_NEAR(ext3->position().y, -136.4, 0.01);
    EXPECT_NEAR(row(popup, "Jobs", "more_achievement_a2")->position().y, -203.1, 0.01);
    EXPECT_EQ(tier->childrenHeight(), 342);  // 4 rows and 2 level rows
    EXPECT_NEAR(popup->tier("Fights")->position().y, -(342 + 31.65), 0.01);

    click(clipAt(less, "plank|more_wrapper"));
    EXPECT_TRUE(row(popup, "Jobs", "more_achievement_a1")->isVisible());
    EXPECT_FALSE(less->isVisible());
    EXPECT_FALSE(ext2->isVisible());
    EXPECT_NEAR(row(popup, "Jobs", "more_achievement_a2")->position().y, -69.7, 0.01);
    EXPECT_EQ(tier->childrenHeight(), 209);

    click(clipAt(inner(popup, "Jobs", "more_achievement_a1"), "more_wrapper"));
    // Compares pointers, not contents: unfolding again has to show the same clips, since building
    // new ones would leave duplicates under the same names.
    EXPECT_EQ(row(popup, "Jobs", "less_achievement_a1"), less) << "the rows of the first time";
    EXPECT_EQ(row(popup, "Jobs", "ext_achievement_a1_2"), ext2);
    EXPECT_TRUE(ext2->isVisible());
    EXPECT_EQ(delegate->sounds().size(), 4u);  // opening and three clicks
}

TEST_F(AchievementsTest, AFoldedCategoryTakesOnlyItsGap) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto header = clipAt(popup->tier("Jobs"), "plank_inner");
    click(header);
    EXPECT_EQ(header->currentFrame(), header->getFrameIndexFromLabel("close"));
    EXPECT_FALSE(popup->tier("Jobs")->holder()->isVisible());
    // A folded tier counts as zero high, so the next tier moves up to -31.65, the gap alone.
    // Unfolding brings back 209 + 31.65 = 240.65.
    EXPECT_EQ(popup->tier("Jobs")->childrenHeight(), 0);
    EXPECT_NEAR(popup->tier("Fights")->position().y, -31.65, 0.01);
    seconds(0.5);
    click(header);
    EXPECT_TRUE(popup->tier("Jobs")->holder()->isVisible());
    EXPECT_NEAR(popup->tier("Fights")->position().y, -240.65, 0.01);
}

TEST_F(AchievementsTest, AClaimReportsItsGameCentreIdAndTheReplyRefreshesTheRowInPlace) {
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:1")));
    // The reset follows setCurrent, so a shared kit created from here on finds the new game centre
    // and not the previous one.
    KTGameKit::resetShared();
    auto popup = open();
    ASSERT_TRUE(popup);
    // Calls left over from opening are allowed to finish before both logs are cleared; otherwise
    // they could be mistaken for the effects of the claim.
    settle();
    svc::ServiceLog::clear();
    dataFactory->clear();
    click(clipAt(inner(popup, "Jobs", "more_achievement_a1"), "collect_clip|collect_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_achievement"});
    // The claim names only the achievement; the level being claimed is not sent.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"achievement_id", "a1"}}));
    settle();
    const auto reports = svc::ServiceLog::callsOf("game-center");
    ASSERT_FALSE(reports.empty());
    // The id belongs to the claimed level, which is active level 2: prefix "gc_" plus "2".
    EXPECT_EQ(reports.back(), "achievement gc_2 100");

    svc::ServiceLog::clear();
    dataFactory->clear();
    click(clipAt(inner(popup, "Fights", "more_achievement_b2"), "collect_clip|collect_btn"));
    EXPECT_EQ(dataFactory->submitted.at(0).second, Value::dictionary({{"achievement_id", "b2"}}));
    settle();
    // b2 carries no game centre id. Its claim still goes to the server, but nothing is reported to
    // the game centre.
    EXPECT_TRUE(svc::ServiceLog::callsOf("game-center").empty());

    // The claim reply: level 2 collected, level 3 active.
    Value updated = achievement("a1", {"collected", "collected", "pending"}, 3, "XRJobsLayer", "gc_");
    // The full list still holds a1 at level 2, so the row can show "a1 3" only by reading
    // achievement_instance_info. The full list supplies the new 4/10 total.
    Value full = sample();
    full.setObjectForKey(Value("achievements_completed"), Value(4));
    auto a1 = row(popup, "Jobs", "more_achievement_a1");
    const sg::Point before = a1->position();
    deliverView("claim_achievement", Value::dictionary({{"achievement_info", full}, {"achievement_id", "a1"},
                                                    {"achievement_instance_info", updated},
                                                    {"achievement_category_name", "Jobs"}}));
    EXPECT_EQ(text(popup->container()->getChildByName("txt")), "4/10");
    auto r = inner(popup, "Jobs", "more_achievement_a1");
    EXPECT_EQ(text(r->getChildByName("name_txt")), "a1 3");
    EXPECT_FALSE(r->getChildByName("collect_clip")->isVisible());
    EXPECT_TRUE(r->getChildByName("incomplete_clip")->isVisible());
    EXPECT_EQ(a1->position(), before);
    // The popup's stored data must move to level 3 as well, not just the visible texts.
    EXPECT_EQ(popup->achievementsContainer()["a1"]["achievement"]["active_level"], Value(3));
}

TEST_F(AchievementsTest, TheRecentAchievementIsScrolledToButNeverAboveTheTop) {
    auto popup = showView<XRAchievementLayer>();
    ASSERT_TRUE(popup);
    seconds(0.3);
    // The new list starts at its top, and the recent achievement keeps it there.
    deliverView("get_achievement_data", data({category("Jobs", {achievement("a1", {"pending"}), achievement("a2", {"pending"})}),
                                          category("Fights", {achievement("b1", {"pending"})})},
                                         Value("b1")));
    auto pane = popup->container()->holder();
    // Scrolling down to b1 from the top would push the position above zero, so it is held at 0.
    EXPECT_NEAR(pane->scrollPosition().y, 0, 0.01);
    // From -500: -500 + int(0 + 31.65 + int(139 + 31.65)).
    pane->setScrollPosition({0, -500});
    popup->scrollToAchievement("b1");
    // Two rows give 139, and int(139 + 31.65) = 170. Then int(0 + 31.65 + 170) = 201, and -500 +
    // 201 = -299. Both cuts to whole numbers matter to the result.
    EXPECT_NEAR(pane->scrollPosition().y, -299, 0.01);
    // From -10 the offset of a2 is larger than 10, so the sum would pass zero and is cut to 0.
    pane->setScrollPosition({0, -10});
    popup->scrollToAchievement("a2");
    EXPECT_NEAR(pane->scrollPosition().y, 0, 0.01);
}

TEST_F(AchievementsTest, EveryWayOfClosingUnlocksTheShell) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so the running test is passed in to give them click() and
        // deliverView().
        std::function<void(AchievementsTest&, const std::shared_ptr<XRAchievementLayer>&)> close;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {"close button", [](AchievementsTest& t, const auto& p) { t.click(t.clipAt(p->mV(), "tab_achievements_close")); },
         {"click", "UI_window_slides_down"}},
        {"background", [](AchievementsTest& t, const auto& p) { t.click(t.clipAt(p->mV(), "bg")); },
         {"click", "UI_window_slides_down"}},
        {"swipe", [](AchievementsTest&, const auto& p) { p->closeButtonSwipe(); }, {"UI_window_slides_down"}},
        // Closes without a sound; the sound is the new popup's opening.
        {"a new goals popup", [](AchievementsTest& t, const auto&) { t.deliverView("XRAchievementLayer", Value::dictionary()); },
         {"UI_window_slides_down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = open();
        ASSERT_TRUE(popup);
        // Drops the calls made while opening, so the counts and sounds below belong to the closing
        // alone.
        delegate->calls.clear();
        c.close(*this, popup);
        EXPECT_EQ(delegate->callsNamed("baseLayerUnlockUI:").size(), 1u);
        const auto closing = delegate->callsNamed("basePopupClose:withAnimation:end:");
        ASSERT_GE(closing.size(), 1u);
        EXPECT_EQ(closing[0].args[0], Value("close"));
        EXPECT_EQ(closing[0].sender, "XRAchievementLayer");
        std::vector<std::string> sounds;
        // Keeps the order of the calls, since the expected lists are compared in sequence. A
        // generic click has no arguments and is written down as "click"; a named sound is written
        // down by its first argument.
        for (const auto& call : delegate->calls)
            if (call.sender == "XRAchievementLayer" &&
                (call.name == "baseLayer:playSound:" || call.name == "baseLayerPlayGenericClick:"))
                sounds.push_back(call.args.empty() ? "click" : call.args[0].stringValue());
        EXPECT_EQ(sounds, c.sounds);
        seconds(1.0);
        // Walks a copy of the list, because closing a popup may change shell->popups during the
        // loop. Clearing them all keeps one case's popups, including the new one of the last case,
        // out of the next.
        for (const auto& p : std::vector(shell->popups)) shell->closePopupGotoNextPopup(p, false);
    }
}

}  // namespace
