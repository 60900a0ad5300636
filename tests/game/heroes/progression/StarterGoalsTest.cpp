// The starter goals: the three rows from the reply, where a goal in progress
// leads, claiming a completed one, collected goals, the claim reply and a
// reply with fewer goals.

#include <gtest/gtest.h>

#include "framework/ui/util/KTConstants.h"
#include "game/heroes/progression/XRStarterAchievementLayer.h"
#include "tests/game/heroes/progression/ProgressionFixture.h"

namespace {

// Feeds the starter goals popup hand-built server replies and checks its rows, where a tap leads,
// and which requests reach the data factory. A test builds goals with goal(), wraps them with
// reply(), and has open() show the popup, let time pass and deliver the reply. The popup then
// stays alive, so a test can deliver further replies to it and see the same rows filled again.
// Tests that tap clear the recorded requests first, because opening the popup already submits one.
struct StarterGoalsTest : progressiontest::ProgressionFixture {
    void TearDown() override {
        // The ratio is a global that the row test raises to 1.5. Putting it back here keeps later
        // tests in the same process from laying out their popups at the wrong scale, even when an
        // assertion ended the test early.
        kIpadScaleRatio = 1.0f;
        ProgressionFixture::TearDown();
    }
    // The home and scene keys are left out when nil, so a goal without a destination has no such
    // key at all. For example, goal(2, 101) gives "Goal 2" with status 101 and nowhere to lead.
    // The row test ties status 100 to a goal in progress, 101 to one ready to collect and 102 to a
    // collected one.
    static Value goal(int id, int status, Value home = Value(), Value scene = Value()) {
        Value g = Value::dictionary({{"id", id}, {"status", status}, {"name", "Goal " + std::to_string(id)},
                                     {"description", "Task " + std::to_string(id)}, {"achievement_type", "POWER"},
                                     {"reward_description", "50 gold"}, {"reward_icon", "placeholder/disc_blue.png"}});
        if (!home.isNil()) g.setObjectForKey(Value("home_screen_plank"), home);
        if (!scene.isNil()) g.setObjectForKey(Value("ios_scene"), scene);
        return g;
    }
    static Value reply(std::vector<Value> goals) {
        Value list = Value::array();
        for (auto& g : goals) list.append(g);
        return Value::dictionary({{"header_message", "Welcome, boss!"}, {"categories", list}});
    }
    // Returns null when the popup could not be shown, so callers assert on the result before using
    // it. The wait comes before the delivery because the data request is expected only once the
    // popup has opened.
    std::shared_ptr<XRStarterAchievementLayer> open(const Value& data) {
        auto popup = showView<XRStarterAchievementLayer>();
        if (!popup) return popup;
        seconds(0.3);  // at "opened"
        deliverView("get_starter_achievement_data", data);
        return popup;
    }
};

TEST_F(StarterGoalsTest, TheRowsShowTheGoalsInOrderUnderTheGuidesMessage) {
    // Set before the popup is shown, because the sizes asserted below depend on it.
    kIpadScaleRatio = 1.5f;
    auto popup = showView<XRStarterAchievementLayer>();
    ASSERT_TRUE(popup);
    // The guide's bubble stays hidden until a reply brings its message; the same clip is checked
    // again after the delivery.
    EXPECT_FALSE(popup->child("container|bubble")->isVisible());
    EXPECT_TRUE(delegate->called("baseLayerLockUI:"));
    EXPECT_EQ(text(popup->mV()->getChildByNameSequence("container|title_txt")), "YOUR GOALS");
    seconds(0.3);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"get_starter_achievement_data"});
    EXPECT_EQ(goals->opened, std::vector<std::string>{"XRStarterAchievementLayer"});
    const sg::Size content = popup->child("container|listHolder")->getContentSize();
    EXPECT_FLOAT_EQ(content.width, 288);
    // Only the height follows the ratio: 374 * 1.5 = 561, while the width stays 288.
    EXPECT_FLOAT_EQ(content.height, 374 * 1.5f);
    EXPECT_FLOAT_EQ(popup->child("container|listHolder|planks")->scaleY(), 1.5f);

    deliverView("get_starter_achievement_data", reply({goal(1, 100), goal(2, 101), goal(3, 102)}));
    EXPECT_TRUE(popup->child("container|bubble")->isVisible());
    EXPECT_EQ(text(popup->mV()->getChildByNameSequence("container|bubble|info_txt")), "Welcome, boss!");
    struct Row {
        bool checkmark, incomplete, collect, completed, reward;
    };
    // One row per status. 100 shows the incomplete clip, 101 the checkmark with the collect
    // button, 102 the checkmark with the completed clip. The reward text and its holder go away
    // together once the goal is collected.
    const Row rows[] = {{false, true, false, false, true}, {true, false, true, false, true}, {true, false, false, true, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto r = popup->plank(i);
        EXPECT_EQ(text(r->getChildByName("name_txt")), "Goal " + std::to_string(i + 1));
        EXPECT_EQ(text(r->getChildByName("task_txt")), "Task " + std::to_string(i + 1));
        EXPECT_EQ(text(r->getChildByName("title")), "POWER");
        EXPECT_EQ(r->getChildByName("checkmark")->isVisible(), rows[i].checkmark);
        EXPECT_EQ(r->getChildByName("incomplete_clip")->isVisible(), rows[i].incomplete);
        EXPECT_EQ(r->getChildByName("collect_clip")->isVisible(), rows[i].collect);
        EXPECT_EQ(r->getChildByName("completed_clip")->isVisible(), rows[i].completed);
        EXPECT_EQ(r->getChildByName("reward_txt")->isVisible(), rows[i].reward);
        EXPECT_EQ(r->getChildByName("reward_holder")->isVisible(), rows[i].reward);
    }
    EXPECT_EQ(text(popup->plank(0)->getChildByName("reward_txt")), "Reward:50 gold");
    EXPECT_EQ(text(popup->plank(1)->getChildByNameSequence("collect_clip|collect_btn|btn|txt")), "COLLECT");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(StarterGoalsTest, AGoalInProgressLeadsWhereItIsDone) {
    // An empty asked list means that the tap must lead nowhere and leave the popup open; params is
    // compared only when a view is asked for.
    struct Case {
        const char* name;
        Value goal;
        std::vector<std::string> asked;
        Value params;
    };
    // The first goal carries both destinations, and the home panel wins: the home layer is asked
    // for with the panel's name under home_highlight. A scene alone is asked for by its own class
    // name with an empty dictionary. The last goal has a home panel too, but its status is not
    // 100, so the tap does nothing.
    const Case cases[] = {
        {"home panel first", goal(1, 100, Value("jobs"), Value("XRBossListLayer")), {"XRHomeLayer"},
         Value::dictionary({{"home_highlight", "jobs"}})},
        {"a scene", goal(1, 100, Value(), Value("XRBossListLayer")), {"XRBossListLayer"}, Value::dictionary()},
        {"neither", goal(1, 100), {}, Value()},
        {"collected", goal(1, 7, Value("jobs")), {}, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = open(reply({c.goal, goal(2, 100), goal(3, 100)}));
        ASSERT_TRUE(popup);
        // Opening has already submitted the data request and called the delegate; both logs are
        // emptied so that the checks below see the tap alone.
        dataFactory->clear();
        delegate->calls.clear();
        click(popup->plank(0));
        EXPECT_EQ(dataFactory->askedIds(), c.asked);
        EXPECT_TRUE(dataFactory->submitted.empty());
        if (!c.asked.empty()) {
            EXPECT_EQ(dataFactory->asked[0].second, c.params);
            EXPECT_TRUE(delegate->called("baseLayerUnlockUI:"));
            const auto closing = delegate->callsNamed("basePopupClose:withAnimation:end:");
            ASSERT_EQ(closing.size(), 1u);
            // The second argument is the popup's last frame, counted from zero, so a clip of 20
            // frames would pass 19.
            EXPECT_EQ(closing[0].args[1], Value(popup->mV()->frameCount() - 1));
        } else {
            EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
        }
        popup->closeButtonAction();
        seconds(1.0);
        // All cases share one fixture, so leftover popups are closed before the next one opens.
        // The loop walks a copy of the list, since closing a popup may change the shell's own.
        for (const auto& p : std::vector(shell->popups)) shell->closePopupGotoNextPopup(p, false);
    }
}

TEST_F(StarterGoalsTest, ClaimingRefreshesTheRowsWithoutDoublingTheirListeners) {
    auto popup = open(reply({goal(1, 101), goal(2, 100), goal(3, 100)}));
    ASSERT_TRUE(popup);
    dataFactory->clear();
    click(popup->plank(0));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_starter_achievement"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"achievement_id", 1}}));
    // The reply leaves the goal claimable: one tap still sends one claim.
    deliverView("claim_starter_achievement", reply({goal(1, 101), goal(2, 100), goal(3, 100)}));
    // A second identical reply fills the same row again. If each filling added a tap listener
    // without removing the old one, the single tap below would send several claims.
    deliverView("claim_starter_achievement", reply({goal(1, 101), goal(2, 100), goal(3, 100)}));
    dataFactory->clear();
    click(popup->plank(0));
    EXPECT_EQ(dataFactory->submitted.size(), 1u);
    // Collected now: no reward, no tap.
    deliverView("claim_starter_achievement", reply({goal(1, 102), goal(2, 100), goal(3, 100)}));
    dataFactory->clear();
    click(popup->plank(0));
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_FALSE(popup->plank(0)->getChildByName("reward_txt")->isVisible());
}

TEST_F(StarterGoalsTest, TwoGoalsHideTheThirdRow) {
    auto popup = open(reply({goal(1, 100), goal(2, 100)}));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->plank(1)->isVisible());
    EXPECT_FALSE(popup->plank(2)->isVisible());
    // Filling the rows again has to show a row that an earlier, shorter reply hid, not just hide
    // the surplus ones.
    deliverView("get_starter_achievement_data", reply({goal(1, 100), goal(2, 100), goal(3, 100)}));
    EXPECT_TRUE(popup->plank(2)->isVisible());
}

}  // namespace
