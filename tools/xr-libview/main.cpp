// xr-libview LIBRARY.xml SYMBOL [--frames N] [--size WxH] --screenshot OUT.png
// Loads a layout library from a file, builds one symbol headless, plays it
// for N frames at the library's frame rate and writes the last frame.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/ExitCheck.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/ui/text/KTLabel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"

namespace {

struct ContextView : sg::View {
    gfx::GLContext* ctx;
    explicit ContextView(gfx::GLContext* c) : ctx(c) {}
    sg::Size sizeInPixels() const override {
        return sg::Size(static_cast<float>(ctx->width()), static_cast<float>(ctx->height()));
    }
};

// One line per label of the tree: its text as set and whether it drew.
void listLabels(const sg::Node* node) {
    if (const auto* label = dynamic_cast<const KTLabel*>(node)) {
        const auto text = label->string();
        std::printf("label \"%s\" %s\n", text ? text->string().c_str() : "",
                    label->texture() ? "drawn" : "not drawn");
    }
    for (const auto& child : node->children()) listLabels(child.get());
}

int usage() {
    std::fprintf(stderr,
                 "usage: xr-libview LIBRARY.xml SYMBOL [--frames N] [--size WxH] --screenshot OUT.png\n");
    return 2;
}

}  // namespace

static int run(int argc, char** argv) {
    SharedServicesScope services;  // last out: the shared threads stop once the rest has gone
    // The GL driver's threads end with them, once the context below has gone.
    addSharedServiceStop([] { gfx::GLContext::releaseHeadlessDisplay(); });
    if (argc < 3) return usage();
    std::string libraryPath = argv[1], symbol = argv[2], out;
    long frames = 1;
    int width = 320, height = 480;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || frames < 0 || frames > 100000) {
                std::fprintf(stderr, "xr-libview: --frames takes a count from 0 to 100000\n");
                return 2;
            }
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 4096 ||
                height > 4096) {
                std::fprintf(stderr, "xr-libview: --size takes WxH (1 to 4096)\n");
                return 2;
            }
        } else if (arg == "--screenshot" && i + 1 < argc) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();

    std::ifstream file(libraryPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "xr-libview: cannot read the library %s\n", libraryPath.c_str());
        return 1;
    }
    std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The library's folder stands for the graphics folder: its string table
    // ("<language>/<name>.plist"), bitmaps and sprite sheets are read from
    // there through the provider, as the client reads them from the cache.
    std::filesystem::path absolute = std::filesystem::absolute(libraryPath);
    KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(absolute.parent_path().string()));
    KTLibrary::setGraphicsURLSource([] { return std::string("file:///graphics/"); });
    // Virtual time: the same run always gives the same picture.
    TestRunLoop loop;
    auto library = KTLibrary::libraryWithFilename(absolute.filename().string());
    Error error;
    if (!library->parseXML(xml, &error)) {
        std::fprintf(stderr, "xr-libview: the library %s cannot be loaded: %s %s\n", libraryPath.c_str(),
                     error.localizedDescription().c_str(), error.reason().c_str());
        return 1;
    }
    auto definition = library->definitionForLinkName(symbol);
    if (!definition) {
        std::fprintf(stderr, "xr-libview: the library %s has no symbol \"%s\"\n", libraryPath.c_str(), symbol.c_str());
        return 1;
    }

    std::string glError;
    auto context = gfx::GLContext::createHeadless(width, height, &glError);
    if (!context || !context->makeCurrent()) {
        std::fprintf(stderr, "xr-libview: no headless GL context: %s\n", glError.c_str());
        return 1;
    }
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<ContextView>(context.get()));
    auto scene = sg::Scene::create();
    director.runWithScene(scene);
    auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(definition, library, {0, 0});
    if (!node) {
        std::fprintf(stderr, "xr-libview: the symbol \"%s\" builds no node\n", symbol.c_str());
        return 1;
    }
    scene->addChild(node);
    loop.runUntilIdle();  // images and sprite sheets arrive
    director.drawScene(0);
    for (long i = 0; i < frames; ++i) {
        loop.advance(library->frameInterval());
        director.drawScene(library->frameInterval());
    }
    gfx::Image image = context->readPixels();
    std::string writeError;
    if (!gfx::writePngFile(out, image, false, &writeError)) {
        std::fprintf(stderr, "xr-libview: cannot write %s: %s\n", out.c_str(), writeError.c_str());
        return 1;
    }
    if (auto* clip = dynamic_cast<KTMovieClip*>(node.get()))
        std::printf("%s: frame %d of %d after %ld frames\n", symbol.c_str(), clip->currentFrame(), clip->frameCount(),
                    frames);
    listLabels(node.get());
    scene.reset();
    node.reset();
    director.end();
    return 0;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("xr-libview", run(argc, argv)); }
