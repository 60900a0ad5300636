// Out-of-resource offers, the fixed cash and favor popups, bank confirmations,
// mission rewards, speed-up choices and the sped-up item.

#include "ViewDataTestSupport.h"

using namespace datatest;

namespace {

// The tests reach the parsers in two ways. view() takes the name of a view and the bare results;
// answer() takes a whole reply with its action, and gives the entries under numbered names such as
// "XRGenericPopup:0".
class ResourceViewDataTest : public ViewDataTest {
protected:
    Value outOfResources(const std::string& results) { return view("XROutOfResourcesPopup", results); }
};

}  // namespace

TEST_F(ResourceViewDataTest, OutOfResourcesOffersFollowTheActionAndThePacks) {
    // With packs in hand the value is their number and the action uses one: 2 packs at cost 10
    // give the value 2. With 0 packs or none named, the value is the cost, 10, and the icon
    // changes to favor. The value keeps its type, so the packs "3" stay a text.
    struct Case {
        const char* results;
        const char* expected;
    } cases[] = {
        {R"({"action":"out_of_energy","packs":2,"cost":10,"can_recharge":true})",
         R"({"title":"You need more Energy","message":"Recharge with Energy Pack?","value":2,"canRecharge":true,
             "rechargeAction":"use_energy_pack","iconImage":"common_graphics/icon_energy_pack.png"})"},
        {R"({"action":"out_of_energy","packs":0,"cost":10,"can_recharge":true})",
         R"({"title":"You need more Energy","message":"Recharge your Energy?","value":10,"canRecharge":true,
             "rechargeAction":"recharge_energy","iconImage":"common_graphics/icon_favor.png"})"},
        {R"({"action":"out_of_stamina","packs":"3","cost":7,"can_recharge":false})",
         R"({"title":"You need more Stamina","message":"Recharge with Stamina Pack?","value":"3","canRecharge":false,
             "rechargeAction":"use_stamina_pack","iconImage":"common_graphics/icon_stamina_pack.png"})"},
        {R"({"action":"out_of_stamina","cost":7,"can_recharge":true})",
         R"({"title":"You need more Stamina","message":"Recharge your Stamina?","value":7,"canRecharge":true,
             "rechargeAction":"recharge_stamina","iconImage":"common_graphics/icon_favor.png"})"},
        // Tokens have no packs: the cost is offered whatever the count.
        {R"({"action":"out_of_tokens","packs":4,"cost":5,"can_recharge":true})",
         R"({"title":"You need more Tokens!","message":"Recharge your Tokens?","value":5,"canRecharge":true,
             "rechargeAction":"recharge_tokens","iconImage":"common_graphics/icon_favor.png"})"},
        {R"({"action":"out_of_health","packs":4,"cost":5,"can_recharge":true})",
         R"({"title":"You need more Resources","message":"Get more?","value":5,"canRecharge":true,
             "rechargeAction":"no_action","iconImage":"common_graphics/icon_favor.png"})"},
        // Without the flag no recharge is offered; a missing value is left out.
        {R"({"action":"out_of_energy"})",
         R"({"title":"You need more Energy","message":"Recharge your Energy?","canRecharge":false,
             "rechargeAction":"recharge_energy","iconImage":"common_graphics/icon_favor.png"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.results);
        EXPECT_TRUE(viewMatches(outOfResources(c.results), c.expected));
    }
}

TEST_F(ResourceViewDataTest, ServerActionsOpenTheOutOfResourcesPopupWithTheirResults) {
    // The action stands in the reply twice. The outer one leads to the popup; the one inside the
    // results is what the popup's texts are chosen by, as in the bare results of the table above.
    const Value got = answer("out_of_energy", R"({"action":"out_of_energy","results":{"action":"out_of_energy",
        "packs":1,"can_recharge":true}})");
    EXPECT_TRUE(viewMatches(got["XROutOfResourcesPopup:0"], R"({"title":"You need more Energy",
        "message":"Recharge with Energy Pack?","value":1,"canRecharge":true,"rechargeAction":"use_energy_pack",
        "iconImage":"common_graphics/icon_energy_pack.png"})"));
}

TEST_F(ResourceViewDataTest, CashFavorAndBankPopupsAreGenericPopups) {
    // The cash popup has a fixed message and drops the server's "msg". The favor popup below puts
    // its question after that text: "Not enough!" becomes "Not enough! Would you like to purchase
    // more?".
    EXPECT_TRUE(viewMatches(answer("out_of_money", R"({"action":"out_of_money","results":{"msg":"ignored"}})"),
                            R"({"XRGenericPopup:0":{
        "message":"You need more Cash! Do more jobs or purchase more at the Black Market!",
        "item":{"@record":"XRInventoryItem","image_filename":"common_graphics/icon_money.png"},
        "close_scene":"XROracleLayer","cancel_message":"more_quests","show_buttons":true,
        "yes_override":"MARKET","cancel_override":"JOBS","genericSound":"fail"}})"));
    EXPECT_TRUE(viewMatches(answer("out_of_favor", R"({"action":"out_of_favor","results":{"msg":"Not enough!"}})"),
                            R"({"XRGenericPopup:0":{"message":"Not enough! Would you like to purchase more?",
        "item":{"@record":"XRInventoryItem","image_filename":"common_graphics/icon_favor.png"},
        "close_scene":"XROracleLayer","popupPacks":"true","show_buttons":true,"genericSound":"fail"}})"));

    // The title follows the action, and the message comes from that action's own entry. In the
    // third case a withdrawal brings only "stash_success", so the title stays and the message is
    // left out.
    struct Case {
        const char* action;
        const char* results;
        const char* expected;
    } bank[] = {
        {"bank_deposit", R"({"stash_success":{"msg":"Stashed $10"}})",
         R"({"XRGenericPopup:0":{"title":"Cash Deposited","message":"Stashed $10"}})"},
        {"bank_withdraw", R"({"withdraw_success":{"msg":"Took $10"}})",
         R"({"XRGenericPopup:0":{"title":"Cash Withdrawn","message":"Took $10"}})"},
        {"bank_withdraw", R"({"stash_success":{"msg":"wrong entry"}})",
         R"({"XRGenericPopup:0":{"title":"Cash Withdrawn"}})"},
    };
    for (const auto& c : bank) {
        SCOPED_TRACE(c.results);
        // Joins action and results into a full reply, for example
        // {"action":"bank_deposit","results":{"stash_success":{"msg":"Stashed $10"}}}.
        EXPECT_TRUE(viewMatches(answer(c.action, std::string(R"({"action":")") + c.action + R"(","results":)" +
                                                     c.results + "}"),
                                c.expected));
    }
    EXPECT_TRUE(viewMatches(view("recharge_tokens", R"({"recharge_tokens":{"tokens":3,"tokens_max":10}})"),
                            R"({"currentTokens":3,"maxTokens":10})"));
}

TEST_F(ResourceViewDataTest, CollectedMissionRewardsBecomeHeroRecordsInOrder) {
    // The rewards of all results form one flat list in the order of the reply: two from "first",
    // one from "second". The "third" holds money but no "monster_reward" and adds nothing.
    const Value rewards = view("XRRewardPopup", R"({"collect_job":{"rewards":{"results":{
        "first":{"monster_reward":[{"item":{"name":"Ann","image":"ann.png"}},{"item":{"name":"Bo","image":"bo.png"}}]},
        "second":{"monster_reward":[{"item":{"name":"Cy","image":"cy.png"}}]},
        "third":{"money":5}}}}})");
    EXPECT_TRUE(viewMatches(rewards, R"({"action":"collect_job","rewards":[
        {"@record":"XRLieutenantItem","name":"Ann"},{"@record":"XRLieutenantItem","name":"Bo"},
        {"@record":"XRLieutenantItem","name":"Cy"}]})"));
    // Results without a collection are no failure for this view: the list is empty and the action
    // is left out.
    EXPECT_TRUE(viewMatches(view("XRRewardPopup", R"({"other":1})"), R"({"rewards":[]})"));

    // The mission collection chooses the reward popup or the empty reward.
    const Value collected = answer("collect_job", R"({"action":"collect_job","results":{"collect_job":{"rewards":{
        "results":{"a":{"monster_reward":[]}}}}}})");
    // The only "monster_reward" list is empty, so the reply goes to the empty reward and not to
    // the popup.
    EXPECT_TRUE(viewMatches(collected["emptyRewardData:0"], R"({"action":"collect_job"})"));
    EXPECT_TRUE(delegate->errors.empty());
}

TEST_F(ResourceViewDataTest, AnEmptyRewardWithoutItsCollectionIsReportedAsMissingData) {
    // The same results that give XRRewardPopup an empty list give no view at all here, and one
    // error is reported.
    EXPECT_TRUE(view("emptyRewardData", R"({"other":1})").isAbsent());
    // Fatal, because the lines below read the first error.
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code(), 1004);
    EXPECT_EQ(delegate->errors[0].description(), "Missing data from server.");
    EXPECT_EQ(delegate->errors[0].reason(), "Expecting job collection");
}

TEST_F(ResourceViewDataTest, SpeedUpOffersAtMostFiveChoices) {
    // The labels go by position and the costs become texts, so cost 1 turns into "1" under
    // "Complete Now!". There are five labels: the sixth cost of the first case has none and is
    // dropped.
    const char* five = R"([{"info_txt":"Complete Now!","cost_txt":"1"},{"info_txt":"Reduce 30 minutes","cost_txt":"2"},
        {"info_txt":"Reduce 2 hours","cost_txt":"3"},{"info_txt":"Reduce 8 hours","cost_txt":"4"},
        {"info_txt":"Reduce 24 hours","cost_txt":"5"}])";
    struct Case {
        const char* speedUp;
        // A string and not a pointer, because the first case is put together at run time from
        // "five"; a pointer into that temporary would dangle.
        std::string expected;
    } cases[] = {
        {R"({"favor":40,"slot":2,"costs":[1,2,3,4,5,6]})", std::string(R"({"favor_txt":"40","slot":2,"options":)") + five + "}"},
        {R"({"favor":40,"slot":{"id":1},"costs":[7,"8"]})",
         R"({"favor_txt":"40","slot":{"id":1},"options":[{"info_txt":"Complete Now!","cost_txt":"7"},
             {"info_txt":"Reduce 30 minutes","cost_txt":"8"}]})"},
        {R"({"favor":40,"slot":2})", R"({"favor_txt":"40","slot":2,"options":[]})"},
        // The view ends at its first missing entry.
        {R"({"favor":40,"costs":[1]})", R"({"favor_txt":"40"})"},
        {R"({"slot":2,"costs":[1]})", R"({})"},
    };
    // The cases show the order in which the view is filled: favor, slot, options. Without favor
    // nothing is left, and without a slot only "favor_txt" stays. Missing costs do not cut the
    // view short but give an empty list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speedUp);
        EXPECT_TRUE(viewMatches(view("XRSpeedUpPopup", std::string(R"({"XRSpeedUpPopup":)") + c.speedUp + "}"), c.expected));
    }
}

TEST_F(ResourceViewDataTest, ASpedUpItemTakesItsTimingFromADictionarySlot) {
    // The count beside the item wins over the item's own, so "owned" is 3 and not 1. The slot is a
    // dictionary, so its times replace those of the item.
    const Value item = view("speed_up", R"({"speed_up":{"owned":3,"item":{"name":"Drone","owned":1,"time_remaining":99,
        "build_time":50,"time":8},"slot":{"time_remaining":0,"build_time":60}}})");
    ASSERT_TRUE(viewMatches(item, R"({"@record":"XREquipItem","name":"Drone","owned":3})"));
    // The slot's remaining time (0) replaced the item's (99): the progress ends now.
    const Value progress = item["building_progress"];
    ASSERT_TRUE(progress.isDictionary()) << item.description();

    // A slot that is no dictionary leaves the item's own timing.
    const Value kept = view("speed_up", R"({"speed_up":{"owned":2,"item":{"name":"Drone","time_remaining":99},"slot":7}})");
    EXPECT_TRUE(viewMatches(kept, R"({"@record":"XREquipItem","owned":2})"));
    // Both stamps are the current time plus what remains: 99 seconds from the item here, 0 from
    // the slot before. Their difference is therefore 99, whatever the clock says; the tolerance of
    // 1 allows for a second passing between the two calls.
    EXPECT_NEAR(kept["building_progress"]["time_stamp"].doubleValue() - progress["time_stamp"].doubleValue(), 99, 1)
        << kept.description() << progress.description();

    // The reply keeps its own item.
    const Value results = parseJson(R"({"speed_up":{"owned":3,"item":{"name":"Drone","owned":1},"slot":{"time":4}}})");
    // Called directly so that the test still holds the results it passed in. Only the effect on
    // them matters, so the returned item is dropped.
    factory->getSpedUpDictionary(results);
    // The item still has "owned" 1 and no "time" 4, so the new count and the slot's timing went
    // onto a separate item.
    EXPECT_EQ(results["speed_up"]["item"].description(), parseJson(R"({"name":"Drone","owned":1})").description());
}
