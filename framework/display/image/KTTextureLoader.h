#pragma once
// Textures by URL: fetched through the cache provider, built from the
// file's bytes and shared through the engine's texture cache under the URL
// text. PNG and JPEG images (opaque ones uploaded as RGB 565), paletted
// index images (".png.index": the 8-bit indices kept as an alpha-only
// texture), rounded images (clipped to a circle or capsule) and the
// compressed container (".pvr", ".pvr.ccz").
//
// Sprite-sheet manifests: a property list whose "atlases" array lists the
// sheets, each with its "frames" records and "metadata" ("textureFileName",
// "pointFiltered").

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Texture.h"
#include "platform/scenegraph/TextureAtlas.h"

class KTTextureLoader {
public:
    // (texture or null, found in the cache). Called at once for a cached
    // texture or an empty URL, otherwise later on the main run loop.
    using Completion = std::function<void(const sg::TexturePtr& texture, bool fromCache)>;
    static void loadTextureWithURLRoundedWithCompletionBlock(const std::string& url, bool rounded,
                                                             Completion completion);

    // Builds the texture from the bytes and adds it to the texture cache
    // under src. Null with an error text for data that is no image.
    static sg::TexturePtr texture2DFromImageData(const uint8_t* data, size_t size, const std::string& src,
                                                 bool rounded, std::string* error = nullptr);
    // Decodes PNG/JPEG bytes (rounded: clipped to a rounded rectangle whose
    // corner radius is half the smaller side). ".png.index" keeps the raw
    // single channel.
    static std::optional<gfx::Image> processImage(const uint8_t* data, size_t size, const std::string& src,
                                                  bool rounded, std::string* error = nullptr);
    // Clears pixels outside the rounded rectangle over the whole image
    // (RGBA8888, premultiplied or straight alike).
    static void roundImage(gfx::Image& image);

    // Requests in flight (for tests and shutdown).
    static size_t pendingRequests();
};

struct KTSpriteSheetAtlas {
    std::string textureFileName;
    bool pointFiltered = false;
    Value frames;    // dictionary of frame records
    Value metadata;  // the atlas's "metadata"
};

class KTSpriteSheet {
public:
    // The atlases of a manifest; null with an error text when the data is
    // not a property list, has no "atlases", or an atlas lacks a texture
    // file name or frames.
    static std::optional<std::vector<KTSpriteSheetAtlas>> parseManifest(const uint8_t* data, size_t size,
                                                                        std::string* error = nullptr);

    // Loads each manifest through the cache provider; for every sheet the
    // handler gets (the sheet's atlas, the manifest's total) once its
    // texture completed (the atlas's texture is null when it failed).
    using AtlasHandler = std::function<void(const sg::TextureAtlasPtr& atlas, int total)>;
    // A manifest that cannot be fetched or read gives no handler call; the
    // optional failed callback hears of it (url, error text).
    using FailureHandler = std::function<void(const std::string& url, const std::string& error)>;
    static void loadManifestFiles(const std::vector<std::string>& urls, AtlasHandler handler,
                                  FailureHandler failed = nullptr);
    // The sheets of one manifest's bytes (what the cache callback runs).
    static void manifestLoaded(const Value& data, const AtlasHandler& handler, const FailureHandler& failed = nullptr,
                               const std::string& url = std::string());
    // Makes KTSprite the asset factory's image node and this loader the
    // layout libraries' sheet loader.
    static void install();
    // Base URL text that sheet image names are appended to; the graphics
    // URL of the server URLs unless set.
    static void setGraphicsURL(std::string url);
    static std::string graphicsURL();
};
