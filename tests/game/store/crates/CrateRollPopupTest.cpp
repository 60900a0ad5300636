// The roll popups as the crate screen opens them for a purchase's reply,
// against the sample library: reels spun on stepped frames, win animations
// in their order, the buttons' actions and time-out, re-rolls and closing.

#include <gtest/gtest.h>

#include "CrateReplies.h"

namespace {

using featuretest::FeatureFixture;

// Every popup here comes out of a real crate screen that was sent a purchase reply. Time passes
// only inside runUntil and seconds, so between them a test sees the popup standing still at one
// moment.
struct CrateRollPopupTest : FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/crates/layouts");
        // The popup shuffles its drops, and a fixed seed makes that order the same on each run.
        seedRandom(11);
    }

    // The crate's drops as the server lists them: weapons.
    static Value drops(int n) {
        // Ids run from "10" upwards, so drops(3) holds 10, 11 and 12. A prize must use one of
        // these ids to be found on the reels.
        Value items = Value::array();
        for (int k = 0; k < n; ++k) items.append(cratetest::drop(std::to_string(10 + k), "Drop " + std::to_string(k)));
        return items;
    }
    // A prize as the reply names it, with its title under "item". The type decides the win mark
    // and its turn, apart from the tier in which the drop is listed.
    static Value won(const std::string& id, const std::string& type) {
        return Value::dictionary({{"id", Value(id)}, {"item", Value("prize " + id)}, {"type", Value(type)},
                                  {"attack", Value(12)}, {"defense", Value(7)}, {"power", Value("9")}});
    }
    // The roll popup as xr-client opens it for a purchase that won the rewards.
    template <class Popup>
    std::shared_ptr<Popup> rolled(const Value& rewards, const Value& items, int vouchers = 0) {
        // The namespace has to be spelled out, as this member hides the function of the same name.
        auto popup = cratetest::rolled<Popup>(*this, rewards, items, vouchers);
        // Kept so that tests can compare what the popup did with what the crate screen knows of
        // it.
        crateScreen = opened<XRCrateLayer>();
        return popup;
    }
    std::shared_ptr<XRCrateLayer> crateScreen;

    // Frames of the director until the condition holds (false after the limit).
    template <class F>
    bool runUntil(F done, double seconds = 30) {
        // The director is started for this wait alone and stopped again whether the condition came
        // true or the time ran out, so nothing moves between two waits.
        auto& director = sg::Director::shared();
        director.startAnimation();
        const bool ok = loop->runUntil(done, seconds);
        director.stopAnimation();
        return ok;
    }

    // Paths start at the popup's inner body, and the result is null for a missing child or one
    // that is not a movie clip.
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<XRCrateRollPopup>& p, const std::string& path) {
        return std::dynamic_pointer_cast<KTMovieClip>(p->innerPopup()->getChildByNameSequence(path));
    }
    static std::string textAt(const std::shared_ptr<XRCrateRollPopup>& p, const std::string& path) {
        return text(p->innerPopup()->getChildByNameSequence(path));
    }
    // Whether the body holds a child of that name now (no lookup that could miss).
    static bool holds(const std::shared_ptr<XRCrateRollPopup>& p, const std::string& name) {
        // Looks at direct children only, which is where the win marks are placed. It is polled
        // while marks come and go, so a normal lookup would fill the list of misses that some
        // tests expect to be empty.
        for (const auto& child : p->innerPopup()->children())
            if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->instanceName() == name) return true;
        return false;
    }
    // Plays the full time without a condition, for tests that check that something has not
    // happened yet.
    void seconds(double s) {
        auto& director = sg::Director::shared();
        director.startAnimation();
        loop->advance(s);
        director.stopAnimation();
    }
    // Collects the identifier of everything handed to the shell for another layer, in order.
    // Re-rolls use the same call and would show up here too, so an empty list rules out both.
    std::vector<std::string> closureNotices() const {
        std::vector<std::string> out;
        for (const auto& c : delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:"))
            out.push_back(c.args.at(1).stringValue());
        return out;
    }
};

// Follows one roll through its stages: spinning with the buttons off, standing still with the win
// mark playing, and the buttons back on with the mark gone.
TEST_F(CrateRollPopupTest, AOneRollSpinsToItsPrizeAndOffersAnotherRoll) {
    auto popup = rolled<XRCrateSinglePopup>(Value::array({won("12", "common")}), drops(5));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(delegate->called("baseLayerLockUI:"));
    EXPECT_EQ(textAt(popup, "buy_btn_1|btn|cost_txt"), "30");
    EXPECT_EQ(textAt(popup, "buy_btn_2|btn|cost_txt"), "80");
    EXPECT_EQ(textAt(popup, "favor_clip|favor_txt"), "250");
    EXPECT_TRUE(popup->spinning());
    // The buttons stay off and grey during the spin, so no second purchase can be started from
    // them.
    EXPECT_FALSE(popup->purchaseEnabled());
    EXPECT_TRUE(at(popup, "buy_btn_1")->grayscale());

    // The end of the spin is not the end of the roll. The buttons return later, after the win
    // mark, and are waited for separately below.
    ASSERT_TRUE(runUntil([&] { return !popup->spinning(); }));
    const auto& wheel = popup->crateWheels().at(0);
    // The reward's index counts in the shuffled list, so the drop is checked through it and not by
    // its place in the crate.
    EXPECT_EQ(popup->rewardItemList().at(static_cast<size_t>(popup->rewards().at(0).intForKey("index")))["item_id"], Value("12"));
    EXPECT_FLOAT_EQ(wheel->scrollWheelMovieClip()->scrollPosition().y, wheel->rewardItemPositionY());
    EXPECT_EQ(textAt(popup, "win_txt_clip|win_txt_clip_inner|name_txt_clip|txt"), "PRIZE 12");
    // Built from the prize's attack of 12 and defense of 7.
    EXPECT_EQ(textAt(popup, "win_txt_clip|win_txt_clip_inner|stat_txt_clip|txt"), "12 Atk / 7 Def");
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"slotmachine", "success1"}));
    // The common win mark plays over the reel, then the buttons come back.
    ASSERT_TRUE(holds(popup, "win_anim_0"));
    EXPECT_EQ(popup->innerPopup()->getChildByName("win_anim_0")->zOrder(), 100);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));
    // The mark is taken away by the time the buttons work again, so the next roll starts with
    // clean reels.
    EXPECT_FALSE(holds(popup, "win_anim_0"));
    EXPECT_FALSE(at(popup, "buy_btn_1")->grayscale());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The drops have ids 10 to 13, so 999 matches none. The index falls back to 0, and the reel stops
// on its first plank, whose name counts from 1.
TEST_F(CrateRollPopupTest, AnIdOfNoDropStopsOnTheFirstItem) {
    auto popup = rolled<XRCrateSinglePopup>(Value::array({won("999", "rare")}), drops(4));
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->rewards().at(0).intForKey("index"), 0);
    ASSERT_TRUE(runUntil([&] { return !popup->spinning(); }));
    EXPECT_EQ(popup->crateWheels().at(0)->rewardPlank()->instanceName(), "wheelItem_1");
}

TEST_F(CrateRollPopupTest, EpicMarksPlayOneAfterAnotherBeforeTheOthers) {
    // The common prize sits between two epic ones, so playing by reel order would give 0, 1, 2 and
    // is told apart from the expected 0, 2, 1.
    auto popup = rolled<XRCrateTriplePopup>(
        Value::array({won("10", "epic"), won("11", "common"), won("12", "epic")}), drops(6));
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->crateWheels().size(), 3u);
    std::vector<std::string> order;
    // Runs as the wait's condition and notes each mark the first time it is seen. Returning
    // purchaseEnabled ends the wait once the last mark has played.
    auto note = [&] {
        for (const char* name : {"win_anim_0", "win_anim_1", "win_anim_2"})
            if (holds(popup, name) && std::find(order.begin(), order.end(), name) == order.end())
                order.push_back(name);
        return popup->purchaseEnabled();
    };
    ASSERT_TRUE(runUntil(note));
    EXPECT_EQ(order, (std::vector<std::string>{"win_anim_0", "win_anim_2", "win_anim_1"}));
    // Each roll's text under its reel.
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(at(popup, "win_txt_clip_" + std::to_string(k) + "|reward_txt")) << k;
    // Text clips count from 1 while marks and rewards count from 0, so clip 2 belongs to the
    // second reward, id 11.
    EXPECT_EQ(textAt(popup, "win_txt_clip_2|reward_txt|name_txt_clip|txt"), "PRIZE 11");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(CrateRollPopupTest, ARerollKeepsTheReelOrderWhileANewPopupShuffles) {
    // Twelve drops make it very unlikely that a shuffle returns the original order, which the
    // comparison below would take for no shuffle.
    const Value items = drops(12);
    auto popup = rolled<XRCrateTriplePopup>(Value::array({won("10", "common")}), items);
    ASSERT_TRUE(popup);
    std::vector<std::string> shuffled, original;
    for (size_t k = 0; k < items.count(); ++k) {
        shuffled.push_back(popup->rewardItemList().at(k)["item_id"].stringValue());
        original.push_back(items.at(k)["id"].stringValue());
    }
    EXPECT_NE(shuffled, original);
    EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), original.begin()));
    // The first roll has to finish before the next reply, so that spinning below can only come
    // from the re-roll.
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));

    // A new purchase while the popup is open: the crate screen hands the shell a re-roll for it.
    replyResults("chest_triple_purchase",
                 cratetest::purchase("chest_triple_purchase", Value::array({won("15", "rare"), won("16", "rare"), won("17", "rare")}), 2));
    // Still the one request from the first purchase: the open popup is used again.
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:").size(), 1u);
    // The re-roll waits in the shell's record until it is passed on; only then does the popup
    // start to spin.
    ASSERT_TRUE(passOnHanded("crate_reroll"));
    EXPECT_TRUE(popup->spinning());
    EXPECT_EQ(popup->voucherCount(), 2);
    // The new reply brought two vouchers, so the popup swaps its one-roll button for the free one,
    // as the crate screen does.
    EXPECT_FALSE(at(popup, "buy_btn_1")->isVisible());
    EXPECT_TRUE(at(popup, "free_btn_holder|free_btn")->isVisible());
    EXPECT_EQ(textAt(popup, "free_btn_holder|free_btn|info_txt"), "2");
    // Compared with the order noted before the re-roll, place by place, since reordering the reels
    // under the player would show.
    for (size_t k = 0; k < items.count(); ++k)
        EXPECT_EQ(popup->rewardItemList().at(k)["item_id"].stringValue(), shuffled[k]);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));
}

TEST_F(CrateRollPopupTest, TheOneRollPopupClosesForThreeRollsAndSendsOneAtItsLastFrame) {
    auto popup = rolled<XRCrateSinglePopup>(Value::array({won("10", "common")}), drops(3));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));

    click(at(popup, "buy_btn_1"));
    // For another single roll the popup first plays an animation and sends the purchase at its
    // end, so right after the tap nothing has gone out.
    EXPECT_TRUE(dataFactory->submittedIds().empty()) << "sent before the close animation ended";
    EXPECT_FALSE(popup->purchaseEnabled());
    ASSERT_TRUE(runUntil([&] { return !dataFactory->submitted.empty(); }, 5));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"chest_single_purchase"});
    EXPECT_EQ(dataFactory->submitted[0].second["crate_id"], Value("c7"));
    // The popup stays open for a single roll and must not tell the crate screen that it closed.
    EXPECT_TRUE(closureNotices().empty());

    // No answer within 15 s: the buttons come back.
    seconds(14);
    EXPECT_FALSE(popup->purchaseEnabled());
    // Together with the 14 seconds above this makes 15.5, just past the limit.
    seconds(1.5);
    EXPECT_TRUE(popup->purchaseEnabled());

    dataFactory->clear();
    // Three rolls need the other popup class, so this one sends the purchase at once, gives notice
    // of its close and then goes away.
    click(at(popup, "buy_btn_2"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"chest_triple_purchase"});
    EXPECT_EQ(closureNotices(), std::vector<std::string>{"crate_popup_closes"});
    ASSERT_TRUE(runUntil([&] { return delegate->called("basePopupClose:"); }, 5));
}

TEST_F(CrateRollPopupTest, AVoucherRollFromTheOneRollPopupSendsTheVoucherAction) {
    // The reply leaves one voucher, which is what makes the free button available in the popup.
    auto popup = rolled<XRCrateSinglePopup>(Value::array({won("10", "common")}), drops(3), 1);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));
    click(at(popup, "free_btn_holder|free_btn"));
    ASSERT_TRUE(runUntil([&] { return !dataFactory->submitted.empty(); }, 5));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"chest_single_voucher"});
    EXPECT_EQ(dataFactory->submitted[0].second["is_voucher"], Value(true));
}

TEST_F(CrateRollPopupTest, OutOfCreditsGivesTheButtonsBackAtOnce) {
    auto popup = rolled<XRCrateTriplePopup>(Value::array({won("10", "common")}), drops(3));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));
    click(at(popup, "buy_btn_2"));
    EXPECT_FALSE(popup->purchaseEnabled());
    // A failure with another title is no reason to give the buttons back; they stay off until the
    // answer or the time limit.
    replyResults("fail_message", Value::dictionary({{"title", "SOMETHING ELSE"}, {"msg", "No."}}));
    EXPECT_FALSE(popup->purchaseEnabled());
    replyResults("fail_message", Value::dictionary({{"title", "OUT OF CREDITS"}, {"msg", "Buy more."}}));
    // No frames are run after the reply, so the buttons must come back within its handling and not
    // through the time-out.
    EXPECT_TRUE(popup->purchaseEnabled());
}

TEST_F(CrateRollPopupTest, ClosingTellsTheCrateScreenAndCloses) {
    auto popup = rolled<XRCrateTriplePopup>(Value::array({won("10", "common")}), drops(3));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(runUntil([&] { return popup->purchaseEnabled(); }));
    click(at(popup, "close_btn"));
    EXPECT_EQ(closureNotices(), std::vector<std::string>{"crate_popup_closes"});
    // The notice has only reached the shell so far. The crate screen counts the popup as open
    // until it is passed on, and a reply in between would be a re-roll.
    EXPECT_TRUE(crateScreen->popupOpen());
    ASSERT_TRUE(passOnHanded("crate_popup_closes"));
    EXPECT_FALSE(crateScreen->popupOpen());
    // Taps are cut off as soon as closing starts, while the animation still has to run before the
    // shell is asked to remove the popup.
    EXPECT_FALSE(popup->mouseEnabled());
    ASSERT_TRUE(runUntil([&] { return delegate->called("basePopupClose:"); }, 5));
    // Giving up the focus is what releases the lock taken when the popup opened.
    popup->losingFocus();
    EXPECT_TRUE(delegate->called("baseLayerUnlockUI:"));
}

TEST_F(CrateRollPopupTest, NoItemsOrFewerPrizesThanReelsStillFinish) {
    // The two ends of bad input: prizes without any drop to stop on, and reels without a prize of
    // their own. In both the buttons have to come back, or the player would be stuck.
    struct Case {
        const char* name;
        Value rewards;
        int items;
        bool markSpawned;
    };
    const Case cases[] = {
        {"no items", Value::array({won("10", "epic"), won("11", "rare"), won("12", "common")}), 0, false},
        {"one prize for three reels", Value::array({won("11", "rare")}), 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = rolled<XRCrateTriplePopup>(c.rewards, drops(c.items));
        ASSERT_TRUE(popup);
        // Remembers a mark once seen, because it is already gone when the wait ends.
        bool sawMark = false;
        ASSERT_TRUE(runUntil([&] {
            sawMark = sawMark || holds(popup, "win_anim_0");
            return popup->purchaseEnabled();
        }));
        EXPECT_EQ(sawMark, c.markSpawned);
        EXPECT_TRUE(at(popup, "win_txt_clip_1|reward_txt"));
        // A text belongs to a prize, not to a reel: three prizes fill the third clip even without
        // drops, while a single prize leaves it empty.
        EXPECT_EQ(static_cast<bool>(at(popup, "win_txt_clip_3|reward_txt")), c.rewards.count() == 3);
        popup->closeButtonClicked();
        settle();
    }
}

}  // namespace
