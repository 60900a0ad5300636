/*
 * Turns sprite-sheet manifests into named sprite frames and keeps them, along with frame
 * animations, in process-wide caches. A manifest file is parsed, its texture is taken from the
 * caller or the texture cache, and the dictionary reader then builds a frame from each usable
 * record. Frames store pixels; the point getters divide by the director's content scale at the
 * time of the call. Aliases are kept apart from frames and resolved at lookup. Frames share
 * ownership of their texture, so a cached frame keeps its texture alive.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/ReadFile.h"
#include "platform/scenegraph/SpriteFrame.h"

#include <cstdlib>

#include "platform/foundation/PropertyList.h"
#include "platform/scenegraph/Director.h"

namespace sg {
namespace {

float scale() { return Director::shared().contentScaleFactor(); }

// The numbers of a text such as "{{1,2},{3,4}}" in order.
std::vector<float> numbers(const std::string& text) {
    // Braces, commas and spaces are skipped without checking the nesting, so "{1,2,3,4}" gives the
    // same four numbers. Callers tell a rectangle from a point by the count alone.
    std::vector<float> out;
    const char* p = text.c_str();
    while (*p) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            float v = std::strtof(p, &end);
            // A lone sign or dot parses as no number and leaves end at p; stepping over it keeps
            // the loop from running forever.
            if (end == p) {
                ++p;
                continue;
            }
            out.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

// Expects x, y, width, height. The position may be negative, the size may not, and on failure the
// output is left untouched.
bool readRect(const Value& v, Rect* r) {
    auto n = numbers(v.stringValue());
    if (n.size() != 4 || n[2] < 0 || n[3] < 0) return false;
    *r = Rect(n[0], n[1], n[2], n[3]);
    return true;
}
bool readPoint(const Value& v, Point* p) {
    auto n = numbers(v.stringValue());
    if (n.size() != 2) return false;
    *p = Point(n[0], n[1]);
    return true;
}
bool readSize(const Value& v, Size* s) {
    auto n = numbers(v.stringValue());
    if (n.size() != 2 || n[0] < 0 || n[1] < 0) return false;
    *s = Size(n[0], n[1]);
    return true;
}

// Keeps the trailing slash so a file name can be appended: "ui/hero.plist" gives "ui/", a bare
// file name gives an empty string.
std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

SpriteFrame::SpriteFrame(TexturePtr texture, Rect rectInPixels, bool rotated, Point offsetInPixels,
                         Size originalSizeInPixels)
    : texture_(std::move(texture)),
      rectInPixels_(rectInPixels),
      rotated_(rotated),
      offsetInPixels_(offsetInPixels),
      originalSizeInPixels_(originalSizeInPixels) {
    // An original size of 0 x 0 stands for an untrimmed frame and becomes the rectangle's size. A
    // single zero side is kept as given.
    if (originalSizeInPixels_.width == 0 && originalSizeInPixels_.height == 0)
        originalSizeInPixels_ = rectInPixels.size;
}

std::shared_ptr<SpriteFrame> SpriteFrame::create(TexturePtr texture, Rect rectInPixels, bool rotated,
                                                 Point offsetInPixels, Size originalSizeInPixels) {
    return std::make_shared<SpriteFrame>(std::move(texture), rectInPixels, rotated, offsetInPixels,
                                         originalSizeInPixels);
}

std::shared_ptr<SpriteFrame> SpriteFrame::createWithRect(TexturePtr texture, Rect r) {
    float s = scale();
    Rect px(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
    return create(std::move(texture), px, false, Point(), px.size);
}

Rect SpriteFrame::rect() const {
    float s = scale();
    return Rect(rectInPixels_.origin.x / s, rectInPixels_.origin.y / s, rectInPixels_.size.width / s,
                rectInPixels_.size.height / s);
}
Point SpriteFrame::offset() const { return offsetInPixels_ * (1 / scale()); }
Size SpriteFrame::originalSize() const {
    float s = scale();
    return Size(originalSizeInPixels_.width / s, originalSizeInPixels_.height / s);
}

// ---- sprite-frame cache

SpriteFrameCache& SpriteFrameCache::shared() {
    // Allocated on first use and never deleted, so cached frames are not destroyed during static
    // teardown at exit.
    static SpriteFrameCache* c = new SpriteFrameCache();
    return *c;
}

int SpriteFrameCache::addSpriteFramesWithDictionary(const Value& manifest, const TexturePtr& texture) {
    Value frames = manifest["frames"];
    if (!frames.isDictionary()) return 0;
    int format = manifest["metadata"].intForKey("format", 0);
    if (format < 0 || format > 3) {
        XR_LOG_WARNING("sprite sheet format %d is not supported", format);
        return 0;
    }
    int added = 0;
    auto dict = frames.asDictionary();
    dict->forEach([&](const Value& key, const Value& rec) {
        std::string name = key.stringValue();
        if (!rec.isDictionary() || name.empty()) {
            XR_LOG_WARNING("sprite frame %@: not a record", name);
            return true;
        }
        Rect r;
        Point offset;
        Size original;
        bool rotated = false, ok = true;
        switch (format) {
            // Format 0 holds separate numbers instead of brace texts. The sign of the original
            // size is dropped, but a negative frame size makes the record malformed.
            case 0: {
                r = Rect(static_cast<float>(rec.doubleForKey("x")), static_cast<float>(rec.doubleForKey("y")), static_cast<float>(rec.doubleForKey("width")),
                         static_cast<float>(rec.doubleForKey("height")));
                offset = Point(static_cast<float>(rec.doubleForKey("offsetX")), static_cast<float>(rec.doubleForKey("offsetY")));
                original = Size(std::abs(static_cast<float>(rec.doubleForKey("originalWidth"))),
                                std::abs(static_cast<float>(rec.doubleForKey("originalHeight"))));
                ok = r.size.width >= 0 && r.size.height >= 0;
                break;
            }
            // Both formats use the same three texts; the rotation flag is read for format 2 only,
            // so format 1 frames stay unrotated.
            case 1:
            case 2:
                ok = readRect(rec["frame"], &r) && readPoint(rec["offset"], &offset) &&
                     readSize(rec["sourceSize"], &original);
                if (format == 2) rotated = rec.boolForKey("rotated");
                break;
            case 3: {
                Size spriteSize;
                Rect texRect;
                ok = readSize(rec["spriteSize"], &spriteSize) && readPoint(rec["spriteOffset"], &offset) &&
                     readSize(rec["spriteSourceSize"], &original) && readRect(rec["textureRect"], &texRect);
                rotated = rec.boolForKey("textureRotated");
                // The position comes from textureRect but the size from spriteSize. The size
                // inside textureRect goes unused, yet the text must still parse as a full
                // rectangle.
                r = Rect(texRect.origin, spriteSize);
                break;
            }
        }
        if (!ok) {
            XR_LOG_WARNING("sprite frame %@: malformed record", name);
            return true;
        }
        // Format 3 writes other names of a frame; format 2 sheets carry them too.
        if (Value aliases = rec["aliases"]; format >= 2 && aliases.isArray())
            for (size_t i = 0; i < aliases.count(); ++i) aliases_[aliases.at(i).stringValue()] = name;
        // Replaces a frame already stored under the name. Aliases hold the name rather than the
        // frame, so they follow to the new one.
        frames_[name] = SpriteFrame::create(texture, r, rotated, offset, original);
        ++added;
        return true;
    });
    return added;
}

// The texture is loaded before any frame is stored, so a failure leaves the frames as they were.
// True means the manifest and texture loaded, not that any record gave a frame.
bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& path, Error* error) {
    const auto bytes = readFile(path, error);
    if (!bytes) return false;
    Value manifest = parsePropertyList(*bytes, error);
    if (!manifest.isDictionary()) return false;
    std::string textureName = manifest["metadata"].stringForKey("textureFileName");
    if (textureName.empty()) {
        // With no texture named, "ui/hero.plist" leads to "ui/hero.png".
        textureName = path;
        auto dot = textureName.find_last_of('.');
        if (dot != std::string::npos) textureName.resize(dot);
        textureName += ".png";
    } else if (textureName[0] != '/') {
        textureName = directoryOf(path) + textureName;
    }
    auto texture = TextureCache::shared().addImage(textureName);
    if (!texture) {
        if (error) *error = Error("scenegraph", 2, "cannot load sheet texture " + textureName);
        return false;
    }
    addSpriteFramesWithDictionary(manifest, texture);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& path, const TexturePtr& texture, Error* error) {
    const auto bytes = readFile(path, error);
    if (!bytes) return false;
    Value manifest = parsePropertyList(*bytes, error);
    if (!manifest.isDictionary()) return false;
    addSpriteFramesWithDictionary(manifest, texture);
    return true;
}

void SpriteFrameCache::addSpriteFrame(SpriteFramePtr frame, const std::string& name) {
    if (frame) frames_[name] = std::move(frame);
}

// A frame's own name wins over an alias with the same spelling. Aliases are followed one step
// only, so an alias naming another alias finds nothing.
SpriteFramePtr SpriteFrameCache::spriteFrameByName(std::string_view name) const {
    std::string key(name);
    auto it = frames_.find(key);
    if (it != frames_.end()) return it->second;
    auto alias = aliases_.find(key);
    if (alias == aliases_.end()) return nullptr;
    // The target may be gone by now, since removing single frames leaves their aliases in place.
    it = frames_.find(alias->second);
    return it == frames_.end() ? nullptr : it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(std::string_view name) { frames_.erase(std::string(name)); }

void SpriteFrameCache::removeSpriteFramesFromTexture(const Texture2D* texture) {
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->second->texture().get() == texture) it = frames_.erase(it);
        else ++it;
    }
}

// A use count of 1 means the map is the only owner. Dropping frames also releases their textures,
// so run this before TextureCache::removeUnusedTextures when both caches are to shrink.
void SpriteFrameCache::removeUnusedSpriteFrames() {
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->second.use_count() == 1) it = frames_.erase(it);
        else ++it;
    }
}

void SpriteFrameCache::removeSpriteFrames() {
    frames_.clear();
    aliases_.clear();
}

// ---- animations

Animation::Animation(std::vector<AnimationFramePtr> frames, float delayPerUnit, unsigned loops)
    : frames_(std::move(frames)), delayPerUnit_(delayPerUnit), loops_(loops) {
    // Entries must not be null, as each is read here. The total stays valid because an
    // AnimationFrame's delay units cannot change after construction.
    for (auto& f : frames_) totalDelayUnits_ += f->delayUnits();
}

std::shared_ptr<Animation> Animation::createWithSpriteFrames(const std::vector<SpriteFramePtr>& frames, float delay) {
    // Three frames with a delay of 0.1 give 3 units and a duration of 0.3 seconds.
    auto a = std::make_shared<Animation>();
    a->delayPerUnit_ = delay;
    for (auto& f : frames) a->addSpriteFrame(f);
    return a;
}

void Animation::addSpriteFrame(SpriteFramePtr frame) {
    frames_.push_back(std::make_shared<AnimationFrame>(std::move(frame), 1.0f));
    // Matches the 1.0 units given to the new frame, so the total remains the sum over frames_.
    totalDelayUnits_ += 1;
}

AnimationCache& AnimationCache::shared() {
    static AnimationCache* c = new AnimationCache();
    return *c;
}

void AnimationCache::addAnimation(AnimationPtr a, const std::string& name) {
    if (a) animations_[name] = std::move(a);
}
AnimationPtr AnimationCache::animationByName(std::string_view name) const {
    auto it = animations_.find(std::string(name));
    return it == animations_.end() ? nullptr : it->second;
}
void AnimationCache::removeAnimationByName(std::string_view name) { animations_.erase(std::string(name)); }
void AnimationCache::removeAll() { animations_.clear(); }

}  // namespace sg
