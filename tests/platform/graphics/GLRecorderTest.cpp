#include "platform/graphics/GLRecorder.h"

#include <gtest/gtest.h>

namespace {

using gfx::GLRecorder;

TEST(GLRecorder, RecordsStateOfEachDraw) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    // gl() returns whatever is installed at the time of the call, so the reference has to be taken
    // after the scope opens; taken earlier it would bypass the recorder.
    auto& g = gfx::gl();
    GLuint program = g.CreateProgram();
    g.UseProgram(program);
    g.Enable(GL_BLEND);
    g.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // The changes from here on belong to the second draw only. The first must still show blending
    // on and scissoring off, as each draw keeps a copy of the state and not a view of it.
    g.Enable(GL_SCISSOR_TEST);
    g.Scissor(1, 2, 30, 40);
    g.BlendEquation(GL_MAX_EXT);
    g.Disable(GL_BLEND);
    // The pointer argument is kept as a byte offset; with 4-byte indices, 12 would skip the first
    // three.
    g.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(12));

    ASSERT_EQ(rec.drawCount(), 2u);
    const auto& a = rec.draws()[0];
    EXPECT_EQ(a.program, program);
    EXPECT_TRUE(a.blend);
    EXPECT_EQ(a.blendSrcRGB, GLenum(GL_ONE));
    EXPECT_EQ(a.blendDstRGB, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_FALSE(a.scissorTest);
    EXPECT_EQ(a.count, 4);
    const auto& b = rec.draws()[1];
    EXPECT_FALSE(b.blend);
    EXPECT_TRUE(b.scissorTest);
    EXPECT_EQ(b.scissor, (std::array<GLint, 4>{1, 2, 30, 40}));
    EXPECT_EQ(b.blendEquationRGB, GLenum(GL_MAX_EXT));
    EXPECT_EQ(b.indexType, GLenum(GL_UNSIGNED_INT));
    EXPECT_EQ(b.indexOffset, 12u);
    EXPECT_EQ(rec.countOf("DrawElements"), 1u);

    rec.clear();
    EXPECT_EQ(rec.drawCount(), 0u);
    EXPECT_TRUE(rec.calls().empty());
    EXPECT_TRUE(rec.enabled(GL_SCISSOR_TEST)); // state survives clear()
}

TEST(GLRecorder, AnswersGetsFromItsState) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    auto& g = gfx::gl();
    GLuint tex[2];
    g.GenTextures(2, tex);
    EXPECT_NE(tex[0], tex[1]);
    g.ActiveTexture(GL_TEXTURE1);
    // A binding belongs to the active unit, so only unit 1 gets the texture and unit 0 must still
    // report 0 below.
    g.BindTexture(GL_TEXTURE_2D, tex[1]);
    g.Viewport(0, 0, 320, 480);
    GLint v[4] = {};
    g.GetIntegerv(GL_TEXTURE_BINDING_2D, v);
    EXPECT_EQ(GLuint(v[0]), tex[1]);
    g.GetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 320);
    EXPECT_EQ(v[3], 480);
    g.GetIntegerv(GL_MAX_TEXTURE_SIZE, v);
    EXPECT_GT(v[0], 0);
    EXPECT_EQ(rec.boundTexture(GL_TEXTURE0), 0u);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(g.GetString(GL_EXTENSIONS))).find("GL_OES_vertex_array_object"),
              std::string::npos);

    // The upload and the parameter both go to the texture bound on the active unit, tex[1], which
    // is why the size and filter are looked up under that name.
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ASSERT_NE(rec.texture(tex[1]), nullptr);
    EXPECT_EQ(rec.texture(tex[1])->width, 8);
    EXPECT_EQ(rec.texture(tex[1])->parameters.at(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    // Deleting a bound texture also unbinds it, as in GL, so unit 1 must go back to 0 and not keep
    // a dead name.
    g.DeleteTextures(2, tex);
    EXPECT_EQ(rec.liveTextures(), 0u);
    EXPECT_EQ(rec.boundTexture(GL_TEXTURE1), 0u);
}

TEST(GLRecorder, ShadersProgramsAndUniforms) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    auto& g = gfx::gl();
    GLuint vs = g.CreateShader(GL_VERTEX_SHADER);
    const char* src = "void main(){}";
    g.ShaderSource(vs, 1, &src, nullptr);
    g.CompileShader(vs);
    GLint ok = 0;
    g.GetShaderiv(vs, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    EXPECT_EQ(rec.shaderSource(vs), "void main(){}");

    GLuint bad = g.CreateShader(GL_FRAGMENT_SHADER);
    // The failure has to be set up before the CompileShader call it is meant for; the text given
    // here comes back as that shader's info log.
    rec.failNextCompile("syntax error");
    g.CompileShader(bad);
    g.GetShaderiv(bad, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_FALSE);
    char log[64];
    GLsizei len = 0;
    g.GetShaderInfoLog(bad, sizeof log, &len, log);
    EXPECT_STREQ(log, "syntax error");

    GLuint p = g.CreateProgram();
    g.AttachShader(p, vs);
    // The location is bound before linking, and the lookup after the link must give back the same
    // 2.
    g.BindAttribLocation(p, 2, "a_color");
    g.LinkProgram(p);
    g.GetProgramiv(p, GL_LINK_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    EXPECT_EQ(g.GetAttribLocation(p, "a_color"), 2);
    // The shader source declares no u_mvp, yet the recorder still hands out a location. Asking
    // again must give the same one, as callers may cache it.
    GLint loc = g.GetUniformLocation(p, "u_mvp");
    EXPECT_GE(loc, 0);
    EXPECT_EQ(g.GetUniformLocation(p, "u_mvp"), loc);
    // Uniform calls name no program, so the value lands in the one in use; this has to come before
    // UniformMatrix4fv.
    g.UseProgram(p);
    float m[16] = {};
    // An identity matrix puts a 1 in the last element, so checking value[15] shows that all
    // sixteen floats arrived.
    m[0] = m[5] = m[10] = m[15] = 1;
    g.UniformMatrix4fv(loc, 1, GL_FALSE, m);
    auto value = rec.uniform(p, "u_mvp");
    ASSERT_EQ(value.size(), 16u);
    EXPECT_EQ(value[15], 1.0f);

    GLuint p2 = g.CreateProgram();
    g.AttachShader(p2, bad);
    g.LinkProgram(p2);
    g.GetProgramiv(p2, GL_LINK_STATUS, &ok);
    EXPECT_EQ(ok, GL_FALSE); // a program with a failed shader does not link
}

TEST(GLRecorder, BuffersMapOntoKeptMemory) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    auto& g = gfx::gl();
    GLuint vao, buf;
    g.GenVertexArrays(1, &vao);
    g.BindVertexArray(vao);
    g.GenBuffers(1, &buf);
    g.BindBuffer(GL_ARRAY_BUFFER, buf);
    // Null data gives 8 zero bytes here, which is why the untouched places in the final comparison
    // are 0.
    g.BufferData(GL_ARRAY_BUFFER, 8, nullptr, GL_DYNAMIC_DRAW);
    auto* p = static_cast<uint8_t*>(g.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    ASSERT_NE(p, nullptr);
    // Written through the mapped pointer, this must show up in the buffer's kept bytes after the
    // unmap.
    p[3] = 42;
    EXPECT_EQ(g.UnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    uint8_t two[2] = {7, 8};
    // Offset 6 plus 2 bytes ends exactly at 8 and is accepted. Offset 7 would end at 9, so that
    // write is refused whole and byte 7 stays 8.
    g.BufferSubData(GL_ARRAY_BUFFER, 6, 2, two);
    EXPECT_EQ(g.GetError(), GLenum(GL_NO_ERROR));
    g.BufferSubData(GL_ARRAY_BUFFER, 7, 2, two); // past the end
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_VALUE));
    // The second read must be clean, because reading an error clears it.
    EXPECT_EQ(g.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(*rec.bufferData(buf), (std::vector<uint8_t>{0, 0, 0, 42, 0, 0, 7, 8}));
    g.DrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(rec.draws()[0].vertexArray, vao);
}

// Buffer data with no buffer bound, of a negative size or for a target
// that is not a buffer's, is refused as GL refuses it: an error is noted
// and no buffer's bytes change.
TEST(GLRecorder, BufferDataWithoutABufferOrOfNegativeSizeIsRefused) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    auto& g = gfx::gl();
    GLuint buf;
    g.GenBuffers(1, &buf);
    const uint8_t four[4] = {1, 2, 3, 4};
    g.BufferData(GL_ARRAY_BUFFER, 4, four, GL_STATIC_DRAW); // nothing bound
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_OPERATION));
    // Name 0 means no buffer, so the refused upload must not have created one under it.
    EXPECT_EQ(rec.bufferData(0), nullptr);
    g.BindBuffer(GL_ARRAY_BUFFER, buf);
    g.BufferData(GL_ARRAY_BUFFER, 4, four, GL_STATIC_DRAW);
    EXPECT_EQ(g.GetError(), GLenum(GL_NO_ERROR));
    // A refused upload must leave the four bytes from the accepted one in place, not empty the
    // buffer.
    g.BufferData(GL_ARRAY_BUFFER, -1, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(*rec.bufferData(buf), (std::vector<uint8_t>{1, 2, 3, 4}));
    g.BufferData(GL_TEXTURE_2D, 2, four, GL_STATIC_DRAW);
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_ENUM));
    // four + 2 points at 3 and 4, which differ from the first two bytes, so a write that slipped
    // through would show in the comparison.
    g.BufferSubData(GL_TEXTURE_2D, 0, 2, four + 2);
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(*rec.bufferData(buf), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Unbinding doesn't touch the contents: buf keeps its bytes, and the next two calls have no
    // buffer to act on.
    g.BindBuffer(GL_ARRAY_BUFFER, 0);
    g.BufferData(GL_ARRAY_BUFFER, 2, four, GL_STATIC_DRAW);
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_OPERATION));
    g.BufferSubData(GL_ARRAY_BUFFER, 0, 2, four + 2);
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(*rec.bufferData(buf), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(GLRecorder, VertexArraysKeepTheirAttributes) {
    GLRecorder rec;
    gfx::ScopedGL use(rec);
    auto& g = gfx::gl();
    GLuint vao, buffers[2];
    g.GenVertexArrays(1, &vao);
    g.GenBuffers(2, buffers);
    g.BindVertexArray(vao);
    g.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // A 24-byte quad vertex: position, colour, texture coordinates.
    g.EnableVertexAttribArray(0);
    g.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
    g.EnableVertexAttribArray(1);
    // Three floats fill bytes 0 to 11, the colour's four bytes follow at 12, and two floats start
    // at 16 and end at 24, the stride.
    g.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(12));
    g.EnableVertexAttribArray(2);
    g.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    // The index buffer binding belongs to the bound array object, so it must come back with vao at
    // the second draw although 0 was bound in between.
    g.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    g.BindVertexArray(0);
    g.DrawArrays(GL_TRIANGLES, 0, 3); // the default array object has nothing enabled
    g.BindVertexArray(vao);
    g.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);

    ASSERT_EQ(rec.drawCount(), 2u);
    EXPECT_TRUE(rec.draws()[0].enabledAttributes.empty());
    const auto& d = rec.draws()[1];
    EXPECT_EQ(d.elementBuffer, buffers[1]);
    ASSERT_EQ(d.attributes.size(), 3u);
    EXPECT_EQ(d.attributes.at(1).offset, 12u);
    EXPECT_EQ(d.attributes.at(1).type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_TRUE(d.attributes.at(1).normalized);
    EXPECT_EQ(d.attributes.at(2).stride, 24);
    // The attribute keeps the array buffer that was bound when VertexAttribPointer was called.
    EXPECT_EQ(d.attributes.at(2).buffer, buffers[0]);

    GLuint bogus = 12345;
    g.BindVertexArray(bogus); // never generated
    EXPECT_EQ(g.GetError(), GLenum(GL_INVALID_OPERATION));
    // A refused bind leaves the earlier array object bound.
    EXPECT_EQ(rec.boundVertexArray(), vao);
    // Deleting the bound array object falls back to the default one, 0.
    g.DeleteVertexArrays(1, &vao);
    EXPECT_EQ(rec.boundVertexArray(), 0u);
    EXPECT_EQ(rec.vertexArray(vao), nullptr);
}

TEST(GLApi, NoOpWhenNothingInstalledAndScopesRestore) {
    // This holds only when no ScopedGL is open, so it also depends on earlier tests having closed
    // theirs.
    EXPECT_EQ(&gfx::gl(), &gfx::nullGL());
    GLuint name = 99;
    gfx::gl().GenTextures(1, &name); // harmless, no crash
    EXPECT_EQ(gfx::gl().GetError(), GLenum(GL_NO_ERROR));
    GLRecorder outer, inner;
    {
        gfx::ScopedGL a(outer);
        {
            gfx::ScopedGL b(inner);
            EXPECT_EQ(&gfx::gl(), &inner);
        }
        // Closing the inner scope must bring back the one around it, not the no-op API; only the
        // outermost scope returns to that.
        EXPECT_EQ(&gfx::gl(), &outer);
    }
    EXPECT_EQ(&gfx::gl(), &gfx::nullGL());
}

} // namespace
