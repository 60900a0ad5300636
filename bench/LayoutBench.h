#pragma once
// What the feature screens' benchmarks share: a fixed 320x480 view for the
// director, layout libraries generated from the tests' descriptions (the
// program is built with READS_SOURCES), and clips made from them. Their
// times come from threadCpuSeconds().

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/ThreadCpuTime.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/scenegraph/Director.h"
#include "tests/support/SourceTree.h"
#include "tools/xr-libgen/LibGen.h"

namespace layoutbench {

struct FixedView : sg::View {
    sg::Size sizeInPixels() const override { return {320, 480}; }
};

// The library generated from a description (a path below the source tree)
// and parsed under the filename; null when either step fails, with the
// generator's error in `error` when it has one.
inline KTLibraryPtr generatedLibrary(const std::string& description, const std::string& filename,
                                     std::string* error = nullptr) {
    std::ifstream in(xrtest::sourceTree().string() + "/" + description);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ignored;
    const std::string xml = libgen::generate(text, error ? error : &ignored);
    auto library = KTLibrary::libraryWithFilename(filename);
    if (xml.empty() || !library->parseXML(xml)) return nullptr;
    return library;
}

// A clip of a symbol of the library, made at point zero; null for a symbol
// it lacks or one that is no clip of that class.
template <class T = KTMovieClip>
std::shared_ptr<T> asset(const KTLibraryPtr& library, const std::string& linkage) {
    return std::dynamic_pointer_cast<T>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName(linkage), library, {0, 0}));
}

}  // namespace layoutbench
