// The framework's shader programs (GLSL ES 1.00): colour, grayscale,
// paletted, alpha-mask and blur programs for 2D nodes, and the lit 3D ones.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/display/render/KTColorTransform.h"
#include "platform/foundation/Log.h"

// The array index is the uniform kind: updateUniformsExtended() looks up slot k by the name at k,
// so these strings must stay in the order of the kKTUniform constants. Adding one in the middle
// without its constant would shift the location of every later kind.
const char* const kKTUniformNames[kKTUniformCount] = {
    "u_MVPMatrix", "u_texture", "u_mask", "u_blur", "u_color", "u_colorOffset", "u_texture1", "u_paletteVCoord",
    "u_texture2", "u_texture3", "u_texture4", "u_texture5", "u_zoomScale", "u_MMatrix", "u_MVMatrix", "u_bump",
    "u_specular", "u_ambientColor", "u_lightColor", "u_specularExponent", "u_normalizedLightVector",
    "u_normalizedHalfPlane"};

// Needs a linked program on which updateUniforms() has already run, as build() arranges, because
// the first two slots are copied from mvpLocation() and textureLocation(). The rest are looked up
// by name, and -1 stands for a uniform the program does not have.
void KTShaderProgram::updateUniformsExtended() {
    locations_[kKTUniformMVPMatrix] = mvpLocation();
    locations_[kKTUniformTexture] = textureLocation();
    for (int k = kKTUniformMask; k < kKTUniformCount; ++k) locations_[k] = uniformLocation(kKTUniformNames[k]);
    extended_ = true;
    // The mask and the second texture share unit 1, since no program built here samples both. A
    // custom program that uses both names gets the unit set for its mask alone.
    GLint unit1 = locations_[kKTUniformMask] != -1 ? locations_[kKTUniformMask] : locations_[kKTUniformTexture1];
    setUniform1i(unit1, 1);
    setUniform1i(locations_[kKTUniformTexture2], 2);
    setUniform1i(locations_[kKTUniformTexture3], 3);
    setUniform1i(locations_[kKTUniformTexture4], 4);
    setUniform1i(locations_[kKTUniformTexture5], 5);
}

// Before the extended lookup has run, locations_ is not read and just the two basic kinds have an
// answer. An out-of-range kind also gives -1, so callers need one test for absence.
GLint KTShaderProgram::getUniformLocationForType(int kind) const {
    if (kind < 0 || kind >= kKTUniformCount) return -1;
    if (!extended_) {
        if (kind == kKTUniformMVPMatrix) return mvpLocation();
        if (kind == kKTUniformTexture) return textureLocation();
        return -1;
    }
    return locations_[kind];
}

// Accepts plain engine programs too. Those answer for the matrix and the main texture, and the
// other kinds come back as -1, which makes addColorTransformUniforms() skip them.
GLint kt::uniformLocation(const sg::ShaderProgram* program, int kind) {
    if (!program) return -1;
    if (auto* p = dynamic_cast<const KTShaderProgram*>(program)) return p->getUniformLocationForType(kind);
    if (kind == kKTUniformMVPMatrix) return program->mvpLocation();
    if (kind == kKTUniformTexture) return program->textureLocation();
    return -1;
}

// Stores the values on the quad state, and adds a uniform just when the program has a location for
// it. One call can therefore serve the PT, PTC and PTCO variants without knowing which it was
// given.
void kt::addColorTransformUniforms(sg::QuadState& state, const KTColorTransform& t, const sg::Texture2D* texture) {
    const sg::ShaderProgram* p = state.program;
    if (!p) return;
    GLint loc = uniformLocation(p, kKTUniformBlur);
    if (loc != -1 && texture) {
        float w = static_cast<float>(std::max(texture->pixelsWide(), 1));
        float h = static_cast<float>(std::max(texture->pixelsHigh(), 1));
        // Blur is divided by the texture size to get texture coordinates: 4 on a texture 256
        // pixels wide becomes 4 / 256 = 0.015625. The sizes are clamped to at least 1, so a
        // zero-sized texture cannot divide by zero.
        const float v[2] = {t.blur().x / w, t.blur().y / h};
        state.addUniform(loc, 2, v);
    }
    loc = uniformLocation(p, kKTUniformColor);
    if (loc != -1) {
        float a = t.alphaTransform() / 255.f;
        sg::Color3B c = t.colorTransform();
        // The tint is premultiplied by its own alpha, so fading scales all four channels together.
        // Alpha 128 with red 255 and green 128 gives a = 0.502, red 0.502 and green 0.252.
        const float v[4] = {a * c.r / 255.f, a * c.g / 255.f, a * c.b / 255.f, a};
        state.addUniform(loc, 4, v);
    }
    loc = uniformLocation(p, kKTUniformColorOffset);
    if (loc != -1) {
        sg::Color4B o = t.colorOffsetTransform();
        // Sent without premultiplying, because offsetOf() in the shader scales the offset by the
        // alpha of the tinted pixel. Fully transparent pixels thus stay unchanged.
        const float v[4] = {o.r / 255.f, o.g / 255.f, o.b / 255.f, o.a / 255.f};
        state.addUniform(loc, 4, v);
    }
    loc = uniformLocation(p, kKTUniformPaletteVCoord);
    if (loc != -1 && t.paletteTexture() && t.paletteRowOffset() >= 0) {
        // Row numbers are spread over 0 to 1 by dividing by height - 1: row 3 of a palette 16 rows
        // high gives 3 / 15 = 0.2, which lies inside texel row 3. The last row gives exactly 1.0,
        // the texture's edge. A one-row palette divides by 1.
        float rows = static_cast<float>(std::max(t.paletteTexture()->pixelsHigh() - 1, 1));
        const float v = t.paletteRowOffset() / rows;
        state.addUniform(loc, 1, &v);
    }
}

// Goes through a temporary state so that immediate drawing and queued quads share the same
// arithmetic. A change to addColorTransformUniforms() then reaches both paths.
void kt::setColorTransformUniforms(sg::ShaderProgram* p, const KTColorTransform& t, const sg::Texture2D* texture) {
    if (!p) return;
    sg::QuadState values;
    values.program = p;
    addColorTransformUniforms(values, t, texture);
    for (int i = 0; i < values.uniformCount; ++i) p->setUniform(values.uniforms[static_cast<size_t>(i)]);
}

namespace {

// ---- vertex programs ----------------------------------------------------------

const char* const kMaskVert = R"(
attribute highp vec4 a_position;
attribute mediump vec2 a_texCoord;
attribute mediump vec2 a_maskCoord;
uniform highp mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_maskCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
    v_maskCoord = a_maskCoord;
}
)";

// The eight sample positions lie on the two diagonals through the pixel: indices 0 to 3 at half
// the blur distance, 4 to 7 at the full distance. kBlurSum weights them by that grouping, so the
// order here and there must agree. With a zero u_blur all positions fall on the centre.
const char* const kBlurVert = R"(
attribute highp vec4 a_position;
attribute mediump vec2 a_texCoord;
uniform highp mat4 u_MVPMatrix;
uniform mediump vec2 u_blur;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_blur[8];
void main() {
    gl_Position = u_MVPMatrix * a_position;
    mediump vec2 b2 = vec2(u_blur.x, -u_blur.y);
    v_texCoord = a_texCoord;
    v_blur[0] = a_texCoord + 0.5 * u_blur;
    v_blur[1] = a_texCoord - 0.5 * u_blur;
    v_blur[2] = a_texCoord + 0.5 * b2;
    v_blur[3] = a_texCoord - 0.5 * b2;
    v_blur[4] = a_texCoord + u_blur;
    v_blur[5] = a_texCoord - u_blur;
    v_blur[6] = a_texCoord + b2;
    v_blur[7] = a_texCoord - b2;
}
)";

// Normal and tangent are transformed with w = 0, which keeps the translation of u_MVMatrix out of
// them. They are not unit length after this and interpolation, so the fragment program normalizes
// them again.
const char* const k3DVert = R"(
attribute highp vec4 a_position;
attribute mediump vec2 a_texCoord;
attribute mediump vec3 a_normal;
attribute mediump vec3 a_tangent;
uniform highp mat4 u_MVPMatrix;
uniform highp mat4 u_MVMatrix;
varying mediump vec2 v_texCoord;
varying mediump vec3 v_normal;
varying mediump vec3 v_tangent;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
    v_normal = (u_MVMatrix * vec4(a_normal, 0.0)).xyz;
    v_tangent = (u_MVMatrix * vec4(a_tangent, 0.0)).xyz;
}
)";

// ---- fragment programs ---------------------------------------------------------

const char* const kFragHeader = R"(
precision lowp float;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform lowp vec4 u_color;
uniform lowp vec4 u_colorOffset;
lowp vec4 offsetOf(lowp vec4 c) { return c + u_colorOffset * c.a; }
lowp vec4 grayOf(lowp vec4 c) { return vec4(vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114))), c.a); }
)";

// variant 0: x; 1: u_color * x; 2: offsetOf(u_color * x)
std::string colourTerm(const std::string& x, int variant) {
    // The header declares u_color and u_colorOffset for all variants, but a variant that leaves
    // them out of its expression does not use them, and GL normally reports such uniforms at -1.
    // That is how the colour code knows what to send.
    if (variant == 0) return x;
    if (variant == 1) return "(u_color * " + x + ")";
    return "offsetOf(u_color * " + x + ")";
}

// The header has to come first because it holds the default precision and the shared helpers that
// extraDecl and the body rely on. The base expression is stored in a local named base, so result
// can mention it several times without sampling again.
std::string fragment(const std::string& extraDecl, const std::string& base, const std::string& result) {
    return std::string(kFragHeader) + extraDecl + "void main() {\n    lowp vec4 base = " + base +
           ";\n    gl_FragColor = " + result + ";\n}\n";
}

std::string plainFrag(int v) { return fragment("", "texture2D(u_texture, v_texCoord)", colourTerm("base", v)); }

// Gray is taken after the tint and offset, so a coloured tint changes the brightness but leaves no
// hue. Opaque pure red, for example, ends as 0.299 in all three channels.
std::string grayFrag(int v) {
    return fragment("", "texture2D(u_texture, v_texCoord)", "grayOf(" + colourTerm("base", v) + ")");
}

// The main texture's alpha is not opacity here but the horizontal position in the palette, and
// u_paletteVCoord picks the row. Opacity comes from the palette entry, so one image can be
// recoloured by changing the row.
std::string palettedFrag(int v) {
    return fragment("uniform sampler2D u_texture1;\nuniform mediump float u_paletteVCoord;\n",
                    "texture2D(u_texture1, vec2(texture2D(u_texture, v_texCoord).a, u_paletteVCoord))",
                    colourTerm("base", v));
}

// The shape's alpha multiplies all four channels of the mask texel, not just its alpha, which
// keeps premultiplied colours consistent. The shape's own red, green and blue are ignored.
std::string maskFrag(int v) {
    std::string res = v == 0 ? "base" : v == 1 ? "(base * u_color)" : "offsetOf(base * u_color)";
    return fragment("varying mediump vec2 v_maskCoord;\nuniform sampler2D u_mask;\n",
                    "texture2D(u_mask, v_maskCoord) * texture2D(u_texture, v_texCoord).a", res);
}

// The weights add up to one: 0.204164 + 4 * 0.1520025 + 4 * 0.0469565 = 1. An evenly coloured area
// therefore keeps its brightness, and changing one weight means rebalancing the others.
const char* const kBlurSum =
    "0.204164 * texture2D(u_texture, v_texCoord)"
    " + 0.1520025 * (texture2D(u_texture, v_blur[0]) + texture2D(u_texture, v_blur[1])"
    " + texture2D(u_texture, v_blur[2]) + texture2D(u_texture, v_blur[3]))"
    " + 0.0469565 * (texture2D(u_texture, v_blur[4]) + texture2D(u_texture, v_blur[5])"
    " + texture2D(u_texture, v_blur[6]) + texture2D(u_texture, v_blur[7]))";

std::string blurFrag(int v, bool gray) {
    std::string res = v == 0 ? "base" : v == 1 ? "(base * u_color)" : "offsetOf(base * u_color)";
    if (gray) res = "grayOf(" + res + ")";
    return fragment("varying mediump vec2 v_blur[8];\n", kBlurSum, res);
}

// Lights a surface per pixel with a normal map in u_texture2 and a specular map in u_texture3, the
// units set in updateUniformsExtended(). The palette uniforms are declared in both flavours but
// read just by the paletted one.
std::string frag3D(int v, bool paletted) {
    std::string decl = R"(varying mediump vec3 v_normal;
varying mediump vec3 v_tangent;
uniform sampler2D u_texture1;
uniform sampler2D u_texture2;
uniform sampler2D u_texture3;
uniform mediump float u_paletteVCoord;
uniform mediump vec3 u_ambientColor;
uniform mediump vec3 u_lightColor;
uniform mediump float u_specularExponent;
uniform mediump vec3 u_normalizedLightVector;
uniform mediump vec3 u_normalizedHalfPlane;
)";
    std::string body = std::string(kFragHeader) + decl + "void main() {\n";
    body += "    mediump vec3 N = normalize(v_normal);\n    mediump vec3 T = normalize(v_tangent);\n";
    body += "    mediump vec3 B = cross(T, N);\n";
    // Normal map channels run from 0 to 1 and are stretched to -1 to 1 before being turned by the
    // tangent basis. A flat texel (0.5, 0.5, 1) becomes (0, 0, 1), which gives back N itself.
    body += "    mediump vec3 n = normalize(mat3(T, B, N) * (2.0 * texture2D(u_texture2, v_texCoord).xyz - 1.0));\n";
    // In the paletted flavour both the surface and the specular map hold palette positions in
    // their alpha, and both read the same row.
    if (paletted) {
        body += "    lowp vec4 a = texture2D(u_texture1, vec2(texture2D(u_texture, v_texCoord).a, u_paletteVCoord));\n";
        body += "    lowp vec3 spec = texture2D(u_texture1, vec2(texture2D(u_texture3, v_texCoord).a, "
                "u_paletteVCoord)).rgb;\n";
    } else {
        body += "    lowp vec4 a = texture2D(u_texture, v_texCoord);\n";
        body += "    lowp vec3 spec = texture2D(u_texture3, v_texCoord).rgb;\n";
    }
    body += "    mediump vec3 diffuse = u_lightColor * a.rgb * max(dot(n, u_normalizedLightVector), 0.0);\n";
    // The dot product is clamped at zero because pow() of a negative base is undefined in GLSL.
    // For the same reason the exponent must be above zero wherever the clamp takes effect.
    body += "    mediump vec3 specular = u_lightColor * spec * pow(max(dot(n, u_normalizedHalfPlane), 0.0), "
            "u_specularExponent);\n";
    // Ambient light is added as it is, without being multiplied by the surface colour, so it lifts
    // black areas too. Alpha comes from the surface texel and is not affected by the lighting.
    body += "    lowp vec4 base = vec4(diffuse + specular + u_ambientColor, a.a);\n";
    body += "    gl_FragColor = " + colourTerm("base", v) + ";\n}\n";
    return body;
}

// Owns its fragment text, which is assembled at run time, and points to vertex sources and
// attribute maps that live as long as the program.
struct Descriptor {
    std::string key;
    const char* vertex;
    std::string fragment;
    const std::map<std::string, GLuint>* attributes;
};

// These maps are filled during static initialization, so the loading functions must not be called
// from another file's static initializer.
const std::map<std::string, GLuint> k2DAttribs{{"a_position", kKTAttribPosition}, {"a_texCoord", kKTAttribTexCoord}};
const std::map<std::string, GLuint> kMaskAttribs{
    {"a_position", kKTAttribPosition}, {"a_texCoord", kKTAttribTexCoord}, {"a_maskCoord", kKTAttribMaskCoord}};
const std::map<std::string, GLuint> k3DAttribs{{"a_position", kKTAttribPosition},
                                               {"a_texCoord", kKTAttribTexCoord},
                                               {"a_normal", kKTAttribNormal},
                                               {"a_tangent", kKTAttribTangent}};

// Indexed by the variant number: 0 leaves the pixel as it is, 1 multiplies by the colour, 2 also
// adds the offset.
const char* const kSuffix[3] = {"PT", "PTC", "PTCO"};

// Rebuilds the list and all its source text on every call. It feeds both loadShaders() and
// allKeys(), so a program added here is loaded and listed together.
std::vector<Descriptor> descriptors() {
    std::vector<Descriptor> d;
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKTAlphaMask") + kSuffix[v], kMaskVert, maskFrag(v), &kMaskAttribs});
    // The plain program has no variant 0 here, which is why these two are written out instead of
    // looped.
    d.push_back({"ShaderKTPTC", sg::kPositionTextureVertexSource, plainFrag(1), &k2DAttribs});
    d.push_back({"ShaderKTPTCO", sg::kPositionTextureVertexSource, plainFrag(2), &k2DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKTGrayscale") + kSuffix[v], sg::kPositionTextureVertexSource, grayFrag(v),
                     &k2DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKTBlur") + kSuffix[v], kBlurVert, blurFrag(v, false), &k2DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKTBlurGrayscale") + kSuffix[v], kBlurVert, blurFrag(v, true), &k2DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKTPaletted") + kSuffix[v], sg::kPositionTextureVertexSource, palettedFrag(v),
                     &k2DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKT3D") + kSuffix[v], k3DVert, frag3D(v, false), &k3DAttribs});
    for (int v = 0; v < 3; ++v)
        d.push_back({std::string("ShaderKT3DPaletted") + kSuffix[v], k3DVert, frag3D(v, true), &k3DAttribs});
    return d;
}

// Nothing enters the cache unless both compiling and linking succeed. A failure is logged and
// overwrites *error, so after several failures the caller sees the last one.
bool build(const std::string& key, std::string_view vertex, std::string_view fragmentSource,
           const std::map<std::string, GLuint>& attributes, std::string* error) {
    auto program = std::make_shared<KTShaderProgram>();
    std::string log;
    if (!program->initWithSources(vertex, fragmentSource, &log)) {
        XR_LOG_ERROR("program %s does not compile: %s", key.c_str(), log.c_str());
        if (error) *error = key + ": " + log;
        return false;
    }
    // Attribute indices must be bound before linking, since GL applies them at link time. Fixed
    // indices let vertex data be set up the same way for all programs that share a map.
    for (const auto& [name, index] : attributes) program->addAttribute(name.c_str(), index);
    if (!program->link(&log)) {
        XR_LOG_ERROR("program %s does not link: %s", key.c_str(), log.c_str());
        if (error) *error = key + ": " + log;
        return false;
    }
    program->updateUniforms();
    program->updateUniformsExtended();
    sg::ShaderCache::shared().addProgram(program, key);
    return true;
}

}  // namespace

bool KTShaders::loadShaders(std::string* error) {
    if (auto engine = sg::ShaderCache::shared().programForKey(sg::kShaderPositionTexture)) engine->use();
    bool ok = true;
    // build() stands to the left of && on purpose: with ok first, one failure would skip all the
    // programs after it.
    for (const auto& d : descriptors()) ok = build(d.key, d.vertex, d.fragment, *d.attributes, error) && ok;
    return ok;
}

// The presence of one key stands for the whole set, so the programs are loaded again if the cache
// has lost it. After a failed load the static flag stops further attempts, which would otherwise
// recompile and log on each call.
void KTShaders::ensureLoaded() {
    static bool failed = false;
    if (failed || sg::ShaderCache::shared().programForKey("ShaderKTPTC")) return;
    if (!loadShaders()) failed = true;
}

// Just a_position and a_texCoord get fixed indices; the linker chooses the index of any other
// attribute a custom vertex source declares.
bool KTShaders::loadCustomShader(const std::string& key, std::string_view vertexSource,
                                 std::string_view fragmentSource, std::string* error) {
    return build(key, vertexSource, fragmentSource, k2DAttribs, error);
}

// Lists the keys that loadShaders() tries to build, whether or not they succeeded, and needs no GL
// calls. The result is kept because collecting the names assembles every source.
const std::vector<std::string>& KTShaders::allKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& d : descriptors()) k.push_back(d.key);
        return k;
    }();
    return keys;
}

// ---- colour state of drawable nodes -------------------------------------------------------

sg::Color4B KTColorTransformNode::colorOffset() const {
    // The getters accept a missing colour transform and return a neutral value, while the setters
    // dereference it. A node must therefore have its transform before any setter is called.
    return colorTransform_ ? colorTransform_->colorOffsetTransform() : sg::Color4B{};
}
void KTColorTransformNode::setColorOffset(sg::Color4B c) {
    colorTransform_->setColorOffsetTransform(c);
    // Every setter here reports after storing, so whatever reacts in colorStateChanged() reads the
    // new value.
    colorStateChanged();
}
sg::Point KTColorTransformNode::blur() const { return colorTransform_ ? colorTransform_->blur() : sg::Point(); }
void KTColorTransformNode::setBlur(sg::Point b) {
    colorTransform_->setBlur(b);
    colorStateChanged();
}
int KTColorTransformNode::blendMode() const { return colorTransform_ ? colorTransform_->blendMode() : 0; }
void KTColorTransformNode::setBlendMode(int mode) {
    colorTransform_->setBlendMode(mode);
    colorStateChanged();
}
bool KTColorTransformNode::grayscale() const { return colorTransform_ && colorTransform_->grayscale(); }
void KTColorTransformNode::setGrayscale(bool g) {
    colorTransform_->setGrayscale(g);
    colorStateChanged();
}
sg::Texture2D* KTColorTransformNode::paletteTexture() const {
    return colorTransform_ ? colorTransform_->paletteTexture() : nullptr;
}
void KTColorTransformNode::setPaletteTexture(sg::Texture2D* t) {
    colorTransform_->setPaletteTexture(t);
    colorStateChanged();
}
int KTColorTransformNode::paletteRowOffset() const {
    // The fallback -1 means no palette row; addColorTransformUniforms() sends a row just when it
    // is 0 or more.
    return colorTransform_ ? colorTransform_->paletteRowOffset() : -1;
}
void KTColorTransformNode::setPaletteRowOffset(int row) {
    colorTransform_->setPaletteRowOffset(row);
    colorStateChanged();
}
