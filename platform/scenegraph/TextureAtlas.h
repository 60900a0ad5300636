#pragma once
// A texture and a list of quads drawn from it in one call: the quads live
// in a vertex buffer (96 bytes a quad) with an index buffer of six 16-bit
// indices a quad, bound together in a vertex-array object.

#include <memory>
#include <vector>

#include "platform/graphics/GL.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Texture.h"

namespace sg {

class TextureAtlas : public Object {
public:
    TextureAtlas() = default;
    ~TextureAtlas() override;
    static std::shared_ptr<TextureAtlas> create(TexturePtr texture, size_t capacity);
    static std::shared_ptr<TextureAtlas> create(const std::string& imagePath, size_t capacity);

    const TexturePtr& texture() const { return texture_; }
    void setTexture(TexturePtr t) { texture_ = std::move(t); }
    size_t capacity() const { return capacity_; }
    size_t totalQuads() const { return quads_.size(); }
    const std::vector<Quad>& quads() const { return quads_; }
    // Quads changed since the buffer was last filled.
    bool isDirty() const { return dirty_; }
    void setDirty(bool d) { dirty_ = d; }

    // The GL names: vertex buffer, index buffer and vertex-array object.
    GLuint vertexBuffer() const { return buffers_[0]; }
    GLuint indexBuffer() const { return buffers_[1]; }
    GLuint vertexArray() const { return vao_; }

    // Replaces quad index (index == totalQuads appends).
    void updateQuad(const Quad& quad, size_t index);
    void insertQuad(const Quad& quad, size_t index);
    void removeQuadAtIndex(size_t index);
    void removeAllQuads();
    // Grows (or shrinks, dropping quads past the end) the capacity.
    bool resizeCapacity(size_t capacity);

    // Makes the buffers and the vertex-array object (once); drawing does it
    // when needed, code that draws the atlas its own way calls it first.
    void prepareBuffers();

    void drawQuads();
    // Quads start .. start + n - 1.
    void drawNumberOfQuads(size_t n, size_t start = 0);

private:
    void setupIndices();
    void upload();

    TexturePtr texture_;
    size_t capacity_ = 0;
    std::vector<Quad> quads_;
    std::vector<uint16_t> indices_;
    GLuint buffers_[2] = {0, 0};
    GLuint vao_ = 0;
    size_t bufferCapacity_ = 0;
    bool dirty_ = true;
    bool glReady_ = false;
};
using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;

}  // namespace sg
