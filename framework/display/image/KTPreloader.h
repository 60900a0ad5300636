#pragma once
// Warms the caches at start-up: loads layout libraries below the graphics
// URL and preloads the bitmaps they use. Libraries that arrive before the
// graphics URL is known wait, in order, until setGraphicsURL. The game
// derives its own preloader and answers graphicsUrl.

#include <memory>
#include <string>

#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTPreloader : public Object {
    XR_OBJECT(KTPreloader, Object)
public:
    // The base URL of graphics; a subclass answers it (the base raises
    // UnrecognizedOperation).
    virtual std::string graphicsUrl();
    // Loads graphicsUrl followed directly by the name (no separator added).
    void preloadALibrary(const std::string& name);
    // The library load's answer: preloads the library it carries.
    void postPreload(const Value& result);
    // Points the library at the graphics URL and preloads its bitmaps, or
    // queues it while no graphics URL is set.
    void loadImagesInLibrary(const KTLibraryPtr& library);

    // The graphics URL of every preloader; preloads the queued libraries in
    // order and empties the queue.
    static void setGraphicsURL(const std::string& url);
    static const std::string& graphicsURL();
    // Libraries waiting for the graphics URL.
    static size_t waitingLibraries();
    // Forgets the URL and the queue (tests).
    static void reset();

private:
    static void loadImages(const KTLibraryPtr& library);
};
