/*
 * Keeps a list of quads in memory and draws them as indexed triangles from one texture. Edits only
 * change the list and mark it dirty; GL work waits for the next draw, which makes the buffers if
 * needed, uploads the quads if dirty, and issues one call. The list never grows past the capacity,
 * so it fits the vertex buffer sized from it.
 */
#include "platform/scenegraph/TextureAtlas.h"

#include <algorithm>

#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace sg {
namespace {
// Six 16-bit indices a quad address at most 65536 vertices.
constexpr size_t kMaxQuads = 65536 / 4;
}

TextureAtlas::~TextureAtlas() {
    auto& gl = gfx::gl();
    if (vao_) {
        glstate::bindVAO(0);
        gl.DeleteVertexArrays(1, &vao_);
    }
    // GL ignores zero names here, so one check covers both buffers.
    if (buffers_[0] || buffers_[1]) gl.DeleteBuffers(2, buffers_);
}

std::shared_ptr<TextureAtlas> TextureAtlas::create(TexturePtr texture, size_t capacity) {
    auto a = std::make_shared<TextureAtlas>();
    a->texture_ = std::move(texture);
    a->capacity_ = std::min(capacity, kMaxQuads);
    a->quads_.reserve(a->capacity_);
    a->setupIndices();
    return a;
}

std::shared_ptr<TextureAtlas> TextureAtlas::create(const std::string& path, size_t capacity) {
    auto t = TextureCache::shared().addImage(path);
    return t ? create(t, capacity) : nullptr;
}

void TextureAtlas::setupIndices() {
    indices_.resize(capacity_ * 6);
    for (size_t i = 0; i < capacity_; ++i) {
        auto v = static_cast<uint16_t>(i * 4);
        uint16_t* o = &indices_[i * 6];
        // Two triangles share the edge between v + 1 and v + 2: quad 2 gets 8, 9, 10 and 11, 10,
        // 9. The last allowed quad ends at vertex 65535, the largest 16-bit index.
        o[0] = v;
        o[1] = v + 1;
        o[2] = v + 2;
        o[3] = v + 3;
        o[4] = v + 2;
        o[5] = v + 1;
    }
}

void TextureAtlas::updateQuad(const Quad& q, size_t index) {
    // An index past the end is ignored, so the list has no gaps.
    if (index > quads_.size() || index >= capacity_) return;
    if (index == quads_.size()) quads_.push_back(q);
    else quads_[index] = q;
    dirty_ = true;
}

void TextureAtlas::insertQuad(const Quad& q, size_t index) {
    if (quads_.size() >= capacity_ || index > quads_.size()) return;
    // Later quads move up by one, so indices that callers hold for them must be adjusted.
    quads_.insert(quads_.begin() + static_cast<long>(index), q);
    dirty_ = true;
}

void TextureAtlas::removeQuadAtIndex(size_t index) {
    if (index >= quads_.size()) return;
    quads_.erase(quads_.begin() + static_cast<long>(index));
    dirty_ = true;
}

void TextureAtlas::removeAllQuads() {
    quads_.clear();
    dirty_ = true;
}

bool TextureAtlas::resizeCapacity(size_t capacity) {
    capacity = std::min(capacity, kMaxQuads);
    if (capacity == capacity_) return true;
    capacity_ = capacity;
    if (quads_.size() > capacity_) quads_.resize(capacity_);
    setupIndices();
    glReady_ = false;  // index buffer and sizes change
    dirty_ = true;
    return true;
}

void TextureAtlas::prepareBuffers() {
    if (glReady_) return;
    auto& gl = gfx::gl();
    if (!vao_) gl.GenVertexArrays(1, &vao_);
    if (!buffers_[0]) gl.GenBuffers(2, buffers_);
    // The array object records the attribute pointers and the index buffer, so it must be bound
    // before they are set.
    glstate::bindVAO(vao_);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    bufferCapacity_ = capacity_;
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Quad) * capacity_), nullptr, GL_DYNAMIC_DRAW);
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    gl.EnableVertexAttribArray(glstate::kAttribPosition);
    gl.VertexAttribPointer(glstate::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    gl.EnableVertexAttribArray(glstate::kAttribColor);
    // A vertex is 24 bytes: position at 0, colour at 12, texture coordinates at 16. Colour bytes
    // are normalised, so 255 reaches the shader as 1.0.
    gl.VertexAttribPointer(glstate::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
    gl.EnableVertexAttribArray(glstate::kAttribTexCoords);
    gl.VertexAttribPointer(glstate::kAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(uint16_t)),
                  indices_.data(), GL_STATIC_DRAW);
    // Unbound before the index buffer is cleared; otherwise the array object would record that
    // zero binding and lose its indices.
    glstate::bindVAO(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glReady_ = true;
    // The new vertex buffer has no contents yet, so the quads must be uploaded again.
    dirty_ = true;
}

void TextureAtlas::upload() {
    auto& gl = gfx::gl();
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    if (!quads_.empty())
        gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(sizeof(Quad) * quads_.size()), quads_.data());
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    dirty_ = false;
}

void TextureAtlas::drawQuads() { drawNumberOfQuads(quads_.size(), 0); }

void TextureAtlas::drawNumberOfQuads(size_t n, size_t start) {
    if (start >= quads_.size()) return;
    // With 10 quads, a start of 8 and n of 5, two are drawn, beginning 96 bytes into the index
    // buffer.
    n = std::min(n, quads_.size() - start);
    if (n == 0) return;
    prepareBuffers();
    if (dirty_) upload();
    if (texture_) glstate::bindTexture2D(texture_->name());
    glstate::bindVAO(vao_);
    gfx::gl().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(start * 6 * sizeof(uint16_t)));
    glstate::bindVAO(0);
    glstate::incrementDrawCalls();
}

}  // namespace sg
