/*
 * Small building blocks for the war screens: name lookups, touch and listener handling, and
 * loading a symbol from a library. The clip helpers accept a null or unsuitable node and then do
 * nothing or answer null, so callers can chain them on layouts that lack a child. buildSymbol is
 * the one that finishes later, through a completion tied to the life of its owner.
 */
#include "game/alliance/war/XRWarSupport.h"

#include <utility>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"

namespace war {

// Kinds are compared as whole strings, so the order of the table does not matter. Mind the crossed
// names: "bunker" gives building_safe, while "bunker_upgrade" gives building_bunker.
std::string buildingSymbol(const std::string& type) {
    static const std::pair<const char*, const char*> table[] = {
        {"main", "building_hq"},         {"bunker", "building_safe"},      {"sniper", "building_clock_tower"},
        {"hospital", "building_hospital"}, {"armory", "building_armory"}, {"bunker_upgrade", "building_bunker"},
        {"research", "building_research"}, {"nuke", "building_nuke"},     {"normal", "building_warehouse"},
    };
    for (const auto& [kind, symbol] : table)
        if (type == kind) return symbol;
    return "building_warehouse";
}

std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

// Both flags are set together, because the clip's own touches and those of its children are
// separate settings. A node that is not a clip is ignored.
void setTouchable(const sg::NodePtr& node, bool on) {
    if (auto clip = clipOf(node)) {
        clip->setMouseEnabled(on);
        clip->setMouseChildren(on);
    }
}

void listenOnly(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler, const Value& params) {
    auto clip = clipOf(node);
    if (!clip) return;
    // This drops listeners of other handlers and targets as well, not just an earlier one of this
    // handler. Afterwards a tap reaches the given handler alone, however often the clip was wired
    // before.
    KTClipEvents::removeAllEventListeners(*clip);
    listen(clip, target, handler, params);
}

Value timeZoneParams() { return Value::dictionary({{"time_zone_offset", KTConstants::userSystemTimeZoneOffsetFromUTC()}}); }

void buildSymbol(const std::string& library, const std::string& symbol, const std::weak_ptr<Object>& owner,
                 std::function<void(const std::shared_ptr<KTMovieClip>&)> done) {
    // A reply that names no library (an attack without its animation) has
    // nothing to build: nothing is asked for, and nothing is shown.
    if (library.empty()) return;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
        library, [owner, symbol, done = std::move(done)](const KTLibraryPtr& lib) {
            // The owner is held weakly during the load, so waiting for the library does not keep a
            // closed screen alive. If it has gone by now, the completion is dropped.
            if (!owner.lock()) return;
            auto definition = lib ? lib->definitionForLinkName(symbol) : nullptr;
            auto clip = definition ? clipOf(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                                         definition, lib, {0, 0}))
                                   : nullptr;
            // A failed load or an unknown symbol still gets here with a null clip, so the
            // completion has to test what it receives.
            done(clip);
        });
}

}  // namespace war
