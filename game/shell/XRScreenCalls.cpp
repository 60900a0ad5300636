/*
 * Carries a screen's requests to its delegate or factory and writes text into labels that may sit
 * inside a wrapper clip. The screen calls look up their receiver each time and drop the request
 * when the screen or the receiver is null. The label calls first resolve the node, either to
 * itself or to its "txt" child, and then write or tint what they found.
 */
#include "game/shell/XRScreenCalls.h"

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRBases.h"

namespace shell {

void sound(KTLayerBase* screen, const std::string& name) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerPlaySound(screen, name);
}

void click(KTLayerBase* screen) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerPlayGenericClick(screen);
}

void askScene(KTLayerBase* screen, const std::string& identifier, const Value& params) {
    auto d = screen ? screen->baseDelegate() : nullptr;
    if (!d) return;
    // The test is for absent parameters, so an empty dictionary still goes out as parameters.
    if (params.isAbsent()) d->baseLayerGetSceneInformation(screen, Value(identifier));
    else d->baseLayerGetSceneInformationWithParams(screen, Value(identifier), params);
}

void submit(KTLayerBase* screen, const std::string& action, const Value& params) {
    if (auto f = screen ? screen->factory() : nullptr) f->submitUserActionWithParams(Value(action), params);
}

void setTitle(KTLayerBase* screen, const std::string& title) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerSetTitleString(screen, title);
}

void setScrollHeight(KTLayerBase* screen, float height, bool toOrigin) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerSetScrollContentHeightAndGotoOrigin(screen, height, toOrigin);
}

// A wrapper's "txt" child is returned whatever its type, so a caller that needs a real KTLabel
// must cast again, as setLabelColor does.
sg::NodePtr labelOf(const sg::NodePtr& node) {
    if (std::dynamic_pointer_cast<KTLabel>(node) || std::dynamic_pointer_cast<KTStandInLabel>(node)) return node;
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node)) return clip->getChildByName("txt");
    return nullptr;
}

void setLabel(const sg::NodePtr& node, const std::string& value) { setLabelText(labelOf(node), value); }

void setLabelColor(const sg::NodePtr& node, sg::Color3B colour) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(labelOf(node))) label->setTextColor(colour);
}

std::shared_ptr<KTLabel> textLabelOf(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) return label;
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
    return clip ? std::dynamic_pointer_cast<KTLabel>(clip->getChildByName("txt")) : nullptr;
}

void setTextLabel(const sg::NodePtr& node, const std::string& value) {
    if (auto label = textLabelOf(node)) setLabelText(label, value);
    else setLabelText(node, value);
}

// Only a plain label has its markup processed here. An attributed label gets the raw text, since
// processing it first would take away the tags it reads itself.
void setMarkedText(const sg::NodePtr& node, const std::string& text) {
    auto label = textLabelOf(node);
    if (!label || std::dynamic_pointer_cast<KTAttributedLabel>(label)) {
        setTextLabel(node, text);
        return;
    }
    // Read with the label's own style, as an attributed label reads them.
    label->setString(KTText(text).processAttributesIfApplicable(*label->properties()));
}

}  // namespace shell
