/*
 * Fits loaded content into holder clips, and places, converts and prints nodes.
 * loadToHolderFromLibrary clears the holder, adds an empty placeholder under the load's key and
 * starts the load with the placeholder as its target. The answer returns to that placeholder,
 * which checks that it is still the holder's child, moves the clip to its label and hands it to
 * loadToHolder. There the clip is scaled by centerAndScaleIn and takes the placeholder's place.
 */
#include "framework/display/input/KTHolder.h"

#include <cstdio>

#include "framework/display/image/KTImageReference.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

namespace {

// The placeholder of a pending symbol load. It is also the load's
// requester: a holder cleared meanwhile has released it, and the load
// then builds nothing.
class KTHolderPlaceholder : public KTMovieClip {
    XR_OBJECT(KTHolderPlaceholder, KTMovieClip)
public:
    // Weak, because the holder owns the placeholder as a child; a strong pointer back would keep
    // both alive.
    std::weak_ptr<KTMovieClip> holder;
    KTHolder::Completion completion;

    void loadedToHolder(const Value& answer) {
        auto self = sharedSelfAs<KTHolderPlaceholder>();  // loading replaces it in the holder
        Value params = answer["params"];
        // Two loads of the same symbol share one key, so the child found under it is also compared
        // with this object by address.
        auto h = holder.lock();
        // Cleared or reloaded meanwhile: the late result is dropped.
        if (!h || h->findChildByName(params["childKey"].stringValue()).get() != this) return;
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(answer["mv"].asObject());
        // A null answer, or an object that is not a KTMovieClip, ends here: the placeholder stays
        // and the completion is not called.
        if (!clip) {
            XR_LOG_WARNING("holder %@: %@ could not be loaded", h->instanceName(), params["childKey"]);
            return;
        }
        clip->setVisible(true);
        // The jump comes before the fit, so centerAndScaleIn measures the clip at its label.
        if (params["label"].isText()) {
            if (params["playLabel"].boolValue()) clip->gotoAndPlay(params["label"]);
            else clip->gotoAndStop(params["label"]);
        }
        KTHolder::loadToHolder(*h, clip, params["preserveAspect"].boolValue());
        if (completion) completion(clip);
    }
};

}  // namespace

// The text must match the selector that loadToHolderFromLibrary passes, since the answer is
// delivered by this name.
XR_HANDLERS(KTHolderPlaceholder, XR_HANDLER("loadedToHolder:", loadedToHolder));

// ---- fitting --------------------------------------------------------------------------------

namespace KTNodeExtras {

void centerAndScaleIn(sg::Node& node, sg::Size size, sg::Point offset, bool preserve) {
    sg::Rect b = kt::getBounds(&node).rect();
    float bw = b.size.width, bh = b.size.height;
    // An empty axis cannot be fitted: it keeps its scale (no division by 0).
    bool fitX = bw > 0, fitY = bh > 0;
    float sx = fitX ? size.width / bw : node.scaleX();
    float sy = fitY ? size.height / bh : node.scaleY();
    sg::Point pos = offset;
    // The smaller ratio serves both axes. Bounds of 50 by 50 with origin (10, 0) in a size of 100
    // by 50 at offset (0, 0) give ratios 2 and 1, so s is 1; x becomes -10, then gains (100 - 50)
    // / 2 and ends at 15, which puts the left edge at 25.
    if (preserve && fitX && fitY) {
        float s = std::min(sx, sy);
        sx = sy = s;
        pos = {offset.x - b.origin.x * s, offset.y - b.origin.y * s};
        if (size.height / bh <= size.width / bw) pos.x += (size.width - bw * s) / 2;
        else pos.y += (size.height - bh * s) / 2;
    } else {
        // Reached without preserve, or with it when an axis is empty; each axis is then fitted on
        // its own.
        if (fitX) pos.x = offset.x - b.origin.x * sx;
        if (fitY) pos.y = offset.y - b.origin.y * sy;
    }
    node.setScaleX(sx);
    node.setScaleY(sy);
    node.setPosition(pos);
}

void centerIn(sg::Node& node, sg::Size size, sg::Point offset) {
    sg::Rect b = kt::getBounds(&node).rect();
    node.setPosition({offset.x + size.width * 0.5f - b.size.width * 0.5f,
                      offset.y - size.height * 0.5f - b.size.height * 0.5f});
}

sg::Point pointFromNode(sg::Node& self, sg::Point point, sg::Node* node) {
    sg::Point world = node ? node->convertToWorldSpace(point) : sg::Point{};
    return self.convertToNodeSpace(world);
}

sg::Point pointToNode(sg::Node& self, sg::Point point, sg::Node* node) {
    return node ? pointFromNode(*node, point, &self) : sg::Point{};
}

std::optional<std::string> debugGetScrollOffsets(const KTMovieClip& clip) {
    if (!clip.isScrollView()) return std::nullopt;
    char buf[256];
    sg::Point s = clip.scrollPosition();
    sg::Rect r = clip.scrollRect();
    sg::Size c = clip.getContentSize();
    std::snprintf(buf, sizeof buf, "[Scroll Off:(%f,%f) d:[(%f,%f), %f,%f] content:[%f,%f]]", s.x, s.y, r.origin.x,
                  r.origin.y, r.size.width, r.size.height, c.width, c.height);
    return std::string(buf);
}

namespace {
// Writes a node's line before those of its children. Text beyond the 512 byte buffer is cut off;
// the tabs and the link name are added outside it.
void collectLines(sg::Node& node, int depth, std::vector<std::string>& lines) {
    auto* clip = dynamic_cast<KTMovieClip*>(&node);
    std::string name = clip ? clip->getName() : std::string();
    std::string scroll;
    if (clip)
        if (auto s = debugGetScrollOffsets(*clip)) scroll = *s;
    CGBBox b = kt::getBounds(&node);
    char buf[512];
    std::snprintf(buf, sizeof buf, "(%s)\t(%f,%f)\t[%f,%f,%f,%f %s]", name.empty() ? "none" : name.c_str(),
                  node.position().x, node.position().y, b.min.x, b.min.y, b.max.x, b.max.y, scroll.c_str());
    lines.push_back(std::string(static_cast<size_t>(depth), '\t') + "[" +
                    (clip ? clip->linkageName() : std::string(node.className())) + buf);
    for (auto& child : node.children()) {
        // A clip descends only into clips; the engine's node into every node.
        if (clip && !dynamic_cast<KTMovieClip*>(child.get())) continue;
        collectLines(*child, depth + 1, lines);
    }
}
}  // namespace

std::vector<std::string> debugContentsLines(sg::Node& node, int depth) {
    std::vector<std::string> lines;
    collectLines(node, depth, lines);
    return lines;
}

void debugPrintContents(sg::Node& node, int depth) {
    for (auto& line : debugContentsLines(node, depth)) XR_LOG("%@", line);
}

}  // namespace KTNodeExtras

// ---- holders ----------------------------------------------------------------------------------

namespace KTHolder {

std::string childKey(const std::string& library, const std::string& linkage) { return library + "_" + linkage; }

// The old children go first, so a null node leaves the holder empty.
void loadToHolder(KTMovieClip& holder, const sg::NodePtr& node, bool preserve) {
    holder.removeAllChildren();
    if (!node) return;
    KTNodeExtras::centerAndScaleIn(*node, holder.holderSize(), holder.holderPosition(), preserve);
    holder.addChildWithName(node, kContentsName);
}

namespace {
// An image reference to a library symbol loads it through the holder (the
// image library offers the seam; any program that links holders has it).
[[maybe_unused]] const bool kXMLReferencesLoadAtStart =
    (KTImageReference::setHolderLoader([](KTMovieClip& holder, const std::string& xml, const std::string& linkage,
                                          const std::string& frameLabel, const KTImageReference::Completion& done,
                                          bool preserve) {
         // playLabel is true here, so a given label is played; an empty one leaves the option
         // unset and no jump takes place.
         Load load{xml, linkage, std::nullopt, true, nullptr, preserve};
         if (!frameLabel.empty()) load.label = frameLabel;
         if (done) load.completion = [done](const KTMovieClipPtr& clip) { done(Value(ObjectPtr(clip))); };
         loadToHolderFromLibrary(holder, load);
     }),
     true);
}  // namespace

void loadToHolderFromLibrary(KTMovieClip& holder, const Load& load) {
    holder.removeAllChildren();
    std::string key = childKey(load.library, load.linkage);
    Value params = Value::dictionary({{"preserveAspect", load.preserveAspectRatio}, {"childKey", key}});
    if (load.label) {
        params.setObjectForKey("label", Value(*load.label));
        params.setObjectForKey("playLabel", Value(load.playLabel));
    }
    auto placeholder = std::make_shared<KTHolderPlaceholder>();
    placeholder->holder = holder.sharedSelfAs<KTMovieClip>();
    placeholder->completion = load.completion;
    // Added before the load starts, so that loadedToHolder finds it by key whenever the answer
    // arrives. Once this function returns, the holder's child list keeps the placeholder alive, as
    // the loader gets a weak reference.
    holder.addChildWithName(placeholder, key);
    // With either name empty, nothing is loaded and the completion does not run.
    if (load.library.empty() || load.linkage.empty()) return;
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(load.library, load.linkage, placeholder->weakSelf(),
                                                           "loadedToHolder:", params);
}

}  // namespace KTHolder
