#pragma once
// Sprite frames (a rectangle of a texture, possibly trimmed and rotated in
// the sheet), the sprite-frame cache filled from sprite-sheet manifests, and
// frame animations with their cache.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Texture.h"

namespace sg {

class SpriteFrame : public Object {
public:
    // Rectangle, offset and original (untrimmed) size in pixels of the texture.
    SpriteFrame(TexturePtr texture, Rect rectInPixels, bool rotated, Point offsetInPixels,
                Size originalSizeInPixels);
    static std::shared_ptr<SpriteFrame> create(TexturePtr texture, Rect rectInPixels, bool rotated = false,
                                               Point offsetInPixels = {}, Size originalSizeInPixels = {});
    // A whole rectangle in points, untrimmed.
    static std::shared_ptr<SpriteFrame> createWithRect(TexturePtr texture, Rect rectInPoints);

    const TexturePtr& texture() const { return texture_; }
    void setTexture(TexturePtr t) { texture_ = std::move(t); }
    Rect rectInPixels() const { return rectInPixels_; }
    bool isRotated() const { return rotated_; }
    Point offsetInPixels() const { return offsetInPixels_; }
    Size originalSizeInPixels() const { return originalSizeInPixels_; }
    // The same in points.
    Rect rect() const;
    Point offset() const;
    Size originalSize() const;

private:
    TexturePtr texture_;
    Rect rectInPixels_;
    bool rotated_;
    Point offsetInPixels_;
    Size originalSizeInPixels_;
};
using SpriteFramePtr = std::shared_ptr<SpriteFrame>;

class SpriteFrameCache {
public:
    static SpriteFrameCache& shared();

    // Reads the "frames" (and "metadata" "format") of a sprite-sheet
    // manifest and adds every frame with the texture. Returns how many
    // frames were added; a malformed record is skipped with a log line.
    int addSpriteFramesWithDictionary(const Value& manifest, const TexturePtr& texture);
    // Reads a manifest file; the texture is "metadata" "textureFileName"
    // beside the manifest, or the manifest's name with ".png".
    bool addSpriteFramesWithFile(const std::string& path, Error* error = nullptr);
    bool addSpriteFramesWithFile(const std::string& path, const TexturePtr& texture, Error* error = nullptr);
    void addSpriteFrame(SpriteFramePtr frame, const std::string& name);
    // Looks through aliases too; null when unknown.
    SpriteFramePtr spriteFrameByName(std::string_view name) const;
    void removeSpriteFrameByName(std::string_view name);
    void removeSpriteFramesFromTexture(const Texture2D* texture);
    // Drops frames nothing else holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrames();
    size_t count() const { return frames_.size(); }

private:
    std::unordered_map<std::string, SpriteFramePtr> frames_;
    std::unordered_map<std::string, std::string> aliases_;
};

class AnimationFrame : public Object {
public:
    AnimationFrame(SpriteFramePtr frame, float delayUnits, Value userInfo = Value())
        : frame_(std::move(frame)), delayUnits_(delayUnits), userInfo_(std::move(userInfo)) {}
    const SpriteFramePtr& spriteFrame() const { return frame_; }
    float delayUnits() const { return delayUnits_; }
    const Value& userInfo() const { return userInfo_; }
    void setUserInfo(Value v) { userInfo_ = std::move(v); }

private:
    SpriteFramePtr frame_;
    float delayUnits_;
    Value userInfo_;
};
using AnimationFramePtr = std::shared_ptr<AnimationFrame>;

class Animation : public Object {
public:
    Animation() = default;
    Animation(std::vector<AnimationFramePtr> frames, float delayPerUnit, unsigned loops = 1);
    // Each frame lasts one unit of delay seconds.
    static std::shared_ptr<Animation> createWithSpriteFrames(const std::vector<SpriteFramePtr>& frames, float delay);

    void addSpriteFrame(SpriteFramePtr frame);
    const std::vector<AnimationFramePtr>& frames() const { return frames_; }
    float delayPerUnit() const { return delayPerUnit_; }
    void setDelayPerUnit(float d) { delayPerUnit_ = d; }
    float totalDelayUnits() const { return totalDelayUnits_; }
    // One loop, in seconds.
    float duration() const { return totalDelayUnits_ * delayPerUnit_; }
    unsigned loops() const { return loops_; }
    void setLoops(unsigned n) { loops_ = n; }
    bool restoreOriginalFrame() const { return restoreOriginalFrame_; }
    void setRestoreOriginalFrame(bool r) { restoreOriginalFrame_ = r; }

private:
    std::vector<AnimationFramePtr> frames_;
    float delayPerUnit_ = 0;
    float totalDelayUnits_ = 0;
    unsigned loops_ = 1;
    bool restoreOriginalFrame_ = false;
};
using AnimationPtr = std::shared_ptr<Animation>;

class AnimationCache {
public:
    static AnimationCache& shared();
    void addAnimation(AnimationPtr animation, const std::string& name);
    AnimationPtr animationByName(std::string_view name) const;
    void removeAnimationByName(std::string_view name);
    void removeAll();

private:
    std::unordered_map<std::string, AnimationPtr> animations_;
};

}  // namespace sg
