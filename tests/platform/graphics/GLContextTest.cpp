/*
 * Runs real GL calls against an offscreen 64 x 48 context and checks the pixels that come back.
 * The Headless fixture creates the context before each test and drops it afterwards; its helpers
 * build a flat-colour program and fill the left half of the frame, and pixel picks out one RGBA
 * value for comparison. Calls go through gl(), which refers to the API of the current context, so
 * a test that creates or closes another context has to make its own current again before it draws
 * or reads. The tests without the fixture cover refused sizes and the lifetime of the shared
 * display.
 */
#include "platform/graphics/GLContext.h"
#include "platform/graphics/ImageDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using gfx::gl;

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ctx = gfx::GLContext::createHeadless(64, 48, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use ctx
        // without a null check.
        ASSERT_TRUE(ctx) << error;
    }
    void TearDown() override { ctx.reset(); }

    GLuint compile(GLenum type, const char* source) {
        GLuint s = gl().CreateShader(type);
        gl().ShaderSource(s, 1, &source, nullptr);
        gl().CompileShader(s);
        GLint ok = 0;
        gl().GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        return s;
    }

    // A program drawing a flat colour at clip-space positions (attribute 0).
    GLuint flatProgram() {
        GLuint vs = compile(GL_VERTEX_SHADER,
                            "attribute vec2 a_position;\n"
                            "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n");
        GLuint fs = compile(GL_FRAGMENT_SHADER,
                            "precision mediump float;\n"
                            "uniform vec4 u_color;\n"
                            "void main() { gl_FragColor = u_color; }\n");
        GLuint p = gl().CreateProgram();
        gl().AttachShader(p, vs);
        gl().AttachShader(p, fs);
        // Attribute locations take effect at link time, so the binding has to come before
        // LinkProgram; drawLeftHalf relies on location 0.
        gl().BindAttribLocation(p, 0, "a_position");
        gl().LinkProgram(p);
        GLint ok = 0;
        gl().GetProgramiv(p, GL_LINK_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        // GL only marks an attached shader for deletion, so the linked program goes on working and
        // the shaders go when it is deleted.
        gl().DeleteShader(vs);
        gl().DeleteShader(fs);
        return p;
    }

    // Fills the left half of the frame through a vertex-array object and
    // 32-bit indices from a mapped buffer.
    void drawLeftHalf(GLuint program, float r, float g, float b, float a) {
        // The corners run from x = -1 to 0 over the full height, which on a 64-pixel-wide frame
        // covers columns 0 to 31. The two triangles share the edge between corners 1 and 2.
        const float quad[] = {-1, -1, 0, -1, -1, 1, 0, 1};
        const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
        GLuint vao = 0, buffers[2] = {};
        gl().GenVertexArrays(1, &vao);
        gl().BindVertexArray(vao);
        gl().GenBuffers(2, buffers);
        gl().BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // The null data only reserves the storage; the vertices are written through the mapped
        // pointer, and the buffer must be unmapped before it is drawn from.
        gl().BufferData(GL_ARRAY_BUFFER, sizeof quad, nullptr, GL_STATIC_DRAW);
        void* mapped = gl().MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, quad, sizeof quad);
        gl().UnmapBuffer(GL_ARRAY_BUFFER);
        // The vertex-array object records the index buffer binding, so this has to happen while
        // vao is bound.
        gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl().BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        gl().EnableVertexAttribArray(0);
        // With an array buffer bound, the last argument is a byte offset, so null means the start
        // of the buffer, and a stride of 0 means tightly packed pairs.
        gl().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl().UseProgram(program);
        gl().Uniform4f(gl().GetUniformLocation(program, "u_color"), r, g, b, a);
        gl().DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        // Unbinding first leaves the default array object current, so a caller can draw again with
        // no state left over from this one.
        gl().BindVertexArray(0);
        gl().DeleteVertexArrays(1, &vao);
        gl().DeleteBuffers(2, buffers);
    }

    std::unique_ptr<gfx::GLContext> ctx;
};

// Reads four bytes, so the image must be in a four-byte format; y counts from the top row, as
// readPixels delivers it.
std::array<int, 4> pixel(const gfx::Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(Headless, OffersWhatTheEngineNeeds) {
    EXPECT_TRUE(ctx->headless());
    // The addresses are compared because gl() must be the context's own API object, not a copy or
    // the no-op one.
    EXPECT_EQ(&gl(), &ctx->api());
    const auto& e = ctx->extensions();
    EXPECT_TRUE(e.vertexArrayObject);
    EXPECT_TRUE(e.mapBuffer);
    EXPECT_TRUE(e.depth24);
    EXPECT_TRUE(e.elementIndexUint);
    EXPECT_TRUE(e.blendMinMax);
    EXPECT_TRUE(e.complete());
    GLint bits = 0;
    gl().GetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_GE(bits, 24);
    gl().GetIntegerv(GL_STENCIL_BITS, &bits);
    EXPECT_GE(bits, 8);
}

TEST_F(Headless, DrawsAndReadsBackTopRowFirst) {
    GLuint program = flatProgram();
    // The clear comes before the scissor test is enabled, since scissoring limits clears as well
    // and the lower half would stay unpainted.
    gl().ClearColor(0, 0, 1, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    // Only the top half of the window: scissor is in GL's bottom-up rows.
    gl().Enable(GL_SCISSOR_TEST);
    // Rows 24 to 47 from the bottom are image rows 0 to 23. Image row 40 is GL row 7, outside the
    // box, so it keeps the blue.
    gl().Scissor(0, 24, 64, 24);
    drawLeftHalf(program, 1, 0, 0, 1);
    gl().Disable(GL_SCISSOR_TEST);
    EXPECT_EQ(gl().GetError(), GLenum(GL_NO_ERROR));

    gfx::Image img = ctx->readPixels();
    ASSERT_EQ(img.width, 64);
    ASSERT_EQ(img.height, 48);
    EXPECT_EQ(pixel(img, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));   // top left: red
    EXPECT_EQ(pixel(img, 5, 40), (std::array<int, 4>{0, 0, 255, 255}));  // bottom left: scissored away
    EXPECT_EQ(pixel(img, 50, 5), (std::array<int, 4>{0, 0, 255, 255}));  // right: clear colour
    gl().DeleteProgram(program);
}

TEST_F(Headless, BlendEquations) {
    GLuint program = flatProgram();
    struct Case {
        GLenum equation;
        std::array<int, 4> expected;
    };
    // Destination (0.5, 0.25, 1, 1), source (1, 0, 0.5, 1), factors ONE/ONE.
    for (Case c : {Case{GL_FUNC_ADD, {255, 64, 255, 255}}, Case{GL_MIN_EXT, {128, 0, 128, 255}},
                   Case{GL_MAX_EXT, {255, 64, 255, 255}}}) {
        gl().ClearColor(0.5f, 0.25f, 1, 1);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        gl().Enable(GL_BLEND);
        gl().BlendFunc(GL_ONE, GL_ONE);
        gl().BlendEquation(c.equation);
        drawLeftHalf(program, 1, 0, 0.5f, 1);
        // Blending and its equation are put back on each pass, so one case can't colour the next.
        gl().Disable(GL_BLEND);
        gl().BlendEquation(GL_FUNC_ADD);
        gfx::Image img = ctx->readPixels();
        auto got = pixel(img, 10, 10);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[static_cast<size_t>(i)], c.expected[static_cast<size_t>(i)], 1) << std::hex << c.equation;
    }
    gl().DeleteProgram(program);
}

TEST_F(Headless, FramebufferZeroIsTheOffscreenFrame) {
    // Render into a texture, come back with 0, and the frame is still there.
    GLuint tex = 0, fbo = 0;
    gl().GenTextures(1, &tex);
    gl().BindTexture(GL_TEXTURE_2D, tex);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl().GenFramebuffers(1, &fbo);
    gl().BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    ASSERT_EQ(gl().CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Starting at -1 makes a query that writes nothing fail the comparison.
    GLint bound = -1;
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), fbo);
    gl().ClearColor(0, 1, 0, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    // readFramebuffer takes no framebuffer name and reads the bound one, so this has to run before
    // 0 is bound again.
    gfx::Image rt = gfx::readFramebuffer(0, 0, 8, 8);
    EXPECT_EQ(pixel(rt, 3, 3), (std::array<int, 4>{0, 255, 0, 255}));

    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // The query must answer 0 even though the frame behind that name is offscreen.
    EXPECT_EQ(bound, 0);
    gl().ClearColor(1, 1, 0, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(ctx->readPixels(), 0, 0), (std::array<int, 4>{255, 255, 0, 255}));
    gl().DeleteFramebuffers(1, &fbo);
    gl().DeleteTextures(1, &tex);
}

TEST_F(Headless, AskingWhetherES2WorksLeavesTheCurrentContextDrawing) {
    // The colour is set before the question and used after it, so blue pixels show that the same
    // context, with its state, is still current.
    gl().ClearColor(0, 0, 1, 1);
    EXPECT_TRUE(gfx::GLContext::canCreateES2Context());
    EXPECT_EQ(&gl(), &ctx->api());
    gl().Clear(GL_COLOR_BUFFER_BIT);  // still our context, our clear colour
    EXPECT_EQ(pixel(ctx->readPixels(), 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(Headless, ResizeAndSecondContextAndScreenshot) {
    ctx->resize(32, 16);
    EXPECT_EQ(ctx->width(), 32);
    gl().ClearColor(1, 0, 0, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    {
        // A second context shares the display; closing it leaves ours working.
        auto other = gfx::GLContext::createHeadless(4, 4);
        ASSERT_TRUE(other);
        EXPECT_EQ(&gl(), &other->api());
    }
    // Closing the current context installs the no-op API instead of going back to ours, so
    // makeCurrent is needed before the pixels are read.
    EXPECT_EQ(&gl(), &gfx::nullGL());
    ASSERT_TRUE(ctx->makeCurrent());
    gfx::Image img = ctx->readPixels();
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 16);
    // The red was cleared before the second context existed, so finding it in the last corner
    // shows the frame kept its contents.
    EXPECT_EQ(pixel(img, 31, 15), (std::array<int, 4>{255, 0, 0, 255}));

    std::string path = (std::filesystem::temp_directory_path() / "xr-graphics-shot.png").string();
    ASSERT_TRUE(gfx::writePngFile(path, img, true));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The frame is opaque throughout, so its bytes are the same straight or premultiplied and can
    // be compared exactly.
    auto back = gfx::decodeImage(bytes.data(), bytes.size(), gfx::ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, img.pixels);
    std::remove(path.c_str());
}

TEST(GLContext, RejectsBadSizes) {
    std::string error;
    EXPECT_FALSE(gfx::GLContext::createHeadless(0, 10, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(gfx::GLContext::createHeadless(10, -1));
}

// The shared display is let go only once no context lives on it, and a
// context made after that brings it back and draws.
TEST(GLContext, TheDisplayIsReleasedOnceNoContextLivesAndComesBack) {
    auto first = gfx::GLContext::createHeadless(4, 4);
    ASSERT_TRUE(first);
    // The call must refuse while first lives, then succeed both when it lets the display go and
    // when there is none left.
    EXPECT_FALSE(gfx::GLContext::releaseHeadlessDisplay());
    first.reset();
    EXPECT_TRUE(gfx::GLContext::releaseHeadlessDisplay());
    EXPECT_TRUE(gfx::GLContext::releaseHeadlessDisplay()); // nothing left to let go
    auto again = gfx::GLContext::createHeadless(4, 4);
    ASSERT_TRUE(again && again->makeCurrent());
    gl().ClearColor(0, 1, 0, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(again->readPixels(), 2, 2), (std::array<int, 4>{0, 255, 0, 255}));
}

} // namespace
