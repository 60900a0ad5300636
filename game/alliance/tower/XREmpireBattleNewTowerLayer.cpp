#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"

void XREmpireBattleNewTowerLayer::configureWithDictionary(const Value& tower) {
    XRLayerBase::configureWithDictionary(tower);
    if (auto root = mV()) root->populateWithDictionaryAndLoader(tower, shared_from_this());
}
