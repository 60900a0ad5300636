#pragma once
// The seat rules of the roster, apart from its clips: the hero ranking,
// pick best (the strongest owned heroes into every open seat, dual-class
// heroes moved so that a single-class hero still finds a seat), and the
// parameters of the two assignment actions.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace heroes {

// attack + defense + both bonuses (as 32-bit integers) for a hero with an
// `owned` value, else 0.
int32_t totalPower(const Value& hero);
// The reply's heroes as records marked "canAssign", in reply order.
Value assignableHeroes(const Value& replyHeroes);
// The heroes a seat takes, in list order: every hero for seats above 3,
// else those whose classes hold the seat id.
Value eligibleForSeat(const Value& heroes, const std::string& seat);
// A copy of the heroes, strongest first.
Value sortedByTotalPower(const Value& heroes);

// Seat id -> hero for every open seat pick best fills, in the order the
// seats were filled (the order the action numbers them).
Value pickBest(const Value& sortedHeroes, int64_t seatsAvailable);

// "assign_lieutenant_multiple" for seat id -> {"lt": hero, "skin": id}
// groups, numbered in the map's order; the message seat is left out when nil.
Value multipleAssignParams(const Value& groups, const Value& messageSeat);

}  // namespace heroes
