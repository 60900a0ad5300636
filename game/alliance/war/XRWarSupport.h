#pragma once
// What the war screens and clips share: the two libraries, the building
// symbols, the notification names, the shell calls a screen makes, and
// small clip chores (labels inside wrappers, touches, weak library loads).

#include <functional>
#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRScreenCalls.h"
#include "platform/foundation/Value.h"

class KTLayerBase;

namespace war {

using heroes::clipOf;
using heroes::format;
using heroes::listen;
using heroes::setGrey;
using heroes::setShown;
using heroes::setText;
using heroes::text;
using heroes::textOf;
using shell::askScene;
using shell::click;
using shell::sound;
using shell::setMarkedText;
using shell::setTextLabel;
using shell::submit;
using shell::textLabelOf;

inline constexpr const char* kBattleLibrary = "empire_battle/menu_empire_battle.xml";
inline constexpr const char* kBuildingsLibrary = "empire_battle_buildings/empire_battle_buildings.xml";

inline constexpr const char* kBuildingClick = "xrEmpireBattleBuildingClick";
inline constexpr const char* kMVPClick = "xrEmpireBattleMVPButtonClick";
inline constexpr const char* kChatClick = "xrChatButtonClick";
inline constexpr const char* kYourNukeLaunch = "xrEmpireBattleYourNukeLaunch";
inline constexpr const char* kTheirNukeLaunch = "xrEmpireBattleTheirNukeLaunch";

// The picture symbol of a building kind ("main" -> "building_hq"); the
// warehouse for a kind the table lacks.
std::string buildingSymbol(const std::string& type);

// The clip at a "a|b" path below the root, or null.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path);
// Touches on a clip and its children, on or off together.
void setTouchable(const sg::NodePtr& node, bool on);
// Drops every listener of the clip, then listens for taps.
void listenOnly(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler,
                const Value& params = Value());

// {"time_zone_offset": the device's offset from UTC in whole hours}.
Value timeZoneParams();

// Loads a library and builds a symbol of it at point zero; the completion
// runs only while the owner lives, with null for a missing symbol; a
// library named by nothing is not asked for, and the completion never runs.
void buildSymbol(const std::string& library, const std::string& symbol, const std::weak_ptr<Object>& owner,
                 std::function<void(const std::shared_ptr<KTMovieClip>&)> done);

}  // namespace war
