#pragma once
// The frames of a timeline: keyframes (the state of one child at one frame
// and how it moves to the next keyframe), action frames (play, stop, go to),
// frame labels (optionally with a sequence of sprite frames), and the eased
// tween (cubic segments and the ease action that applies them).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/foundation/XmlReader.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Node.h"

// Attribute conversions of the library format.
namespace KTAttr {
// Decimal integer at the start after white space (optional sign); else 0.
int64_t integer(std::string_view text);
// Decimal number at the start after white space; else 0.
double real(std::string_view text);
// True only for exactly "1".
bool flag1(std::string_view text);
// True when, after white space, a sign and leading zeros, it begins with
// Y, y, T, t or a digit 1-9.
bool boolean(std::string_view text);
// Attribute readers over an attribute dictionary (absent gives fallback).
int64_t integerFor(const Value& attrs, std::string_view key, int64_t fallback);
double realFor(const Value& attrs, std::string_view key, double fallback);
bool flag1For(const Value& attrs, std::string_view key);
bool booleanFor(const Value& attrs, std::string_view key, bool fallback);
// The text of an attribute, or nullopt when absent.
std::optional<std::string> textFor(const Value& attrs, std::string_view key);
bool has(const Value& attrs, std::string_view key);
// The same readers straight over the parser's attributes (no copies).
int64_t integerFor(const XmlAttributes& attrs, std::string_view key, int64_t fallback);
double realFor(const XmlAttributes& attrs, std::string_view key, double fallback);
bool flag1For(const XmlAttributes& attrs, std::string_view key);
bool booleanFor(const XmlAttributes& attrs, std::string_view key, bool fallback);
std::optional<std::string> textFor(const XmlAttributes& attrs, std::string_view key);
bool has(const XmlAttributes& attrs, std::string_view key);
}  // namespace KTAttr

class KTFrame {
public:
    virtual ~KTFrame() = default;
    int frameIndex() const { return frameIndex_; }
    void setFrameIndex(int index) { frameIndex_ = index; }
    void initWithDict(const Value& attrs);

protected:
    template <class Attrs>
    void init(const Attrs& attrs);
    int frameIndex_ = 0;
};

class KTBezierSegment {
public:
    float startY = 0, ctrl1Y = 0, ctrl2Y = 0, endY = 0;
    float segmentStart = 0, segmentDuration = 0;
    static KTBezierSegment bezierSegmentWithStartCtrl1Ctrl2EndAndSegmentStart(sg::Point start, sg::Point ctrl1,
                                                                            sg::Point ctrl2, sg::Point end,
                                                                            float segmentStart);
    // The curve's y at parameter v (0..1).
    float valueAt(float v) const;
};
using KTBezierSegments = std::vector<KTBezierSegment>;

// Reads "control_points": nullopt for a malformed count (anything other
// than 2 or 2 + 6n numbers), an empty list for exactly 2.
std::optional<KTBezierSegments> parseControlPoints(std::string_view text);

// The eases of one document: keyframes that spell the same control points
// share one immutable list of segments.
class KTEaseTable {
public:
    // The segments of that text; null for a malformed list.
    std::shared_ptr<const KTBezierSegments> segmentsFor(std::string_view controlPoints);
    void clear() { eases_.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::shared_ptr<const KTBezierSegments>, Hash, std::equal_to<>> eases_;
};

class KTKeyframe;
using KTKeyframePtr = std::shared_ptr<KTKeyframe>;

class KTKeyframe : public KTFrame {
public:
    bool tweenTo = false;
    uint8_t colorPercent[3] = {255, 255, 255};
    float x = 0, y = 0;
    float scaleX = 1, scaleY = 1;
    float rotation = 0;
    float skewX = 0, skewY = 0;
    float alpha = 1;
    float blurX = 0, blurY = 0;
    int blendMode = 0;
    uint8_t colorOffset[4] = {0, 0, 0, 0};
    // The ease of the tween that ends at this keyframe; null without one.
    std::shared_ptr<const KTBezierSegments> tweenBezierSegments;
    KTKeyframePtr nextKeyframe;

    static KTKeyframePtr frameWithDict(const Value& attrs);
    // Eases come from the table when one is given.
    static KTKeyframePtr frameWithAttributes(const XmlAttributes& attrs, KTEaseTable* eases = nullptr);
    void initWithDict(const Value& attrs);

    // Puts the node into this keyframe's state.
    void setAssetAttributes(sg::Node* node) const;
    // Makes this (scratch) keyframe the state between from and to at time
    // seconds, with the given frame interval.
    void setWithInterpolationFromToAtTimeForInterval(const KTKeyframe& from, const KTKeyframe& to, float time,
                                                     float interval);
    // The action that takes a node from the start state to this keyframe,
    // or null when nothing differs.
    sg::ActionIntervalPtr getActionsFromWithDurationTweenDuration(const KTKeyframe& start, float duration,
                                                                  float tweenDuration) const;
    // Starts that action on the node, or parks it as the node's pending
    // action when the owning clip is not running its updates.
    void setAssetAnimationFromWithDurationAndTweenDurationInScene(sg::Node* node, const KTKeyframe& start,
                                                                  float duration, float tweenDuration,
                                                                  bool inScene) const;
    // The blend-mode names in table order.
    static const std::vector<std::string>& getBlendModeMap();

private:
    template <class Attrs>
    void init(const Attrs& attrs, KTEaseTable* eases = nullptr);
};

class KTActionFrame;
using KTActionFramePtr = std::shared_ptr<KTActionFrame>;

class KTActionFrame : public KTFrame {
public:
    enum Type { None = -1, Play = 0, Stop = 1, GotoAndPlay = 2, GotoAndStop = 3 };
    int actionType = None;
    int frameTarget = -1;
    std::optional<std::string> childTarget;

    static KTActionFramePtr frameWithDict(const Value& attrs);
    static KTActionFramePtr frameWithAttributes(const XmlAttributes& attrs);
    void initWithDict(const Value& attrs);
    KTActionFramePtr getChildActionFrame() const;
    static const std::vector<std::string>& getActionMap();

private:
    template <class Attrs>
    void init(const Attrs& attrs);
};

class KTFrameLabel;
using KTFrameLabelPtr = std::shared_ptr<KTFrameLabel>;

class KTFrameLabel : public KTFrame {
public:
    std::string label;
    static KTFrameLabelPtr frameWithDict(const Value& attrs);
    static KTFrameLabelPtr frameWithAttributes(const XmlAttributes& attrs);
    void initWithDict(const Value& attrs);
    void appendSequence(std::string name);
    // The sprite-frame names, or null when the label has none.
    const std::vector<std::string>* sequence() const { return mutableSequence_ ? &*mutableSequence_ : nullptr; }

private:
    template <class Attrs>
    void init(const Attrs& attrs);
    std::optional<std::vector<std::string>> mutableSequence_;
};

// Wraps the parallel group of a keyframe tween and hands it the eased
// progress. An empty segment list leaves the progress linear.
class KTBezierEase : public sg::ActionEase {
public:
    KTBezierEase(sg::ActionIntervalPtr inner, std::shared_ptr<const KTBezierSegments> segments, float offset);
    static std::shared_ptr<KTBezierEase> actionWithActionAndSegmentsWithOffset(
        sg::ActionIntervalPtr inner, std::shared_ptr<const KTBezierSegments> segments, float offset);
    sg::ActionPtr copy() const override;
    void update(float t) override;
    // The eased progress for t (moves the current segment forward).
    float easedValue(float t);
    size_t currentSegment() const { return currentSegment_; }
    float offset() const { return offset_; }

private:
    std::shared_ptr<const KTBezierSegments> segments_;
    size_t currentSegment_ = 0;
    float offset_ = 0;
};
