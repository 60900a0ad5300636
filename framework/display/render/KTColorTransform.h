#pragma once
// The colour state of every drawable node (alpha and colour multipliers, an
// additive offset, grayscale, blur, blend mode, a palette), the stack on
// which the visit pass concatenates nested transforms, the choice of shader
// program and blend from the concatenated transform, and the framework's
// shader programs.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/display/library/KTTimelineTarget.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/QuadBatch.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"

struct KTBlendMode {
    GLenum source, destination, equation;
};

class KTColorTransform {
public:
    KTColorTransform() = default;
    static std::shared_ptr<KTColorTransform> colorTransformNew() { return std::make_shared<KTColorTransform>(); }

    void setDefaults() { *this = KTColorTransform(); }
    void setFromTransform(const KTColorTransform& other) { *this = other; }
    // Concatenates the inner transform into this (outer) one.
    void transformWith(const KTColorTransform& inner);

    uint8_t alphaTransform() const { return alpha_; }
    void setAlphaTransform(uint8_t a) { alpha_ = a; }
    sg::Color3B colorTransform() const { return color_; }
    void setColorTransform(sg::Color3B c) { color_ = c; }
    sg::Color4B colorOffsetTransform() const { return colorOffset_; }
    void setColorOffsetTransform(sg::Color4B c) { colorOffset_ = c; }
    bool grayscale() const { return grayscale_; }
    void setGrayscale(bool g) { grayscale_ = g; }
    sg::Point blur() const { return blur_; }
    void setBlur(sg::Point b) { blur_ = b; }
    int blendMode() const { return blendMode_; }
    // Modes outside the table are refused (logged, nothing changes).
    void setBlendMode(int mode);
    sg::Texture2D* paletteTexture() const { return paletteTexture_; }
    void setPaletteTexture(sg::Texture2D* t) { paletteTexture_ = t; }
    int paletteRowOffset() const { return paletteRowOffset_; }
    void setPaletteRowOffset(int row) { paletteRowOffset_ = row; }

    bool hasColor() const { return alpha_ != 255 || color_.r != 255 || color_.g != 255 || color_.b != 255; }
    bool hasColorOffset() const { return colorOffset_.r || colorOffset_.g || colorOffset_.b || colorOffset_.a; }
    bool isBlurred() const { return blur_.x != 0 || blur_.y != 0; }

    // Program key for 2D drawing (mask: the drawing node is a mask shape).
    const char* shaderWithMask(bool mask) const;
    const char* kt3DShader() const;
    // The blend equation and factors of the blend mode (the equation only
    // when it changes).
    void setGLBlend() const;
    // Back to GL_FUNC_ADD after a draw with another equation.
    static void restoreDefaultBlendEquation();

    // ---- the class-level stack (main thread only)
    static void pushColorTransform(const KTColorTransform& t);
    static void popColorTransform();
    static KTColorTransform& currentTransform();
    static void reset();
    static size_t stackTop();

    static constexpr int kBlendModeCount = 9;
    static const KTBlendMode& blendModeAt(int index);

private:
    uint8_t alpha_ = 255;
    sg::Color3B color_{255, 255, 255};
    sg::Color4B colorOffset_{0, 0, 0, 0};
    bool grayscale_ = false;
    sg::Point blur_{0, 0};
    int blendMode_ = 0;
    sg::Texture2D* paletteTexture_ = nullptr;  // not owned
    int paletteRowOffset_ = -1;
};
using KTColorTransformPtr = std::shared_ptr<KTColorTransform>;

// What every drawable node of the framework answers (beside the engine's
// colour and opacity, and the timeline target's colour offset, blur and
// blend mode, which forward to the node's transform).
class KTColorTransformProtocol : public KTTimelineTarget {
public:
    virtual bool visitable() = 0;
    virtual bool grayscale() const = 0;
    virtual void setGrayscale(bool g) = 0;
    virtual sg::Texture2D* paletteTexture() const = 0;
    virtual void setPaletteTexture(sg::Texture2D* t) = 0;
    virtual int paletteRowOffset() const = 0;
    virtual void setPaletteRowOffset(int row) = 0;
    // The node's own transform (may be null for a node without one).
    virtual KTColorTransform* colorTransformObject() = 0;

    static KTColorTransformProtocol* of(sg::Node* node) { return dynamic_cast<KTColorTransformProtocol*>(node); }
};

// The colour state a drawable node keeps in its own transform: colour
// offset, blur, blend mode, grayscale and palette are read from and written
// to it, and every change tells the node (colorStateChanged) so that a mask
// over it redraws.
class KTColorTransformNode : public KTColorTransformProtocol {
public:
    sg::Color4B colorOffset() const override;
    void setColorOffset(sg::Color4B c) override;
    sg::Point blur() const override;
    void setBlur(sg::Point b) override;
    int blendMode() const override;
    void setBlendMode(int mode) override;
    bool grayscale() const override;
    void setGrayscale(bool g) override;
    sg::Texture2D* paletteTexture() const override;
    void setPaletteTexture(sg::Texture2D* t) override;
    int paletteRowOffset() const override;
    void setPaletteRowOffset(int row) override;
    KTColorTransform* colorTransformObject() override { return colorTransform_.get(); }

protected:
    virtual void colorStateChanged() = 0;
    KTColorTransformPtr colorTransform_ = std::make_shared<KTColorTransform>();
};

// ---- programs ---------------------------------------------------------------------
// Framework uniform kinds.
enum KTUniform : int {
    kKTUniformMVPMatrix = 0, kKTUniformTexture, kKTUniformMask, kKTUniformBlur, kKTUniformColor,
    kKTUniformColorOffset, kKTUniformTexture1, kKTUniformPaletteVCoord, kKTUniformTexture2, kKTUniformTexture3,
    kKTUniformTexture4, kKTUniformTexture5, kKTUniformZoomScale, kKTUniformMMatrix, kKTUniformMVMatrix,
    kKTUniformBump, kKTUniformSpecular, kKTUniformAmbientColor, kKTUniformLightColor, kKTUniformSpecularExponent,
    kKTUniformNormalizedLightVector, kKTUniformNormalizedHalfPlane, kKTUniformCount
};
extern const char* const kKTUniformNames[kKTUniformCount];

enum : GLuint { kKTAttribPosition = 0, kKTAttribTexCoord = 2, kKTAttribMaskCoord = 3, kKTAttribNormal = 4, kKTAttribTangent = 5 };

// An engine program that also knows the framework's uniform locations.
class KTShaderProgram : public sg::ShaderProgram {
public:
    // Looks up the framework uniforms and assigns their sampler units; the
    // program must be in use.
    void updateUniformsExtended();
    GLint getUniformLocationForType(int kind) const;

private:
    std::array<GLint, kKTUniformCount> locations_{};
    bool extended_ = false;
};

namespace kt {
// The location of a framework uniform in any program (-1 when it lacks it).
GLint uniformLocation(const sg::ShaderProgram* program, int kind);
// Sets the colour-transform uniforms the program has: blur (per pixel of
// the texture), colour times alpha, colour offset and the palette row.
void setColorTransformUniforms(sg::ShaderProgram* program, const KTColorTransform& t, const sg::Texture2D* texture);
// The same values, added to the state a quad is batched under.
void addColorTransformUniforms(sg::QuadState& state, const KTColorTransform& t, const sg::Texture2D* texture);
}

class KTShaders {
public:
    // Compiles, links and registers every framework program; false (logged)
    // when one fails. Needs a current context.
    static bool loadShaders(std::string* error = nullptr);
    // Loads them when the program cache lacks them (a context made without
    // the GL view); a failed load is not tried again.
    static void ensureLoaded();
    static bool loadCustomShader(const std::string& key, std::string_view vertexSource,
                                 std::string_view fragmentSource, std::string* error = nullptr);
    // Every key that loadShaders registers.
    static const std::vector<std::string>& allKeys();
};
