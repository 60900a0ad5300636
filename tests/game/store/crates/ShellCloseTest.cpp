// The single crate's roll popup in the real shell: once its roll has
// stopped, its close button clicks and the shell lets the popup go.

#include "game/store/crates/XRCrateRollPopup.h"
#include "tests/game/shell/RealShellPopupFixture.h"

using namespace shelltest;

namespace {

struct SingleCrateShellTest : RealShellPopupTest {};

TEST_F(SingleCrateShellTest, TheCloseButtonClicksAndCloses) {
    useFeatureLibraries("tests/game/store/crates");
    Value items = Value::array();
    // The drops get the ids "10" to "14", so the prize with id "12" below is the third of them.
    // The won id has to occur among the items for the reel to have a plank to stop on.
    for (int k = 0; k < 5; ++k)
        items.append(Value::dictionary({{"item_id", Value(std::to_string(10 + k))}, {"name", Value("Drop " + std::to_string(k))},
                                        {"item_category", "weapon"}, {"rarity", "common"}}));
    const Value prize = Value::dictionary({{"id", "12"}, {"item", "prize 12"}, {"type", "common"}, {"attack", 12},
                                           {"defense", 7}, {"power", "9"}});
    const Value view = Value::dictionary({{"reward", Value::array({prize})},
                                          {"items", items},
                                          {"favor", 250},
                                          {"title", "Iron Crate"},
                                          {"vouchers", 0},
                                          {"single_purchase_params", Value::dictionary({{"amount", 1}, {"crate_id", "c7"}})},
                                          {"triple_purchase_params", Value::dictionary({{"amount", 3}, {"crate_id", "c7"}})}});
    auto popup = std::dynamic_pointer_cast<XRCrateSinglePopup>(open("XRCrateSinglePopup", view));
    ASSERT_TRUE(popup);
    // Waits at most 300 frames of 0.1, which is 30 seconds of game time. Purchases being enabled
    // again is the sign that the roll has ended, and the assertion after the loop tells a finished
    // roll from one that ran out of time.
    for (int i = 0; i < 300 && !popup->purchaseEnabled(); ++i) frames(0.1);
    ASSERT_TRUE(popup->purchaseEnabled()) << "the roll never stopped";
    auto close = std::dynamic_pointer_cast<KTMovieClip>(popup->innerPopup()->getChildByName("close_btn"));
    ASSERT_TRUE(close);
    // Drops the sounds made while opening and rolling, so the exact comparison below sees only
    // what the tap plays.
    shell->sounds.clear();
    tap(close);
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    EXPECT_TRUE(closesWithin(popup, 3.0));
}

}  // namespace
