/*
 * Redirects drawing into a texture by binding a framebuffer that has the texture as its colour
 * attachment. initWithSize() builds the texture, the framebuffer and the child sprite that shows
 * the result. begin() saves the matrices, viewport and framebuffer binding and installs its own,
 * and end() puts them back, so the two must be paired. Queued quads are flushed before each switch
 * so that they land in the target they were meant for.
 */
#include "platform/foundation/Log.h"
#include "platform/scenegraph/RenderTexture.h"

#include <vector>

#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"

namespace sg {

RenderTexture::~RenderTexture() {
    if (fbo_) gfx::gl().DeleteFramebuffers(1, &fbo_);
}

std::shared_ptr<RenderTexture> RenderTexture::create(int w, int h, PixelFormat format) {
    auto rt = std::make_shared<RenderTexture>();
    return rt->initWithSize(w, h, format) ? rt : nullptr;
}

bool RenderTexture::initWithSize(int w, int h, PixelFormat format) {
    if (w <= 0 || h <= 0) return false;
    float s = Director::shared().contentScaleFactor();
    // Fractions of a pixel are cut off: 101 points at scale 1.5 give 151 pixels, not 151.5.
    int pw = static_cast<int>(w * s), ph = static_cast<int>(h * s);
    // Zero bytes give the texture defined contents before anything is drawn into it.
    std::vector<uint8_t> zeros(static_cast<size_t>(pw) * static_cast<size_t>(ph) * gfx::bytesPerPixel(format), 0);
    texture_ = std::make_shared<Texture2D>();
    if (!texture_->initWithData(zeros.data(), format, pw, ph, Size(static_cast<float>(pw), static_cast<float>(ph))))
        return false;
    texture_->setHasPremultipliedAlpha(true);
    glstate::flushBatch();  // the framebuffer is bound for a moment
    auto& gl = gfx::gl();
    // The binding is put back below before the status is looked at, so a failure also leaves the
    // caller's framebuffer in place.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo_);
    gl.GenFramebuffers(1, &fbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_->name(), 0);
    GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFbo_));
    // The no-op driver answers 0; a real one must say complete.
    if (status != 0 && status != GL_FRAMEBUFFER_COMPLETE) {
        XR_LOG_ERROR("render texture framebuffer incomplete (0x%x)", status);
        return false;
    }
    sprite_ = Sprite::createWithTexture(texture_);
    // The framebuffer's rows run bottom up: the sprite shows it flipped.
    sprite_->setScaleY(-1);
    // The contents are premultiplied, so the source factor is one; source alpha would apply the
    // alpha twice and darken soft edges.
    sprite_->setBlendFunc(BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    addChild(sprite_);
    return true;
}

void RenderTexture::begin() {
    // There is one set of saved state, so a second begin() before end() is ignored rather than
    // overwriting it.
    if (drawing_) return;
    glstate::targetWillChange();
    drawing_ = true;
    auto& gl = gfx::gl();
    matrix::setMode(matrix::Mode::Projection);
    matrix::push();
    float s = Director::shared().contentScaleFactor();
    Size px = texture_->contentSizeInPixels();
    // Dividing the real pixel size by the scale keeps one point exactly s pixels wide even where
    // the size was cut: 151 pixels at 1.5 span about 100.67 points.
    matrix::load(Mat4::orthographic(0, px.width / s, 0, px.height / s, -1024, 1024));
    matrix::setMode(matrix::Mode::ModelView);
    matrix::push();
    matrix::loadIdentity();
    gl.GetIntegerv(GL_VIEWPORT, oldViewport_);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.Viewport(0, 0, static_cast<GLsizei>(px.width), static_cast<GLsizei>(px.height));
}

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
    begin();
    auto& gl = gfx::gl();
    GLfloat old[4] = {0, 0, 0, 0};
    // The clear colour is global GL state, so it is saved and restored around the clear.
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, old);
    gl.ClearColor(r, g, b, a);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.ClearColor(old[0], old[1], old[2], old[3]);
}

void RenderTexture::end() {
    if (!drawing_) return;
    glstate::targetWillChange();
    drawing_ = false;
    auto& gl = gfx::gl();
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFbo_));
    // The saved viewport stays all zero if the driver did not answer the query in begin(); the
    // director then sets its own.
    if (oldViewport_[2] > 0 && oldViewport_[3] > 0)
        gl.Viewport(oldViewport_[0], oldViewport_[1], oldViewport_[2], oldViewport_[3]);
    else
        Director::shared().setViewport();
    matrix::setMode(matrix::Mode::Projection);
    matrix::pop();
    // The pops mirror the pushes in begin(), and the model-view is left as the current mode.
    matrix::setMode(matrix::Mode::ModelView);
    matrix::pop();
}

void RenderTexture::clear(float r, float g, float b, float a) {
    beginWithClear(r, g, b, a);
    end();
}

gfx::Image RenderTexture::readPixels() {
    gfx::Image img;
    // Without a texture the result is an empty image.
    if (!texture_) return img;
    int w = texture_->pixelsWide(), h = texture_->pixelsHigh();
    // Quads still queued for this texture must be drawn before its pixels are read.
    glstate::flushBatch();
    auto& gl = gfx::gl();
    GLint old = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    img.width = w;
    img.height = h;
    img.format = PixelFormat::RGBA8888;
    img.premultiplied = true;
    img.hasAlpha = true;
    img.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    std::vector<uint8_t> raw(img.pixels.size());
    // Rows are packed without padding, as the row arithmetic below assumes.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
    size_t row = static_cast<size_t>(w) * 4;
    // GL returns the bottom row first, so the rows are reversed: with h = 3, output row 0 comes
    // from raw row 2.
    for (int y = 0; y < h; ++y)
        std::copy_n(raw.data() + static_cast<size_t>(h - 1 - y) * row, row, img.pixels.data() + static_cast<size_t>(y) * row);
    return img;
}

void RenderTexture::visit(const CullBox* box) {
    if (!visible_) return;
    Node::visit(box);
}

}  // namespace sg
