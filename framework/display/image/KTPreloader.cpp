/*
 * Requests layout libraries by name, then hands each one that arrives to the asset factory for
 * preloading. The graphics URL and the queue are shared by all preloaders through one static
 * state.
 */
#include "framework/display/image/KTPreloader.h"

#include <optional>
#include <vector>

#include "framework/display/clip/KTAssetFactory.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(KTPreloader, XR_HANDLER("postPreload:", postPreload));

namespace {
// The optional tells a URL that was never set from one set to empty text; the latter counts as
// known.
struct PreloadState {
    std::optional<std::string> graphicsURL;
    std::vector<KTLibraryPtr> waiting;
};
PreloadState& state() {
    static PreloadState s;
    return s;
}
}  // namespace

std::string KTPreloader::graphicsUrl() { throw UnrecognizedOperation(className(), "graphicsUrl"); }

void KTPreloader::preloadALibrary(const std::string& name) {
    std::string url = graphicsUrl() + name;
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams(url, weakSelf(), "postPreload:",
                                                        Value::dictionary({{"filename", url}}));
}

// An absent or different object casts to null, which loadImagesInLibrary ignores.
void KTPreloader::postPreload(const Value& result) {
    auto library = std::dynamic_pointer_cast<KTLibrary>(result.objectForKey("library").asObject());
    loadImagesInLibrary(library);
}

void KTPreloader::loadImagesInLibrary(const KTLibraryPtr& library) {
    if (!library) return;
    if (state().graphicsURL) loadImages(library);
    else state().waiting.push_back(library);
}

// Call only once graphicsURL is set, because it is dereferenced unchecked.
void KTPreloader::loadImages(const KTLibraryPtr& library) {
    library->updateURL(*state().graphicsURL);
    KTAssetFactory::preloadAssetsInLibrary(library);
}

// The URL is stored first because loadImages reads it. The queue is moved to a local, so the loop
// does not walk shared state.
void KTPreloader::setGraphicsURL(const std::string& url) {
    state().graphicsURL = url;
    auto waiting = std::move(state().waiting);
    state().waiting.clear();
    for (auto& library : waiting) loadImages(library);
}

const std::string& KTPreloader::graphicsURL() {
    static const std::string none;
    return state().graphicsURL ? *state().graphicsURL : none;
}

size_t KTPreloader::waitingLibraries() { return state().waiting.size(); }

void KTPreloader::reset() { state() = PreloadState(); }
