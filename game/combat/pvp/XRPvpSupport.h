#pragma once
// What the fight screens share: the health ratio of a bar, coloured texts,
// the shell's scene, sound and request calls made by a screen, and the
// fight start that the fight list and the arena both answer.

#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "game/heroes/XRScreenKit.h"
#include "platform/scenegraph/Geometry.h"

class KTLayerBase;

namespace pvp {

using namespace screenkit;

// health / maximum for a bar; 0 when the maximum is not positive or either
// is no number.
float healthRatio(const Value& health, const Value& maximum);

// The clip at a "a|b" path below the root, or null.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path);
// The node at a "a|b" path when the layout has it; no miss is noted when
// it lacks it (for the optional parts of a layout).
sg::NodePtr optionalAt(const KTMovieClip* root, const std::string& path);
// The tint a label (or a wrapper's "txt") shows; white without one.
sg::Color3B labelColor(const sg::NodePtr& node);

// Touches on a clip and its children, on or off together.
void setTouchable(const sg::NodePtr& node, bool on);

// "%d" of an integer value (0 when it is none).
std::string integerText(const Value& v);

// A fight start's reply: nothing when it holds a true "cannot_battle";
// otherwise the duel or war screen is built from it as the new central
// screen, the asking screen going on the back stack.
void openFightFromStart(KTLayerBase* screen, const Value& reply, bool duel);

// The row fight requests of the lists: {"opponent_id", "duel", "from_outside_battle": YES}
// and, in the arena, "arena": YES.
Value fightStartParams(const Value& opponentId, bool duel, bool arena);

}  // namespace pvp
