// The crate screen against the sample library: buttons by voucher count and
// their actions, the tier grids on a phone and a tablet, purchase replies
// opening or re-rolling the popup, and the won drops lighting up.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/store/crates/XRCrateLayer.h"
#include "game/store/crates/XRCrateRollPopup.h"
#include "tests/support/FeatureFixture.h"

namespace {

using featuretest::FeatureFixture;

// The recording shell with a content pane of its own.
class PaneDelegate : public featuretest::RecordingDelegate {
    // The crate screen looks to the shell for the clip it scrolls, so this shell owns one, and a
    // test can read the scroll position from it after the animation.
    XR_OBJECT(PaneDelegate, featuretest::RecordingDelegate)
public:
    // Made with the shell and kept for its whole life, so every request for the scroll view gets
    // the same clip.
    std::shared_ptr<KTMovieClip> pane = make<KTMovieClip>();
    // The base is called for its record of the call, which lets a test check whether the screen
    // asked to scroll at all. Its own result is dropped in favour of the pane.
    std::shared_ptr<KTMovieClip> baseLayerGetScrollView(KTLayerBase* l) override {
        RecordingDelegate::baseLayerGetScrollView(l);
        return pane;
    }
};

// Shows the crate screen from a hand-built entry and plays the server and the shell around it. A
// tap ends up in dataFactory's submitted list, a reply goes in through replyResults or
// replyEnvelope, and what the screen asks of the shell is read back from delegate's recorded
// calls. The shell does not forward a popup's notices by itself: a test passes them on, so it can
// also look at the state in between.
struct CrateLayerTest : FeatureFixture {
    // The same object as delegate, kept under its own type because the pane is not reachable
    // through the base.
    std::shared_ptr<PaneDelegate> paneShell;

    // One object serves as the shell, as the recorder the tests query and as the owner of the
    // pane, so all three pointers must be set to it together.
    std::shared_ptr<featuretest::FeatureShell> makeShell() override {
        paneShell = std::make_shared<PaneDelegate>();
        delegate = paneShell;
        return paneShell;
    }
    // The base set-up has to come first, because both shell and paneShell are used below.
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/crates/layouts");
        shell->addChild(paneShell->pane);  // on stage, so that its scrolling runs
    }
    // The tablet switch is static and would outlive the test that set it, giving later phone tests
    // the tablet grid. It is put back here so that this also happens when an assertion ends the
    // test early.
    void TearDown() override {
        KTLibrary::setUseTabletAssets(false);
        FeatureFixture::TearDown();
    }

    // A drop as the server lists it: a weapon, owned or not.
    static Value drop(int id, bool owned) {
        // Ownership travels as the number 1 or 0, not as a boolean. Id 100 gets the name "gun
        // 100", which the screen shows in capitals.
        return Value::dictionary({{"id", Value(id)}, {"item_type", 500}, {"item_category", "weapon"},
                                  {"name", Value("gun " + std::to_string(id))}, {"hasItem", Value(owned ? 1 : 0)}});
    }
    static Value tier(const std::string& rarity, int drops, int firstId) {
        Value list = Value::array();
        // Ids count up from firstId and every second drop is owned, starting with the second: a
        // tier of 3 from 100 gives 100 not owned, 101 owned, 102 not owned. The grey checks below
        // rely on this as i % 2 == 0.
        for (int k = 0; k < drops; ++k) list.append(drop(firstId + k, k % 2));
        return Value::dictionary({{"rarity_text", Value(rarity)}, {"percent_drop", Value(5)}, {"items", list}});
    }
    // The crate's entry: its epic ("1") and rare ("2") tiers, and no drops in the other two.
    static Value crate(int vouchers, int epic = 3, int rare = 2) {
        // The tiers' first ids lie 100 apart, so ids stay unique while a tier has at most 100
        // drops. With the defaults the crate holds 100 to 102 and 200 to 201, five drops in all.
        return Value::dictionary({{"chest_data", Value::dictionary({{"1", tier("epic", epic, 100)}, {"2", tier("rare", rare, 200)},
                                                                    {"3", tier("uncommon", 0, 300)}, {"4", tier("common", 0, 400)}})},
                                  {"crate_id", "c7"},
                                  {"title", "Iron Crate"},
                                  {"crate_vouchers", Value(vouchers)},
                                  {"bg_imgs", Value::array({"{graphics}a.png"})}});
    }
    // A purchase's reply: the roll and the purchase entry under the action's name.
    static Value purchase(const char* action, Value roll, Value bought) {
        // The second key is the action itself, so the entry must be built with the same action
        // that the reply is sent for.
        return Value::dictionary({{"chest_roll_result", roll}, {Value(action), bought}});
    }
    // The roll popup the screen asked the shell for, opened and closed by its
    // close button; its notice of the close goes on through the shell.
    template <class Popup>
    void closeRollPopup() {
        // The assertion below leaves only this helper when it fails. The calling test records the
        // failure but runs on.
        auto popup = openAskedPopup<Popup>();
        ASSERT_TRUE(popup);
        // The handler is called directly instead of through a tap, so this works whether or not
        // the reels are still spinning.
        popup->closeButtonClicked();
        settle();
        passOnHanded("crate_popup_closes");
    }
    // Gives null both when the path leads nowhere and when the child is not a movie clip, so tests
    // assert the result before using it where a layout may lack the clip.
    std::shared_ptr<KTMovieClip> at(const std::shared_ptr<XRCrateLayer>& s, const std::string& path) {
        return std::dynamic_pointer_cast<KTMovieClip>(s->mV()->getChildByNameSequence(path));
    }
    static std::string textAt(const std::shared_ptr<XRCrateLayer>& s, const std::string& path) {
        return text(s->mV()->getChildByNameSequence(path));
    }
};

// Starts without vouchers, where the paid buttons show, then lets a reply bring two vouchers and
// checks that the free button takes over from the one-roll button.
TEST_F(CrateLayerTest, VouchersChooseBetweenTheOneRollAndTheFreeButton) {
    auto screen = show<XRCrateLayer>(crate(0));
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen, "header|spin_1_txt"), "1x");
    EXPECT_EQ(textAt(screen, "header|spin_2_txt"), "3x");
    EXPECT_EQ(textAt(screen, "header|buy_btn_1|cost_txt"), "30");
    EXPECT_EQ(textAt(screen, "header|buy_btn_2|cost_txt"), "80");
    EXPECT_EQ(textAt(screen, "header|title_txt"), "Iron Crate");
    EXPECT_TRUE(at(screen, "header|buy_btn_1")->isVisible());
    EXPECT_FALSE(at(screen, "header|free_btn")->isVisible());

    click(at(screen, "header|buy_btn_1"));
    click(at(screen, "header|buy_btn_2"));
    click(at(screen, "header|free_btn"));  // hidden and without a listener: nothing
    // The list is compared whole, so it also proves that the third tap, on the hidden free button,
    // sent nothing.
    ASSERT_EQ(dataFactory->submittedIds(), (std::vector<std::string>{"chest_single_purchase", "chest_triple_purchase"}));
    // The parameters are compared as a whole dictionary: an extra key, such as a voucher flag on a
    // paid roll, would fail here.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"amount", Value(1)}, {"crate_id", "c7"}, {"title", "Iron Crate"}}));
    EXPECT_EQ(dataFactory->submitted[1].second["amount"], Value(3));

    // A reply with zero rolls and no reward must not open the popup, yet its purchase entry still
    // counts: the voucher number goes from 0 to 2 and the buttons are swapped.
    replyResults("chest_triple_purchase",
                 purchase("chest_triple_purchase", Value::dictionary({{"reward", Value::array()}, {"rolls", Value(0)}}),
                          Value::dictionary({{"favor", Value(40)}, {"vouchers", Value(2)}})));
    EXPECT_FALSE(delegate->called("dontUseBaseLayer:dontUseThisPopupId:withParams:"));
    EXPECT_EQ(screen->voucherCount(), 2);
    EXPECT_FALSE(at(screen, "header|buy_btn_1")->isVisible());
    EXPECT_TRUE(at(screen, "header|free_btn")->isVisible());
    EXPECT_EQ(textAt(screen, "header|free_btn|cost_txt"), "FREE");
    EXPECT_EQ(textAt(screen, "header|free_btn|info_txt"), "2");
    // Empties the list of submissions, so that the next comparison sees the voucher taps alone.
    dataFactory->clear();
    click(at(screen, "header|free_btn"));
    // This button is hidden now that there are vouchers. The single id expected below shows that
    // tapping it sends nothing.
    click(at(screen, "header|buy_btn_1"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"chest_single_voucher"});
    EXPECT_EQ(dataFactory->submitted[0].second["is_voucher"], Value(true));
    // Lookups by name that find nothing are collected during the test. An empty list means the
    // screen and the sample layouts agree on the names used here.
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Three epic and two rare drops give one tier with a half-filled last row and one with a full row,
// which is enough to check column, row and tier spacing.
TEST_F(CrateLayerTest, APhoneLaysTiersInTwoColumnsAndGreysWhatIsNotOwned) {
    auto screen = show<XRCrateLayer>(crate(0, 3, 2));
    ASSERT_TRUE(screen);
    auto epic = at(screen, "holder|epic_tier");
    auto rare = at(screen, "holder|rare_tier");
    ASSERT_TRUE(epic && rare);
    EXPECT_EQ(text(epic->getChildByName("name_txt")), "Epic Drop: 5% Chance");
    // Columns are 146 apart and rows 155, with y falling downwards. Drop 2 is the first of the
    // second row, so it returns to x 15 at y -155.
    const sg::Point expected[] = {{15, 0}, {161, 0}, {15, -155}};
    for (int i = 0; i < 3; ++i) {
        auto plank = at(screen, "holder|epic_tier|holder|plank_asset_epic_" + std::to_string(i));
        ASSERT_TRUE(plank) << i;
        EXPECT_FLOAT_EQ(plank->position().x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(plank->position().y, expected[i].y) << i;
        // Drops 0 and 2 are not owned and turn grey; drop 1 is owned and keeps its colours.
        EXPECT_EQ(plank->grayscale(), i % 2 == 0) << i;
        EXPECT_EQ(text(plank->getChildByName("name_txt")), "GUN " + std::to_string(100 + i));
        auto name = std::dynamic_pointer_cast<KTLabel>(plank->getChildByName("name_txt"));
        ASSERT_TRUE(name) << i;
        // The label's colour follows ownership too, so it is checked apart from the plank's
        // greyscale: dark grey for drops 0 and 2, and something else for drop 1.
        EXPECT_EQ(name->textColor() == (sg::Color3B{0x4B, 0x4B, 0x4B}), i % 2 == 0) << i;
    }
    // Read from the layout instead of written down, so the heights below still hold if the
    // sample's holder is moved.
    auto holderY = epic->getChildByName("holder")->position().y;
    // A tier takes its title part, 6 - holderY, and 155 for each started row. Three drops in two
    // columns start two rows, hence 155 * 2; were the holder at y -30, the tier would be 36 + 310
    // = 346 high.
    const float epicHeight = (6 - holderY) + 155 * 2;
    EXPECT_FLOAT_EQ(rare->position().y, epic->position().y - epicHeight);
    // The height is to be set once for the whole list, not once for each tier.
    const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(heights.size(), 1u);
    // The empty tiers take their titles only.
    EXPECT_FLOAT_EQ(heights[0].args[0].floatValue(), epicHeight + (6 - holderY) + 155 + 2 * (6 - holderY) + 246.25f);
    // The second argument asks the shell to go to the origin along with the new height.
    EXPECT_TRUE(heights[0].args[1].boolValue());
}

// Six and five drops leave two and one in the second row of four, the two cases that the tablet
// grid treats differently.
TEST_F(CrateLayerTest, ATabletCentresTwoPlanksAloneInTheLastRow) {
    // Must be set before the screen is shown, since the planks already have their places when show
    // returns.
    KTLibrary::setUseTabletAssets(true);
    auto screen = show<XRCrateLayer>(crate(0, 6, 5));
    ASSERT_TRUE(screen);
    auto x = [&](const std::string& tier, int i) {
        return at(screen, "holder|" + tier + "_tier|holder|plank_asset_" + tier + "_" + std::to_string(i))->position().x;
    };
    // The first row holds four planks 73 apart, at x 15, 88, 161 and 234.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(x("epic", i), 15 + 73.f * static_cast<float>(i));
    // Six drops leave two for the last row. They move one column in, to x 88 and 161, and so stand
    // under the middle two of the row above.
    EXPECT_FLOAT_EQ(x("epic", 4), 15 + 73);
    EXPECT_FLOAT_EQ(x("epic", 5), 15 + 146);
    // Five drops leave a single plank, which is not centred: it starts at the left edge like any
    // full row.
    EXPECT_FLOAT_EQ(x("rare", 4), 15);
    EXPECT_FLOAT_EQ(at(screen, "holder|epic_tier|holder|plank_asset_epic_4")->position().y, -78);
    // Planks are drawn at half size on a tablet, which matches the column step of 73 against 146
    // on the phone.
    EXPECT_FLOAT_EQ(at(screen, "holder|epic_tier|holder|plank_asset_epic_0")->scale(), 0.5f);
}

// Follows the open state of the popup: the first reply opens it, a second one while it is open
// becomes a re-roll, and the close notice resets the state.
TEST_F(CrateLayerTest, AReplyOpensThePopupOnceAndRerollsItWhileOpen) {
    auto screen = show<XRCrateLayer>(crate(0));
    ASSERT_TRUE(screen);
    // Drop 101 exists in the epic tier, but nothing in this reply lists it among the newly gained
    // items. That is why closing the popup later has nothing to light up.
    const Value roll = Value::dictionary({{"reward", Value::array({Value::dictionary({{"id", 101}})})}, {"rolls", Value(1)}});
    const Value bought = Value::dictionary({{"favor", Value(40)}, {"vouchers", Value(0)}});
    replyResults("chest_single_purchase", purchase("chest_single_purchase", roll, bought));
    auto opened = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args[0], Value("XRCrateSinglePopup"));
    // The popup gets the drops of all tiers in one list: three epic and two rare.
    EXPECT_EQ(opened[0].args[1]["items"].count(), 5u);
    // The purchase parameters are handed over with the popup, which can then buy further rolls
    // itself.
    EXPECT_EQ(opened[0].args[1]["triple_purchase_params"]["amount"], Value(3));
    EXPECT_TRUE(screen->popupOpen());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"slotmachine"});

    replyResults("chest_triple_purchase", purchase("chest_triple_purchase", roll, bought));
    // The count is still 1 from the first reply, so the second one did not ask for another popup.
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:").size(), 1u);
    auto rerolls = delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:");
    ASSERT_EQ(rerolls.size(), 1u);
    EXPECT_EQ(rerolls[0].args[1], Value("crate_reroll"));

    // The popup tells the screen through the shell that it closed: no reply.
    closeRollPopup<XRCrateSinglePopup>();
    // The state changes only after the notice was passed on by the helper; closing the popup alone
    // does not reach the screen.
    EXPECT_FALSE(screen->popupOpen());
    EXPECT_FALSE(delegate->called("baseLayerGetScrollView:")) << "nothing won, nothing to scroll to";
}

// Wins are collected when the reply arrives but shown when the popup closes, so the test checks
// the collected list first and the planks afterwards.
TEST_F(CrateLayerTest, WonDropsLightUpAndTheListScrollsToTheHighest) {
    auto screen = show<XRCrateLayer>(crate(0));
    ASSERT_TRUE(screen);
    // The purchase's reply names the drops won among its common results.
    const Value named = Value::dictionary({{"new_lieutenants", Value::array({Value::dictionary({{"unique_item_id", "weapon_102"}}),
                                                                          Value::dictionary({{"unique_item_id", "weapon_201"}}),
                                                                          Value::dictionary({{"unique_item_id", "armor_9"}})})}});
    // The wins do not belong to the purchase's own results, so the envelope is built first and the
    // common results are added beside them before it is sent.
    Value envelope = envelopeOf("chest_single_purchase",
                                purchase("chest_single_purchase",
                                         Value::dictionary({{"reward", Value::array({Value::dictionary({{"id", 102}})})},
                                                            {"rolls", Value(1)}}),
                                         Value::dictionary({{"favor", Value(40)}, {"vouchers", Value(0)}})));
    envelope.setObjectForKey(Value("results_common"),
                             Value::array({Value::dictionary({{"action", "got_new_lieutenants"}, {"got_new_lieutenants", named}})}));
    replyEnvelope(envelope);
    // Three items are named but only weapon_102 and weapon_201 are drops of this crate. armor_9
    // matches none and is left out. This has to be checked before the popup closes, because
    // closing empties the list.
    EXPECT_EQ(screen->itemsJustWon().count(), 2u);
    closeRollPopup<XRCrateSinglePopup>();
    // Id 102 is the third drop of the epic tier, which starts at 100, so its plank has index 2.
    auto won = at(screen, "holder|epic_tier|holder|plank_asset_epic_2");
    ASSERT_TRUE(won->getChildByName("winAnimation"));
    EXPECT_EQ(won->getChildByName("winAnimation")->zOrder(), 100);
    // Drop 102 was listed as not owned and its plank was grey until now; winning it gives the
    // colours back.
    EXPECT_FALSE(won->grayscale());
    // Drop 100 was not won. Its children are walked one by one because some of them may be no
    // movie clips and carry no instance name to compare.
    for (const auto& child : at(screen, "holder|epic_tier|holder|plank_asset_epic_0")->children())
        EXPECT_NE(std::dynamic_pointer_cast<KTMovieClip>(child) ? std::dynamic_pointer_cast<KTMovieClip>(child)->instanceName() : "",
                  "winAnimation");
    EXPECT_EQ(screen->itemsJustWon().count(), 0u);

    // The plank's position is relative to its tier's holder. It goes through world coordinates
    // into the screen's own space, where it can be set against the pane's scroll top.
    const float y = screen->mV()->convertToNodeSpace(won->parent()->convertToWorldSpace(won->position())).y;
    // Both winners have a plank, 102 in the epic tier and 201 in the rare tier below it. The list
    // goes to the higher one, so the target is worked out from 102.
    const float target = paneShell->pane->scrollTop() - y;
    auto& director = sg::Director::shared();
    director.startAnimation();
    // The scroll is animated and moves only while the director runs, so 0.7 seconds of frames are
    // played before the position is read.
    loop->advance(0.7);
    director.stopAnimation();
    EXPECT_NEAR(paneShell->pane->scrollPosition().y, target, 0.5);
    EXPECT_FLOAT_EQ(paneShell->pane->scrollPosition().x, 0);

    // The tap now lies on the mark.
    click(std::dynamic_pointer_cast<KTMovieClip>(won->getChildByNameSequence("winAnimation|image_holder")));
    // The mark covers the plank and takes the tap, so it has to open the drop's popup in the
    // plank's place.
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRAssetPopup"});
}

// The sample script's crate and its three-roll reply, as xr-client gets
// them: every drop goes on the reels, each reel stops on the drop won, and
// the won drops light up once the popup has closed.
TEST_F(CrateLayerTest, TheSampleCratesRollStopsOnTheDropsWonAndLightsThemUp) {
    auto screen = showSample<XRCrateLayer>();
    ASSERT_TRUE(screen);
    replyFromSample("chest_triple_purchase.json");
    auto popup = openAskedPopup<XRCrateTriplePopup>();
    ASSERT_TRUE(popup);
    // The reels get every drop of the sample crate, not just the ones that were won.
    EXPECT_EQ(popup->rewardItemList().count(), 9u);
    ASSERT_TRUE(at(screen, "holder|epic_tier|holder|plank_asset_epic_0|icon_holder"));
    EXPECT_FALSE(at(screen, "holder|epic_tier|holder|plank_asset_epic_0|icon_holder")->children().empty()) << "the drop's picture";
    // Taken from the raw reply and not from the popup, so that the comparison below has an
    // independent side.
    const Value rewards = sample("chest_triple_purchase.json")["results"]["chest_roll_result"]["reward"];
    // Equal counts come first, since the loop pairs the two lists by position.
    ASSERT_EQ(popup->rewards().count(), rewards.count());
    for (size_t k = 0; k < rewards.count(); ++k) {
        // The popup shuffles its items, so a reward stores an index into the shuffled list.
        // Following that index must lead back to the drop the server named.
        const Value won = popup->rewardItemList().at(static_cast<size_t>(popup->rewards().at(k).intForKey("index")));
        // The same number is called item_id in the popup's list and id in the server's reward.
        EXPECT_EQ(won["item_id"].longValue(), rewards.at(k)["id"].longValue()) << k;
        EXPECT_EQ(won["name"].stringValue(), rewards.at(k)["item"].stringValue()) << k;
    }

    popup->closeButtonClicked();
    settle();
    ASSERT_TRUE(passOnHanded("crate_popup_closes"));
    // The drops won in the sample reply, one plank in each of three tiers. The rare tier won
    // nothing, and its first plank is checked below for having no mark.
    for (const char* plank : {"holder|epic_tier|holder|plank_asset_epic_0", "holder|uncommon_tier|holder|plank_asset_uncommon_0",
                              "holder|common_tier|holder|plank_asset_common_1"}) {
        ASSERT_TRUE(at(screen, plank)) << plank;
        EXPECT_TRUE(at(screen, plank)->getChildByName("winAnimation")) << plank;
    }
    EXPECT_FALSE(at(screen, "holder|rare_tier|holder|plank_asset_rare_0")->getChildByName("winAnimation"));
}

// A drop won in a second roll lights up as it did after the first: one
// mark on its plank (not the last roll's left under the new one), and a
// tap on it opens the drop.
TEST_F(CrateLayerTest, ADropWonAgainShowsOneMarkAndItOpensTheDrop) {
    auto screen = showSample<XRCrateLayer>();
    ASSERT_TRUE(screen);
    // The same reply is played twice, so both rolls win the same drops. The popup must be closed
    // and its notice passed on within each round, or the second reply would be taken as a re-roll
    // of an open popup.
    for (int roll = 0; roll < 2; ++roll) {
        replyFromSample("chest_triple_purchase.json");
        auto popup = openAskedPopup<XRCrateTriplePopup>();
        ASSERT_TRUE(popup) << roll;
        popup->closeButtonClicked();
        settle();
        ASSERT_TRUE(passOnHanded("crate_popup_closes")) << roll;
    }
    auto won = at(screen, "holder|epic_tier|holder|plank_asset_epic_0");
    ASSERT_TRUE(won);
    // Marks are recognised by their image_holder child and their z-order of 100, not by instance
    // name, so a leftover is counted even if it goes by another name.
    std::vector<std::shared_ptr<KTMovieClip>> marks;
    for (const auto& child : won->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->getChildByName("image_holder") &&
                                                                          clip->zOrder() == 100)
            marks.push_back(clip);
    ASSERT_EQ(marks.size(), 1u) << "marks on the plank won twice";
    auto mark = std::dynamic_pointer_cast<KTMovieClip>(marks[0]->getChildByName("image_holder"));
    ASSERT_TRUE(mark);
    click(mark);
    // Exactly one request is expected: the one tap must not open the drop twice.
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRAssetPopup"});
}

TEST_F(CrateLayerTest, BackGoesToTheStoreCratesTab) {
    auto screen = show<XRCrateLayer>(crate(0));
    ASSERT_TRUE(screen);
    click(at(screen, "header|back_btn"));
    // Going back is a request to the shell for another scene, with the tab to open given in the
    // parameters.
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XROracleLayer"));
    EXPECT_EQ(asked[0].args[1], Value::dictionary({{"identifier", "oracleCrateDynamic"}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
}

}  // namespace

// A tier's rarity text outside ASCII is capitalised word by word.
TEST_F(CrateLayerTest, ARarityTextOutsideAsciiIsCapitalisedWordByWord) {
    struct Case {
        const char* rarity;
        const char* shown;
    };
    // The first letter of each word is raised and the rest lowered, also for letters of more than
    // one byte: in "TRÈS rare" the È becomes è and the r of the second word becomes R.
    for (const Case& c : {Case{"épique", "Épique Drop: 5% Chance"}, Case{"TRÈS rare", "Très Rare Drop: 5% Chance"},
                          Case{"эпический", "Эпический Drop: 5% Chance"}}) {
        SCOPED_TRACE(c.rarity);
        Value d = crate(0, 1, 1);
        // Only the epic entry is replaced. The rest of the crate stays as built, so the heading is
        // the one thing that differs between the cases.
        d["chest_data"].setObjectForKey(Value("1"), tier(c.rarity, 1, 100));
        auto screen = show<XRCrateLayer>(d);
        ASSERT_TRUE(screen);
        // The clip is still called epic_tier although the rarity text is another: its name does
        // not come from that text.
        auto epic = at(screen, "holder|epic_tier");
        ASSERT_TRUE(epic);
        EXPECT_EQ(text(epic->getChildByName("name_txt")), c.shown);
    }
}
