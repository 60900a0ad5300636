#pragma once
// The asset cache as the game starts it, and the sample library shown
// through it, until the game's own start-up code takes over.

#include <memory>

#include "platform/scenegraph/Scene.h"

namespace client {

// The cache's calling order with the game's values: the provider class, the
// database set-up, the sample graphics folder, the version rule, the
// database thread and the deletions queued under "UNCACHE_QUEUE".
void startAssetCache();
// Shuts the database thread down (background, termination).
void stopAssetCache();

// A scene that shows the "screen" symbol of the sample library demo.xml,
// fetched through the cache; the symbol is added once the library arrives.
std::shared_ptr<sg::Scene> makeSampleLibraryScene();

}  // namespace client
