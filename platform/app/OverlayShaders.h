#pragma once
// Overlays drawn over the GL frame in points, origin top left: the vertex
// stage they share (`u_view` is the view's size in points).

namespace app {

inline constexpr const char* kPointSpaceVertexShader =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform vec2 u_view;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(a_position.x / u_view.x * 2.0 - 1.0, 1.0 - a_position.y / u_view.y * 2.0, 0.0, 1.0);\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

}  // namespace app
