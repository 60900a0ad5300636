// The hero roster: tabs, the assign reply, seat grids, taps, leader,
// combine, pick best and seating, driven through its replies and the hero
// event relay.
#include <gmock/gmock.h>

#include "framework/display/library/KTLibrary.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Runs the roster screen without a server: tests feed it replies by identifier, post the events
// its carousel and popups would send, and tap its buttons. An assign reply fills the hero list, a
// seat selection then filters that list into the grid and sets the scroll height, and actions
// leave either as scene requests through the delegate or as submissions to the data factory. The
// order matters: a roster has to be open and have had its assign reply before a seat can be
// selected. Recorded calls and submissions pile up, so tests clear the calls or count the
// submissions between steps.
struct Roster : herotest::HeroFixture {
    std::shared_ptr<XRLieutenantsLayer> open(const Value& params = Value::dictionary()) {
        auto roster = show<XRLieutenantsLayer>(params);
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and the caller still gets the null pointer.
        EXPECT_TRUE(roster);
        return roster;
    }
    // Events go through the shared notification center and not to a given roster, so a roster has
    // to be open to hear them. Settling afterwards lets their effects finish before the test
    // looks.
    void post(const char* event, const Value& params) {
        XRNotificationCenter::postNotificationWithParams(Value(event), params);
        settle();
    }
    // Sends the event the carousel sends when its choice changes. The carousel itself is not
    // turned by this.
    void selectSeat(const char* seat) { post("xrOnChangeSelectedCarouselItem", Value::dictionary({{"value", seat}})); }
    // The heroes of the current grid, by id.
    static std::vector<int64_t> gridIds(const XRLieutenantsLayer& roster) {
        std::vector<int64_t> ids;
        // Without a grid the list comes back empty, so a comparison fails plainly instead of
        // crashing.
        if (auto grid = roster.tableDelegate())
            for (const Value& hero : *grid->planks().asArray()) ids.push_back(hero["item_id"].longValue());
        return ids;
    }
    // Seven heroes for seats 1 to 3, with hero 4 fitting both 2 and 1. Seat 1 can take 1, 4 and 5;
    // seat 2 can take 2, 4 and 7; seat 3 can take 3 and 6. The two numbers after the seats add up
    // to the power used for sorting.
    static Value threeClasses() {
        return Value::array({serverHero(1, {"1"}, 10, 10), serverHero(2, {"2"}, 50, 50), serverHero(3, {"3"}, 30, 30),
                             serverHero(4, {"2", "1"}, 5, 5), serverHero(5, {"1"}, 70, 1), serverHero(6, {"3"}, 1, 1),
                             serverHero(7, {"2"}, 2, 2)});
    }
    // The roster's assign reply.
    void assign(const Value& results, const char* identifier = "lieutenantsAssign") { replyResults(identifier, results); }
};

}  // namespace

TEST_F(Roster, TheStartTabChoosesTheFirstRequest) {
    // The assign tab goes by the key "buy". A null start_tab and missing parameters both fall back
    // to it, while fusion needs nothing from the server and so has an empty list.
    const struct {
        Value params;
        std::vector<std::string> requests;
    } cases[] = {
        {Value::dictionary({{"start_tab", "combine"}}), {"lieutenantsCombine"}},
        {Value::dictionary({{"start_tab", "fusion"}}), {}},
        {Value::dictionary({{"start_tab", "buy"}}), {"lieutenantsAssign"}},
        {Value::dictionary({{"start_tab", Value::null()}}), {"lieutenantsAssign"}},
        {Value(), {"lieutenantsAssign"}},
    };
    for (const auto& c : cases) {
        // The delegate outlives each roster, so its calls are cleared to keep one case's requests
        // and titles out of the next.
        delegate->calls.clear();
        auto roster = show<XRLieutenantsLayer>(c.params);
        ASSERT_TRUE(roster);
        EXPECT_EQ(delegate->sceneRequests(), c.requests) << c.params.description();
        EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("HEROES"));
        // Opening asks for a scene through the delegate; nothing may be submitted as an action.
        EXPECT_TRUE(dataFactory->submitted.empty());
    }
    // The fusion tab shows its clip and sends nothing.
    auto roster = show<XRLieutenantsLayer>(Value::dictionary({{"start_tab", "fusion"}}));
    EXPECT_EQ(roster->currentTab(), "fusion");
    EXPECT_TRUE(std::dynamic_pointer_cast<XRLieutenantFusion>(roster->scene()));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The tab bar lights the tab on show (its lit clip shown, its button
// hidden) and keeps the other two tabs' buttons to tap: from combine the
// player taps back to assign, from fusion to combine.
TEST_F(Roster, TheTabBarLightsTheTabOnShowAndLeavesTheOthersToTap) {
    auto roster = open();
    auto lit = [&]() {
        std::vector<std::string> out;
        for (const char* tab : {"buy", "combine", "fusion"}) {
            const auto button = roster->mV()->getChildByName(std::string(tab) + "_btn");
            const auto on = roster->mV()->getChildByName(std::string(tab) + "_btn_on");
            // For each tab exactly one of the two clips shows. Both visible or both hidden would
            // fail here, whichever tab is lit.
            EXPECT_NE(button->isVisible(), on->isVisible()) << tab;
            if (on->isVisible()) out.emplace_back(tab);
        }
        return out;
    };
    assign(assignResults(threeClasses(), 3));
    EXPECT_EQ(lit(), std::vector<std::string>{"buy"});

    delegate->calls.clear();
    tap(roster->mV()->getChildByName("combine_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsCombine"});
    // An empty combine list is still a valid reply and must bring the tab up.
    replyResults("lieutenantsCombine", Value::dictionary({{"player_items", Value::dictionary({{"combine_count", 0}, {"item_list", Value::dictionary()}})}}));
    EXPECT_EQ(roster->currentTab(), "combine");
    EXPECT_EQ(lit(), std::vector<std::string>{"combine"});

    // Fusion comes up on the tap itself, so no reply is fed before the check.
    tap(roster->mV()->getChildByName("fusion_btn"));
    EXPECT_EQ(roster->currentTab(), "fusion");
    EXPECT_EQ(lit(), std::vector<std::string>{"fusion"});

    delegate->calls.clear();
    tap(roster->mV()->getChildByName("combine_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsCombine"});
    replyResults("lieutenantsCombine", Value::dictionary({{"player_items", Value::dictionary({{"combine_count", 0}, {"item_list", Value::dictionary()}})}}));
    delegate->calls.clear();
    tap(roster->mV()->getChildByName("buy_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsAssign"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Roster, TheAssignReplyMarksEveryHeroAndSortsACopyByPower) {
    auto roster = open();
    assign(assignResults(threeClasses(), 5));
    // The count is checked first, because the loop below would pass without testing anything on an
    // empty list.
    ASSERT_EQ(roster->lieutenants().count(), 7u);
    std::vector<int64_t> reply, sorted;
    for (const Value& h : *roster->lieutenants().asArray()) {
        EXPECT_TRUE(h["canAssign"].boolValue());
        EXPECT_TRUE(XRLieutenantItem::recordFromValue(h));
        reply.push_back(h["item_id"].longValue());
    }
    for (const Value& h : *roster->lieutenantsSorted().asArray()) sorted.push_back(h["item_id"].longValue());
    EXPECT_EQ(reply, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
    // Power is the sum of a hero's two numbers: hero 2 has 50 + 50 = 100, hero 5 has 70 + 1 = 71,
    // hero 3 has 60, and then come 20, 10, 4 and 2. Hero 5 has the largest single number and still
    // comes second. The reply's own order must survive the sort, which is why both lists are
    // checked.
    EXPECT_EQ(sorted, (std::vector<int64_t>{2, 5, 3, 1, 4, 7, 6}));
    EXPECT_EQ(roster->currentTab(), "buy");
    EXPECT_TRUE(std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene()));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Roster, EachSeatListsTheHeroesItTakesAndSizesTheGrid) {
    auto roster = open();
    assign(assignResults(threeClasses(), 5));
    // Scroll heights are measured from the menu's place in the layout, so it is read here instead
    // of being written into the expected numbers.
    const float menuY = roster->mV()->getChildByName("menu")->position().y;
    selectSeat("2");
    EXPECT_EQ(roster->selectedSeat(), "2");
    EXPECT_EQ(gridIds(*roster), (std::vector<int64_t>{2, 4, 7}));
    // Three heroes fill one row of 210. The seven heroes below need three rows, 3 * 210 = 630, so
    // a row holds three.
    EXPECT_FLOAT_EQ(lastScrollHeight(), 277 - menuY + 210);
    // Seats 4 and 5 take heroes of any kind, so both list all seven in the reply's order.
    for (const char* seat : {"4", "5"}) {
        selectSeat(seat);
        EXPECT_EQ(gridIds(*roster), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7})) << seat;
        EXPECT_FLOAT_EQ(lastScrollHeight(), 277 - menuY + 630);
    }
    // Once the grid has played, another seat keeps the scroll position; a new reply goes back to the top.
    frames(60);
    selectSeat("2");
    EXPECT_EQ(delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:").back().args[1], Value(false));
    assign(assignResults(threeClasses(), 5));
    selectSeat("4");
    EXPECT_EQ(delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:").back().args[1], Value(true));

    // A seat no hero fits keeps the grid it had.
    assign(assignResults(Value::array({serverHero(1, {"1"})}), 5));
    // Seat 4 is chosen first so that there is a grid to keep: hero 1 fits it, but does not fit
    // seat 2.
    selectSeat("4");
    selectSeat("2");
    EXPECT_EQ(gridIds(*roster), (std::vector<int64_t>{1}));

    KTLibrary::setUseTabletAssets(true);
    assign(assignResults(threeClasses(), 5));
    selectSeat("4");
    // The tablet setting is static and would carry over into later tests, so it goes back as soon
    // as the seat is selected. The height was already set by then: 320 for the same seven heroes
    // that need 630 otherwise.
    KTLibrary::setUseTabletAssets(false);
    EXPECT_FLOAT_EQ(lastScrollHeight(), 277 - menuY + 320);
}

TEST_F(Roster, ATapOnAHeroOpensTheListOrTheCardWithTheSeatsLock) {
    auto roster = open();
    // Hero 2 is not owned but can be bought. It comes after the owned hero in the roster's list,
    // which makes it index 1 in the cases below.
    const Value forSale = serverHero(2, {"3"}, 10, 10, Value(0), Value::dictionary({{"can_buy", 1}}));
    assign(assignResults(Value::array({serverHero(1, {"3"})}), 5, {}, 3, Value::array({forSale})));
    const struct {
        const char* seat;
        int index;
        const char* popup;
        bool canAssign;
    } cases[] = {{"4", 0, "XRHeroSelectionList", false}, {"3", 0, "XRHeroSelectionList", true},
                 {"3", 1, "XRLieutenantAssignPopup", true}, {"5", 1, "XRLieutenantAssignPopup", false}};
    for (const auto& c : cases) {
        selectSeat(c.seat);
        // Cleared after the seat is selected, since a change of seat plays a sound of its own and
        // would upset the check for a single click.
        delegate->calls.clear();
        const Value picked = roster->lieutenants()[c.index];
        roster->plankSelectedWithParams(Value(), picked);
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
        const Value params = lastRequestParams(c.popup);
        ASSERT_TRUE(params.isDictionary()) << c.seat << " " << c.popup;
        EXPECT_EQ(params["canAssign"].boolValue(), c.canAssign) << c.seat;
        EXPECT_EQ(params["assignSeat"], Value(c.seat));
        EXPECT_EQ(params["canSelectSkins"], Value(true));
        // The popup must get the roster's own hero and seat records, not equal copies, so this
        // compares identity and not content.
        EXPECT_TRUE(params["lieutenant"].sameReference(picked));
        EXPECT_TRUE(params["seatedLieutenants"].sameReference(roster->seatedLieutenants()));
        // The five keys checked above are the whole request; an extra one would fail here.
        EXPECT_EQ(params.count(), 5u);
    }
}

TEST_F(Roster, TheGridListensOnlyToHeroesThatCanBeOpened) {
    auto roster = open();
    const Value forSale = Value::array({serverHero(2, {"1"}, 1, 1, Value(0), Value::dictionary({{"can_buy", 1}})),
                                        serverHero(3, {"1"}, 1, 1, Value(0), Value::dictionary({{"can_buy", 0}}))});
    // One hero of each kind, in grid order: owned, for sale, and neither owned nor for sale. The
    // last one is still drawn as a cell but must not listen for clicks.
    assign(assignResults(Value::array({serverHero(1, {"1"})}), 3, {}, 3, forSale));
    selectSeat("1");
    auto table = std::dynamic_pointer_cast<KTTableView>(roster->scene());
    ASSERT_TRUE(table && roster->tableDelegate());
    std::vector<bool> listening;
    for (int i = 0; i < 3; ++i) {
        // The cells are asked for directly from the delegate, so the check does not depend on
        // which of them the table has drawn.
        auto cell = roster->tableDelegate()->KTTableViewClipAtIndex(table.get(), i);
        ASSERT_TRUE(cell);
        listening.push_back(KTClipEvents::hasEventSelector(*cell, "ON_CLICK", "plankSelected:withParams:"));
    }
    EXPECT_EQ(listening, (std::vector<bool>{true, true, false}));
}

TEST_F(Roster, LeaderSkinsAndTheSwipeSound) {
    auto roster = open();
    delegate->calls.clear();
    // Hero 1 sits in seat 1. No seat is selected by the test, so the "1" checked next comes from
    // the carousel's own first report.
    assign(assignResults(threeClasses(), 3, {{"1", 1}}));
    EXPECT_EQ(roster->selectedSeat(), "1") << "the carousel reports its first seat";
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{}) << "the first selection is silent";
    selectSeat("2");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"swipe_hero"});

    post("xrLieutenantLeaderSelected", Value::dictionary({{"seat_id", "1"}}));
    ASSERT_EQ(submittedNamed("make_leader").size(), 1u);
    EXPECT_EQ(submittedNamed("make_leader")[0], Value::dictionary({{"seat_id", "1"}}));
    // Without a seat_id the event means an empty chair: the popup appears and the count of
    // make_leader submissions stays at one.
    post("xrLieutenantLeaderSelected", Value::dictionary());
    EXPECT_EQ(submittedNamed("make_leader").size(), 1u);
    const auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["title"], Value("INVALID LEADER SLOT"));
    EXPECT_EQ(popups[0].args[0]["message"], Value("The leader slot must not be empty."));

    for (const char* reply : {"unlock_lt_skin", "update_lt_skin_selection"}) {
        delegate->calls.clear();
        // The loop variable hides the fixture's method of the same name, so the call needs this->.
        this->reply(reply, Value::dictionary({{"success", 1}, {"skin", 12}}));
        EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsAssign"}) << reply;
    }
}

TEST_F(Roster, CombineStacksOrderAndTheirTaps) {
    const Value entries = Value::array({
        Value::dictionary({{"id", 4}, {"star", 1}, {"amount", 2}, {"item_category", 150}, {"ids", Value::array({77, 78})}, {"name", "Ace"}}),
        Value::dictionary({{"id", 6}, {"star", 3}, {"amount", 1}, {"item_category", 150}, {"ids", Value::array({90})}, {"name", "Six"}}),
        Value::dictionary({{"id", 4}, {"star", 0}, {"amount", 1}, {"item_category", 150}, {"ids", Value::array({79})}, {"name", "Ace"}}),
        Value::dictionary({{"id", 8}, {"star", 0}, {"amount", 3}, {"item_category", 150}, {"ids", Value::array({80, 81, 82})}, {"name", "Ate"}}),
        // A second entry of a star replaces the first.
        Value::dictionary({{"id", 6}, {"star", 3}, {"amount", 1}, {"item_category", 150}, {"ids", Value::array({91})}, {"name", "Six"}}),
    });
    std::vector<std::pair<int64_t, int64_t>> order;
    // The sort can be called without a roster. It keeps one entry for each pair of hero and star:
    // hero 6 with star 3 appears twice, with card 90 and then 91, and 91 remains.
    const Value sorted = XRLieutenantsLayer::sortLieutenants(entries);
    for (const Value& e : *sorted.asArray())
        order.emplace_back(e["id"].longValue(), e["ids"][0].longValue());
    // Hero 4's two stacks stay together, star 1 before star 0, although hero 6 stood between them.
    // Hero 8 with its three cards then comes before hero 6 with its single one.
    EXPECT_EQ(order, (std::vector<std::pair<int64_t, int64_t>>{{4, 77}, {4, 79}, {8, 80}, {6, 91}}));

    auto roster = open(Value::dictionary({{"start_tab", "combine"}}));
    // The same stacks as the server groups them: by hero, then by stars.
    auto stack = [](int id, const char* name, int amount, Value ids) {
        return Value::dictionary({{"info", Value::dictionary({{"id", id}, {"item_category", 150}, {"name", name}})},
                                  {"amount", amount}, {"ids", ids}});
    };
    auto withStars = [](Value stack, int stars) { return featuretest::with(stack, {{"stars", stars}}); };
    // The outer keys are hero ids and the inner keys are stars, so hero 4 has two stacks and the
    // whole reply has four.
    replyResults("lieutenantsCombine",
                 Value::dictionary({{"player_items",
                                     Value::dictionary({{"combine_count", 1},
                                                        {"item_list",
                                                         Value::dictionary(
                                                             {{"4", Value::dictionary({{"1", withStars(stack(4, "Ace", 2, Value::array({77, 78})), 1)},
                                                                                       {"0", withStars(stack(4, "Ace", 1, Value::array({79})), 0)}})},
                                                              {"6", Value::dictionary({{"3", withStars(stack(6, "Six", 1, Value::array({91})), 3)}})},
                                                              {"8", Value::dictionary({{"0", withStars(stack(8, "Ate", 3, Value::array({80, 81, 82})), 0)}})}})}})}}));
    EXPECT_EQ(roster->currentTab(), "combine");
    EXPECT_EQ(text(roster->scene()->getChildByName("txt")),
              "Combine TWO IDENTICAL heroes to increase their star rank and power!");
    const float menuY = roster->mV()->getChildByName("menu")->position().y;
    // The four stacks take two rows of 155, which adds 310 to the space above the grid.
    EXPECT_FLOAT_EQ(lastScrollHeight(), 80 - menuY + 155 * 2);

    delegate->calls.clear();
    roster->combinePlankSelectedWithParams(Value(), entries[0]);
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["close_action"], Value("combine_lieutenants"));
    // Each value joins the category, the hero and the stack's first card id: 150, 4 and 77 give
    // "150_4_77". The popup carries them as close_params, to go with its close action.
    EXPECT_EQ(popups[0].args[0]["close_params"], Value::dictionary({{"general1", "150_4_77"}, {"general2", "150_4_77"}}));
    EXPECT_EQ(popups[0].args[0]["show_buttons"], Value(true));

    delegate->calls.clear();
    // Stars are stored from zero and shown from one, so star 2 reads as "3-star" in the message.
    roster->moreNeededWithParams(Value(), Value::dictionary({{"star", 2}, {"amount", 1}, {"name", "Gunner"}}));
    popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["message"], Value("You need just one more 3-star Gunner hero to reach the next star level!"));

    delegate->calls.clear();
    // The server's short text is completed by the roster: "No" becomes "No. Try refreshing the
    // combine page." The whole dictionary is compared, so a failed combine must not bring extra
    // popup keys.
    replyResults("combine_lieutenants", Value::dictionary({{"combine_fail", Value::dictionary({{"title", "Oops"}, {"msg", "No"}})}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"fail"});
    const Value failed = delegate->callsNamed("baseLayer:showGenericPopup:").at(0).args[0];
    EXPECT_EQ(failed, Value::dictionary({{"message", "No. Try refreshing the combine page."}, {"title", "Oops"}, {"successful", false}}))
        << failed.description();
    delegate->calls.clear();
    replyResults("combine_lieutenants",
                 Value::dictionary({{"general_success_message",
                                     Value::dictionary({{"msg", "Stronger"}, {"title", "Combined"}, {"newStars", 2},
                                                        {"image", "placeholder/disc_blue.png"}, {"rarity", "rare"}})}}));
    // A successful combine changes the stacks, so the tab asks for them again. Exactly one request
    // is expected.
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsCombine"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Roster, PickBestSeatsTheStrongestOwnedHeroesInOneAction) {
    auto roster = open();
    // Hero 1 owns two skins and wears 12. The other heroes wear none, so hero 1's entry is the one
    // that carries a skin key.
    const Value worn = Value::dictionary({{"skins", Value::array({serverSkin(11, true), serverSkin(12, true)})}, {"equipped_skin", 12}});
    const Value h1 = serverHero(1, {"1", "2"}, 100, 100, Value(1), worn);
    const Value h2 = serverHero(2, {"1"}, 50, 50);
    const Value h3 = serverHero(3, {"3"}, 40, 40);
    const Value h4 = serverHero(4, {"3"}, 10, 10);
    // The heroes arrive out of order of strength, so a pick that simply followed the reply would
    // not give the seats expected below.
    assign(assignResults(Value::array({h3, h2, h1, h4}), 3));
    selectSeat("2");
    post("xrPickBestHeroes", Value());
    auto sent = submittedNamed("assign_lieutenant_multiple");
    ASSERT_EQ(sent.size(), 1u);
    // Hero 1 is the strongest at 200 and fits seats 1 and 2, yet it goes to seat 2, where no other
    // hero fits, which leaves seat 1 to hero 2. Seat 3 goes to hero 3 at 80 over hero 4 at 20. The
    // indexes run from 0 while the seats run from 1, and msg_seat_id is the seat selected at the
    // time.
    EXPECT_EQ(sent[0], Value::dictionary({{"remap_output_action", "1"}, {"msg_seat_id", "2"},
                                          {"seat_id[0]", "1"}, {"inv_id[0]", 2}, {"gen_category[0]", 150},
                                          {"seat_id[1]", "2"}, {"inv_id[1]", 1}, {"gen_category[1]", 150}, {"skin[1]", 12},
                                          {"seat_id[2]", "3"}, {"inv_id[2]", 3}, {"gen_category[2]", 150}}));

    // Five open seats: the fourth owned hero takes seat 4.
    assign(assignResults(Value::array({h3, h2, h1, h4}), 5, {}, 5));
    post("xrPickBestHeroes", Value());
    sent = submittedNamed("assign_lieutenant_multiple");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["seat_id[3]"], Value("4"));
    EXPECT_EQ(sent[1]["inv_id[3]"], Value(4));
    // There are four heroes for five seats. The seat left over is not sent at all, not even as an
    // empty entry.
    EXPECT_FALSE(sent[1].hasKey("seat_id[4]"));

    // No hero with an owned value: nothing goes out.
    assign(assignResults(Value::array({serverHero(5, {"1"}, 9, 9, Value())}), 5, {}, 5));
    post("xrPickBestHeroes", Value());
    EXPECT_EQ(submittedNamed("assign_lieutenant_multiple").size(), 2u);
}

TEST_F(Roster, AHeroMovedFromASeatLocksTheScreenUntilTheSeatIsRefilled) {
    auto roster = open();
    const Value heroes = Value::array({serverHero(1, {"2"}), serverHero(2, {"2"})});
    assign(assignResults(heroes, 5, {{"2", 1}}, 5));
    // The heroes as the roster holds them, as its grid hands them on.
    const Value a = roster->lieutenants()[0], b = roster->lieutenants()[1];
    ASSERT_EQ(a["item_id"], Value(1));
    auto carousel = roster->carousel();
    ASSERT_TRUE(carousel);
    settle();

    // Hero 1 leaves seat 2 for seat 4, and force_assign_seat names the seat it leaves empty. The
    // move is held back: nothing is sent until seat 2 has a new hero.
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "4"}, {"assign_lt", a}, {"skin", 3}, {"force_assign_seat", "2"}}));
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(roster->refillPending());
    EXPECT_FALSE(roster->seatedLieutenants()["2"].hasKey("lt"));
    // The lock is an index from 0, so seat 2 is index 1. With no lock it is -1.
    EXPECT_EQ(carousel->lockIndex(), 1);
    auto chair = carousel->chairAt(1);
    EXPECT_EQ(text(chair->must_fill_holder()->getChildByNameSequence("must_fill_text|txt")), "MUST FILL SLOT");
    // The lit clip of the current tab is dimmed along with the three buttons, from 255 down to
    // 100.
    for (const char* tab : {"buy_btn", "combine_btn", "fusion_btn", "buy_btn_on"})
        EXPECT_EQ(roster->mV()->getChildByName(tab)->opacity(), 100) << tab;
    EXPECT_FALSE(std::dynamic_pointer_cast<KTMovieClip>(roster->mV()->getChildByName("buy_btn"))->mouseEnabled());

    // No force_assign_seat this time: this is the refill, and it releases the move that was held
    // back.
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "2"}, {"assign_lt", b}, {"skin", 9}}));
    const auto sent = submittedNamed("assign_lieutenant_multiple");
    ASSERT_EQ(sent.size(), 1u);
    // Both changes travel in one action, the refill first and the held move second, each with the
    // skin from its own event: 9 for hero 2 and 3 for hero 1.
    EXPECT_EQ(sent[0], Value::dictionary({{"remap_output_action", "1"}, {"msg_seat_id", "2"},
                                          {"seat_id[0]", "2"}, {"inv_id[0]", 2}, {"gen_category[0]", 150}, {"skin[0]", 9},
                                          {"seat_id[1]", "4"}, {"inv_id[1]", 1}, {"gen_category[1]", 150}, {"skin[1]", 3}}));

    // The next assign reply ends it; a plain assignment goes out alone.
    assign(assignResults(heroes, 5, {{"2", 2}, {"4", 1}}, 5), "assign_lieutenant");
    EXPECT_FALSE(roster->refillPending());
    EXPECT_EQ(carousel->lockIndex(), -1);
    EXPECT_EQ(roster->mV()->getChildByName("buy_btn")->opacity(), 255);
    // With no refill pending and no seat left empty, the assignment goes out at once under its own
    // action name. The event named no skin, so there is no skin key.
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "1"}, {"assign_lt", a}}));
    ASSERT_EQ(submittedNamed("assign_lieutenant").size(), 1u);
    EXPECT_EQ(submittedNamed("assign_lieutenant")[0],
              Value::dictionary({{"seat_id", "1"}, {"remap_output_action", "1"}, {"inv_id", 1}, {"gen_category", 150}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Counts of equipment the reply leaves out (the offline sample of the roster
// sends none) or sends as null show as none, never as "(null)".
TEST_F(Roster, EquipmentCountsTheReplyLeavesOutShowNone) {
    auto roster = open();
    ASSERT_TRUE(replyFromSample("lieutenantsAssign.json"));
    settle();
    auto header = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene())->header();
    ASSERT_TRUE(header);
    // One count is given, one is null and the rest are missing, which covers the three ways a
    // count can arrive.
    header->updateEquipment(Value::dictionary({{"tech", 14}, {"gear", Value::null()}}));
    EXPECT_EQ(text(header->named("tech_txt")), "14 Tech");
    EXPECT_EQ(text(header->named("gear_txt")), "0 Gear");
    EXPECT_EQ(text(header->named("weapons_txt")), "0 Weapons");
    // With no dictionary at all, the tech count must go back to 0 and not keep the 14 from the
    // update before.
    header->updateEquipment(Value());
    EXPECT_EQ(text(header->named("brawler_tech_txt")), "0 Brawler Tech");
    EXPECT_EQ(text(header->named("tech_txt")), "0 Tech");
}

// The sample script's replies, as xr-client gets them: making a leader moves
// the badge and refreshes the equipment; the reply to pick best, and to a
// forced move's refill, redraws the tab and unlocks the screen.
TEST_F(Roster, TheScriptsLeaderAndMultipleAssignRepliesRedrawTheTab) {
    auto roster = open();
    ASSERT_TRUE(replyFromSample("lieutenantsAssign.json"));
    settle();
    auto carousel = roster->carousel();
    ASSERT_TRUE(carousel);
    auto leaderShown = [&](size_t index) {
        auto badge = carousel->chairAt(index)->leader_image();
        const int frame = badge->currentFrame();
        // The badge counts as shown from the show_icon label up to, but not including, hide_icon,
        // where it starts to leave.
        return frame >= badge->getFrameIndexFromLabel("show_icon") && frame < badge->getFrameIndexFromLabel("hide_icon");
    };
    // In the sample the second seat leads, so choosing seat 1 has to move the badge and not merely
    // show it.
    EXPECT_TRUE(leaderShown(1));
    EXPECT_FALSE(leaderShown(0));

    post("xrLieutenantLeaderSelected", Value::dictionary({{"seat_id", "1"}}));
    ASSERT_EQ(submittedNamed("make_leader").size(), 1u);
    ASSERT_TRUE(replyFromSample("make_leader.json"));
    // The badges change by playing their clips, so they need a few frames before their position
    // can be read.
    frames(5);
    EXPECT_TRUE(leaderShown(0));
    EXPECT_FALSE(leaderShown(1));
    auto header = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene())->header();
    EXPECT_EQ(text(header->named("tech_txt")), "14 Tech");

    // Pick best: the reply seats the three strongest.
    EXPECT_EQ(roster->seatedLieutenants()["1"]["lt"]["item_id"], Value(103));
    post("xrPickBestHeroes", Value());
    ASSERT_EQ(submittedNamed("assign_lieutenant_multiple").size(), 1u);
    ASSERT_TRUE(replyFromSample("assign_lieutenant_multiple.json"));
    // Hero 103 sat in seat 1 before the reply, so finding it in seat 3 shows that the seats were
    // taken from the new reply.
    for (const auto& [seat, id] : {std::pair{"1", 101}, {"2", 102}, {"3", 103}})
        EXPECT_EQ(roster->seatedLieutenants()[seat]["lt"]["item_id"], Value(id)) << seat;

    // A forced move locks the tabs and bars; the refill's reply frees them.
    const Value moved = roster->seatedLieutenants()["2"]["lt"];
    // Hero 102 moves to seat 3, which is already taken, and seat 2 is the one left to refill.
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "3"}, {"assign_lt", moved}, {"skin", 1}, {"force_assign_seat", "2"}}));
    ASSERT_TRUE(roster->refillPending());
    EXPECT_EQ(roster->mV()->getChildByName("combine_btn")->opacity(), 100);
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "2"}, {"assign_lt", roster->lieutenants()[0]}, {"skin", 1}}));
    // The first of the two came from pick best. The held move and its refill add just one more.
    ASSERT_EQ(submittedNamed("assign_lieutenant_multiple").size(), 2u);
    ASSERT_TRUE(replyFromSample("assign_lieutenant_multiple.json"));
    EXPECT_FALSE(roster->refillPending());
    EXPECT_EQ(roster->mV()->getChildByName("combine_btn")->opacity(), 255);
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(roster->mV()->getChildByName("combine_btn"))->mouseEnabled());
}

// The header's buttons as a player presses them: make leader names the
// chair the carousel has chosen, or shows the invalid-leader popup on an
// empty one; pick best seats every open seat at once; the chosen chair
// alone stands in its selected pose.
TEST_F(Roster, TheHeadersLeaderAndPickBestButtonsActOnTheChosenChair) {
    auto roster = open();
    // Three open seats with just the first one filled, so the carousel starts on a chair that can
    // lead and has empty ones to turn to.
    assign(assignResults(threeClasses(), 3, {{"1", 1}}));
    frames(30);
    auto carousel = roster->carousel();
    auto header = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene())->header();
    ASSERT_TRUE(carousel && header);
    EXPECT_EQ(text(carousel->chairAt(0)->leader_image()->getChildByNameSequence("inner_wrapper|txt")), "LEADER");

    delegate->calls.clear();
    tap(header->named("make_leader_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"select_hero"});
    ASSERT_EQ(submittedNamed("make_leader").size(), 1u);
    EXPECT_EQ(submittedNamed("make_leader")[0], Value::dictionary({{"seat_id", "1"}}));
    EXPECT_TRUE(delegate->callsNamed("baseLayer:showGenericPopup:").empty());

    // The carousel turns to the empty second seat: it alone is selected.
    carousel->lockAtIndex(1);
    carousel->unlockIndex();
    settle();
    frames(30);
    // A chair is in its selected pose from the "selected" label until "fadeOutSelect" begins, so a
    // chair on its way out no longer counts.
    auto inPose = [](const std::shared_ptr<XRLieutenantChair>& chair) {
        return chair->currentFrame() >= chair->getFrameIndexFromLabel("selected") &&
               chair->currentFrame() < chair->getFrameIndexFromLabel("fadeOutSelect");
    };
    EXPECT_TRUE(inPose(carousel->chairAt(1)));
    EXPECT_FALSE(inPose(carousel->chairAt(0)));
    EXPECT_FALSE(inPose(carousel->chairAt(2)));

    tap(header->named("make_leader_btn"));
    EXPECT_EQ(submittedNamed("make_leader").size(), 1u) << "an empty chair cannot lead";
    // The calls were last cleared before the first tap, which opened no popup, so the one found
    // here belongs to the empty chair.
    const auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["title"], Value("INVALID LEADER SLOT"));

    delegate->calls.clear();
    tap(header->named("pick_best_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"select_hero"});
    const auto sent = submittedNamed("assign_lieutenant_multiple");
    ASSERT_EQ(sent.size(), 1u);
    // The seat comes from where the carousel was turned, as no selection event was posted by hand
    // in this test.
    EXPECT_EQ(sent[0]["msg_seat_id"], Value("2"));
    // Index 2 being present shows that the third seat went out in the same action as the first
    // two.
    EXPECT_EQ(sent[0]["seat_id[2]"], Value("3"));
    EXPECT_EQ(submittedNamed("make_leader").size(), 1u);
}
