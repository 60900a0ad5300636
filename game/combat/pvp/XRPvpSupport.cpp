/*
 * Small helpers for fight screens: safe arithmetic for bars, lookups in the clip tree, touch
 * switching and the two ends of a fight start. fightStartParams builds the request and
 * openFightFromStart turns its reply into a screen. The helpers keep no state, and the lookups
 * answer null or a default when a node is absent.
 */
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
    // Written as a negated test so that a NaN maximum is refused along with zero and negatives.
    // The ratio itself is not clamped: 30 of 120 gives 0.25, but 150 of 120 gives 1.25.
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
        // A node that is not a clip cannot be searched further, so for "a|b" with a plain node at
        // "a" the cast yields null and the loop ends without a result.
        clip = dynamic_cast<const KTMovieClip*>(node.get());
        from = bar + 1;
    }
    return nullptr;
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

void openFightFromStart(KTLayerBase* screen, const Value& reply, bool duel) {
    if (reply.objectForKey("cannot_battle").boolValue()) return;
    if (auto d = screen ? screen->baseDelegate() : nullptr)
        d->dontUseBaseLayerDontUseThisSceneIdWithParams(screen, duel ? "XRDuelLayer" : "XRInvadeLayer", reply);
}

Value fightStartParams(const Value& opponentId, bool duel, bool arena) {
    Value params = Value::dictionary({{"opponent_id", opponentId},
                                      {"duel", Value(duel ? "1" : "0")},
                                      {"from_outside_battle", Value(true)}});
    // Outside the arena the key is left out altogether rather than sent as false.
    if (arena) params.setObjectForKey(Value("arena"), Value(true));
    return params;
}

}  // namespace pvp
