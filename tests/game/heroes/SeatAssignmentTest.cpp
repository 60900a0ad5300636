// Ranking and pick best apart from the screen.
#include <gtest/gtest.h>

#include "game/heroes/XRSeatAssignment.h"

namespace {

// Checks how heroes are ranked by total power, seated by the best pick and filtered for one seat,
// on plain values without a screen. The builder below gives a hero a defense of 0, so its power
// number alone sets its rank; an absent owned value leaves that key out, which is not the same as
// 0. Lists pass through the power sort before the pick, and the result is flattened into seat and
// hero pairs so that order and content are compared together.
Value hero(int id, std::vector<const char*> classes, int power, const Value& owned = Value(1)) {
    Value list = Value::array();
    for (const char* c : classes) list.append(Value(c));
    Value h = Value::dictionary({{"item_id", id}, {"item_category", 150}, {"classes", list}, {"attack", power}, {"defense", 0}});
    if (!owned.isAbsent()) h.setObjectForKey(Value("owned"), owned);
    return h;
}

// seat -> hero id, in the order the seats were filled.
std::vector<std::pair<std::string, int64_t>> seats(const Value& chosen) {
    std::vector<std::pair<std::string, int64_t>> out;
    auto map = chosen.asDictionary();
    for (size_t i = 0; map && i < map->count(); ++i)
        out.emplace_back(map->keyAt(i).stringValue(), map->valueAt(i)["item_id"].longValue());
    return out;
}

}  // namespace

// Both base stats and both modified ones add up, as in 10 + 5 + 12 - 5 = 22, and the string "7"
// counts as 7. The last sum is one above the 32-bit maximum and is expected to wrap to the
// minimum.
TEST(SeatAssignment, TotalPowerCountsBonusesOnlyForHeroesWithAnOwnedValue) {
    const struct {
        Value hero;
        int32_t power;
    } cases[] = {
        {Value::dictionary({{"owned", 1}, {"attack", 10}, {"defense", 5}, {"modifiedAttack", 12}, {"modifiedDefense", -5}}), 22},
        {Value::dictionary({{"owned", 0}, {"attack", "7"}, {"defense", 3}}), 10},
        {Value::dictionary({{"attack", 100}, {"defense", 100}}), 0},
        {Value::dictionary({{"owned", 1}, {"attack", 2147483647LL}, {"defense", 1}}), -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(heroes::totalPower(c.hero), c.power) << c.hero.description();
}

TEST(SeatAssignment, PickBestMovesADualClassHeroSoASingleClassOneFits) {
    // H1 (classes 1 and 2) is strongest and the only brawler; H2 is a spec op.
    const Value sorted = heroes::sortedByTotalPower(
        Value::array({hero(3, {"3"}, 30), hero(2, {"1"}, 50), hero(1, {"1", "2"}, 90)}));
    // Hero 1 in seat 1 would leave seat 2 empty, for 90 + 30 = 120; moved to seat 2 it lets hero 2
    // in, for 50 + 90 + 30 = 170.
    EXPECT_EQ(seats(heroes::pickBest(sorted, 3)),
              (std::vector<std::pair<std::string, int64_t>>{{"1", 2}, {"2", 1}, {"3", 3}}));
    // The same with the brawler class listed first.
    const Value swapped = heroes::sortedByTotalPower(
        Value::array({hero(3, {"3"}, 30), hero(2, {"1"}, 50), hero(1, {"2", "1"}, 90)}));
    EXPECT_EQ(seats(heroes::pickBest(swapped, 3)),
              (std::vector<std::pair<std::string, int64_t>>{{"1", 2}, {"2", 1}, {"3", 3}}));
}

// Hero 6 has the highest attack, 99, but no owned value, so it gets no seat. With five seats,
// heroes 4 and 5 follow by power although their classes already have a seat.
TEST(SeatAssignment, PickBestFillsOnlyOpenSeatsAndOnlyWithOwnedValues) {
    const Value sorted = heroes::sortedByTotalPower(Value::array(
        {hero(1, {"1"}, 90), hero(2, {"2"}, 80), hero(3, {"3"}, 70), hero(4, {"1"}, 60), hero(5, {"2"}, 50, Value(0)),
         hero(6, {"3"}, 99, Value())}));
    EXPECT_EQ(seats(heroes::pickBest(sorted, 3)),
              (std::vector<std::pair<std::string, int64_t>>{{"1", 1}, {"2", 2}, {"3", 3}}));
    // "owned" 0 still counts as an owned value.
    EXPECT_EQ(seats(heroes::pickBest(sorted, 5)),
              (std::vector<std::pair<std::string, int64_t>>{{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}}));
    EXPECT_EQ(heroes::pickBest(heroes::sortedByTotalPower(Value::array({hero(6, {"1"}, 9, Value())})), 5).count(), 0u);
}

TEST(SeatAssignment, EligibleHeroesBySeat) {
    const Value list = Value::array({hero(1, {"1"}, 1), hero(2, {"2", "3"}, 1), hero(3, {}, 1)});
    auto ids = [](const Value& v) {
        std::vector<int64_t> out;
        for (const Value& h : *v.asArray()) out.push_back(h["item_id"].longValue());
        return out;
    };
    EXPECT_EQ(ids(heroes::eligibleForSeat(list, "3")), (std::vector<int64_t>{2}));
    // Seat 4 has no class filter, so even hero 3 with its empty class list is eligible.
    EXPECT_EQ(ids(heroes::eligibleForSeat(list, "4")), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(ids(heroes::eligibleForSeat(list, "1")), (std::vector<int64_t>{1}));
}
