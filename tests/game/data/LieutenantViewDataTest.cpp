// Heroes: the assign roster with its seats, the combine list and outcome,
// choosing heroes for a merge, fusion, skins, new heroes and level-up.

#include <cstdint>
#include <limits>

#include "ViewDataTestSupport.h"
#include "game/data/XRDefines.h"

using namespace datatest;

namespace {

// TEST_F takes the suite's name from a class, so the shared fixture is derived here without
// additions; view, answer and delegate are used from the base.
class LieutenantViewDataTest : public ViewDataTest {};

// Members of a JSON object without the braces around them, so that a test can join them to other
// members with commas. Ids and seats are mixed on purpose of matching: hero "12" as text and 30 as
// a number must both find their roster entries, whose ids are 12 and "30". Chair 1 has no general,
// so its seat stays without a hero.
constexpr const char* kCircle = R"("load_inner_circle":{
    "chairs_constants":{"1":{"name":"Right hand"},"3":{"name":"Left hand"},"5":{"name":"Back"}},
    "generals":[{"id":"12","seat_position":"3"},{"id":30,"seat_position":5}],"leader_seat":3,
    "generals_unlocked":2,"equipment":{"e":1},"unlocked_loadouts":"2","total_loadouts":4,"loadout_slot":1})";

// A whole JSON object, unlike the two fragments beside it, because it is the value of a key. The
// heroes differ in what decides their record: 12 and 14 have an inventory entry and 13 has none,
// 14 has no "lvl_max", and 31 has a requirement text where that of 30 is empty.
constexpr const char* kRoster = R"({
    "owned_lieutenants":[
        {"id":12,"name":"ace","rarity":"rare","can_buy":1,"lvl_max":9},
        {"id":13,"name":"bo","rarity":"legendary","can_buy":1,"lvl_max":9},
        {"id":14,"name":"cy","rarity":"epic","can_buy":1}],
    "purchasable_lieutenants":[{"id":20,"name":"dee","power":77,"can_buy":1}],
    "other_lieutenants":[{"id":"30","name":"eve","required":""},{"id":31,"name":"fay","required":"Level 10"}]})";

// The part of an item key after the underscore is the hero's id: "150_12" belongs to hero 12. Its
// "lvl_max" of 19 differs from the 9 in the roster, which shows which of the two is used. Of the
// two power items only the one of type 500 is expected in the hero's record.
constexpr const char* kInventory = R"("player_assign_items":{"combine_count":2,"item_list":{
    "150_12":{"amount":3,"stars":4,"lvl_max":19,"item_augment_attack":5,"item_augment_defense":6,
             "power_items":[{"type":500,"name":"Gun"},{"type":1,"name":"none"}]},
    "150_14":{"amount":1}}})";

}  // namespace

// Covers the full path from the reply to the assign view: the three roster lists become one list
// of records, the inventory fills in what the player has, and the circle places records on chairs.
TEST_F(LieutenantViewDataTest, AssignRosterBucketsAndSeats) {
    // The fragments have no braces of their own, so the opening one is added here and the closing
    // one stands at the end of the last literal.
    const Value got = view("lieutenantsAssign", std::string("{") + kCircle + "," + kInventory +
                                                    R"(,"lieutenantsAssign":)" + kRoster +
                                                    R"(,"assignment_result":{"show_shout_bubble":true,"seat_id":"3","msg":"Hi!"}})");
    // The top level is "lvl_max" plus one, and the inventory's value wins: ACE gets 19 + 1 = 20
    // and not 9 + 1, BO has only the roster's 9 and gets 10, CY has neither and gets 1. Heroes 14
    // and 12, which have an inventory entry, come before 13, then follow the purchasable and the
    // other heroes. "combine_count" becomes the notifications, and text such as "2" for the
    // loadouts comes out as a number. The shout goes to the chair named by "seat_id".
    EXPECT_TRUE(viewMatches(got, R"({
        "lieutenants":[
            {"@record":"XRLieutenantItem","name":"CY","owned":1,"locked":0,"items_array":[],"maxLevel":1},
            {"@record":"XRLieutenantItem","name":"ACE","owned":3,"star":4,"stars":"@absent","maxLevel":20,
             "modifiedAttack":5,"modifiedDefense":6,"locked":0,
             "items_array":[{"@record":"XRWeaponItem","name":"Gun"}]},
            {"@record":"XRLieutenantItem","name":"BO","items_array":[],"maxLevel":10,"locked":0},
            {"@record":"XRLieutenantItem","name":"DEE","power":77,"locked":0},
            {"@record":"XRLieutenantItem","name":"FAY","locked":1},
            {"@record":"XRLieutenantItem","name":"EVE"}],
        "notifications":2,
        "header":{"chairs":{
            "1":{"chair_name":"Right hand","is_leader":0},
            "3":{"lt":{"@record":"XRLieutenantItem","name":"ACE"},"chair_name":"Left hand","is_leader":1,"bubble_msg":"Hi!"},
            "5":{"lt":{"@record":"XRLieutenantItem","name":"EVE"},"chair_name":"Back","is_leader":0}},
            "generals_unlocked":2,
            "chairs_constants":{"1":{"name":"Right hand"},"3":{"name":"Left hand"},"5":{"name":"Back"}},
            "equipment":{"e":1}},
        "unlocked_loadouts":2,"total_loadouts":4,"loadout_slot":1})"));
    // A seat holds the roster's own record.
    EXPECT_TRUE(got["header"]["chairs"]["3"]["lt"].sameReference(got["lieutenants"][1]));
    // A view can be right and still have reported a problem on the way, so the delegate is checked
    // as well.
    EXPECT_TRUE(delegate->errors.empty());

    // The same roster from "select_loadout", without a shout; results of an assignment read alike.
    const Value loadout = view("assign_lieutenant", std::string("{") + kCircle + "," + kInventory +
                                                        R"(,"select_loadout":)" + kRoster +
                                                        R"(,"assignment_result":{"show_shout_bubble":false,"seat_id":"3","msg":"Hi!"}})");
    // Three owned, one purchasable and two other heroes: the list is as long as before, though the
    // roster came under another key and the identifier differs.
    EXPECT_EQ(loadout["lieutenants"].count(), 6u);
    // The seat and the message are still sent, so it is the false "show_shout_bubble" alone that
    // keeps the text off the chair.
    EXPECT_FALSE(loadout["header"]["chairs"]["3"].hasKey("bubble_msg"));
    // Only the shout depends on the flag; the hero is seated from the circle's generals as before.
    EXPECT_EQ(loadout["header"]["chairs"]["3"]["lt"]["name"], Value("ACE"));

    // Without the equipment the view cannot be built.
    std::string noEquipment = std::string(kCircle);
    // The 11 characters are the word with both its quotes. The text must stay in kCircle exactly
    // so: if find missed it, replace would throw std::out_of_range for the position npos.
    noEquipment.replace(noEquipment.find("\"equipment\""), 11, "\"gear\"");
    // answer takes the whole reply with its action, while view above is given the results only.
    // The rest of the reply is complete, so the renamed key is the one reason for the failure.
    const Value failed = answer("lieutenantsAssign", R"({"action":"lieutenantsAssign","results":{)" + noEquipment + "," +
                                                         kInventory + R"(,"lieutenantsAssign":)" + kRoster + "}}");
    EXPECT_TRUE(failed.isAbsent());
    // An assertion and not an expectation, because the next line reads the first element and an
    // empty list must end the test here.
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].reason(), KTServerDataFactory::kReasonMain);
}

// Guards the "plus one" of the top level at the end of the 64-bit range, where a plain signed
// addition would overflow, which is undefined in C++.
TEST_F(LieutenantViewDataTest, ATopLevelBeyondEveryIntegerIsTheLargestThereIs) {
    // "lvl_max" 1e300 reads as the largest level, and the cap one above it stays there.
    const Value got = view("lieutenantsAssign", std::string("{") + kCircle +
                                                    R"(,"player_assign_items":{"combine_count":0,"item_list":{"150_12":{"amount":1,"lvl_max":1e300}}},
                                                    "lieutenantsAssign":{"owned_lieutenants":[{"id":12,"name":"ace"}]}})");
    // Stops before the element is read if the roster did not give exactly one record.
    ASSERT_EQ(got["lieutenants"].count(), 1u);
    // The roster entry has no "lvl_max", so the value can only come from the inventory. It is
    // first held at 9223372036854775807 and then must not move when one is added.
    EXPECT_EQ(got["lieutenants"][0]["maxLevel"], Value(std::numeric_limits<int64_t>::max()));
}

// The combine view flattens the groups "a" and "b" into one list and lifts the members of each
// "info" to the top of its entry.
TEST_F(LieutenantViewDataTest, CombineListAndLeader) {
    // Ann has all the fields and Bo and Cy lack the images and the rarity, so both the copied and
    // the left-out keys are covered. The stars come once as the text "3" and are expected as a
    // number.
    const Value got = view("lieutenantsCombine", R"({"player_items":{"combine_count":1,"item_list":{
        "a":{"x":{"info":{"name":"Ann","image_large":"al.png","image":"a.png","rarity":"rare"},"amount":2,"stars":"3","ids":[1,2]},
             "y":{"info":{"name":"Bo"},"amount":1,"stars":1,"ids":[3]}},
        "b":{"z":{"info":{"name":"Cy"},"amount":5,"stars":2,"ids":[4]}}}}})");
    // The record points the holder at the art server.
    const std::string holder =
        "\"" + XRDefines::akamaiServerUrlShort().value_or(std::string()) + "lieutenant_portraits/lieutenant.xml\"";
    // The background follows the rarity: "rare" gives lt_rare_bg, and a hero without one gets
    // lt_common_bg. An image name appears under its new key only if it was sent, while the holder
    // is the same for every entry. HOLDER stands without quotes because the replacement text
    // brings its own.
    std::string expected = R"({"notifications":1,"lieutenants":[
        {"name":"Ann","image_large":"al.png","image":"a.png","rarity":"rare","amount":2,"image_filename":"al.png",
         "image_small_filename":"a.png","holder_filename":HOLDER,"is_lieutenant":true,
         "bg":"lt_rare_bg","star":3,"ids":[1,2]},
        {"name":"Bo","amount":1,"holder_filename":HOLDER,"is_lieutenant":true,
         "bg":"lt_common_bg","star":1,"ids":[3]},
        {"name":"Cy","amount":5,"holder_filename":HOLDER,"is_lieutenant":true,
         "bg":"lt_common_bg","star":2,"ids":[4]}]})";
    // Each pass searches from the start and replaces the six letters of the placeholder until none
    // is left. The search minds case, so the key "holder_filename" is not touched. The replacement
    // must not contain the placeholder itself, or the loop would never end.
    for (size_t at; (at = expected.find("HOLDER")) != std::string::npos;) expected.replace(at, 6, holder);
    EXPECT_TRUE(viewMatches(got, expected));

    // The count is read from "player_items" only.
    EXPECT_TRUE(answer("lieutenantsCombine", R"({"action":"lieutenantsCombine","results":{"item_list":{}}})").isAbsent());
    // An "item_list" directly under the results is not taken as a substitute; the reply fails with
    // an error and does not come out as an empty list.
    EXPECT_EQ(delegate->errors.size(), 1u);

    // The leader view is the inner object of the reply, without the key around it.
    EXPECT_TRUE(viewMatches(view("make_leader", R"({"make_leader":{"seat":2}})"), R"({"seat":2})"));
}

// The outcome decides not only the content but also the name of the entry: a success opens the
// combine popup, all else goes to "lieutenantsCombined".
TEST_F(LieutenantViewDataTest, CombineOutcomes) {
    // Here "key" is the entry the answer must hold, and "view" its content. In the success case
    // the server sends only the new stars, 3, and the old hero is the same one with a star less,
    // 2. A failure's own text gets the advice to refresh appended, while empty results give the
    // general message and title.
    struct Case {
        const char* name;
        const char* results;
        const char* key;
        const char* view;
    } cases[] = {
        {"success", R"({"general_success_message":{"msg":"Merged","title":"Nice","image":"h.png","rarity":"epic","newStars":3}})",
         "XRLieutenantCombinePopup:0",
         R"({"message":"Merged","title":"Nice","successful":true,
            "old_lieutenant":{"@record":"XRLieutenantItem","image_small_filename":"h.png","rarity":"epic","star":2},
            "new_lieutenant":{"@record":"XRLieutenantItem","image_small_filename":"h.png","rarity":"epic","star":3}})"},
        {"failure with the server's reason", R"({"combine_fail":{"msg":"Not enough heroes","title":"Sorry"}})",
         "lieutenantsCombined:0",
         R"({"message":"Not enough heroes. Try refreshing the combine page.","title":"Sorry","successful":false})"},
        {"failure without a reason", R"({})", "lieutenantsCombined:0",
         R"({"message":"Something has gone wrong. Please try again later.","title":"Uh Oh!","successful":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The identifier is the same in each case, so the results alone choose between the two
        // entries.
        const Value got = answer("combine_lieutenants",
                                 std::string(R"({"action":"combine_lieutenants","results":)") + c.results + "}");
        // One entry exactly: a success must not deliver the failure entry too, nor the other way
        // round.
        EXPECT_EQ(got.count(), 1u);
        EXPECT_TRUE(viewMatches(got[c.key], c.view));
    }
}

// "order" is used as a place in the list only if the orders fill the places from 0 to count - 1
// without a gap. Otherwise the whole list keeps the order in which the heroes were sent.
TEST_F(LieutenantViewDataTest, ChooseListPlacement) {
    // With the orders 1, 0 and "2" the list is B, A, C, and the members that are not objects count
    // neither as heroes nor as places. With 3, 0, 1 the place 3 does not exist for three heroes;
    // the result is A, B, C and not the sorted B, C, A. A doubled 0 and a -1 are handled in the
    // same way.
    struct Case {
        const char* name;
        const char* results;
        const char* view;
    } cases[] = {
        {"by order, riders skipped",
         R"({"lieutenantsMergeMain":{"lieutenants":{"a":{"name":"A","order":1},"action":"merge",
            "b":{"name":"B","order":0},"priority":2,"c":{"name":"C","order":"2"}}}})",
         R"({"type":"lieutenantsMergeMain","lieutenants":[{"@record":"XRLieutenantItem","info":"B"},
            {"@record":"XRLieutenantItem","info":"A"},{"@record":"XRLieutenantItem","info":"C"}]})"},
        {"an order equal to the count",
         R"({"lieutenantsMergeOther":{"lieutenants":{"a":{"name":"A","order":3},"b":{"name":"B","order":0},
            "c":{"name":"C","order":1}}}})",
         R"({"type":"lieutenantsMergeOther","lieutenants":[{"@record":"XRLieutenantItem","info":"A"},
            {"@record":"XRLieutenantItem","info":"B"},{"@record":"XRLieutenantItem","info":"C"}]})"},
        {"a hole: two on one place",
         R"({"lieutenantsMergeOther":{"lieutenants":{"a":{"name":"A","order":1},"b":{"name":"B","order":0},
            "c":{"name":"C","order":0}}}})",
         R"({"type":"lieutenantsMergeOther","lieutenants":[{"@record":"XRLieutenantItem","info":"A"},
            {"@record":"XRLieutenantItem","info":"B"},{"@record":"XRLieutenantItem","info":"C"}]})"},
        {"a negative order",
         R"({"lieutenantsMergeOther":{"lieutenants":{"a":{"name":"A","order":1},"b":{"name":"B","order":-1}}}})",
         R"({"type":"lieutenantsMergeOther","lieutenants":[{"@record":"XRLieutenantItem","info":"A"},
            {"@record":"XRLieutenantItem","info":"B"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The identifier does not tell which list was asked for; the view's "type" repeats the
        // results key under which it was found.
        EXPECT_TRUE(viewMatches(view("XRLieutenantChoosePopup", c.results), c.view));
    }
}

// Puts the smaller hero views together; the merge is checked apart because it builds four records
// from one reply.
TEST_F(LieutenantViewDataTest, FusionSkinsNewHeroesAndLevelUp) {
    // The heroes' own stars, 1 and 5, differ from the merge's 2, so a record that took its own
    // value would show.
    const std::string merge = R"({"merge_lieutenants":{"stars":2,"main_lieutenant":{"name":"M","stars":1},
        "first_lieutenant":{"name":"F"},"second_lieutenant":{"name":"S","stars":5},"msg":"Fused!","title":"Yay"}})";
    // All three heroes get the merge's 2 stars. The result is the main hero again with one star
    // more, 2 + 1 = 3.
    EXPECT_TRUE(viewMatches(view("XRLieutenantFusePopup", merge), R"({
        "main":{"@record":"XRLieutenantItem","info":"M","star":2},
        "first":{"@record":"XRLieutenantItem","info":"F","star":2},
        "second":{"@record":"XRLieutenantItem","info":"S","star":2},
        "result":{"@record":"XRLieutenantItem","info":"M","star":3},
        "popup":{"message":"Fused!","title":"Yay"}})"));

    // An unlock needs the skin beside its success, but a choice of skin needs the success only. A
    // level-up without a title is no failure: it gives an empty view, even though the points were
    // sent.
    struct Case {
        const char* name;
        const char* identifier;
        const char* results;
        const char* view;  // nullptr: the reply fails
    } cases[] = {
        {"skin unlocked", "unlock_lt_skin", R"({"unlock_lt_skin":{"success":true,"skin":{"id":2}}})",
         R"({"success":true,"skin":{"id":2}})"},
        {"skin unlock without the skin", "unlock_lt_skin", R"({"unlock_lt_skin":{"success":true}})", nullptr},
        {"skin chosen", "update_lt_skin_selection", R"({"update_lt_skin_selection":{"success":1}})", R"({"success":1})"},
        {"new heroes", "got_new_lieutenants", R"({"got_new_lieutenants":{"new_lieutenants":[{"id":1}]}})",
         R"({"new_lieutenants":[{"id":1}]})"},
        {"no new heroes", "got_new_lieutenants", R"({})", nullptr},
        {"a merge without its second hero", "XRLieutenantFusePopup",
         R"({"merge_lieutenants":{"stars":2,"main_lieutenant":{},"first_lieutenant":{}}})", nullptr},
        {"level up", "XRLevelUpPopup", R"({"lvl_title":"boss","new_pts":"5","avail_pts":3,"health_max":120})",
         R"({"name_txt":"BOSS","info_txt":"5 & FULL RECHARGE!","skill_pts":3,"health":120})"},
        {"level up without a title", "XRLevelUpPopup", R"({"new_pts":5})", R"({})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate lives through the whole loop, so without this the errors of earlier cases
        // would add to the count of one expected below.
        delegate->errors.clear();
        const Value got = answer(c.identifier, std::string(R"({"action":")") + c.identifier + R"(","results":)" + c.results + "}");
        // A failing reply must give no value and exactly one error. The rest of the loop is
        // skipped, since there is no expected text to compare with.
        if (!c.view) {
            EXPECT_TRUE(got.isAbsent());
            EXPECT_EQ(delegate->errors.size(), 1u);
            continue;
        }
        // A successful answer is keyed by the identifier with ":0" behind it, and the view lies
        // under that key.
        EXPECT_TRUE(viewMatches(got[std::string(c.identifier) + ":0"], c.view));
    }
}
