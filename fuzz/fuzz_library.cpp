// The layout-library reader on arbitrary bytes: parse, then walk what was
// read the way building a clip would (definitions, variants, timelines,
// image lists). Must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"

namespace {
// Gives the director a fixed 64 x 64 pixel size, so clips can be built and played with no window.
struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(64, 64); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static because gfx::setGL is handed its address once, on the first input, and later inputs
    // still run against it.
    static gfx::GLRecorder recorder;
    // The initialiser of a static runs on the first call only, so the provider, the log level, the
    // GL and the view are set once per process.
    static bool once = [] {
        // String tables are read through the provider: point it nowhere.
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>("/nonexistent-xr-fuzz"));
        setLogLevel(LogLevel::None);
        gfx::setGL(&recorder);
        sg::Director::shared().setView(std::make_shared<RecorderView>());
        return true;
    }();
    (void)once;
    auto library = KTLibrary::libraryWithFilename("graphics/fuzz/lib.xml");
    Error error;
    // The result is not looked at: after a refusal, the walk below still goes over whatever the
    // parse left in the library.
    library->parseXML(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    // The parity of the size picks the setting, so both are reached without spending an input
    // byte: 10 bytes turn tall assets on, 11 turn them off.
    KTLibrary::setUseTallAssets(size % 2 == 0);
    for (const auto& name : library->linknames()) {
        auto definition = library->definitionForLinkName(name);
        if (definition) {
            definition->getScrollRect();
            definition->getHolderPosition();
        }
        library->getImageFilesForLinkName(name);
        if (auto timeline = library->timelineForLinkName(name)) {
            for (auto& part : timeline->parts)
                for (auto& [index, key] : part->keyframes) {
                    KTKeyframe scratch;
                    // A keyframe without a successor has nothing to interpolate towards and is
                    // skipped.
                    if (key->nextKeyframe)
                        scratch.setWithInterpolationFromToAtTimeForInterval(*key, *key->nextKeyframe, 0.5f,
                                                                            library->frameInterval());
                }
        }
    }
    // Build and play a few symbols the way a screen would.
    int built = 0;
    for (const auto& name : library->linknames()) {
        // Counts names, not clips: the fifth name ends the loop even if none of the first four
        // gave a movie clip.
        if (++built > 4) break;
        auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            library->definitionForLinkName(name), library, {0, 0});
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        if (!clip) continue;
        // The steps are 1, 2, 3, 5 and 6 frame intervals, with a jump of 1000 in fourth place to
        // force a very long advance.
        for (int i = 0; i < 6; ++i) clip->update(i == 3 ? 1000.0f : library->frameInterval() * (i + 1));
        clip->gotoAndPlay(Value("start"));
        clip->gotoAndStop(Value(clip->frameCount() / 2));
        clip->play();
        clip->update(library->frameInterval());
        clip->removeAllChildren();
    }
    return 0;
}
