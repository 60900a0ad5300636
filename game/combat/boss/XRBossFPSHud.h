#pragma once
// The small clips of the first-person boss fight: the health bar with the
// fight's countdown, the sliding three-colour bar of the challenge and
// stagger bars, the stagger countdown circle drawn as a fan, and the loading
// popup the shell shows while an attack is under way.

#include <array>
#include <memory>

#include "framework/ui/text/KTTimer.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRProgressFan.h"
#include "platform/scenegraph/ShaderProgram.h"

class KTLayerBase;

class XRBossFPSFightHealthBar : public KTCustomType, public KTTimerDelegate {
    XR_OBJECT(XRBossFPSFightHealthBar, KTCustomType)
public:

    // Fills the bar from a fight dictionary (or nothing) and a sub-boss
    // entry (or nothing); answers the countdown to keep in place of the one
    // given.
    std::shared_ptr<KTTimer> populateWithDictionarySubBossDictionaryTimerAndLoader(const Value& fight,
                                                                                  const Value& subBoss,
                                                                                  std::shared_ptr<KTTimer> timer,
                                                                                  KTLayerBase* loader);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    // The icon of a hero class id ("empire_battle/icon_dead.png" for others).
    static const char* classIconFor(int64_t classId);
    // The summoner's line ("NAME'" after a final s, else "NAME's").
    static std::string creatorLine(const std::string& name);
    // health / maximum; 0 when the maximum is not positive.
    static float fraction(double health, double maximum);
    // The last fractions given to the boss and sub-boss bars (-1: none yet).
    float bossProgress() const { return bossProgress_; }
    float subBossProgress() const { return subBossProgress_; }

private:
    float bossProgress_ = -1, subBossProgress_ = -1;
};

class XRBossFPSStaggerProgressBar : public KTCustomType {
    XR_OBJECT(XRBossFPSStaggerProgressBar, KTCustomType)
public:
    static constexpr float kSeconds = 0.25f;
    // The bar's fraction of its full width and the fraction at which it
    // counts as full.
    void setProgressMaxProgress(float progress, float maxProgress);
};

class XRBossFPSProgressCircleDelegate {
public:
    virtual ~XRBossFPSProgressCircleDelegate() = default;
    virtual float getStaggerTimerProgress() = 0;
};

class XRBossFPSProgressCircle : public XRDelegatedClip {
    XR_OBJECT(XRBossFPSProgressCircle, XRDelegatedClip)
public:
    static constexpr float kRadius = 16.5f;
    static constexpr int kBlendMode = 6;  // additive

    // The box (-16.5, -16.5) to (16.5, 16.5), whatever it draws.
    static CGBBox fixedBounds();
    void visit(const sg::CullBox* box) override;
    void draw() override;
    ObjectPtr progressCircleDelegate() const { return movieClipDelegate(); }

    // Fills the fan for a progress (clamped to 0..1, no number counting as
    // 0) and an alpha; answers the vertex count.
    unsigned buildFan(float progress, float alpha);
    unsigned vertexCount() const { return vertexCount_; }
    const std::array<float, shell::kProgressFanFloats>& vertices() const { return vertices_; }
    const std::array<float, 4>& lastColor() const { return color_; }
    int lastBlendMode() const { return lastBlendMode_; }

private:
    std::array<float, shell::kProgressFanFloats> vertices_{};
    std::array<float, 4> color_{};
    unsigned vertexCount_ = 0;
    int lastBlendMode_ = -1;
    std::weak_ptr<sg::ShaderProgram> program_;
    int colorLocation_ = -1;
};

class XRBossFPSLoadingPopup : public XRLoadingPopup {
    XR_OBJECT(XRBossFPSLoadingPopup, XRLoadingPopup)
public:
    std::string loadingLinkage() const override { return "loading_fps"; }
};
