#pragma once
// A small shell that shows one screen by class name, routed as a server
// reply would route it, until the game's own shell takes over: the local
// reply {CLASS: null} builds the screen by its class name and makes it the
// central screen (or opens it as a popup).

#include <memory>
#include <string>

#include "platform/scenegraph/Scene.h"

namespace client {

// Whether the name is a registered screen class.
bool isScreenClass(const std::string& className);

// The scene showing the screen, from the sample content in the bundle; null
// with an error when nothing was shown.
std::shared_ptr<sg::Scene> makeShowScene(const std::string& className, std::string* error);

}  // namespace client
