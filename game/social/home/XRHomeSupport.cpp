/*
 * Null-tolerant helpers for labels, ratios and shell calls: a node that is no label, or a screen
 * without a shell, turns the call into a no-op.
 */
#include "game/social/home/XRHomeSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/ui/screens/KTLayerBase.h"

namespace home {

void alignTop(const sg::NodePtr& node) {
    if (auto label = labelOf(node)) label->setVerticalAlignment(0);
}

void setLabelColor(const sg::NodePtr& node, sg::Color3B colour) {
    if (auto label = labelOf(node)) label->setTextColor(colour);
}

float clampedRatio(double numerator, double denominator) {
    const double q = numerator / denominator;
    // 0 / 0 gives NaN, which std::clamp would hand back unchanged, so it is caught first; 5 / 0 is
    // infinite and clamps to 1.
    if (std::isnan(q)) return 0;
    return static_cast<float>(std::clamp(q, 0.0, 1.0));
}

void sound(KTLayerBase* screen, const std::string& name) {
    if (auto shell = screen ? screen->baseDelegate() : nullptr) shell->baseLayerPlaySound(screen, name);
}

void askScene(KTLayerBase* screen, const std::string& identifier, const Value& params) {
    auto shell = screen ? screen->baseDelegate() : nullptr;
    if (!shell) return;
    if (params.isAbsent())
        shell->baseLayerGetSceneInformation(screen, Value(identifier));
    else
        shell->baseLayerGetSceneInformationWithParams(screen, Value(identifier), params);
}

}  // namespace home
