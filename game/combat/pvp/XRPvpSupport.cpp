#include "game/combat/pvp/XRPvpSupport.h"

#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Format.h"

namespace pvp {

float healthRatio(const Value& health, const Value& maximum) {
    if (!health.isNumber() && !health.isText()) return 0;
    const double max = maximum.doubleValue();
    if (!(max > 0)) return 0;
    const double ratio = health.doubleValue() / max;
    return std::isfinite(ratio) ? static_cast<float>(ratio) : 0.f;
}

std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

sg::NodePtr optionalAt(const KTMovieClip* root, const std::string& path) {
    sg::NodePtr node;
    const KTMovieClip* clip = root;
    size_t from = 0;
    while (clip) {
        const size_t bar = path.find('|', from);
        node = clip->findChildByName(std::string_view(path).substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos || !node) return node;
        clip = dynamic_cast<const KTMovieClip*>(node.get());
        from = bar + 1;
    }
    return nullptr;
}

sg::NodePtr labelOf(const sg::NodePtr& node) {
    if (std::dynamic_pointer_cast<KTLabel>(node) || std::dynamic_pointer_cast<KTStandInLabel>(node)) return node;
    if (auto clip = clipOf(node)) return clip->getChildByName("txt");
    return nullptr;
}

void setLabel(const sg::NodePtr& node, const std::string& value) { setText(labelOf(node), value); }

void setLabelColor(const sg::NodePtr& node, sg::Color3B colour) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(labelOf(node))) label->setTextColor(colour);
}

sg::Color3B labelColor(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(labelOf(node))) return label->textColor();
    return {255, 255, 255};
}

void setTouchable(const sg::NodePtr& node, bool on) {
    if (auto clip = clipOf(node)) {
        clip->setMouseEnabled(on);
        clip->setMouseChildren(on);
    }
}

std::string integerText(const Value& v) { return stringWithFormat("%d", static_cast<long long>(v.longValue())); }

void sound(KTLayerBase* screen, const std::string& name) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerPlaySound(screen, name);
}

void click(KTLayerBase* screen) {
    if (auto d = screen ? screen->baseDelegate() : nullptr) d->baseLayerPlayGenericClick(screen);
}

void askScene(KTLayerBase* screen, const std::string& identifier, const Value& params) {
    auto d = screen ? screen->baseDelegate() : nullptr;
    if (!d) return;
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

void openFightFromStart(KTLayerBase* screen, const Value& reply, bool duel) {
    if (reply.objectForKey("cannot_battle").boolValue()) return;
    if (auto d = screen ? screen->baseDelegate() : nullptr)
        d->dontUseBaseLayerDontUseThisSceneIdWithParams(screen, duel ? "XRDuelLayer" : "XRInvadeLayer", reply);
}

Value fightStartParams(const Value& opponentId, bool duel, bool arena) {
    Value params = Value::dictionary({{"opponent_id", opponentId},
                                      {"duel", Value(duel ? "1" : "0")},
                                      {"from_outside_battle", Value(true)}});
    if (arena) params.setObjectForKey(Value("arena"), Value(true));
    return params;
}

}  // namespace pvp
