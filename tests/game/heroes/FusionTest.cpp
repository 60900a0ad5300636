// The roster's fusion tab: its states, the choose requests and answers, the
// options of a filled slot, the result's stars and the fuse.
#include <gmock/gmock.h>

#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Drives the roster's fusion tab through its whole cycle: a slot is clicked, a choose request goes
// out, and the answer fills the slot and moves the tab's state. The helpers play the other
// parties: choose() delivers the answer a choose popup would send, and option() reports a pick
// from a slot's options list. The tests then read back the slots, the state, the visible parts and
// the calls recorded by the delegate. openFusion() has to run first, since the other helpers work
// on the roster it stores.
struct Fusion : herotest::HeroFixture {
    std::shared_ptr<XRLieutenantsLayer> roster;

    void openFusion() {
        roster = showView<XRLieutenantsLayer>(Value::dictionary({{"start_tab", "fusion"}}));
        ASSERT_TRUE(roster);
        ASSERT_TRUE(roster->fusionScene());
    }
    sg::NodePtr part(const char* name) const { return roster->fusionScene()->getChildByName(name); }
    std::shared_ptr<KTMovieClip> clip(const char* name) const { return std::dynamic_pointer_cast<KTMovieClip>(part(name)); }
    // The star given here replaces the fixture's default of 1; attack, defense and ownership stay
    // the same for each hero, so the tests tell heroes apart by id.
    static Value star(int id, int star) { return hero(id, {"1"}, 10, 10, Value(1), Value::dictionary({{"star", star}})); }
    void choose(const char* type, const Value& hero) {
        deliverView("lieutenant_chosen", Value::dictionary({{"type", type}, {"lt", hero}}));
    }
    // An empty slot holds no dictionary and reads as 0, so {1, 3, 0} means main 1, first 3 and no
    // second hero.
    int64_t idIn(const Value& slot) const { return slot.isDictionary() ? slot["item_id"].longValue() : 0; }
    std::vector<int64_t> slots() const {
        return {idIn(roster->fusionLieutenantMain()), idIn(roster->fusionLieutenant1()), idIn(roster->fusionLieutenant2())};
    }
    void option(const char* chosen, const char* target) {
        // Calls the roster's list callback directly, without opening a list: the label carries the
        // decision and the target names the slot, as "main", "lt_1" or "lt_2".
        roster->selectionListDoneWithOptionsUserData(Value(), Value(chosen), Value::dictionary({{"target", target}}));
        settle();
    }
    std::string starsShown() const {
        auto holder = std::dynamic_pointer_cast<KTMovieClip>(clip("star_clip_new")->getChildByName("star_holder"));
        auto stars = holder ? std::dynamic_pointer_cast<KTMovieClip>(holder->findChildByName("stars")) : nullptr;
        // The star picture is identified by its linkage name, such as "star_4"; an empty string
        // means that no stars clip hangs in the holder.
        return stars ? stars->linkageName() : std::string();
    }
    // Which of the tab's parts show, in a fixed order.
    std::string shown() const {
        std::string out;
        for (const char* name : {"add_btn_1", "add_btn_2", "add_btn_3", "fuse_btn", "star_clip_new", "info"})
            if (part(name)->isVisible()) out += std::string(out.empty() ? "" : " ") + name;
        return out;
    }
};

}  // namespace

// The state counts the filled slots, 0 to 3, and decides which add buttons show. The test also
// follows the parameters each request carries, because they grow with the heroes already chosen.
TEST_F(Fusion, ChoosingTheThreeHeroesWalksTheStates) {
    openFusion();
    EXPECT_EQ(roster->fusionState(), 0);
    EXPECT_EQ(shown(), "add_btn_1 info");
    EXPECT_EQ(clip("glow")->currentFrame(), clip("glow")->getFrameIndexFromLabel("fade_blue"));
    EXPECT_EQ(textAt(roster->fusionScene(), "info|txt"), "Choose the hero you want to\nlevel up!");
    EXPECT_EQ(textAt(roster->fusionScene(), "fuse_btn|btn|txt"), "FUSE");

    click(part("add_btn_1"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsMergeMain"});
    choose("lieutenantsMergeMain", star(1, 2));
    EXPECT_EQ(roster->fusionState(), 1);
    EXPECT_EQ(shown(), "add_btn_2 add_btn_3 info");
    // With the main hero set, both remaining buttons show, but the second stays dimmed and deaf to
    // clicks until the first is filled; opacity 255 and an enabled mouse below mark that change.
    EXPECT_EQ(clip("add_btn_3")->opacity(), 100);
    EXPECT_FALSE(clip("add_btn_3")->mouseEnabled());
    // Compares with "at least" because the glow may already have played past the label's frame.
    EXPECT_GE(clip("glow")->currentFrame(), clip("glow")->getFrameIndexFromLabel("fade_red"));
    // The result is the main hero one star up, 2 to 3. The picture is numbered one above the
    // result's star, so 3 shows as star_4.
    EXPECT_EQ(roster->fusionLieutenantResult()["star"].longValue(), 3);
    EXPECT_EQ(starsShown(), "star_4");

    delegate->calls.clear();
    click(part("add_btn_2"));
    // The request names the main hero and its star count; the third pick below adds the first
    // hero's id as well.
    EXPECT_EQ(lastRequestParams("lieutenantsMergeOther"), Value::dictionary({{"lieutenant_id", 1}, {"stars", 2}}));
    choose("lieutenantsMergeOther", star(2, 2));
    EXPECT_EQ(roster->fusionState(), 2);
    EXPECT_EQ(clip("add_btn_3")->opacity(), 255);
    EXPECT_TRUE(clip("add_btn_3")->mouseEnabled());

    click(part("add_btn_3"));
    EXPECT_EQ(lastRequestParams("lieutenantsMergeOther"),
              Value::dictionary({{"lieutenant_id", 1}, {"stars", 2}, {"first_lieutenant_id", 2}}));
    choose("lieutenantsMergeOther", star(3, 2));
    EXPECT_EQ(roster->fusionState(), 3);
    EXPECT_EQ(shown(), "fuse_btn star_clip_new");
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 2, 3}));

    delegate->calls.clear();
    click(part("fuse_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    const Value confirm = lastRequestParams("XRLieutenantConfirmPopup");
    EXPECT_EQ(confirm["main_lieutenant"]["item_id"], Value(1));
    // The second slot's hero, id 3, travels under its own key, and the result keeps the star 3
    // computed when the main hero was chosen.
    EXPECT_EQ(confirm["second_lieutenant"]["item_id"], Value(3));
    EXPECT_EQ(confirm["result_lieutenant"]["star"], Value(3));

    click(part("info_btn"));
    EXPECT_EQ(lastRequestParams("XRSettingsHelpPopup"), Value::dictionary({{"topic", "fuse lieutenants"}}));

    // The fuse reply empties the slots.
    deliverView("XRLieutenantFusePopup", Value::dictionary());
    EXPECT_EQ(slots(), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(roster->fusionState(), 0);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Starts from a full tab, 1, 2, 3, and edits it slot by slot; each step builds on the slots the
// previous one left, so the order of the steps matters.
TEST_F(Fusion, TheOptionsOfAFilledSlotChangeOrRemoveIt) {
    openFusion();
    choose("lieutenantsMergeMain", star(1, 0));
    choose("lieutenantsMergeOther", star(2, 0));
    choose("lieutenantsMergeOther", star(3, 0));

    delegate->calls.clear();
    click(part("fusion_lieutenant_1"));
    auto list = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].args[0], Value::array({Value("Change"), Value("Remove"), Value("Cancel")}));
    EXPECT_EQ(list[0].args[1], Value("MODIFY"));
    EXPECT_EQ(list[0].args[2], Value("Cancel"));
    // The user data comes back with the player's pick, and its target is how the roster knows
    // which slot the list was opened for.
    EXPECT_EQ(list[0].args[4], Value::dictionary({{"target", "lt_1"}}));
    // Selecting an option just gives the click sound here; the slot changes with the done callback
    // sent next.
    roster->selectionListSelectedOptionUserData(Value(), Value("Remove"), Value());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // Remove on the first of two moves the second up.
    option("Remove", "lt_1");
    // Hero 3 moves from the second slot to the first, so the gap is always at the end and the
    // state falls from 3 to 2.
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 3, 0}));
    EXPECT_EQ(roster->fusionState(), 2);
    option("Cancel", "lt_1");
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 3, 0}));
    choose("lieutenantsMergeOther", star(4, 0));

    // Change asks for a hero other than the slot that stays.
    delegate->calls.clear();
    option("Change", "lt_2");
    // changeState remembers which slot awaits its replacement: 3 for lt_2, 1 for the main slot, 0
    // for none. The next fitting answer fills that slot and resets it to 0.
    EXPECT_EQ(roster->changeState(), 3);
    EXPECT_EQ(lastRequestParams("lieutenantsMergeOther")["first_lieutenant_id"], Value(3));
    choose("lieutenantsMergeOther", star(5, 0));
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(roster->changeState(), 0);
    option("Change", "lt_1");
    // Despite its key, the id is that of the hero who stays: 5 sits in the second slot while the
    // first is being changed.
    EXPECT_EQ(lastRequestParams("lieutenantsMergeOther")["first_lieutenant_id"], Value(5));
    choose("lieutenantsMergeOther", star(6, 0));
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 6, 5}));
    EXPECT_EQ(roster->fusionState(), 3);

    // A pending main change takes no other hero.
    option("Change", "main");
    EXPECT_EQ(delegate->sceneRequests().back(), "lieutenantsMergeMain");
    choose("lieutenantsMergeOther", star(7, 0));
    // Hero 7 answers a request for another slot type, so it is dropped rather than placed in the
    // main slot or a side slot.
    EXPECT_EQ(slots(), (std::vector<int64_t>{1, 6, 5}));
    option("Remove", "lt_2");
    EXPECT_EQ(roster->fusionState(), 2);
    option("Remove", "main");
    // Removing the main hero clears the side slot too: 1, 6, 0 becomes 0, 0, 0.
    EXPECT_EQ(slots(), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(roster->fusionState(), 0);

    // Closing the list plays the back sound and has the shell remove it.
    delegate->calls.clear();
    roster->selectionListClosePopup(Value());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_TRUE(delegate->called("baseLayer:selectionListDone:"));
}

// Sets the result directly, so star counts can be tried without choosing heroes. The picture is
// star plus one, capped at nine: 3 gives star_4, 8 gives star_9, and 12 would give 13 but stays at
// star_9. A hero without a star hides the clip.
TEST_F(Fusion, TheResultShowsOneMoreStarUpToNine) {
    openFusion();
    const struct {
        Value result;
        const char* stars;  // "" = hidden
    } cases[] = {
        {star(1, 3), "star_4"},
        {star(1, 8), "star_9"},
        {star(1, 12), "star_9"},
        {heroes::heroValue(Value::dictionary({{"item_id", 1}, {"name", "No star"}})), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stars);
        roster->setFusionLieutenantResult(c.result);
        settle();
        if (*c.stars) EXPECT_EQ(starsShown(), c.stars);
        else EXPECT_FALSE(part("star_clip_new")->isVisible());
    }
}

// An answer can arrive after the player has left the fusion tab. It must clear the pending change
// without storing hero 2, as there is no fusion scene to show it.
TEST_F(Fusion, AChoiceForAnotherTabOnlyForgetsThePendingSlot) {
    openFusion();
    choose("lieutenantsMergeMain", star(1, 0));
    roster->setCombine();
    deliverView("lieutenantsCombine", Value::dictionary({{"lieutenants", Value::array()}}));
    EXPECT_FALSE(roster->fusionScene());
    option("Change", "main");
    EXPECT_EQ(roster->changeState(), 1);
    choose("lieutenantsMergeMain", star(2, 0));
    EXPECT_EQ(roster->changeState(), 0);
    EXPECT_TRUE(roster->fusionLieutenantMain().isAbsent());
    // A cancelled choice with nothing pending leaves the state at 0.
    deliverView("lieutenant_not_chosen", Value());
    EXPECT_EQ(roster->changeState(), 0);
}
