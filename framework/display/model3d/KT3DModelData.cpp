/*
 * Turns a model file into materials, animations, bounds and GL buffers, and caches the result by
 * key. A request that misses the cache goes to the cache provider with its completion wrapped in
 * the parameters; objectFileLoadedWithParams then parses the bytes, stores the model and runs the
 * completion. build creates the materials before the groups that refer to them and collects the
 * faces of all groups into one index list, which upload sends to the GPU. The destructor frees GL
 * objects, so it needs a GL context, as upload does.
 */
#include "framework/display/model3d/KT3DModelData.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTColorTransform.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/scenegraph/GLState.h"

// The selector text must match the one loadModelWithCompletion gives the provider, or the loaded
// file finds no handler.
XR_HANDLERS(KT3DModelDataCache, XR_HANDLER("objectFileLoaded:withParams:", objectFileLoadedWithParams));

// ---- materials --------------------------------------------------------------------

std::shared_ptr<KT3DMaterial> KT3DMaterial::materialWithTextureNameBumpAndSpecular(const std::string& texture,
                                                                                  const std::string& bump,
                                                                                  const std::string& specular) {
    auto material = std::make_shared<KT3DMaterial>();
    // The three images may arrive in any order, or after the material is gone. Each completion
    // holds a weak pointer and the setter for its own slot.
    std::weak_ptr<KT3DMaterial> weak = material;
    auto load = [&weak](const std::string& name, void (KT3DMaterial::*store)(sg::TexturePtr)) {
        KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(
            name, false, [weak, name, store](const sg::TexturePtr& t, bool) {
                // A paletted index image is looked up, never blended between texels.
                if (t && name.find(".index") != std::string::npos) t->setAliasTexParameters();
                if (auto m = weak.lock()) ((*m).*store)(t);
            });
    };
    load(texture, &KT3DMaterial::setTexture);
    load(bump, &KT3DMaterial::setBumpMap);
    load(specular, &KT3DMaterial::setSpecularMap);
    return material;
}

void KT3DMaterial::bind(const sg::Texture2D* palette) const {
    // Units 0, 2 and 3 are bound to 0 when their image is missing, so the previous material's
    // texture does not show through. Without a palette, unit 1 is left as it was.
    sg::glstate::bindTexture2DN(0, texture_ ? texture_->name() : 0);
    if (palette) sg::glstate::bindTexture2DN(1, palette->name());
    sg::glstate::bindTexture2DN(2, bumpMap_ ? bumpMap_->name() : 0);
    sg::glstate::bindTexture2DN(3, specularMap_ ? specularMap_->name() : 0);
}

// ---- animations -----------------------------------------------------------------------

KT3DAnimation::KT3DAnimation(std::string name, std::string loopTarget, int64_t frameRate, int64_t frameCount)
    : animationName_(std::move(name)),
      loopTarget_(std::move(loopTarget)),
      frameRate_(static_cast<float>(frameRate)),
      frameCount_(static_cast<float>(frameCount)),
      frames_(static_cast<size_t>(std::max<int64_t>(frameCount, 0))) {}

const std::vector<KT3DGroupPtr>& KT3DAnimation::groupsAtFrame(int64_t index) const {
    static const std::vector<KT3DGroupPtr> none;
    // The sign is tested before the cast, which would turn a negative index into a huge unsigned
    // one. The shared empty list lets callers loop without a check.
    if (index < 0 || static_cast<uint64_t>(index) >= frames_.size()) return none;
    return frames_[static_cast<size_t>(index)];
}

void KT3DAnimation::addGroupToFrame(KT3DGroupPtr group, size_t index) {
    // The frame list was sized by the constructor and does not grow here: with 3 frames, a group
    // for index 3 is dropped.
    if (index < frames_.size()) frames_[index].push_back(std::move(group));
}

// ---- bounds ----------------------------------------------------------------------------

KT3DBounds KT3DBounds::empty() {
    KT3DBounds b{};
    // An inverted box: any ordinary coordinate is below the minimum and above the maximum, so the
    // first point added sets both.
    constexpr float big = std::numeric_limits<float>::max();
    b.min = {big, big, big};
    b.max = {-big, -big, -big};
    b.setCornersFromMinMax();
    return b;
}

void KT3DBounds::setCornersFromMinMax() {
    // For example i = 5 sets bits 0 and 2, which gives (min x, max y, max z).
    for (int i = 0; i < 8; ++i) {
        // Bit 0 picks z, bit 1 x, bit 2 y: (min,min,min), (min,min,max), (max,min,min), ...
        corners[i] = {(i & 2) ? max[0] : min[0], (i & 4) ? max[1] : min[1], (i & 1) ? max[2] : min[2]};
    }
}

void KT3DModelData::setBoundsFromVerticesWithCount(const uint8_t* vertices, size_t count) {
    for (size_t v = 0; v < count; ++v) {
        float p[3];
        // The position is the first three floats of a vertex. Copying them out of the byte array
        // avoids reading floats through a pointer that may not be aligned for them.
        std::memcpy(p, vertices + v * KT3DModelFile::kVertexSize, sizeof p);
        for (int k = 0; k < 3; ++k) {
            bounds3D_.min[k] = std::min(bounds3D_.min[k], p[k]);
            bounds3D_.max[k] = std::max(bounds3D_.max[k], p[k]);
        }
    }
    // The corners are derived from min and max, and transformBounds reads nothing but the corners,
    // so they must be refreshed after the loop.
    bounds3D_.setCornersFromMinMax();
}

KT3DBounds KT3DModelData::transformBounds(const sg::Mat4& m) const {
    // All eight corners are transformed and a new box is drawn around them, since a rotation
    // changes which corners are outermost. A cube from -1 to 1 turned by 45 degrees about z
    // reaches about 1.414 in x and y.
    KT3DBounds out = KT3DBounds::empty();
    for (int i = 0; i < 8; ++i) {
        const auto& c = bounds3D_.corners[i];
        float p[3];
        // Elements are stored by columns, with the translation in 12 to 14. The bottom row is not
        // used, so the matrix is taken as affine.
        for (int r = 0; r < 3; ++r) p[r] = m.m[r] * c[0] + m.m[4 + r] * c[1] + m.m[8 + r] * c[2] + m.m[12 + r];
        out.corners[i] = {p[0], p[1], p[2]};
        for (int k = 0; k < 3; ++k) {
            out.min[k] = std::min(out.min[k], p[k]);
            out.max[k] = std::max(out.max[k], p[k]);
        }
    }
    return out;
}

// ---- parsing and upload ----------------------------------------------------------------

std::string KT3DModelData::materialPath(const std::string& key, const std::string& name) {
    size_t slash = key.rfind('/');
    // Textures are looked up beside the model: key "ships/red/hull" and name "skin.png" give
    // "ships/red/skin.png". A key without a slash has an empty folder and gives "/skin.png".
    std::string folder = slash == std::string::npos ? std::string() : key.substr(0, slash);
    return folder + "/" + name;
}

std::shared_ptr<KT3DModelData> KT3DModelData::modelDataWithDataAndFilename(const Value& data, const std::string& key) {
    // Anything but bytes is passed on as empty input, so the caller gets a model object in this
    // case too.
    if (!data.isBytes()) return modelDataWithBytesAndFilename(nullptr, 0, key);
    const Bytes& bytes = data.asBytes();
    return modelDataWithBytesAndFilename(bytes.data(), bytes.size(), key);
}

std::shared_ptr<KT3DModelData> KT3DModelData::modelDataWithBytesAndFilename(const uint8_t* data, size_t size,
                                                                           const std::string& key) {
    auto model = std::make_shared<KT3DModelData>();
    std::string error;
    auto file = KT3DModelFile::read(data, size, &error);
    if (!file) {
        XR_LOG_WARNING("3D model %@ is malformed (%@); it shows nothing", key, error);
        // A malformed file yields an empty model instead of null. Callers can use it without a
        // check, and the cache keeps it like any other.
        return model;
    }
    model->build(std::move(*file), key);
    return model;
}

void KT3DModelData::build(KT3DModelFile&& file, const std::string& key) {
    // Material paths are keys below the graphics folder, requested as URLs
    // there like the model itself.
    auto url = [&key](const std::string& name) { return KTLibrary::graphicsURLForPath(materialPath(key, name)); };
    // Kept in file order, because groups name their material by its index in this list.
    for (auto& m : file.materials)
        materials_.push_back(
            KT3DMaterial::materialWithTextureNameBumpAndSpecular(url(m.texture), url(m.bumpMap), url(m.specularMap)));
    if (file.hasVertices) {
        vertexCount_ = file.vertexCount;
        setBoundsFromVerticesWithCount(file.vertices.data(), file.vertexCount);
    }
    std::vector<uint32_t> indices;
    for (auto& a : file.animations) {
        auto animation = std::make_shared<KT3DAnimation>(a.name, a.loopTarget, a.frameRate, a.frameCount);
        for (size_t f = 0; f < a.frames.size(); ++f)
            for (auto& g : a.frames[f]) {
                auto group = std::make_shared<KT3DGroup>(std::move(g.faces), materials_[g.material]);
                // The offset is taken before the group's faces are appended, in bytes as
                // glDrawElements expects. Groups of 6 and 9 indices start at 0 and 24.
                group->setIndexOffset(indices.size() * sizeof(uint32_t));
                indices.insert(indices.end(), group->faces().begin(), group->faces().end());
                animation->addGroupToFrame(std::move(group), f);
            }
        // File order is kept beside the lookup by name, because a model with no chosen animation
        // plays the first one. If a name occurs twice, the later animation replaces the earlier in
        // the lookup.
        animationOrder_.push_back(a.name);
        animations_[a.name] = std::move(animation);
    }
    if (file.hasVertices) upload(file.vertices, indices);
}

// Vertices go to one static buffer behind a vertex-array object. Faces are
// drawn with 32-bit indices; a context with a vertex-array object bound may
// refuse indices from client memory, so every group's faces are also
// uploaded once to an element buffer that the vertex-array object keeps.
void KT3DModelData::upload(const std::vector<uint8_t>& vertices, const std::vector<uint32_t>& indices) {
    auto& gl = gfx::gl();
    gl.GenVertexArrays(1, &vaoBuffer_);
    // Bound before the rest, because the attribute setup and the element buffer binding below are
    // recorded in the bound vertex array.
    sg::glstate::bindVAO(vaoBuffer_);
    gl.GenBuffers(1, &vertexBuffer_);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size()), vertices.data(),
                  GL_STATIC_DRAW);
    constexpr GLsizei stride = KT3DModelFile::kVertexSize;
    struct Attribute {
        GLuint index;
        GLint size;
        uintptr_t offset;
    };
    // Offsets follow from the float counts: position takes bytes 0 to 11, texture coordinates 12
    // to 19, normal 20 to 31 and tangent 32 to 43.
    for (Attribute a : {Attribute{kKTAttribPosition, 3, 0}, Attribute{kKTAttribTexCoord, 2, 12},
                        Attribute{kKTAttribNormal, 3, 20}, Attribute{kKTAttribTangent, 3, 32}}) {
        gl.EnableVertexAttribArray(a.index);
        // Records the buffer bound to GL_ARRAY_BUFFER at this moment, so that buffer can be
        // unbound afterwards without losing the attribute.
        gl.VertexAttribPointer(a.index, a.size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a.offset));
    }
    if (!indices.empty()) {
        gl.GenBuffers(1, &indexBuffer_);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                      indices.data(), GL_STATIC_DRAW);
    }
    // The vertex array must be unbound before the element buffer; the other way round, the array
    // would record the loss of its indices.
    sg::glstate::bindVAO(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

KT3DModelData::~KT3DModelData() {
    auto& gl = gfx::gl();
    if (vaoBuffer_) {
        // GL may hand out a deleted name again, so the array is unbound through sg::glstate before
        // its name is given up.
        sg::glstate::bindVAO(0);
        gl.DeleteVertexArrays(1, &vaoBuffer_);
    }
    if (vertexBuffer_) gl.DeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_) gl.DeleteBuffers(1, &indexBuffer_);
}

KT3DAnimationPtr KT3DModelData::animationNamed(const std::string& name) const {
    auto it = animations_.find(name);
    // An unknown name gives null, which hasAnimation, update and draw in the model all test for.
    return it == animations_.end() ? nullptr : it->second;
}

// ---- cache ---------------------------------------------------------------------------------

namespace {
// Carries a completion through the cache provider's parameters.
class KT3DModelCompletion : public Object {
    XR_OBJECT(KT3DModelCompletion, Object)
public:
    KT3DModelDataCache::Completion completion;
};

std::string trimmedPath(const std::string& url) {
    Url parsed = Url::parse(url);
    // A full URL is reduced to its decoded path, so %20 becomes a space; text without a scheme is
    // returned unchanged.
    return parsed.isValid() && !parsed.scheme().empty() ? parsed.decodedPath() : url;
}
}  // namespace

std::shared_ptr<KT3DModelDataCache> KT3DModelDataCache::modelCache() {
    // Held by a shared_ptr because loadModelWithCompletion hands the provider a weak reference to
    // the cache as its callback target.
    static auto shared = std::make_shared<KT3DModelDataCache>();
    return shared;
}

std::string KT3DModelDataCache::modelKey(const std::string& modelUrl, const std::string& graphicsUrl) {
    std::string path = trimmedPath(modelUrl);
    // Trailing slashes are removed so that the single slash added to the start position below is
    // right with or without them.
    std::string base = graphicsUrl.empty() ? std::string() : trimmedPath(graphicsUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    size_t at = base.empty() ? std::string::npos : path.find(base);
    // No graphics folder in the path: leading slashes are dropped, so "/models/ship" and
    // "models/ship" share one key.
    if (at == std::string::npos) {
        size_t start = path.find_first_not_of('/');
        return start == std::string::npos ? std::string() : path.substr(start);
    }
    // Skips the folder and the slash after it. With base "/app/graphics" (13 characters),
    // "/app/graphics/models/ship" starts at 14 and gives "models/ship". For the bare folder the
    // start lies past the end, where substr would throw, so the key is empty.
    size_t start = at + base.size() + 1;
    return start >= path.size() ? std::string() : path.substr(start);
}

void KT3DModelDataCache::loadModelWithCompletion(const std::string& url, Completion completion) {
    std::string key = modelKey(url, KTLibrary::graphicsURLText());
    if (auto it = modelDataCache_.find(key); it != modelDataCache_.end()) {
        // On a hit the completion runs before this call returns, so callers must have their state
        // ready beforehand.
        if (completion) completion(it->second);
        return;
    }
    auto carrier = std::make_shared<KT3DModelCompletion>();
    carrier->completion = std::move(completion);
    // The key names the model in the cache; the asset cache is asked for its URL.
    KTCacheFactory::cacheProvider()->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
        KTLibrary::graphicsURLForPath(key), KTCacheProvider::Graphics, weakSelf(), "objectFileLoaded:withParams:",
        Value::dictionary({{"filename", key}, {"completionBlock", Value(ObjectPtr(carrier))}}));
}

void KT3DModelDataCache::objectFileLoadedWithParams(const Value& data, const Value& params) {
    std::string key = params.stringForKey("filename");
    auto it = modelDataCache_.find(key);
    // Parses for the first arrival alone. Later arrivals of the same key reuse that model, so its
    // buffers are uploaded once and shared.
    if (it == modelDataCache_.end())
        it = modelDataCache_.emplace(key, KT3DModelData::modelDataWithDataAndFilename(data, key)).first;
    // The cast gives null if the parameter is absent or of another type, and the request may have
    // carried an empty completion; the model stays cached in both cases.
    auto carrier = std::dynamic_pointer_cast<KT3DModelCompletion>(params.objectForKey("completionBlock").asObject());
    if (carrier && carrier->completion) carrier->completion(it->second);
}
