#pragma once
// The client's own small scene, shown until the game's start-up code takes
// over: a backdrop, a few sprites drawn from images made here, a text label
// and running actions. A tap shows an alert.

#include "platform/scenegraph/Scene.h"

#include <memory>

namespace client {

std::shared_ptr<sg::Scene> makeDemoScene();

} // namespace client
