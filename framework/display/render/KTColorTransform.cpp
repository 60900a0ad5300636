/*
 * Folds the colour state of nested nodes into one transform and turns a transform into a shader
 * key and a GL blend setup. pushColorTransform() copies the current slot and concatenates the
 * node's transform into the copy, so the current slot holds the combined state of the whole path
 * down to that node. The stack is one static shared by all callers, so each push needs its own
 * pop.
 */
#include "framework/display/render/KTColorTransform.h"

#include <algorithm>
#include <vector>

#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/GLState.h"

namespace {

const KTBlendMode kBlendModes[KTColorTransform::kBlendModeCount] = {
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},        // normal
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},        // layer
    {GL_ONE, GL_ONE, GL_MIN},                             // darken
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},  // multiply
    {GL_ONE, GL_ONE, GL_MAX},                             // lighten
    {GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD},        // screen
    {GL_ONE, GL_ONE, GL_FUNC_ADD},                        // add
    {GL_ONE, GL_ONE, GL_FUNC_SUBTRACT},                   // subtract
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},       // erase
};

using KeySet = const char* const[3];
KeySet kAlphaMaskSet = {"ShaderKTAlphaMaskPT", "ShaderKTAlphaMaskPTC", "ShaderKTAlphaMaskPTCO"};
KeySet kGrayscaleSet = {"ShaderKTGrayscalePT", "ShaderKTGrayscalePTC", "ShaderKTGrayscalePTCO"};
KeySet kBlurSet = {"ShaderKTBlurPT", "ShaderKTBlurPTC", "ShaderKTBlurPTCO"};
KeySet kBlurGrayscaleSet = {"ShaderKTBlurGrayscalePT", "ShaderKTBlurGrayscalePTC", "ShaderKTBlurGrayscalePTCO"};
KeySet kPlainSet = {"ShaderPositionTexture", "ShaderKTPTC", "ShaderKTPTCO"};
KeySet kPalettedSet = {"ShaderKTPalettedPT", "ShaderKTPalettedPTC", "ShaderKTPalettedPTCO"};
KeySet k3DSet = {"ShaderKT3DPT", "ShaderKT3DPTC", "ShaderKT3DPTCO"};
KeySet k3DPalettedSet = {"ShaderKT3DPalettedPT", "ShaderKT3DPalettedPTC", "ShaderKT3DPalettedPTCO"};

// top is the index of the current transform, not a count. Slots above it are leftovers of deeper
// pushes, kept so that later pushes can overwrite them without growing the vector.
struct Stack {
    std::vector<KTColorTransform> slots;
    size_t top = 0;
};
Stack& stack() {
    static Stack s;
    return s;
}

// The result indexes a KeySet. An offset wins over colour, so a tinted node with an offset gets 2.
int variantOf(const KTColorTransform& t) {
    if (t.hasColorOffset()) return 2;
    return t.hasColor() ? 1 : 0;
}

}  // namespace

// Colours multiply as fractions of 255 and round down: 128 with 128 gives 16384 / 255 = 64, while
// a factor of 255 leaves the other exact.
void KTColorTransform::transformWith(const KTColorTransform& in) {
    alpha_ = static_cast<uint8_t>(in.alpha_ * alpha_ / 255);
    color_.r = static_cast<uint8_t>(in.color_.r * color_.r / 255);
    color_.g = static_cast<uint8_t>(in.color_.g * color_.g / 255);
    color_.b = static_cast<uint8_t>(in.color_.b * color_.b / 255);
    auto add = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::min(a + b, 255)); };
    colorOffset_ = {add(colorOffset_.r, in.colorOffset_.r), add(colorOffset_.g, in.colorOffset_.g),
                    add(colorOffset_.b, in.colorOffset_.b), add(colorOffset_.a, in.colorOffset_.a)};
    grayscale_ = grayscale_ || in.grayscale_;
    // Mode 0 counts as unset: the inner node keeps the outer mode and cannot return to normal
    // under it.
    if (in.blendMode_ != 0) blendMode_ = in.blendMode_;
    if (in.isBlurred()) blur_ = in.blur_;
    // A row offset of -2 lets a transform without a texture clear the inherited palette; with any
    // other row a null texture leaves the outer palette in force.
    if (in.paletteTexture_ || in.paletteRowOffset_ == -2) {
        paletteTexture_ = in.paletteTexture_;
        paletteRowOffset_ = in.paletteRowOffset_;
    }
}

void KTColorTransform::setBlendMode(int mode) {
    if (mode < 0 || mode >= kBlendModeCount) {
        XR_LOG_WARNING("blend mode %d is outside the table; ignored", mode);
        return;
    }
    blendMode_ = mode;
}

// Palette beats mask and mask beats grayscale, so a paletted mask shape gets the palette program.
// Blur counts only with advanced shaders on.
const char* KTColorTransform::shaderWithMask(bool mask) const {
    const char* const* set;
    if (paletteTexture_) {
        set = kPalettedSet;
    } else if (mask) {
        set = kAlphaMaskSet;
    } else if (grayscale_) {
        set = (isBlurred() && KTSettingsFlags::advancedShadersOn()) ? kBlurGrayscaleSet : kGrayscaleSet;
    } else {
        set = (isBlurred() && KTSettingsFlags::advancedShadersOn()) ? kBlurSet : kPlainSet;
    }
    return set[variantOf(*this)];
}

const char* KTColorTransform::kt3DShader() const {
    return (paletteTexture_ ? k3DPalettedSet : k3DSet)[variantOf(*this)];
}

const KTBlendMode& KTColorTransform::blendModeAt(int index) {
    if (index < 0 || index >= kBlendModeCount) index = 0;
    return kBlendModes[index];
}

void KTColorTransform::setGLBlend() const {
    const KTBlendMode& m = blendModeAt(blendMode_);
    sg::glstate::blendEquation(m.equation);
    sg::glstate::blendFunc(m.source, m.destination);
}

// Nodes of the engine draw with the default equation, so anything else is
// put back after the draw that needed it.
void KTColorTransform::restoreDefaultBlendEquation() { sg::glstate::blendEquation(GL_FUNC_ADD); }

// ---- stack ----------------------------------------------------------------------

KTColorTransform& KTColorTransform::currentTransform() {
    // The returned reference points into a vector, so it goes stale when a push grows the vector
    // or reset() clears it.
    Stack& s = stack();
    if (s.slots.empty()) {
        s.slots.emplace_back();
        s.top = 0;
    }
    return s.slots[s.top];
}

void KTColorTransform::pushColorTransform(const KTColorTransform& t) {
    Stack& s = stack();
    // Called for its side effect: it creates the base slot, without which slots[s.top] would index
    // an empty vector.
    currentTransform();
    if (s.top + 1 < s.slots.size()) {
        s.slots[s.top + 1].setFromTransform(s.slots[s.top]);
    } else {
        KTColorTransform copy = s.slots[s.top];
        s.slots.push_back(copy);
    }
    s.top += 1;
    s.slots[s.top].transformWith(t);
}

void KTColorTransform::popColorTransform() {
    Stack& s = stack();
    // A pop at the base is ignored, so the base slot stays current.
    if (s.top > 0) s.top -= 1;
}

void KTColorTransform::reset() {
    Stack& s = stack();
    s.slots.clear();
    s.top = 0;
}

size_t KTColorTransform::stackTop() { return stack().top; }
