#pragma once
// What the hero screens share: hero records read from a view, the seat and
// class rules, the worn skin, and the small clip chores (texts, visibility,
// pictures through the screen that loads them).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "platform/foundation/Value.h"

class KTLayerBase;

namespace heroes {

// A hero record from a view entry: the record itself, a read-only copy of
// its mutable twin, or a server dictionary read as a record that also keeps
// the entry's other keys ("maxLevel", "modifiedAttack", "power", ...), as
// the data layer's records carry them. Null for anything else.
std::shared_ptr<XRLieutenantItem> heroRecord(const Value& entry);
// The same as a value (absent for no record).
Value heroValue(const Value& entry);

// A number as the server may send it (text or number), 0 otherwise; held
// within 2^62 either way, so that one more or one less is still a number.
int64_t number(const Value& v);
// Text of a value: text as it stands, an integer in digits.
std::string textOf(const Value& v);
// `owned` present and above 0.
bool isOwned(const Value& hero);
// The hero's classes as texts ("1", "2", "3"); empty when not an array.
std::vector<std::string> classesOf(const Value& hero);
bool hasClass(const Value& hero, const std::string& cls);
// Same `item_id` and `item_category`, compared as numbers.
bool sameHero(const Value& a, const Value& b);
// The `unlockId` of the skin the hero wears: the last skin choice whose
// `unlockId` equals `currentSkinSelection`; absent without one.
Value wornSkinId(const Value& hero);
// Whether a seat is closed for this many unlocked seats (seats 1 and 2 never are).
bool seatLocked(const std::string& seat, int64_t seatsAvailable);

// Localised texts.
std::string text(std::string_view key, std::string_view english);
std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values);

// Clip chores; each does nothing on a missing node.
std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node);
void setText(const sg::NodePtr& node, const std::string& value);
void setButtonText(const sg::NodePtr& button, const std::string& value);   // its "btn|txt"
void setShown(const sg::NodePtr& node, bool shown);
void empty(const sg::NodePtr& holder);
// Greys a button or colours it again, with the colour offset given.
void setGrey(const sg::NodePtr& node, bool grey, uint8_t offset = 0);
// Opacity and touches together (the disabled look of the hero screens).
void setEnabledLook(const sg::NodePtr& node, bool enabled);
// A picture into a holder through the screen that loads it.
void loadImage(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& filename);
// A portrait library a hero names: an address as it stands, a path below the graphics folder.
std::string libraryAddress(const Value& holderFilename);
// A named sound through the screen's shell delegate.
void playSound(const ObjectPtr& loader, const std::string& name);
KTLayerBase* layerOf(const ObjectPtr& loader);

// Adds or replaces a click listener of target on the clip.
void listen(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler,
            const Value& params = Value());

}  // namespace heroes
