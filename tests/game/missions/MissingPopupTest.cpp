// The missing-items popup: its rows (heroes first), price and sounds, the
// purchases it sends, and how the replies remove rows and close it.

#include "game/heroes/records/XRInventoryItem.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "framework/display/render/KTVisit.h"
#include "game/missions/XRMissingPopup.h"
#include "MissionsFixture.h"

using namespace missiontest;

namespace {

// Pairs an item's record with the number the job lacks. showMissing reads both keys back, and
// "missing" becomes the reply's "amt".
Value row(const Value& item, int64_t missing) { return Value::dictionary({{"item", item}, {"missing", missing}}); }

// Heroes here carry category 2 and cost 5000, so hero(7) gets the row named "item_2_7". The
// dictionary goes through the record class and back, so the test holds the value that class makes
// of it.
Value hero(int64_t id) {
    return XRLieutenantItem::dictionaryWithDictionary(
               Value::dictionary({{"item_id", id}, {"item_category", 2}, {"name", "Rook"}, {"cost", 5000}}))
        ->asValue();
}

// Gear carries category 5, so gear(3) gets the row "item_5_3". The default cost of 2500 is what
// the tests' totals count on: one hero and three vests make 5000 + 3 x 2500 = 12500.
Value gear(int64_t id, int64_t cost = 2500, const char* name = "Vest") {
    return XREquipItem::dictionaryWithDictionary(
               Value::dictionary({{"item_id", id}, {"item_category", 5}, {"name", name}, {"cost", cost}}))
        ->asValue();
}

// The results of a purchase of one missing item, as the server sends them.
Value purchased(int64_t category, int64_t id, int64_t amount) {
    // The result sits under its action's name and names the row by category and id: 2 and 7 mean
    // "item_2_7". A pair that no row has, such as 9 and 9, makes the popup lay its rows again
    // without removing one.
    return Value::dictionary({{"purchase_success", Value::dictionary({{"action", "purchase_success"},
                                                                      {"item_category", category},
                                                                      {"id", id},
                                                                      {"amount", amount}})}});
}

// Opens the popup by a job reply rather than by building it, so the parser and the map's handling
// of a failed job are run by these tests too.
struct MissingTest : MissionsTest {
    // The popup as job 13's failed attempt opens it: the server lists what
    // is missing (none owned), the parser counts the price.
    std::shared_ptr<XRMissingPopup> showMissing(std::vector<Value> heroes, std::vector<Value> items, int64_t cost) {
        Value missing = Value::array();
        // The heroes go into the reply before the items, and "is_general" tells the two apart.
        for (const bool general : {true, false})
            for (const Value& r : general ? heroes : items) {
                const Value item = r["item"];
                // "cost" is the price of one piece and "amt" the pieces lacking, so a row adds
                // cost x amt to the total. With "owned" at 0 nothing is taken off.
                missing.append(Value::dictionary({{"is_general", general},
                                                  {"id", item["item_id"]},
                                                  {"item_category", item["item_category"]},
                                                  {"name", item["name"]},
                                                  {"cost", item["cost"]},
                                                  {"amt", r["missing"]},
                                                  {"owned", 0}}));
            }
        reply("do_job", Value::dictionary({{"success", false}, {"questId", 13}, {"missing_items", missing}}));
        auto popup = opened<XRMissingPopup>();
        // A popup that did not open comes back as null for the caller's ASSERT_TRUE to report. An
        // ASSERT cannot stand here, since gtest's fatal checks need a function that returns void.
        if (popup) {
            EXPECT_EQ(popup->currentCost(), Value(cost));
            frames(20);
        }
        return popup;
    }
    static std::shared_ptr<KTMovieClip> popupClip(const std::shared_ptr<XRMissingPopup>& p) {
        return p->missingPopupInterface()->centered_contents()->popup();
    }
    // The clip that holds the rows, named "item_", the category, "_" and the id.
    static std::shared_ptr<KTMovieClip> rows(const std::shared_ptr<XRMissingPopup>& p) {
        return p->missingPopupInterface()->centered_contents()->popup()->holder();
    }
    // Looks at the latest animated close alone, and answers false when there was none, which also
    // keeps back() off an empty list. The recorded arguments leave out the sender, so args[0] is
    // the value given for withAnimation.
    bool closedWith(const char* label) const {
        const auto calls = delegate->callsNamed("basePopupClose:withAnimation:end:");
        return !calls.empty() && calls.back().args[0] == Value(label);
    }
};

}  // namespace

TEST_F(MissingTest, RowsHeroesFirstWithThePriceAndEachBuySendsItsTexts) {
    auto popup = showMissing({row(hero(7), 1)}, {row(gear(3), 3)}, 12500);
    ASSERT_TRUE(popup);
    auto contents = popupClip(popup);
    EXPECT_EQ(textAt(contents, "cost_txt"), "$12,500");
    EXPECT_EQ(textAt(contents, "bg|title"), "MISSING");
    EXPECT_EQ(textAt(contents, "buy_btn|btn|txt"), "BUY ALL");
    // Two rows give the shorter call; with three rows the popup plays "missing_items_for_job2".
    EXPECT_EQ(delegate->sounds().back(), "missing_items_for_job");
    auto holder = rows(popup);
    EXPECT_EQ(holder->subclipNames(), (std::vector<std::string>{"item_2_7", "item_5_3"}));
    auto heroRow = at(holder, "item_2_7");
    auto gearRow = at(holder, "item_5_3");
    ASSERT_TRUE(heroRow && gearRow);
    EXPECT_EQ(heroRow->linkageName(), "plank_lieutenant");
    EXPECT_EQ(gearRow->linkageName(), "plank_asset");
    // Rows start at 0 and run downwards into negative y.
    EXPECT_FLOAT_EQ(heroRow->position().y, 0.0f);
    EXPECT_LT(gearRow->position().y, -10.0f);
    // Laid again (a result that matches no row) by the drawn rows' heights + 10.
    replyResults("missing_purchase", purchased(9, 9, 1));
    // getHeight is the distance from one row to the next: the plank's drawn height plus the gap of
    // 10, which the next line checks against the bounds.
    const float step = std::dynamic_pointer_cast<XRMissingPlank>(heroRow->getChildByName("plank"))->getHeight();
    EXPECT_FLOAT_EQ(step, kt::getBounds(heroRow->getChildByName("plank").get()).rect().size.height + 10);
    EXPECT_FLOAT_EQ(gearRow->position().y, -step);
    // The size counts a full step for both rows, so the gap of 10 after the last row belongs to
    // it.
    EXPECT_FLOAT_EQ(popup->currentSize().height, 2 * step);
    EXPECT_EQ(textAt(gearRow, "plank|missing_txt"), "Required: 3 More");
    EXPECT_EQ(textAt(heroRow, "plank|name_txt"), "ROOK");
    EXPECT_EQ(textAt(heroRow, "plank|buy_btn|btn|txt"), "BUY");

    click(heroRow->getChildByNameSequence("plank|buy_btn"));
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"missing_purchase"});
    // A single purchase sends its numbers and its flag as texts: "13", not 13, and "true", not
    // true.
    EXPECT_EQ(dataFactory->submitted[0].second,
              Value::dictionary({{"questId", "13"}, {"id", "7"}, {"item_category", "2"}, {"amount", "1"},
                                 {"is_general", "true"}}));
    EXPECT_EQ(delegate->sounds().back(), "stamina_button_press");
    click(gearRow->getChildByNameSequence("plank|buy_btn"));
    EXPECT_EQ(dataFactory->submitted[1].second["is_general"], Value("false"));
    EXPECT_EQ(dataFactory->submitted[1].second["amount"], Value("3"));
    click(contents->getChildByName("buy_btn"));
    // Buying all names the job alone, and here questId stays a number, unlike the text a single
    // row sends.
    EXPECT_EQ(dataFactory->submitted[2], (std::pair<std::string, Value>{"missing_purchase_all_for_job",
                                                                       Value::dictionary({{"questId", 13}})}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(MissingTest, BoughtRowsLeaveAndTheRestMoveUpUntilTheLastCloses) {
    auto popup = showMissing({row(hero(7), 1)}, {row(gear(3), 3)}, 12500);
    ASSERT_TRUE(popup);
    auto holder = rows(popup);
    // A result that matches no row removes nothing and keeps the price.
    replyResults("missing_purchase", purchased(9, 9, 1));
    EXPECT_EQ(holder->subclipNames().size(), 2u);
    EXPECT_EQ(textAt(popupClip(popup), "cost_txt"), "$12,500");
    // The hero's row goes, and the vest's row moves up to 0. The price falls by the hero's 5000,
    // from 12500 to 7500, and the popup stays open while a row is left.
    replyResults("missing_purchase", purchased(2, 7, 1));
    EXPECT_EQ(holder->subclipNames(), std::vector<std::string>{"item_5_3"});
    EXPECT_FLOAT_EQ(at(holder, "item_5_3")->position().y, 0.0f);
    EXPECT_EQ(textAt(popupClip(popup), "cost_txt"), "$7,500");
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
    // All three vests bought empties the list, and that closes the popup without a click.
    replyResults("missing_purchase", purchased(5, 3, 3));
    EXPECT_TRUE(closedWith("close"));
}

// A purchase whose amount or price is beyond the 64-bit range (1e300 reads
// as the largest) takes its row away and lowers the price held at the
// range's end.
TEST_F(MissingTest, APurchaseBeyondTheRangeLowersThePriceHeldAtItsEnd) {
    auto popup = showMissing({row(hero(7), 1)}, {row(gear(3), 3)}, 12500);
    ASSERT_TRUE(popup);
    Value bought = purchased(2, 7, 1);
    // This must change the dictionary inside "bought" itself. If it changed a copy, the amount
    // would stay 1 and the price would end at 7500.
    bought.objectForKey("purchase_success").setObjectForKey(Value("amount"), Value(1e300));
    replyResults("missing_purchase", bought);
    EXPECT_EQ(rows(popup)->subclipNames(), std::vector<std::string>{"item_5_3"});
    // 5000 x the largest amount is held at the largest 64-bit number. Taking that from 12500 gives
    // a negative price that still fits the range, so the subtraction itself does not overflow.
    EXPECT_EQ(popup->currentCost(), Value(12500 - std::numeric_limits<int64_t>::max()));
}

TEST_F(MissingTest, ThreeRowsSoundTheLongerCallAndEveryWayOutCloses) {
    // One hero at 5000, one vest and two more vests at 2500 make 12500 in three rows.
    auto popup = showMissing({row(hero(7), 1)}, {row(gear(3), 1), row(gear(4), 2)}, 12500);
    ASSERT_TRUE(popup);
    EXPECT_EQ(delegate->sounds().back(), "missing_items_for_job2");
    // The results are empty, so it is the reply's identifier that closes the popup, whatever rows
    // are left.
    replyResults("missing_purchase_all_for_job", Value::dictionary());
    EXPECT_TRUE(closedWith("close"));

    auto other = showMissing({}, {row(gear(3), 1)}, 2500);
    ASSERT_TRUE(other);
    // The out-of-cash popup's "more quests" reaches the data maps from the shell (no reply).
    shellMessage("more_quests");
    // This way out uses the plain close, a different call from the animated one that closedWith
    // looks for.
    EXPECT_TRUE(delegate->called("basePopupClose:"));

    auto third = showMissing({}, {row(gear(3), 1)}, 2500);
    ASSERT_TRUE(third);
    click(popupClip(third)->getChildByName("close_btn"));
    EXPECT_EQ(delegate->sounds().back(), "click");
    EXPECT_TRUE(closedWith("close"));
}

// Item names outside ASCII show in capitals letter by letter.
TEST_F(MissingTest, ItemNamesOutsideAsciiShowInCapitals) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // The second name grows by a letter, as ß has the capital form SS, so capitals cannot be
    // written over the old letters in place. The third is Cyrillic, where both cases lie outside
    // ASCII.
    const Case cases[] = {{"Épée émoussée", "ÉPÉE ÉMOUSSÉE"}, {"Hôpital straße", "HÔPITAL STRASSE"}, {"бронежилет", "БРОНЕЖИЛЕТ"}};
    std::vector<Value> items;
    // Ids run from 1, so case i is found in row "item_5_" and i + 1. Three pieces at 100 make the
    // price of 300 passed below.
    for (int64_t i = 0; i < 3; ++i) items.push_back(row(gear(i + 1, 100, cases[i].name), 1));
    auto popup = showMissing({}, items, 300);
    ASSERT_TRUE(popup);
    for (int64_t i = 0; i < 3; ++i)
        EXPECT_EQ(textAt(rows(popup), "item_5_" + std::to_string(i + 1) + "|plank|name_txt"), cases[i].shown);
}
