// Research and reputation ladders, research results, the allies switch, the
// intro steps, the bank; the account transfer popups, the name change, the
// heal popup and the pass-through views.

#include "ViewDataTestSupport.h"

using namespace datatest;

namespace {

// Turns JSON results into view dictionaries by action name and compares them with the expected
// JSON. view() gives the one view of an action, while deliveries() gives everything handed over,
// in order, for actions that also raise popups. A refused result shows up twice, as an absent view
// and as an entry in the delegate's errors, which pile up until a test clears them.
class AccountViewDataTest : public ViewDataTest {};

// Four groups; group i's name is "g<i>" and only group 0 has rewards.
std::string demiList() {
    // Numbers come both bare and as strings (points_given is 25 and then "7"), and reward C has
    // nothing but a name, so the ladders are tried on both forms and on missing fields.
    return R"({"get_demi_list":{"current":"sym","timer":30,"list":[
        {"cur_points":5,"points_given":25,"demi_icon":"i0","stat_img":"s0","name":"g0","demi_rewards":[
            {"name":"A","cost":10,"atk":"3","def":4,"img":"a.png","rewarded":"2","bonus_desc":"b","desc":"d","acquired":1},
            {"name":"B","rewarded":0,"acquired":"1"},
            {"name":"C"}]},
        {"cur_points":1,"points_given":"7","demi_icon":"i1","stat_img":"s1","name":"g1","demi_rewards":[]},
        {"cur_points":2,"points_given":1,"demi_icon":"i2","stat_img":"s2","name":"g2","demi_rewards":[]},
        {"cur_points":3,"points_given":1,"demi_icon":"i3","stat_img":"s3","name":"g3","demi_rewards":[]}]}})";
}

}  // namespace

TEST_F(AccountViewDataTest, ResearchAndReputationNameTheSameGroupsApart) {
    // Research doesn't take the groups in list order: arcane is g0, combat is g1 (hence its "+7")
    // and bio is g2.
    const Value research = view("XRResearchLayer", demiList());
    // Group 0 traced: points_given 25 becomes "+25", and its demi_icon i0 is repeated in each
    // reward. Rewarded "2" gives "unlocked", while 0 or no value gives "locked". B is expected as
    // not acquired although it carries "1". Missing texts turn into empty strings, and prize_level
    // counts from 1 by position.
    EXPECT_TRUE(viewMatches(research["arcane"], R"({"points":5,"increment":"+25","faction_icon":"i0","stat_icon":"s0",
        "name":"g0","rewards":[
        {"name":"A","info":"10","attack":"3","defense":"4","image_filename":"a.png","locked":"unlocked",
         "faction_icon":"i0","power":"b","info_2":"d","prize_level":1,"acquired":true},
        {"name":"B","info":"","attack":"","defense":"","image_filename":"","locked":"locked","faction_icon":"i0",
         "power":"","info_2":"","prize_level":2,"acquired":false},
        {"name":"C","info":"","attack":"","defense":"","image_filename":"","locked":"locked","faction_icon":"i0",
         "power":"","info_2":"","prize_level":3,"acquired":false}]})"));
    // The keys are compared as an ordered list because their order decides what a short list
    // keeps: bio stands right after current_symbol, ahead of the other groups.
    std::vector<std::string> keys;
    for (const Value& k : research.asDictionary()->allKeys()) keys.push_back(k.asText());
    EXPECT_EQ(keys, (std::vector<std::string>{"current_symbol", "bio", "arcane", "support", "combat", "timer"}));
    EXPECT_EQ(research["bio"]["name"], Value("g2"));
    EXPECT_EQ(research["combat"]["increment"], Value("+7"));

    const Value reputation = view("XRReputationLayer", demiList());
    // Reputation uses the same four groups in plain list order, from mafia for g0 to street for
    // g3.
    for (auto [key, name] : {std::pair{"mafia", "g0"}, {"syndicate", "g1"}, {"cartel", "g2"}, {"street", "g3"}})
        EXPECT_EQ(reputation[key]["name"], Value(name)) << key;
    EXPECT_EQ(reputation["current_symbol"], Value("sym"));

    // A short list keeps the groups before the first missing one.
    const Value shortList = view("XRResearchLayer", R"({"get_demi_list":{"current":1,"list":[{"name":"x"}]}})");
    // With one group sent, bio has no third group to take and is absent. The current_symbol placed
    // before it survives, still as the number 1.
    EXPECT_TRUE(shortList["bio"].isAbsent());
    EXPECT_EQ(shortList["current_symbol"], Value(1));
}

TEST_F(AccountViewDataTest, ResearchResultsFilePopupsBeforeTheView) {
    for (const char* action : {"perform_research", "pay_respect"}) {
        SCOPED_TRACE(action);
        // The action's name is spliced into the reply, so both actions are held to the same three
        // deliveries: the blessing popup, the prize popup, then the view.
        auto got = deliveries(action, std::string(R"({"action":")") + action + R"(","results":{
            "demi_blessing":{"msg":"Blessed","header":"Yes","new_cur_points":9,"prize_awarded":1,"time_left":3,"timer_set":4},
            "demi_reward":{"header":"Prize","msg":"A sword","image":"s.png"}}})");
        // Fatal, since the three deliveries are indexed below.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(viewMatches(got[0], R"({"XRGenericPopup":{"message":"Blessed","title":"Yes"}})"));
        EXPECT_TRUE(viewMatches(got[1], R"({"XRGenericPopup":{"title":"Prize","message":"A sword",
            "item":{"@record":"XRInventoryItem"}}})"));
        // The view is filed under the action's name with ":0" added. Its award is the demi_reward
        // dictionary with its own keys, whereas the popups rename header to title and msg to
        // message.
        EXPECT_TRUE(viewMatches(got[2][std::string(action) + ":0"], R"({"new_cur_points":9,"prize_awarded":1,
            "time_left":3,"timer_set":4,"award":{"header":"Prize","msg":"A sword","image":"s.png"}})"));
    }
    // Without a demi_reward both the prize popup and the award key are gone, so the view moves up
    // to index 1.
    auto plain = deliveries("perform_research", R"({"action":"perform_research","results":{
        "demi_blessing":{"msg":"m","header":"h","new_cur_points":1,"prize_awarded":0,"time_left":0,"timer_set":0}}})");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(viewMatches(plain[1]["perform_research:0"],
                            R"({"new_cur_points":1,"prize_awarded":0,"time_left":0,"timer_set":0})"));
}

TEST_F(AccountViewDataTest, AlliesIntroAndBank) {
    // When both lists are sent only alliesHire is kept, so the count is 1. alliesYours is used
    // when it comes alone, and results with neither key pass through whole.
    const Value hire = view("XRAlliesLayer", R"({"alliesHire":{"list":[1]},"alliesYours":{"list":[2]}})");
    ASSERT_TRUE(hire.isDictionary());
    EXPECT_EQ(hire.count(), 1u);
    EXPECT_FALSE(hire["alliesHire"].isAbsent());
    EXPECT_TRUE(view("XRAlliesLayer", R"({"alliesYours":{"list":[2]}})")["alliesYours"].isDictionary());
    EXPECT_TRUE(viewMatches(view("XRAlliesLayer", R"({"other":1})"), R"({"other":1})"));

    EXPECT_TRUE(viewMatches(view("XRIntroLayer", R"({"a":1})"), R"({"a":1})"));
    EXPECT_TRUE(viewMatches(view("intro_choose_class", R"({"intro_choose_class":{"success":true}})"),
                            R"({"success":true})"));
    EXPECT_TRUE(viewMatches(view("intro_choose_name", R"({"intro_choose_name":{"name_changed":false}})"),
                            R"({"name_changed":false})"));
    // An empty dictionary under the action's name is still a view, not an absent one.
    EXPECT_TRUE(viewMatches(view("intro_choose_name", R"({"intro_choose_name":{}})"), "{}"));

    EXPECT_TRUE(viewMatches(view("XRBankPopup", R"({"a":1})"), "{}"));
    // The view is built in the order protected_txt, fee_txt, cash_txt. The fee gets a percent sign
    // whether it is sent as a number or as text.
    const Value money = view("update_player_money", R"({"money_bank":5000000000,"fee":10,"money":"42"})");
    EXPECT_TRUE(viewMatches(money, R"({"protected_txt":5000000000,"fee_txt":"10%","cash_txt":42})"));
    // 5,000,000,000 is above 4,294,967,296, the range of 32 bits, so any narrower step on the way
    // would change the balance.
    EXPECT_EQ(money["protected_txt"].longValue(), 5000000000LL);
    EXPECT_TRUE(viewMatches(view("bankData", R"({"bankData":{"money_bank":1,"fee":"2.5","money":3}})"),
                            R"({"protected_txt":1,"fee_txt":"2.5%","cash_txt":3})"));
    // The ordered list ends at a missing fee.
    EXPECT_TRUE(viewMatches(view("bankData", R"({"bankData":{"money_bank":1,"money":3}})"), R"({"protected_txt":1})"));
}

TEST_F(AccountViewDataTest, AccountPopupsRequireTheirTwoValues) {
    // Only the two named values are copied; "extra" is dropped.
    EXPECT_TRUE(viewMatches(view("XRAccountTransferCharacterSelect", R"({"XRAccountTransferCharacterSelect":{
        "current_character_data":{"name":"Ann"},"other_characters":[],"extra":1}})"),
                            R"({"current_character_data":{"name":"Ann"},"other_characters":[]})"));
    EXPECT_TRUE(viewMatches(view("XRMaxAccountsPopup", R"({"XRMaxAccountsPopup":{
        "currently_bound_players":[{"id":1}],"bind_to_current_player":true}})"),
                            R"({"currently_bound_players":[{"id":1}],"bind_to_current_player":true})"));
    struct Case {
        const char* action;
        const char* results;
    } failing[] = {
        {"XRAccountTransferCharacterSelect", R"({"XRAccountTransferCharacterSelect":{"current_character_data":{}}})"},
        {"XRAccountTransferCharacterSelect", R"({"XRAccountTransferCharacterSelect":{"other_characters":[]}})"},
        {"XRMaxAccountsPopup", R"({"XRMaxAccountsPopup":{"currently_bound_players":[]}})"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.results);
        // The errors of the case before would otherwise still be there, and the count of one below
        // would fail from the second case on.
        delegate->errors.clear();
        EXPECT_TRUE(view(c.action, c.results).isAbsent());
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].reason(), KTServerDataFactory::kReasonMain);
    }
}

// Some actions pass the results whole (holodeck_collect), others only the dictionary under their
// own name (account_bind). XRHealPopup prefers its nested heal_cost, so 40 wins over a cost of 9,
// which is used when it stands alone. heal_player reads heal_success and gives an empty view
// without it.
TEST_F(AccountViewDataTest, PassThroughAndPickedViews) {
    struct Case {
        const char* action;
        const char* results;
        const char* expected;  // nullptr: no entry
    } cases[] = {
        {"XRNameChangePopup", R"({"name_max":12})", R"({"name_max":12})"},
        {"change_name", R"({"change_name":{"success":true}})", R"({"success":true})"},
        {"change_name", R"({"other":1})", nullptr},
        {"XRAccountTransfer", R"({"XRAccountTransfer":{"bound":false}})", R"({"bound":false})"},
        {"account_bind", R"({"account_bind":{"email":"a@b"}})", R"({"email":"a@b"})"},
        {"account_unbind", R"({"account_unbind":{"bound":false}})", R"({"bound":false})"},
        {"account_retrieve", R"({"account_retrieve":{"x":1},"y":2})", "{}"},
        {"can_chat_with_player", R"({"can_chat_with_player":{"ok":1}})", R"({"ok":1})"},
        {"chat_block_player", R"({"chat_block_player":{"ok":2}})", R"({"ok":2})"},
        {"chat_unblock_player", R"({"chat_unblock_player":{"ok":3}})", R"({"ok":3})"},
        {"XRHoloDeckLayer", R"({"XRHoloDeckLayer":{"lvl":1}})", R"({"lvl":1})"},
        {"holodeck_collect", R"({"c":1})", R"({"c":1})"},
        {"holodeck_token_refill", R"({"t":1})", R"({"t":1})"},
        {"holodeck_health_refill", R"({"h":1})", R"({"h":1})"},
        {"holodeck_quit_level", R"({"q":1})", R"({"q":1})"},
        {"XRHomeLayer", R"({"XRHomeLayer":{"wall":[]}})", R"({"wall":[]})"},
        {"XRHealPopup", R"({"XRHealPopup":{"heal_cost":40},"cost":9})", R"({"cost_txt":40})"},
        {"XRHealPopup", R"({"cost":9})", R"({"cost_txt":9})"},
        {"XRHealPopup", R"({})", "{}"},
        {"heal_player", R"({"heal_success":{"health":80}})", R"({"health":80})"},
        {"heal_player", R"({"health":80})", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.results);
        const Value got = view(c.action, c.results);
        // Absent and empty are different answers: change_name without its own entry gives no view,
        // while account_retrieve gives an empty one.
        if (!c.expected) {
            EXPECT_TRUE(got.isAbsent()) << got.description();
        } else {
            EXPECT_TRUE(viewMatches(got, c.expected));
        }
    }
    // Checked once after all the cases: unlike the account popups above, a missing entry here is
    // not reported as an error.
    EXPECT_TRUE(delegate->errors.empty());
}
