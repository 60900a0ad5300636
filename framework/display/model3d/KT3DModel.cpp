/*
 * Loads a 3D model through the shared cache, plays its animations and draws it inside the 2D scene
 * graph. The data arrives through modelDataLoaded, which picks the animation and builds the
 * matrix; until then transform and draw do nothing, while setters already store their values.
 * Placement setters just mark the matrix dirty, and transform rebuilds it before multiplying it
 * onto the matrix stack. The scheduled update moves currentFrame_ on, and draw shows the groups of
 * that frame with a shader chosen by the combined colour transform. Changes that affect a mask
 * raise redrawMask_, which needsMaskRedraw reads and clears.
 */
#include "framework/display/model3d/KT3DModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/display/clip/KTAssetFactory.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace {
// Initialised for its side effect: install() registers the model maker with the asset factory, and
// the comma expression then yields true. Nothing reads the value.
[[maybe_unused]] const bool kInstalledAtStart = (KT3DModel::install(), true);

using Vec3 = KT3DLighting::Vec3;

Vec3 normalized(Vec3 v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and is returned as it is, which avoids dividing by zero.
    // Otherwise (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (length == 0) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

constexpr float kRadians = 3.14159265358979323846f / 180.f;
}  // namespace

// ---- lighting --------------------------------------------------------------------------

std::shared_ptr<KT3DLighting> KT3DLighting::defaultLighting() {
    return lightingWithAmbientColorLightColorSpecularExponentAndLightVector({10, 18, 30}, {255, 255, 178}, 32, 1.0f,
                                                                           0.5f, 2.0f);
}

std::shared_ptr<KT3DLighting> KT3DLighting::lightingWithAmbientColorLightColorSpecularExponentAndLightVector(
    sg::Color3B ambient, sg::Color3B light, float exponent, float x, float y, float z) {
    auto l = std::make_shared<KT3DLighting>();
    l->ambientColor_ = {ambient.r / 255.f, ambient.g / 255.f, ambient.b / 255.f};
    l->lightColor_ = {light.r / 255.f, light.g / 255.f, light.b / 255.f};
    l->specularExponent_ = exponent;
    l->normalizedLightingVector_ = normalized({x, y, z});
    const Vec3& n = l->normalizedLightingVector_;
    // The light vector must have unit length before the viewer's (0, 0, 1) is added, or the sum
    // would not point halfway between them. The default (1, 0.5, 2) becomes about (0.436, 0.218,
    // 0.873), and the half vector about (0.226, 0.113, 0.968).
    l->normalizedHalfPlane_ = normalized({n[0], n[1], n[2] + 1});
    return l;
}

void KT3DLighting::setUniforms(sg::ShaderProgram* p) const {
    auto set3 = [p](int kind, const Vec3& v) {
        // Each location is tested on its own, so a program that lacks one of the uniforms still
        // gets the others.
        GLint loc = kt::uniformLocation(p, kind);
        if (loc != -1) p->setUniform3f(loc, v[0], v[1], v[2]);
    };
    set3(kKTUniformAmbientColor, ambientColor_);
    set3(kKTUniformLightColor, lightColor_);
    if (GLint loc = kt::uniformLocation(p, kKTUniformSpecularExponent); loc != -1)
        p->setUniform1f(loc, specularExponent_);
    set3(kKTUniformNormalizedLightVector, normalizedLightingVector_);
    set3(kKTUniformNormalizedHalfPlane, normalizedHalfPlane_);
}

// ---- construction ------------------------------------------------------------------------

KT3DModel::KT3DModel() : lighting_(KT3DLighting::defaultLighting()) {
    // Not built yet: the bounds read a zero matrix as "no matrix".
    std::fill(std::begin(modelTransform_.m), std::end(modelTransform_.m), 0.f);
}

KT3DModel::~KT3DModel() {
    // playing_ mirrors whether update is scheduled, so a model that is not playing has nothing to
    // take back.
    if (playing_) unscheduleUpdate();
}

std::shared_ptr<KT3DModel> KT3DModel::modelWithURL(const std::string& url, KT3DLightingPtr lighting) {
    auto model = std::make_shared<KT3DModel>();
    model->initWithURLAndLighting(url, std::move(lighting));
    return model;
}

void KT3DModel::initWithURLAndLighting(const std::string& url, KT3DLightingPtr lighting) {
    lighting_ = lighting ? std::move(lighting) : KT3DLighting::defaultLighting();
    // The load may finish after the node has been dropped. A weak pointer neither keeps the node
    // alive until then nor lets the completion reach a destroyed one.
    std::weak_ptr<KT3DModel> weak = sharedSelfAs<KT3DModel>();
    KT3DModelDataCache::modelCache()->loadModelWithCompletion(url, [weak](const KT3DModelDataPtr& data) {
        if (auto self = weak.lock()) self->modelDataLoaded(data);
    });
}

void KT3DModel::modelDataLoaded(const KT3DModelDataPtr& data) {
    // Has to be stored first, because setAnimation and rebuildModelTransform both return early
    // without data.
    modelData_ = data;
    std::string name = animationName_;
    // A name chosen while the model was loading wins; otherwise the first animation in file order
    // plays. A model without animations leaves the name empty, and the lookup then finds nothing.
    if (name.empty() && data && !data->animationOrder().empty()) name = data->animationOrder().front();
    playAnimation(name);
    rebuildModelTransform();
}

// ---- animation -----------------------------------------------------------------------------

void KT3DModel::playAnimation(const std::string& name) {
    // Restarts from the first frame. setAnimation on its own keeps the current frame, which is
    // what update needs when it hands over.
    currentFrame_ = 0;
    setAnimation(name);
}

void KT3DModel::setAnimation(const std::string& name) {
    // Stored even without data, so that modelDataLoaded can apply the choice later.
    animationName_ = name;
    if (!modelData_) return;
    currentAnimation_ = modelData_->animationNamed(name);
    // One frame that loops to itself never changes, so the per-frame update is dropped. A single
    // frame with another loop target still needs update for the hand-over. Any other result, an
    // unknown name included, starts playing again, even after setPlaying(false).
    bool stillPose = currentAnimation_ && currentAnimation_->frameCount() == 1 &&
                     currentAnimation_->loopTarget() == currentAnimation_->animationName();
    if (stillPose) {
        if (playing_) setPlaying(false);
    } else if (!playing_) {
        setPlaying(true);
    }
}

bool KT3DModel::hasAnimation(const std::string& name) const {
    return modelData_ && modelData_->animationNamed(name) != nullptr;
}

void KT3DModel::setPlaying(bool on) {
    // Schedules or unschedules just on a real change, so repeated calls with the same value do not
    // register update twice.
    if (on && !playing_) scheduleUpdate();
    else if (!on && playing_) unscheduleUpdate();
    playing_ = on;
}

// An animation without frames or rate cannot advance (its frame count and
// rate would divide by zero): the frame stays where it is. Past its end an
// animation hands the time left over, converted to seconds, to its loop
// target; one that loops to itself wraps at once by the remainder, however
// many times the advance passes its end (a rate of a billion frames a second
// would otherwise step through millions of wraps, and a float sum of them
// stops moving). A chain of hand-overs that keeps going round ends the same
// way after as many hand-overs as could be told apart.
void KT3DModel::update(float dt) {
    auto advances = [](const KT3DAnimationPtr& a) {
        return a && a->frameRate() > 0 && a->frameCount() > 0 && std::isfinite(a->frameRate()) &&
               std::isfinite(a->frameCount());
    };
    if (!advances(currentAnimation_)) return;
    float g = currentFrame_ + dt * currentAnimation_->frameRate() * playBackSpeedModifier_;
    for (int handOvers = 0; g >= currentAnimation_->frameCount(); ++handOvers) {
        // The time left over is kept in seconds because the target may have another rate. At frame
        // 8 of 10 with 20 frames a second, a dt of 0.25 gives g = 13; the 3 frames over are 0.15
        // s, or 1.5 frames in a target running at 10 a second.
        const float seconds = (g - currentAnimation_->frameCount()) / currentAnimation_->frameRate();
        if (animationName_ != currentAnimation_->loopTarget()) setAnimation(currentAnimation_->loopTarget());
        // The loop target may be missing or unable to advance. Leaving here keeps currentFrame_
        // unchanged and guards the uses of currentAnimation_ that follow.
        if (!advances(currentAnimation_)) return;
        g = seconds * currentAnimation_->frameRate();
        // The remainder is below the frame count, which ends the loop. With 10 frames looping to
        // themselves, g = 47 leaves 37 after the subtraction and 7 after the wrap.
        if (animationName_ == currentAnimation_->loopTarget() || handOvers >= 64)
            g = std::fmod(g, currentAnimation_->frameCount());
    }
    // An infinite g becomes NaN in fmod, and NaN fails the loop test; both cases restart at frame
    // 0 instead of being carried into the next update.
    currentFrame_ = std::isfinite(g) ? g : 0;
}

// ---- placement -------------------------------------------------------------------------------

void KT3DModel::setPosition(sg::Point p) {
    // An unchanged value returns early in the placement setters, which saves rebuilding the matrix
    // and the parent's bounds.
    if (p == position_) return;
    sg::Node::setPosition(p);
    markDirty();
}

void KT3DModel::setScale(float s) {
    if (s == scaleX_) return;
    sg::Node::setScale(s);
    // The depth scale is held by this class, so a uniform scale has to set it here besides calling
    // sg::Node.
    scaleZ_ = s;
    markDirty();
}

void KT3DModel::setScaleX(float s) {
    if (s == scaleX_) return;
    sg::Node::setScaleX(s);
    markDirty();
}

void KT3DModel::setScaleY(float s) {
    if (s == scaleY_) return;
    sg::Node::setScaleY(s);
    markDirty();
}

void KT3DModel::setScaleZ(float s) {
    if (s == scaleZ_) return;
    scaleZ_ = s;
    markDirty();
}

void KT3DModel::setRotationX(float degrees) {
    if (degrees == rotationX_) return;
    rotationX_ = degrees;
    markDirty();
}

void KT3DModel::setRotationY(float degrees) {
    if (degrees == rotationY_) return;
    rotationY_ = degrees;
    markDirty();
}

void KT3DModel::setRotationZ(float degrees) {
    if (degrees == rotationZ_) return;
    rotationZ_ = degrees;
    markDirty();
}

void KT3DModel::setVertexZ(float z) {
    if (z == vertexZ_) return;
    sg::Node::setVertexZ(z);
    markDirty();
}

// M = S x R x T: the position is translated first, then rotated and scaled
// with the model; the depth of the translation is the node's vertex depth.
void KT3DModel::rebuildModelTransform() {
    // Without data the dirty flag stays set, so placement changes made during loading take effect
    // once the data is there.
    if (!modelData_ || !isModelTransformDirty_) return;
    float p = rotationX_ * kRadians, y = rotationY_ * kRadians, r = rotationZ_ * kRadians;
    float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
    // The combined turn about x, y and z, written by rows for column vectors. With rotationZ_ at
    // 90 alone, the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1), and the point (1, 0, 0) goes to (0,
    // -1, 0).
    const float rows[3][3] = {{cy * cr, cy * sr, -sy},
                              {sp * sy * cr - cp * sr, cp * cr + sp * sy * sr, sp * cy},
                              {sp * sr + cp * sy * cr, cp * sy * sr - sp * cr, cp * cy}};
    sg::Mat4 rotation;
    // Storage is by columns, hence col * 4 + row. The loop fills the 3x3 part; the other cells
    // keep what a default sg::Mat4 holds.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation.m[col * 4 + row] = rows[row][col];
    sg::Mat4 m = sg::Mat4::scaling(scaleX_, scaleY_, scaleZ_) * rotation *
                 sg::Mat4::translation(position_.x, position_.y, 0);
    // Overwrites the product's z translation, so the depth is neither scaled nor rotated. With
    // scale 2, no rotation and position (10, 5), the x and y translations are 20 and 10, while z
    // is exactly vertexZ_.
    m.m[14] = vertexZ_;
    modelTransform_ = m;
    // Comes after the new matrix is stored, since this model's bounds and nodeToParentTransform
    // are both read from it.
    if (parent_) kt::updateBoundsFromChildren(parent_);
    isModelTransformDirty_ = false;
    redrawMask_ = true;
}

void KT3DModel::transform() {
    if (!modelData_) return;
    rebuildModelTransform();
    sg::matrix::multiply(modelTransform_);
}

sg::AffineTransform KT3DModel::nodeToParentTransform() {
    // The model matrix places the model; its bounds are measured without
    // the translation, which moves them into the parent.
    return sg::AffineTransform{1, 0, 0, 1, modelTransform_.m[12], modelTransform_.m[13]};
}

void KT3DModel::fixBoundsUpwards() {
    sg::Rect r;
    const KT3DBounds& own = modelData_ ? modelData_->bounds3D() : KT3DBounds::empty();
    // Two cases leave the rectangle empty besides missing data: a matrix still zero from the
    // constructor, and bounds that hold no vertex, whose minimum lies above their maximum.
    if (modelData_ && modelTransform_.m[0] != 0 && own.min[0] <= own.max[0]) {
        sg::Mat4 m = modelTransform_;
        // The translation is removed here because nodeToParentTransform supplies it; keeping it
        // would count it twice.
        m.m[12] = m.m[13] = m.m[14] = 0;
        KT3DBounds box = modelData_->transformBounds(m);
        float width = box.max[0] - box.min[0];
        if (width > 0) r = sg::Rect(box.min[0], box.min[1], width, box.max[1] - box.min[1]);
    }
    CGBBox box;
    if (r.size.width > 0) {
        box.min = {r.minX(), r.minY()};
        box.max = {r.maxX(), r.maxY()};
    }
    // Runs for an empty rectangle too, so earlier bounds are replaced.
    kt::setBounds(this, box);
    kt::fixBoundsUpwardsRect(this, r);
}

// ---- colour ------------------------------------------------------------------------------------

bool KT3DModel::visitable() {
    if (!isVisible()) return false;
    // Alpha 0 alone does not hide the model, because an alpha offset may still raise the result
    // above zero.
    if (colorTransform_->alphaTransform() == 0 && colorTransform_->colorOffsetTransform().a == 0) return false;
    // A masked model is skipped in a visit unless maskVisitable_ has been set for it.
    return !masked_ || maskVisitable_;
}

void KT3DModel::setColor(sg::Color3B c) {
    colorTransform_->setColorTransform(c);
    redrawMask_ = true;
}

void KT3DModel::setOpacity(uint8_t o) {
    colorTransform_->setAlphaTransform(o);
    redrawMask_ = true;
}

void KT3DModel::setCurrentShader(const std::string& key) {
    // The same key returns early just when a program is set, so a lookup that found none before is
    // tried again.
    if (key == currentShader_ && shaderProgram()) return;
    if (key != currentShader_) redrawMask_ = true;
    currentShader_ = key;
    if (!key.empty()) setShaderProgram(sg::ShaderCache::shared().programForKey(key));
}

// ---- drawing -------------------------------------------------------------------------------------

void KT3DModel::visit(const sg::CullBox* box) {
    if (!visitable()) return;
    sg::Node::visit(box);
}

void KT3DModel::updateUniforms(const KTColorTransform& t) {
    sg::ShaderProgram* p = shaderProgram().get();
    if (GLint loc = kt::uniformLocation(p, kKTUniformColor); loc != -1) {
        // Not premultiplied: the model blends with the source alpha.
        sg::Color3B c = t.colorTransform();
        p->setUniform4f(loc, c.r / 255.f, c.g / 255.f, c.b / 255.f, t.alphaTransform() / 255.f);
    }
    if (GLint loc = kt::uniformLocation(p, kKTUniformColorOffset); loc != -1) {
        sg::Color4B o = t.colorOffsetTransform();
        p->setUniform4f(loc, o.r / 255.f, o.g / 255.f, o.b / 255.f, o.a / 255.f);
    }
    if (GLint loc = kt::uniformLocation(p, kKTUniformPaletteVCoord);
        loc != -1 && t.paletteTexture() && t.paletteRowOffset() >= 0) {
        // Spreads the row offsets over 0 to 1: in a palette 5 pixels high, row 2 gives 2 / 4 =
        // 0.5. The lower limit of 1 avoids dividing by zero for a palette of one row.
        float rows = static_cast<float>(std::max(t.paletteTexture()->pixelsHigh() - 1, 1));
        p->setUniform1f(loc, static_cast<float>(t.paletteRowOffset()) / rows);
    }
    if (GLint loc = kt::uniformLocation(p, kKTUniformMVMatrix); loc != -1)
        p->setUniformMatrix4fv(loc, sg::matrix::get(sg::matrix::Mode::ModelView).m);
    lighting_->setUniforms(p);
}

void KT3DModel::draw() {
    if (!modelData_) return;
    // Pushed just long enough to read the combination with the ancestors' transforms. t is a copy,
    // so it outlives the pop, which comes before the return for a missing program to keep the
    // stack balanced.
    KTColorTransform::pushColorTransform(*colorTransform_);
    KTColorTransform t = KTColorTransform::currentTransform();
    setCurrentShader(t.kt3DShader());
    if (!shaderProgram()) {
        // No program was found for the key, so the shaders are loaded and the lookup is repeated
        // once.
        KTShaders::ensureLoaded();
        setShaderProgram(sg::ShaderCache::shared().programForKey(currentShader_));
    }
    KTColorTransform::popColorTransform();
    sg::ShaderProgram* p = shaderProgram().get();
    if (!p) return;
    // Quads queued by 2D nodes go out before the depth test and culling change.
    sg::glstate::flushBatch();
    auto& gl = gfx::gl();
    gl.Enable(GL_BLEND);
    // The program must be current before the uniforms are set, since glUniform calls act on the
    // program in use.
    p->use();
    p->setUniformsForBuiltins();
    updateUniforms(t);
    // Plain alpha blending with the add equation, whatever a 2D node set before.
    KTColorTransform::restoreDefaultBlendEquation();
    sg::glstate::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_CULL_FACE);
    sg::glstate::bindVAO(modelData_->vaoBuffer());
    // setCurrentFrame and setAnimation can leave a frame outside the current animation. The range
    // is tested before the cast, because converting an unrepresentable float to an integer is
    // undefined. Frame 3.7 draws frame 3.
    if (currentAnimation_ && std::isfinite(currentFrame_) && currentFrame_ >= 0 &&
        currentFrame_ < static_cast<float>(currentAnimation_->frames())) {
        for (const auto& group : currentAnimation_->groupsAtFrame(static_cast<int64_t>(currentFrame_))) {
            // A group whose material has not loaded is left out, without holding back the other
            // groups.
            if (!group->material()->loaded()) continue;
            group->material()->bind(t.paletteTexture());
            // The last argument is a byte offset into the element buffer held by the vertex array,
            // not an address in memory.
            gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(group->faces().size()), GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(group->indexOffset()));
        }
    }
    // Unbound so that later element buffer bindings cannot alter this model's vertex array.
    sg::glstate::bindVAO(0);
    // Depth and culling belong to the model's own draw only.
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    // Counts once per drawn model, however many groups it has.
    sg::glstate::incrementDrawCalls();
}

// ---- masks -----------------------------------------------------------------------------------------

const KTMaskPtr& KT3DModel::getMask() const {
    // The getter returns a reference, so the null mask needs static storage.
    static const KTMaskPtr none;
    return none;
}

bool KT3DModel::needsMaskRedraw() {
    // Reading clears the flag, so one change is reported to a single caller.
    bool r = redrawMask_;
    redrawMask_ = false;
    return r;
}

void KT3DModel::install() {
    KTAssetFactory::makers().model3D = [](const std::string& url) -> sg::NodePtr {
        return KT3DModel::modelWithURL(url);
    };
}
