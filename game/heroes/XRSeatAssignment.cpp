/*
 * Ranks heroes by power, filters them for a seat, picks a strong set for up to five seats and
 * turns a seating into request parameters. pickBest walks its list from the front and takes the
 * first fit, so it needs the order that sortedByTotalPower gives. Seats 1 to 3 use their id as the
 * class they want, which is why the exchange code uses a class id directly as a seat key. One
 * dictionary of chosen heroes is passed from seat to seat, and filling a later seat may move a
 * hero seated earlier.
 */
#include "game/heroes/XRSeatAssignment.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "game/heroes/XRHeroSupport.h"

namespace heroes {

int32_t totalPower(const Value& hero) {
    if (hero.objectForKey("owned").isNil()) return 0;
    uint32_t sum = 0;   // wraps as the 32-bit sum does
    // The parts are added as unsigned numbers because signed overflow is undefined in C++. A sum
    // of 2147483647 + 1 comes out as -2147483648.
    for (const char* key : {"attack", "defense", "modifiedAttack", "modifiedDefense"})
        sum += static_cast<uint32_t>(static_cast<int32_t>(number(hero.objectForKey(key))));
    return static_cast<int32_t>(sum);
}

Value assignableHeroes(const Value& replyHeroes) {
    std::vector<Value> out;
    if (auto list = replyHeroes.asArray()) {
        out.reserve(list->count());
        for (const Value& entry : *list) {
            auto hero = heroRecord(entry);
            // Entries that yield no hero record are dropped, so the result can be shorter than the
            // reply.
            if (!hero) continue;
            auto copy = XRMutableLieutenantItem::dictionaryWithDictionary(hero->asValue());
            copy->setObjectForKey(Value("canAssign"), Value(true));
            out.push_back(XRLieutenantItem::dictionaryWithDictionary(copy->asValue())->asValue());
        }
    }
    return Value::array(std::move(out));
}

Value eligibleForSeat(const Value& heroes, const std::string& seat) {
    // Text that is not a number reads as 0 and therefore falls to the class test.
    const bool anyClass = std::atoi(seat.c_str()) > 3;
    Value eligible = Value::array();
    if (auto list = heroes.asArray())
        for (const Value& hero : *list)
            if (anyClass || hasClass(hero, seat)) eligible.append(hero);
    return eligible;
}

Value sortedByTotalPower(const Value& heroes) {
    std::vector<std::pair<int32_t, Value>> scored;
    if (auto list = heroes.asArray()) {
        scored.reserve(list->count());
        for (const Value& hero : *list) scored.emplace_back(totalPower(hero), hero);
    }
    // The stable sort keeps equal heroes in their given order: powers 50, 80, 50 become 80, first
    // 50, second 50. pickBest depends on this for a repeatable choice.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Value> out;
    out.reserve(scored.size());
    for (auto& entry : scored) out.push_back(std::move(entry.second));
    return Value::array(std::move(out));
}

namespace {

using Class = std::optional<std::string>;

// Stops a hero from being given a second seat while the same list is walked again for the next
// one.
bool isChosen(const Value& chosen, const Value& hero) {
    auto map = chosen.asDictionary();
    for (size_t i = 0; map && i < map->count(); ++i)
        if (sameHero(map->valueAt(i), hero)) return true;
    return false;
}

// One exchange pass: a dual-class hero already seated may move to the seat
// of its class W so the candidate takes its other class. True when the
// candidate was seated.
bool exchange(Value& chosen, const Value& candidate, std::string& wanted, std::optional<std::string>& removed) {
    auto map = chosen.asDictionary();
    std::vector<Value> keys;
    // The keys are copied first because the loop adds and removes seats in the map it goes
    // through.
    for (size_t i = 0; i < map->count(); ++i) keys.push_back(map->keyAt(i));
    for (const Value& key : keys) {
        const Value seated = map->objectForKey(key);
        if (seated.isAbsent()) continue;
        const auto classes = classesOf(seated);
        // A hero with a single class has no other seat to move to.
        if (!seated.objectForKey("classes").isArray() || classes.size() < 2) continue;
        bool found = false, shares = false;
        size_t partner = 0;
        for (size_t i = 0; i < classes.size(); ++i) {
            if (classes[i] == wanted) {
                found = true;
                // The partner is the first class other than the wanted one: for classes 1 and 2
                // with 2 wanted, it is index 0, class 1.
                partner = i == 0 ? 1 : 0;
            } else if (hasClass(candidate, classes[i])) {
                shares = true;
            }
        }
        if (!found) continue;
        const std::string other = classes[partner];
        map->setObjectForKey(Value(wanted), seated);
        // Say seat 1 holds a hero of classes 1 and 2, seat 2 is wanted and the candidate has class
        // 1. The seated hero moves to seat 2 and the candidate takes seat 1.
        if (shares) {
            map->setObjectForKey(Value(other), candidate);
            return true;
        }
        // The candidate does not fit the vacated seat, so that seat is emptied and reported, and
        // the caller can try to fill it in a second pass.
        map->removeObjectForKey(Value(other));
        removed = other;
    }
    return false;
}

// Walks the heroes from the strongest and keeps a secondary class, meaning a class whose heroes
// could be seated if someone already chosen moved. Example for seat 2: a hero of classes 1 and 2
// sits in seat 1, which makes 1 the secondary class. The next free hero of class 1 then matches
// through it, and the exchange seats both.
void findBestOfClass(Class wanted, Value& chosen, const std::string& seat, const Value& sorted) {
    Class secondary;
    auto list = sorted.asArray();
    if (!list) return;
    for (const Value& hero : *list) {
        if (hero.objectForKey("owned").isNil()) continue;
        Class next;
        // With no wanted class, or once the secondary has widened to "all", the class test is
        // skipped.
        if (!wanted || secondary == std::string("all")) {
            next = secondary;
        } else {
            const auto classes = classesOf(hero);
            if (classes.empty()) continue;
            size_t j = classes.size();
            for (size_t i = 0; i < classes.size(); ++i)
                if (classes[i] == *wanted || (secondary && classes[i] == *secondary)) {
                    j = i;
                    break;
                }
            if (j == classes.size()) continue;
            Class other;
            if (j > 0) other = classes[0];
            else if (classes.size() >= 2) other = classes[1];
            // A single-class hero leaves the secondary as it is, a first other class becomes the
            // secondary, and a second, different one widens it to "all".
            if (!other) next = secondary;
            else if (!secondary) next = other;
            else if (*secondary == *other) next = secondary;
            else next = std::string("all");
        }
        // A seated hero is not picked again but still widens the search, as that hero could move.
        if (isChosen(chosen, hero)) {
            secondary = next;
            continue;
        }
        if (!wanted || hasClass(hero, *wanted)) {
            chosen.setObjectForKey(Value(seat), hero);
            return;
        }
        // Matched through the secondary class: two exchange passes.
        for (int pass = 0; pass < 2; ++pass) {
            std::optional<std::string> removed;
            if (exchange(chosen, hero, *wanted, removed)) return;
            // The second pass looks for a seated hero who can move into the seat just vacated.
            if (removed && pass == 0) wanted = removed;
        }
        secondary = next;
    }
}

}  // namespace

Value pickBest(const Value& sortedHeroes, int64_t seatsAvailable) {
    Value chosen = Value::dictionary();
    findBestOfClass(std::string("1"), chosen, "1", sortedHeroes);
    findBestOfClass(std::string("2"), chosen, "2", sortedHeroes);
    findBestOfClass(std::string("3"), chosen, "3", sortedHeroes);
    // The open seats come after the class seats, so they get the strongest of the heroes left
    // over. With four seats available the fifth is not tried.
    if (seatsAvailable > 3) findBestOfClass(std::nullopt, chosen, "4", sortedHeroes);
    if (seatsAvailable > 4) findBestOfClass(std::nullopt, chosen, "5", sortedHeroes);
    return chosen;
}

Value multipleAssignParams(const Value& groups, const Value& messageSeat) {
    Value params = Value::dictionary({{"remap_output_action", "1"}});
    if (!messageSeat.isNil()) params.setObjectForKey(Value("msg_seat_id"), messageSeat);
    auto map = groups.asDictionary();
    for (size_t n = 0; map && n < map->count(); ++n) {
        // The number ties one group's entries together: groups for seats 1 and 4 give "seat_id[0]"
        // = 1 and "seat_id[1]" = 4.
        const std::string index = "[" + std::to_string(n) + "]";
        const Value group = map->valueAt(n);
        const Value hero = group.objectForKey("lt");
        params.setObjectForKey(Value("seat_id" + index), map->keyAt(n));
        params.setObjectForKey(Value("inv_id" + index), hero.objectForKey("item_id"));
        params.setObjectForKey(Value("gen_category" + index), hero.objectForKey("item_category"));
        const Value skin = group.objectForKey("skin");
        // A group without a skin leaves its number unused here, so "skin[1]" still belongs to
        // "inv_id[1]".
        if (!skin.isNil()) params.setObjectForKey(Value("skin" + index), skin);
    }
    return params;
}

}  // namespace heroes
