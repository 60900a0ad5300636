/*
 * Gives the item screens null-tolerant access to clips, labels and the screen's delegate. Paths
 * are resolved by nodeAt, and the helpers that take a node do nothing or return an empty result
 * when there is none, so calls can be chained without checks. The countdown functions work in
 * seconds: progressLeft gives what remains, and progressFraction turns that and the duration into
 * the share gone. Sounds and requests go to the delegate and are dropped without one.
 */
#include "game/store/shop/XRShopClips.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRProgressInfo.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Clock.h"

namespace shopclips {

sg::NodePtr nodeAt(const sg::NodePtr& root, std::string_view path) {
    auto clip = clipOf(root);
    return clip ? clip->getChildByNameSequence(path) : nullptr;
}

// A wrapper is tried first because it takes its text through its own setLabelText; other nodes are
// left to the shell's helper.
void setText(const sg::NodePtr& node, const std::string& value) {
    if (!node) return;
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(value);
        return;
    }
    shell::setLabelText(node, value);
}

void setTextAt(const sg::NodePtr& root, std::string_view path, const std::string& value) {
    setText(nodeAt(root, path), value);
}

std::string textOf(const sg::NodePtr& node) {
    if (auto label = labelOf(node)) {
        auto t = label->string();
        return t ? t->string() : std::string();
    }
    if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) return standIn->text;
    return std::string();
}

void setTextColor(const sg::NodePtr& node, sg::Color3B color) {
    if (auto label = labelOf(node)) label->setTextColor(color);
}

void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}

void moveBy(const sg::NodePtr& node, float dx, float dy) {
    if (!node) return;
    const sg::Point p = node->position();
    node->setPosition(sg::Point(p.x + dx, p.y + dy));
}

// Removal matches event, target and handler together, so listeners for other handlers on the node
// stay. A node that is not a clip, or a null target, returns before the removal and keeps the
// earlier listener.
void listen(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler, const Value& params) {
    auto clip = clipOf(node);
    if (!clip || !target) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

float boundsWidth(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.x - box.min.x : 0;
}

float boundsHeight(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.y - box.min.y : 0;
}

int labelIndex(const KTMovieClip& clip, std::string_view label) {
    for (const auto& [index, frame] : clip.indexedFrameLabels())
        if (frame && frame->label == label) return index;
    return -1;
}

std::string text(std::string_view key, std::string_view english) { return XRViewData::localized(key, english); }

std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values) {
    return XRViewData::localized(key, english, values);
}

int64_t number(const Value& v) { return v.longValue(); }

// Without an XRProgressInfo, time_stamp counts as the start in seconds since 1970: with a total of
// 600 and a start 100 seconds ago, 500 are left. The difference is not clamped, so it turns
// negative once the time is over.
double progressLeft(const Value& progress) {
    if (auto info = std::dynamic_pointer_cast<XRProgressInfo>(progress.asDictionary())) return info->time_left_number();
    const Value stamp = progress.objectForKey("time_stamp");
    if (!stamp.isNil())
        return progress.objectForKey("time_total_number").doubleValue() - (secondsSince1970() - stamp.doubleValue());
    return progress.objectForKey("time_left_number").doubleValue();
}

double progressTotal(const Value& progress) { return progress.objectForKey("time_total_number").doubleValue(); }

float progressFraction(double remaining, double duration) {
    // Written as a negation so that a NaN duration takes this branch too.
    if (!(duration > 0)) return remaining > 0 ? 0.0f : 1.0f;
    const double f = 1.0 - remaining / duration;
    // With 150 of 600 seconds left the share is 0.75. NaN needs its own test because clamp would
    // hand it back unchanged.
    return static_cast<float>(std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0));
}

void click(KTLayerBase* layer) {
    if (auto d = layer ? layer->baseDelegate() : nullptr) d->baseLayerPlayGenericClick(layer);
}

void sound(KTLayerBase* layer, const std::string& name) {
    if (auto d = layer ? layer->baseDelegate() : nullptr) d->baseLayerPlaySound(layer, name);
}

void ask(KTLayerBase* layer, const std::string& identifier, const Value& params) {
    auto d = layer ? layer->baseDelegate() : nullptr;
    if (!d) return;
    if (params.isAbsent()) d->baseLayerGetSceneInformation(layer, Value(identifier));
    else d->baseLayerGetSceneInformationWithParams(layer, Value(identifier), params);
}

}  // namespace shopclips
