/*
 * Fetches images and sprite-sheet manifests through the cache provider and turns them into cached
 * textures, registered sprite frames and atlases. Each fetch is a request object held in a shared
 * in-flight set; the provider answers it by selector, and the answer takes it out of the set.
 * Image bytes are then decoded on the main run loop, stored in the shared texture cache under
 * their URL and handed to a completion. A manifest is parsed first, and its atlas textures then go
 * through that same image path. Installing the sheet loader lets the library gather a manifest's
 * atlases into one result.
 */
#include "framework/display/image/KTTextureLoader.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "framework/display/image/KTPVRContainer.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/scenegraph/SpriteFrame.h"

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// One request to the cache provider; the provider holds its target weakly,
// so requests in flight are kept here until they answer.
class KTTextureRequest : public Object {
    XR_OBJECT(KTTextureRequest, Object)
public:
    // The URL asked for. For an image it is also the texture cache key, and parts of its text
    // choose the decoder; for a manifest it is the name given in failure reports.
    std::string src;
    bool rounded = false;
    KTTextureLoader::Completion completion;
    KTSpriteSheet::AtlasHandler atlasHandler;
    KTSpriteSheet::FailureHandler failed;

    // Both handlers ignore the params value: what they need was stored in the request's own fields
    // before the provider was asked.
    Value textureLoadedWithParams(const Value& data, const Value& params);
    Value manifestLoadedParams(const Value& data, const Value& params);
};

std::set<std::shared_ptr<KTTextureRequest>>& inFlight() {
    static std::set<std::shared_ptr<KTTextureRequest>> s;
    return s;
}

// Takes a request out of the set by raw pointer, which needs a walk because the set is keyed by
// shared pointers. The returned pointer keeps the request alive after the erase; null means it was
// already retired, so a second answer is dropped.
std::shared_ptr<KTTextureRequest> retire(KTTextureRequest* r) {
    for (auto it = inFlight().begin(); it != inFlight().end(); ++it) {
        if (it->get() == r) {
            auto keep = *it;
            inFlight().erase(it);
            return keep;
        }
    }
    return nullptr;
}

std::string& graphicsOverride() {
    static std::string s;
    return s;
}

}  // namespace

// These selector texts must match the ones passed to the provider, since the answer is dispatched
// by text.
XR_HANDLERS(KTTextureRequest,
            XR_HANDLER("textureLoaded:withParams:", textureLoadedWithParams),
            XR_HANDLER("manifestLoaded:params:", manifestLoadedParams));

Value KTTextureRequest::textureLoadedWithParams(const Value& data, const Value&) {
    auto self = retire(this);
    if (!self) return Value();
    RunLoop::main().post([self, data] {
        // Looks in the cache again because another request for the same URL may have finished
        // while this one waited; the bytes are then not decoded twice.
        sg::TexturePtr t = sg::TextureCache::shared().textureForKey(self->src);
        if (!t && data.isBytes() && !data.asBytes().empty()) {
            std::string error;
            const auto& bytes = data.asBytes();
            t = KTTextureLoader::texture2DFromImageData(bytes.data(), bytes.size(), self->src, self->rounded, &error);
            if (!t) XR_LOG_WARNING("image %@ is refused: %@", self->src, error);
        }
        // Runs on failure too, with a null texture. The flag is true only for a texture found at
        // the moment of the original call, so here it is false even when the cache supplied it.
        if (self->completion) self->completion(t, false);
    });
    return Value();
}

Value KTTextureRequest::manifestLoadedParams(const Value& data, const Value&) {
    auto self = retire(this);
    if (!self) return Value();
    // Parsed straight away inside the provider's callback, unlike image bytes, whose decoding is
    // posted.
    KTSpriteSheet::manifestLoaded(data, self->atlasHandler, self->failed, self->src);
    return Value();
}

// ---- textures ------------------------------------------------------------------------

void KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(const std::string& url, bool rounded,
                                                                  Completion completion) {
    // A cached texture, like an empty URL below, completes before this call returns, so callers
    // must be ready for their completion to run inside it.
    if (auto t = sg::TextureCache::shared().textureForKey(url)) {
        if (completion) completion(t, true);
        return;
    }
    if (url.empty()) {
        if (completion) completion(nullptr, false);
        return;
    }
    auto request = std::make_shared<KTTextureRequest>();
    request->src = url;
    request->rounded = rounded;
    request->completion = std::move(completion);
    // Inserted before the provider is asked, so that an answer arriving during the call itself
    // still finds its request.
    inFlight().insert(request);
    Value params = Value::dictionary({{"src", Value(url)}, {"rounded", Value(rounded)}});
    auto provider = KTCacheFactory::cacheProvider();
    if (!provider || !provider->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
                         url, KTCacheProvider::Graphics, request, "textureLoaded:withParams:", params)) {
        retire(request.get());
        // The refusal is posted rather than reported at once; the lambda's copy of the pointer
        // keeps the request alive now that the set has let it go.
        RunLoop::main().post([request] {
            if (request->completion) request->completion(nullptr, false);
        });
    }
}

// Counts image and manifest requests together. A request leaves the count when its answer arrives,
// so an image whose decoding is still posted is not included.
size_t KTTextureLoader::pendingRequests() { return inFlight().size(); }

// Clears the corners in place. The radius is half the shorter side, so a square becomes a circle
// and a 100 by 40 image a capsule with radius 20. Formats other than RGBA8888 are left as they
// are.
void KTTextureLoader::roundImage(gfx::Image& image) {
    if (image.format != gfx::PixelFormat::RGBA8888 || image.empty()) return;
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    const float r = std::min(w, h) / 2;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Distances are measured from pixel centres. In a 100 by 40 image, pixel (6, 5) has
            // its centre at (6.5, 5.5) and its nearest inner point at (20, 20), so d is about
            // 19.81 and coverage about 0.69; an alpha of 255 becomes 176.
            float px = x + 0.5f, py = y + 0.5f;
            // Nearest point of the inner rectangle whose rounded outline is the clip.
            float cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
            float d = std::hypot(px - cx, py - cy);
            float coverage = std::clamp(r - d + 0.5f, 0.f, 1.f);
            if (coverage >= 1) continue;
            uint8_t* p = image.at(x, y);
            // Premultiplied colour already contains alpha, so all four channels shrink together;
            // with straight colour only alpha may change, or the edge would darken.
            if (image.premultiplied) {
                for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * coverage));
            } else {
                p[3] = static_cast<uint8_t>(std::lround(p[3] * coverage));
            }
        }
    }
    image.hasAlpha = true;
}

std::optional<gfx::Image> KTTextureLoader::processImage(const uint8_t* data, size_t size, const std::string& src,
                                                        bool rounded, std::string* error) {
    // Picks the decoded format. Index images stay raw single-channel data, even when rounding is
    // asked for. Rounded images keep RGBA, because the corners need alpha, and opaque unrounded
    // ones drop to RGB565, two bytes a pixel instead of four.
    gfx::ImageOutput out = gfx::ImageOutput::RGBA8888Premultiplied;
    if (contains(src, ".png.index")) {
        out = gfx::ImageOutput::A8Raw;
    } else if (!rounded) {
        auto info = gfx::readImageInfo(data, size, error);
        if (!info) return std::nullopt;
        if (!info->hasAlpha) out = gfx::ImageOutput::RGB565;
    }
    auto image = gfx::decodeImage(data, size, out, error);
    if (!image) return std::nullopt;
    if (rounded && out != gfx::ImageOutput::A8Raw) roundImage(*image);
    return image;
}

sg::TexturePtr KTTextureLoader::texture2DFromImageData(const uint8_t* data, size_t size, const std::string& src,
                                                       bool rounded, std::string* error) {
    std::optional<gfx::Image> image;
    // The choice rests on the URL text, not on the bytes, and a match anywhere in it counts.
    // Containers are never rounded.
    bool container = contains(src, ".pvr") || contains(src, ".ccz");
    if (container)
        image = KTPVR::decode(data, size, error);
    else
        image = processImage(data, size, src, rounded, error);
    if (!image || image->empty()) {
        // Fills in a reason only when the decoder gave none, so a more exact message survives.
        if (error && error->empty()) *error = "no image in the data";
        return nullptr;
    }
    // Sprites draw premultiplied colour: a container of straight colour is
    // multiplied here, as decoded images are.
    gfx::premultiply(*image);
    auto texture = std::make_shared<sg::Texture2D>();
    sg::Size px(static_cast<float>(image->width), static_cast<float>(image->height));
    if (!texture->initWithData(image->pixels.data(), image->format, image->width, image->height, px)) {
        if (error) *error = "the texture cannot be made";
        return nullptr;
    }
    texture->setHasPremultipliedAlpha(image->format == gfx::PixelFormat::RGBA8888 ? image->premultiplied : true);
    // Only a texture that was fully made reaches the cache, so a failed image is fetched again on
    // the next request.
    sg::TextureCache::shared().addTexture(texture, src);
    return texture;
}

// ---- sprite sheets ------------------------------------------------------------------------

void KTSpriteSheet::setGraphicsURL(std::string url) { graphicsOverride() = std::move(url); }

std::string KTSpriteSheet::graphicsURL() {
    if (!graphicsOverride().empty()) return graphicsOverride();
    return KTLibrary::graphicsURLText();
}

// All or nothing: one malformed atlas refuses the whole manifest, with its zero-based index in the
// error. An empty "atlases" array is accepted and gives an empty list.
std::optional<std::vector<KTSpriteSheetAtlas>> KTSpriteSheet::parseManifest(const uint8_t* data, size_t size,
                                                                            std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return std::nullopt;
    };
    if (!data || size == 0) return fail("the sprite-sheet manifest is empty");
    Error perr;
    Value root = parsePropertyList(data, size, &perr);
    if (!root.isDictionary()) return fail("the sprite-sheet manifest is not a property list dictionary");
    Value atlases = root["atlases"];
    if (!atlases.isArray()) return fail("the sprite-sheet manifest has no \"atlases\" array");
    std::vector<KTSpriteSheetAtlas> out;
    for (size_t i = 0; i < atlases.count(); ++i) {
        Value a = atlases.at(i);
        if (!a.isDictionary()) return fail("atlas " + std::to_string(i) + " is not a dictionary");
        KTSpriteSheetAtlas atlas;
        atlas.metadata = a["metadata"];
        atlas.frames = a["frames"];
        if (!atlas.metadata.isDictionary()) return fail("atlas " + std::to_string(i) + " has no \"metadata\"");
        if (!atlas.frames.isDictionary()) return fail("atlas " + std::to_string(i) + " has no \"frames\"");
        atlas.textureFileName = atlas.metadata["textureFileName"].stringValue();
        if (atlas.textureFileName.empty()) return fail("atlas " + std::to_string(i) + " names no texture file");
        atlas.pointFiltered = atlas.metadata["pointFiltered"].boolValue();
        out.push_back(std::move(atlas));
    }
    return out;
}

void KTSpriteSheet::manifestLoaded(const Value& data, const AtlasHandler& handler, const FailureHandler& failed,
                                   const std::string& url) {
    if (!data.isBytes()) {
        XR_LOG_WARNING("sprite-sheet manifest %@ could not be fetched", url);
        if (failed) failed(url, "the manifest could not be fetched");
        return;
    }
    std::string error;
    const auto& bytes = data.asBytes();
    auto atlases = parseManifest(bytes.data(), bytes.size(), &error);
    if (!atlases) {
        XR_LOG_WARNING("sprite-sheet manifest %@ refused: %@", url, error);
        if (failed) failed(url, error);
        return;
    }
    // The total covers this manifest alone, not every manifest of a load call.
    int total = static_cast<int>(atlases->size());
    std::string base = graphicsURL();
    for (auto& a : *atlases) {
        std::string url;
        Url u = Url::parse(base);
        // Joins the base and file name as a URL where the base parses as one, otherwise as plain
        // text with a slash; with no base the file name stands alone.
        url = (!base.empty() && u.isValid()) ? u.appendingPathComponent(a.textureFileName).text()
                                             : (base.empty() ? a.textureFileName : base + "/" + a.textureFileName);
        Value record = Value::dictionary({{"frames", a.frames}, {"metadata", a.metadata}});
        bool point = a.pointFiltered;
        KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(
            url, false, [record, point, total, handler](const sg::TexturePtr& t, bool) {
                sg::TextureAtlasPtr atlas;
                if (t) {
                    atlas = sg::TextureAtlas::create(t, 50);
                    // Frames are registered before the handler runs, so it can already look them
                    // up in the frame cache.
                    sg::SpriteFrameCache::shared().addSpriteFramesWithDictionary(record, t);
                    if (point) t->setAliasTexParameters();
                }
                // A texture that failed still yields an empty atlas, so the number of handler
                // calls reaches the total that a waiting caller counts towards.
                if (!atlas) atlas = std::make_shared<sg::TextureAtlas>();
                if (handler) handler(atlas, total);
            });
    }
}

void KTSpriteSheet::loadManifestFiles(const std::vector<std::string>& urls, AtlasHandler handler,
                                      FailureHandler failed) {
    // Posted with copies of its arguments, so neither handler runs before this call returns.
    RunLoop::main().post([urls, handler, failed] {
        for (const auto& url : urls) {
            auto request = std::make_shared<KTTextureRequest>();
            request->src = url;
            request->atlasHandler = handler;
            request->failed = failed;
            inFlight().insert(request);
            auto provider = KTCacheFactory::cacheProvider();
            if (!provider || !provider->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
                                 url, KTCacheProvider::Graphics, request, "manifestLoaded:params:", Value())) {
                retire(request.get());
                XR_LOG_WARNING("sprite-sheet manifest %@ cannot be requested", url);
                if (failed) failed(url, "the manifest cannot be requested");
            }
        }
    });
}

void KTSpriteSheet::install() {
    KTLibrary::setManifestLoader(
        [](const std::vector<std::string>& urls, std::function<void(const Value& atlas)> atlasLoaded) {
            for (const auto& url : urls) {
                // One per URL, shared by both callbacks below, because the total is counted per
                // manifest and mixed manifests would never match it.
                struct Gather {
                    std::vector<Value> atlases;
                    bool failed = false;
                };
                auto gather = std::make_shared<Gather>();
                loadManifestFiles(
                    {url},
                    [gather, atlasLoaded](const sg::TextureAtlasPtr& atlas, int total) {
                        gather->atlases.push_back(Value(std::static_pointer_cast<Object>(atlas)));
                        // Atlases are kept in order of arrival, not of the manifest. With a total
                        // of 3, the first two are only stored and the third delivers the array.
                        if (static_cast<int>(gather->atlases.size()) == total) atlasLoaded(Value::array(gather->atlases));
                    },
                    [gather, atlasLoaded](const std::string&, const std::string&) {
                        if (gather->failed) return;
                        gather->failed = true;
                        // An empty value, rather than an array, tells the library that the
                        // manifest failed; the flag above lets this happen only once per URL.
                        atlasLoaded(Value());
                    });
            }
        });
}
