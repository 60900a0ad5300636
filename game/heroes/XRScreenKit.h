#pragma once
// The helpers a feature screen calls unqualified: the clip and text helpers
// of the hero screens and the shell's calls with the label lookup that also
// accepts stand-in labels. A screen's namespace takes them all with
// `using namespace screenkit;` (the war, tower and chat screens keep the
// label-only lookup and name their own).

#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRScreenCalls.h"

namespace screenkit {

using heroes::clipOf;
using heroes::format;
using heroes::listen;
using heroes::setButtonText;
using heroes::setShown;
using heroes::setText;
using heroes::text;
using heroes::textOf;
using shell::askScene;
using shell::click;
using shell::labelOf;
using shell::setLabel;
using shell::setLabelColor;
using shell::setScrollHeight;
using shell::setTitle;
using shell::sound;
using shell::submit;

}  // namespace screenkit
