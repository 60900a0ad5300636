#pragma once
// Holders and the fitting utilities of every engine node.
//
// A holder is a clip with a rectangle (holderRect) into which code loads
// content later: a node, or a symbol of another layout library, scaled to
// fit. The loaded clip is the holder's child "holderContents"; while a
// symbol loads, an empty placeholder named "<library>_<link name>" marks
// the load as the holder's current one, so that a result that arrives
// after the holder was cleared or reloaded is dropped.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"

namespace KTNodeExtras {

// Scales the node so that its bounds fill the size at the offset (or fit
// inside it, centred along the slack axis, with preserve). An axis whose
// bounds are empty keeps its scale; the node is then placed at the offset.
void centerAndScaleIn(sg::Node& node, sg::Size size, sg::Point offset = {}, bool preserveAspectRatio = true);
// Centres the node's bounds on the size at the offset; scales unchanged.
void centerIn(sg::Node& node, sg::Size size, sg::Point offset = {});
// A point of another node's space in this node's space (through the
// world); a missing node stands for the world point (0, 0).
sg::Point pointFromNode(sg::Node& self, sg::Point point, sg::Node* node);
// This node's point in the other node's space; zero when it is missing.
sg::Point pointToNode(sg::Node& self, sg::Point point, sg::Node* node);

// The debug lines of a tree: depth tabs, then
// "[link(name)\t(x,y)\t[minx,miny,maxx,maxy <scroll offsets>]".
std::vector<std::string> debugContentsLines(sg::Node& node, int depth = 0);
// Logs those lines.
void debugPrintContents(sg::Node& node, int depth = 0);
// A pane's "[Scroll Off:(x,y) d:[(rx,ry), w,h] content:[w,h]]"; none for
// other clips.
std::optional<std::string> debugGetScrollOffsets(const KTMovieClip& clip);

}  // namespace KTNodeExtras

namespace KTHolder {

constexpr const char* kContentsName = "holderContents";
using Completion = std::function<void(const KTMovieClipPtr&)>;

// Replaces the holder's children by the node, fitted to the holder rectangle.
void loadToHolder(KTMovieClip& holder, const sg::NodePtr& node, bool preserveAspectRatio = true);

// Loads a library symbol into the holder. With a label, the loaded clip
// plays it (play) or stops on it; the completion gets the clip once it is
// in place.
struct Load {
    std::string library;  // the library's file URL text
    std::string linkage;
    std::optional<std::string> label;
    bool playLabel = false;
    Completion completion;
    bool preserveAspectRatio = false;
};
void loadToHolderFromLibrary(KTMovieClip& holder, const Load& load);
inline void loadToHolderFromLibrary(KTMovieClip& holder, const std::string& library, const std::string& linkage,
                                    bool preserveAspectRatio = false) {
    loadToHolderFromLibrary(holder, Load{library, linkage, std::nullopt, false, nullptr, preserveAspectRatio});
}
// The child key of a load: "<library>_<link name>".
std::string childKey(const std::string& library, const std::string& linkage);

}  // namespace KTHolder
