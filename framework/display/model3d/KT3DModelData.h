#pragma once
// A parsed 3D model as the GL draws it (materials, one vertex buffer behind
// a vertex-array object, named animations of triangle groups, the bounding
// box), and the process-wide cache of models by key.
//
// Model data is made and destroyed on the main thread with the GL context
// current: it owns GL objects.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/display/model3d/KT3DModelFile.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Texture.h"

// The colour, bump and specular textures of a group's surface.
class KT3DMaterial {
public:
    // Starts the three texture loads (names are both request and cache key).
    static std::shared_ptr<KT3DMaterial> materialWithTextureNameBumpAndSpecular(const std::string& texture,
                                                                                const std::string& bump,
                                                                                const std::string& specular);
    // True once all three textures are present.
    bool loaded() const { return texture_ && bumpMap_ && specularMap_; }
    // Colour on unit 0, the palette on 1 (when given), bump on 2, specular on 3.
    void bind(const sg::Texture2D* palette) const;

    const sg::TexturePtr& texture() const { return texture_; }
    void setTexture(sg::TexturePtr t) { texture_ = std::move(t); }
    const sg::TexturePtr& bumpMap() const { return bumpMap_; }
    void setBumpMap(sg::TexturePtr t) { bumpMap_ = std::move(t); }
    const sg::TexturePtr& specularMap() const { return specularMap_; }
    void setSpecularMap(sg::TexturePtr t) { specularMap_ = std::move(t); }

private:
    sg::TexturePtr texture_, bumpMap_, specularMap_;
};
using KT3DMaterialPtr = std::shared_ptr<KT3DMaterial>;

// Triangles of one material inside one animation frame.
class KT3DGroup {
public:
    KT3DGroup(std::vector<uint32_t> faces, KT3DMaterialPtr material)
        : faces_(std::move(faces)), material_(std::move(material)) {}
    uint32_t numberOfFaces() const { return static_cast<uint32_t>(faces_.size() / 3); }
    // Three vertex indices per face.
    const std::vector<uint32_t>& faces() const { return faces_; }
    const KT3DMaterialPtr& material() const { return material_; }
    // Byte offset of the faces in the model's element buffer.
    size_t indexOffset() const { return indexOffset_; }
    void setIndexOffset(size_t offset) { indexOffset_ = offset; }

private:
    std::vector<uint32_t> faces_;
    KT3DMaterialPtr material_;
    size_t indexOffset_ = 0;
};
using KT3DGroupPtr = std::shared_ptr<KT3DGroup>;

class KT3DAnimation {
public:
    KT3DAnimation(std::string name, std::string loopTarget, int64_t frameRate, int64_t frameCount);
    const std::string& animationName() const { return animationName_; }
    const std::string& loopTarget() const { return loopTarget_; }
    float frameRate() const { return frameRate_; }
    float frameCount() const { return frameCount_; }
    // The groups of a frame; none for an index that is no frame.
    const std::vector<KT3DGroupPtr>& groupsAtFrame(int64_t index) const;
    void addGroupToFrame(KT3DGroupPtr group, size_t index);
    size_t frames() const { return frames_.size(); }

private:
    std::string animationName_, loopTarget_;
    float frameRate_, frameCount_;
    std::vector<std::vector<KT3DGroupPtr>> frames_;
};
using KT3DAnimationPtr = std::shared_ptr<KT3DAnimation>;

struct KT3DBounds {
    std::array<float, 3> min, max;
    std::array<std::array<float, 3>, 8> corners;
    // The empty box: min at the largest float, max at the lowest.
    static KT3DBounds empty();
    void setCornersFromMinMax();
};

class KT3DModelData : public Object {
    XR_OBJECT(KT3DModelData, Object)
public:
    KT3DModelData() : bounds3D_(KT3DBounds::empty()) {}
    ~KT3DModelData() override;
    // Parses the data of a model key; a malformed file gives empty model data
    // (logged once with the key) and keeps no GL object.
    static std::shared_ptr<KT3DModelData> modelDataWithDataAndFilename(const Value& data, const std::string& key);
    static std::shared_ptr<KT3DModelData> modelDataWithBytesAndFilename(const uint8_t* data, size_t size,
                                                                       const std::string& key);

    const std::vector<KT3DMaterialPtr>& materials() const { return materials_; }
    const std::unordered_map<std::string, KT3DAnimationPtr>& modelAnimations() const { return animations_; }
    // Animation names in file order.
    const std::vector<std::string>& animationOrder() const { return animationOrder_; }
    KT3DAnimationPtr animationNamed(const std::string& name) const;
    GLuint vaoBuffer() const { return vaoBuffer_; }
    GLuint vertexBuffer() const { return vertexBuffer_; }
    GLuint indexBuffer() const { return indexBuffer_; }
    uint32_t vertexCount() const { return vertexCount_; }
    const KT3DBounds& bounds3D() const { return bounds3D_; }

    // Widens the box by the positions of count 44-byte vertex records.
    void setBoundsFromVerticesWithCount(const uint8_t* vertices, size_t count);
    // The box's corners transformed as points; min and max over them.
    KT3DBounds transformBounds(const sg::Mat4& m) const;

    // The folder of a model key joined to a material file name.
    static std::string materialPath(const std::string& key, const std::string& name);

private:
    void build(KT3DModelFile&& file, const std::string& key);
    void upload(const std::vector<uint8_t>& vertices, const std::vector<uint32_t>& indices);

    std::vector<KT3DMaterialPtr> materials_;
    std::unordered_map<std::string, KT3DAnimationPtr> animations_;
    std::vector<std::string> animationOrder_;
    GLuint vaoBuffer_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0;
    uint32_t vertexCount_ = 0;
    KT3DBounds bounds3D_;
};
using KT3DModelDataPtr = std::shared_ptr<KT3DModelData>;

// Models by key, loaded once through the cache provider and kept until purge.
class KT3DModelDataCache : public Object {
    XR_OBJECT(KT3DModelDataCache, Object)
public:
    using Completion = std::function<void(const KT3DModelDataPtr&)>;
    static std::shared_ptr<KT3DModelDataCache> modelCache();

    // Runs the completion at once for a cached key, else when the file has
    // arrived (on the main run loop).
    void loadModelWithCompletion(const std::string& url, Completion completion);
    // The cache provider's answer: parses the data unless the key is cached
    // meanwhile, then completes with the cached model data.
    void objectFileLoadedWithParams(const Value& data, const Value& params);
    void purge() { modelDataCache_.clear(); }
    const std::unordered_map<std::string, KT3DModelDataPtr>& modelDataCache() const { return modelDataCache_; }

    // The key of a model URL: its path after the graphics URL's path and
    // the "/" that follows; a path outside the graphics folder keeps its
    // whole path without the leading "/".
    static std::string modelKey(const std::string& modelUrl, const std::string& graphicsUrl);

private:
    std::unordered_map<std::string, KT3DModelDataPtr> modelDataCache_;
};
