/*
 * Reads timeline attributes, from a dictionary or from XML, into keyframes, action frames and
 * labels, and turns keyframes into node state and tweens. The conversions are lenient: a missing
 * attribute takes its default, and a number that can't be read becomes 0. A keyframe can be
 * applied to a node directly, mixed from two others, or compared with an earlier one to build
 * actions for just the properties that differ. A control point list becomes Bezier segments laid
 * end to end, and KTBezierEase uses them to bend the progress of those actions.
 */
#include "framework/display/library/KTFrames.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/library/KTTimelineTarget.h"

// ---- attribute conversions -----------------------------------------------------------

namespace KTAttr {

namespace {
// Tests the characters itself, so the result doesn't depend on the locale. Text of blanks alone
// gives t.size(), which is still a valid start for substr in real().
size_t skipSpace(std::string_view t, size_t i = 0) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < t.size() && space(t[i])) ++i;
    return i;
}
}  // namespace

// Reads blanks, one sign and then digits, and stops at the first other character: " -12px" gives
// -12 and "abc" gives 0.
int64_t integer(std::string_view text) {
    size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The limit leaves room for one more digit, so v * 10 + 9 can't overflow. Digits beyond it
        // are dropped, and v stays far above the int range, so clampedInt still ends at its limit.
        if (v < (INT64_MAX - 9) / 10) v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

double real(std::string_view text) {
    std::string_view s = text.substr(skipSpace(text));
    // Only the decimal form: no hexadecimal, no inf or nan words.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The number proper starts after the sign, because from_chars doesn't accept a leading plus;
    // the sign is put back at the end.
    const size_t first = i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    // A lone sign or point has no digits and reads as 0.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent counts only when a digit follows, so "2e+" reads as 2 while "1.5e3x" reads
        // as 1500.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data() + first, s.data() + i, v);
    if (ec == std::errc::invalid_argument || (ec == std::errc() && end != s.data() + i))
        v = std::strtod(std::string(s.substr(first, i - first)).c_str(), nullptr);
    // Past the range of a double (either way) reads as 0, as an infinity would.
    else if (ec != std::errc()) return 0;
    if (!std::isfinite(v)) return 0;
    return negative ? -v : v;
}

// Stricter than boolean(): the text must be exactly "1", so " 1" and "true" are both false.
bool flag1(std::string_view text) { return text == "1"; }

// After blanks, one sign and leading zeros, the next character alone decides. "yes", "-1" and
// "007" are true; "no", "0" and "0.5" are false, the last because the point stops the scan.
bool boolean(std::string_view text) {
    size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::string> textFor(const Value& attrs, std::string_view key) {
    Value v = attrs.objectForKey(key);
    if (v.isAbsent()) return std::nullopt;
    return v.stringValue();
}

// The fallback stands in for an absent key only. A key whose text isn't a number gives 0, so
// scaleX="abc" is read by realFor as 0 and not as the default of 1.
int64_t integerFor(const Value& attrs, std::string_view key, int64_t fallback) {
    auto t = textFor(attrs, key);
    return t ? integer(*t) : fallback;
}

double realFor(const Value& attrs, std::string_view key, double fallback) {
    auto t = textFor(attrs, key);
    return t ? real(*t) : fallback;
}

bool flag1For(const Value& attrs, std::string_view key) {
    auto t = textFor(attrs, key);
    return t && flag1(*t);
}

bool booleanFor(const Value& attrs, std::string_view key, bool fallback) {
    auto t = textFor(attrs, key);
    return t ? boolean(*t) : fallback;
}

bool has(const Value& attrs, std::string_view key) { return attrs.hasKey(key); }

// The XML overloads mirror the dictionary ones so that the init templates below work with either
// source. The fallback rules have to stay the same in both sets, or the same frame would load
// differently.
std::optional<std::string> textFor(const XmlAttributes& attrs, std::string_view key) {
    const char* t = attrs.find(key);
    return t ? std::optional<std::string>(t) : std::nullopt;
}

int64_t integerFor(const XmlAttributes& attrs, std::string_view key, int64_t fallback) {
    const char* t = attrs.find(key);
    return t ? integer(t) : fallback;
}

double realFor(const XmlAttributes& attrs, std::string_view key, double fallback) {
    const char* t = attrs.find(key);
    return t ? real(t) : fallback;
}

bool flag1For(const XmlAttributes& attrs, std::string_view key) {
    const char* t = attrs.find(key);
    return t && flag1(t);
}

bool booleanFor(const XmlAttributes& attrs, std::string_view key, bool fallback) {
    const char* t = attrs.find(key);
    return t ? boolean(t) : fallback;
}

bool has(const XmlAttributes& attrs, std::string_view key) { return attrs.find(key) != nullptr; }

}  // namespace KTAttr

// ---- frames -----------------------------------------------------------------------------

namespace {
int clampedInt(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}
// Keeps the low 8 bits in two's complement, so negative colour offsets survive as bytes: -1 is
// stored as 255 and -56 as 200.
uint8_t lowByte(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF); }
// value * 255 truncated toward zero, low 8 bits.
uint8_t percentByte(double v) {
    // For example 0.5 gives 127.5 and is stored as 127, while 2 gives 510 and wraps to 254. The
    // size check keeps the cast to int64_t defined.
    double scaled = v * 255.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15) return 0;
    return lowByte(static_cast<int64_t>(scaled));
}
// Clamped first, because converting a double beyond the float range is undefined.
float toFloat(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}
}  // namespace

void KTFrame::initWithDict(const Value& attrs) { init(attrs); }

template <class Attrs>
void KTFrame::init(const Attrs& attrs) {
    frameIndex_ = clampedInt(KTAttr::integerFor(attrs, "index", 0));
}

// Of the x values only the distance from start to end is kept, as the segment's length in time.
// The x of the control points is ignored, so valueAt takes a plain fraction of the segment and no
// curve has to be solved for x.
KTBezierSegment KTBezierSegment::bezierSegmentWithStartCtrl1Ctrl2EndAndSegmentStart(sg::Point start, sg::Point ctrl1,
                                                                                  sg::Point ctrl2, sg::Point end,
                                                                                  float segmentStart) {
    KTBezierSegment s;
    s.startY = start.y;
    s.ctrl1Y = ctrl1.y;
    s.ctrl2Y = ctrl2.y;
    s.endY = end.y;
    s.segmentStart = segmentStart;
    s.segmentDuration = end.x - start.x;
    return s;
}

// The cubic Bezier polynomial on the y values. With y values 0, 0, 1, 1 and v = 0.25 it gives
// 0.140625 + 0.015625 = 0.15625, a slow start.
float KTBezierSegment::valueAt(float v) const {
    float u = 1 - v;
    return u * u * u * startY + 3 * v * u * u * ctrl1Y + 3 * v * v * u * ctrl2Y + v * v * v * endY;
}

// The list holds x,y pairs: a start point, then three points per segment, so n segments take 2 +
// 6n numbers (8, 14, 20). Two numbers alone mean a valid ease without segments; a count that
// doesn't fit gives nullopt, which callers treat as no ease.
std::optional<KTBezierSegments> parseControlPoints(std::string_view text) {
    std::vector<float> numbers;
    numbers.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        numbers.push_back(toFloat(KTAttr::real(text.substr(start, comma == std::string_view::npos ? comma : comma - start))));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    KTBezierSegments segments;
    if (numbers.size() == 2) return segments;
    if (numbers.size() < 8 || (numbers.size() - 2) % 6 != 0) return std::nullopt;
    segments.reserve((numbers.size() - 2) / 6);
    // Segments are placed by adding up their lengths from 0, not by their own start x. Points at x
    // 0, 0.4 and 1 give starts of 0 and 0.4.
    float at = 0;
    // Steps by 6 but reads 8, because the end point of one segment is also the start of the next.
    for (size_t i = 0; i + 8 <= numbers.size(); i += 6) {
        auto s = KTBezierSegment::bezierSegmentWithStartCtrl1Ctrl2EndAndSegmentStart(
            {numbers[i], numbers[i + 1]}, {numbers[i + 2], numbers[i + 3]}, {numbers[i + 4], numbers[i + 5]},
            {numbers[i + 6], numbers[i + 7]}, at);
        at += s.segmentDuration;
        segments.push_back(s);
    }
    return segments;
}

std::shared_ptr<const KTBezierSegments> KTEaseTable::segmentsFor(std::string_view controlPoints) {
    // A malformed list is remembered too, as null, so the same text is parsed once whether it
    // succeeds or fails. Keyframes with equal text share one constant segment list.
    if (auto it = eases_.find(controlPoints); it != eases_.end()) return it->second;
    std::shared_ptr<const KTBezierSegments> segments;
    if (auto parsed = parseControlPoints(controlPoints))
        segments = std::make_shared<const KTBezierSegments>(std::move(*parsed));
    eases_.emplace(std::string(controlPoints), segments);
    return segments;
}

// The position in this list is the number stored in blendMode and passed to setBlendMode, so
// reordering the names changes the meaning of stored values.
const std::vector<std::string>& KTKeyframe::getBlendModeMap() {
    static const std::vector<std::string> map = {"normal", "layer",  "darken",   "multiply", "lighten",
                                                 "screen", "add",    "subtract", "erase"};
    return map;
}

KTKeyframePtr KTKeyframe::frameWithDict(const Value& attrs) {
    auto k = std::make_shared<KTKeyframe>();
    k->init(attrs);
    return k;
}

KTKeyframePtr KTKeyframe::frameWithAttributes(const XmlAttributes& attrs, KTEaseTable* eases) {
    auto k = std::make_shared<KTKeyframe>();
    k->init(attrs, eases);
    return k;
}

void KTKeyframe::initWithDict(const Value& attrs) { init(attrs); }

// Absent attributes give a neutral keyframe: scale and alpha 1, full tint, and 0 for position,
// rotation, skew, blur and colour offset.
template <class Attrs>
void KTKeyframe::init(const Attrs& attrs, KTEaseTable* eases) {
    KTFrame::init(attrs);
    tweenTo = KTAttr::booleanFor(attrs, "tween", false);
    colorPercent[0] = KTAttr::has(attrs, "redPct") ? percentByte(KTAttr::realFor(attrs, "redPct", 1)) : 255;
    colorPercent[1] = KTAttr::has(attrs, "greenPct") ? percentByte(KTAttr::realFor(attrs, "greenPct", 1)) : 255;
    colorPercent[2] = KTAttr::has(attrs, "bluePct") ? percentByte(KTAttr::realFor(attrs, "bluePct", 1)) : 255;
    x = toFloat(KTAttr::realFor(attrs, "x", 0));
    y = toFloat(KTAttr::realFor(attrs, "y", 0));
    scaleX = toFloat(KTAttr::realFor(attrs, "scaleX", 1));
    scaleY = toFloat(KTAttr::realFor(attrs, "scaleY", 1));
    rotation = toFloat(KTAttr::realFor(attrs, "rotation", 0));
    skewX = toFloat(KTAttr::realFor(attrs, "skewX", 0));
    skewY = toFloat(KTAttr::realFor(attrs, "skewY", 0));
    alpha = toFloat(KTAttr::realFor(attrs, "alphaPct", 1));
    blurX = toFloat(KTAttr::realFor(attrs, "blurX", 0));
    blurY = toFloat(KTAttr::realFor(attrs, "blurY", 0));
    // An unknown name leaves 0, which is "normal".
    blendMode = 0;
    if (auto mode = KTAttr::textFor(attrs, "blendMode")) {
        const auto& map = getBlendModeMap();
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] == *mode) blendMode = static_cast<int>(i);
    }
    colorOffset[0] = lowByte(KTAttr::integerFor(attrs, "red", 0));
    colorOffset[1] = lowByte(KTAttr::integerFor(attrs, "green", 0));
    colorOffset[2] = lowByte(KTAttr::integerFor(attrs, "blue", 0));
    colorOffset[3] = lowByte(KTAttr::integerFor(attrs, "alpha", 0));
    tweenBezierSegments.reset();
    // A malformed list is read as no ease (the tween stays linear).
    if constexpr (std::is_same_v<Attrs, XmlAttributes>) {
        // With a table the segments are shared and the work ends here. XML without a table, and
        // dictionaries, go on below and parse a list of their own.
        if (const char* points = attrs.find("control_points"); points && eases) {
            tweenBezierSegments = eases->segmentsFor(points);
            return;
        }
    }
    if (auto points = KTAttr::textFor(attrs, "control_points")) {
        if (auto segments = parseControlPoints(*points))
            tweenBezierSegments = std::make_shared<const KTBezierSegments>(std::move(*segments));
    }
}

void KTKeyframe::setAssetAttributes(sg::Node* node) const {
    if (!node) return;
    // Comes first, because a tween still running would overwrite the values set below on its next
    // step.
    node->stopAllActions();
    node->setPosition({x, y});
    if (scaleX != scaleY) {
        node->setScaleX(scaleX);
        node->setScaleY(scaleY);
    } else {
        node->setScale(scaleX);
    }
    node->setRotation(rotation);
    node->setSkewX(skewX);
    node->setSkewY(skewY);
    auto* target = KTTimelineTarget::of(node);
    // A mask takes only the geometry; its opacity, tint and effects are left as they are.
    if (target && target->isMask()) return;
    // Rounded down and cut to the low byte: alpha 0.5 becomes 127. The range check before the cast
    // keeps the conversion to int64_t defined, and values outside it give 0.
    double scaled = std::floor(static_cast<double>(alpha) * 255.0);
    node->setOpacity(std::isfinite(scaled) && std::fabs(scaled) < 1e15
                         ? static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)) & 0xFF)
                         : 0);
    node->setColor({colorPercent[0], colorPercent[1], colorPercent[2]});
    if (target) {
        target->setColorOffset({colorOffset[0], colorOffset[1], colorOffset[2], colorOffset[3]});
        target->setBlur({blurX, blurY});
        target->setBlendMode(blendMode);
    }
}

// Fills this keyframe with the state between two others; time counts from frame 0 and interval is
// the length of one frame. From frame 10 to frame 20 with interval 0.5, time 6 gives frame index
// 12, span 5 and p = (6 - 5) / 5 = 0.2, so an x going from 0 to 100 becomes 20.
void KTKeyframe::setWithInterpolationFromToAtTimeForInterval(const KTKeyframe& from, const KTKeyframe& to, float time,
                                                             float interval) {
    double index = interval > 0 ? std::floor(time / interval) : from.frameIndex();
    // Clamped while still a double, because casting a value outside the int range is undefined.
    frameIndex_ = std::isfinite(index) ? static_cast<int>(std::clamp(index, -2147483648.0, 2147483647.0)) : 0;
    // A blend mode can't be mixed, so the earlier frame's mode holds for the whole span.
    blendMode = from.blendMode;
    tweenTo = true;
    float span = (static_cast<float>(to.frameIndex()) - static_cast<float>(from.frameIndex())) * interval;
    // When both frames fall at the same time there is nothing to divide by, and the later frame's
    // values are taken. p isn't clamped, so a time outside the span extrapolates.
    float p = span != 0 ? (time - static_cast<float>(from.frameIndex()) * interval) / span : 1;
    auto mix = [p](float a, float b) { return a + p * (b - a); };
    x = mix(from.x, to.x);
    y = mix(from.y, to.y);
    scaleX = mix(from.scaleX, to.scaleX);
    scaleY = mix(from.scaleY, to.scaleY);
    rotation = mix(from.rotation, to.rotation);
    skewX = mix(from.skewX, to.skewX);
    skewY = mix(from.skewY, to.skewY);
    alpha = mix(from.alpha, to.alpha);
    blurX = mix(from.blurX, to.blurX);
    blurY = mix(from.blurY, to.blurY);
    // Cuts toward zero: 10 to 20 at p = 0.25 is 12.5 and gives 12. A result outside 0 to 255 keeps
    // its low byte.
    auto byte = [p](uint8_t a, uint8_t b) {
        double v = static_cast<double>(a) + p * (static_cast<double>(b) - static_cast<double>(a));
        if (!std::isfinite(v)) return uint8_t{0};
        v = std::clamp(std::trunc(v), -2147483648.0, 2147483647.0);
        return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
    };
    for (int i = 0; i < 3; ++i) colorPercent[i] = byte(from.colorPercent[i], to.colorPercent[i]);
    for (int i = 0; i < 4; ++i) colorOffset[i] = byte(from.colorOffset[i], to.colorOffset[i]);
}

// Builds the tween that ends at this keyframe. s is used only to find which properties differ; the
// actions carry end values, so they start from whatever the node has when they run.
sg::ActionIntervalPtr KTKeyframe::getActionsFromWithDurationTweenDuration(const KTKeyframe& s, float u,
                                                                          float w) const {
    std::vector<sg::FiniteTimeActionPtr> actions;
    if (x != s.x || y != s.y) actions.push_back(sg::MoveTo::create(u, {x, y}));
    if (scaleX != s.scaleX || scaleY != s.scaleY) actions.push_back(sg::ScaleTo::create(u, scaleX, scaleY));
    if (rotation != s.rotation) actions.push_back(sg::RotateTo::create(u, rotation));
    if (skewX != s.skewX || skewY != s.skewY) actions.push_back(sg::SkewTo::create(u, skewX, skewY));
    if (alpha != s.alpha) {
        // The same rounding as in setAssetAttributes, so for ordinary alphas a fade ends on the
        // opacity that setting the keyframe directly would give.
        double o = std::floor(static_cast<double>(alpha) * 255.0);
        actions.push_back(sg::FadeTo::create(u, static_cast<uint8_t>(static_cast<int64_t>(std::isfinite(o) ? o : 0) & 0xFF)));
    }
    if (colorPercent[0] != s.colorPercent[0] || colorPercent[1] != s.colorPercent[1] ||
        colorPercent[2] != s.colorPercent[2])
        actions.push_back(sg::TintTo::create(u, colorPercent[0], colorPercent[1], colorPercent[2]));
    if (colorOffset[0] != s.colorOffset[0] || colorOffset[1] != s.colorOffset[1] ||
        colorOffset[2] != s.colorOffset[2] || colorOffset[3] != s.colorOffset[3])
        actions.push_back(KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(u, colorOffset[0], colorOffset[1],
                                                                               colorOffset[2], colorOffset[3]));
    if (blurX != s.blurX || blurY != s.blurY)
        actions.push_back(KTBlurTo::actionWithDurationAndBlurTarget(u, {blurX, blurY}));
    // Null tells the caller that the two keyframes look alike and nothing needs to run.
    if (actions.empty()) return nullptr;
    // One change runs alone; several run as one parallel group.
    sg::ActionIntervalPtr group = actions.size() == 1 ? std::static_pointer_cast<sg::ActionInterval>(actions[0])
                                                      : sg::Spawn::create(actions);
    if (tweenBezierSegments) {
        // u is the time left and w the length of the full tween, so a tween joined late starts
        // partway along its curve. With w = 2 and u = 0.5 the offset is 0.75.
        float offset = w != 0 ? (w - u) / w : 0;
        return KTBezierEase::actionWithActionAndSegmentsWithOffset(group, tweenBezierSegments, offset);
    }
    return group;
}

void KTKeyframe::setAssetAnimationFromWithDurationAndTweenDurationInScene(sg::Node* node, const KTKeyframe& start,
                                                                          float duration, float tweenDuration,
                                                                          bool inScene) const {
    if (!node) return;
    auto action = getActionsFromWithDurationTweenDuration(start, duration, tweenDuration);
    // In the scene the new tween replaces whatever the node is running. Otherwise the action,
    // which may be null, goes to the timeline target as pending and running actions aren't
    // stopped; a node without such a target is left unchanged.
    if (action && inScene) {
        node->stopAllActions();
        node->runAction(action);
        return;
    }
    if (auto* target = KTTimelineTarget::of(node)) target->setPendingAction(action);
}

KTActionFramePtr KTActionFrame::frameWithDict(const Value& attrs) {
    auto f = std::make_shared<KTActionFrame>();
    f->init(attrs);
    return f;
}

KTActionFramePtr KTActionFrame::frameWithAttributes(const XmlAttributes& attrs) {
    auto f = std::make_shared<KTActionFrame>();
    f->init(attrs);
    return f;
}

// The position in this list becomes actionType, so the order has to match the action constants.
const std::vector<std::string>& KTActionFrame::getActionMap() {
    static const std::vector<std::string> map = {"play", "stop", "gotoAndPlay", "gotoAndStop"};
    return map;
}

void KTActionFrame::initWithDict(const Value& attrs) { init(attrs); }

template <class Attrs>
void KTActionFrame::init(const Attrs& attrs) {
    KTFrame::init(attrs);
    // Three outcomes: no type attribute gives None, a known name gives its position in the map,
    // and an unknown name falls back to Play.
    actionType = None;
    if (auto type = KTAttr::textFor(attrs, "type")) {
        actionType = Play;
        const auto& map = getActionMap();
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] == *type) actionType = static_cast<int>(i);
    }
    // -1 stands for no target frame; getChildActionFrame passes on only targets of 0 or more.
    frameTarget = clampedInt(KTAttr::integerFor(attrs, "frameTarget", -1));
    childTarget = KTAttr::textFor(attrs, "childTarget");
}

// Makes the frame to hand to the child. childTarget is not copied, since the copy is meant for the
// child itself and must not be redirected again.
KTActionFramePtr KTActionFrame::getChildActionFrame() const {
    auto f = std::make_shared<KTActionFrame>();
    f->frameIndex_ = frameIndex_;
    f->actionType = actionType;
    if (frameTarget >= 0) f->frameTarget = frameTarget;
    return f;
}

KTFrameLabelPtr KTFrameLabel::frameWithDict(const Value& attrs) {
    auto f = std::make_shared<KTFrameLabel>();
    f->init(attrs);
    return f;
}

KTFrameLabelPtr KTFrameLabel::frameWithAttributes(const XmlAttributes& attrs) {
    auto f = std::make_shared<KTFrameLabel>();
    f->init(attrs);
    return f;
}

void KTFrameLabel::initWithDict(const Value& attrs) { init(attrs); }

template <class Attrs>
void KTFrameLabel::init(const Attrs& attrs) {
    KTFrame::init(attrs);
    label = KTAttr::textFor(attrs, "label").value_or("");
}

// The sequence is created by the first append, so a label without one stays distinct from a label
// with an empty list.
void KTFrameLabel::appendSequence(std::string name) {
    if (!mutableSequence_) mutableSequence_.emplace();
    mutableSequence_->push_back(std::move(name));
}

// ---- ease ----------------------------------------------------------------------------------

KTBezierEase::KTBezierEase(sg::ActionIntervalPtr inner, std::shared_ptr<const KTBezierSegments> segments, float offset)
    : ActionEase(std::move(inner)), segments_(std::move(segments)), offset_(offset) {}

std::shared_ptr<KTBezierEase> KTBezierEase::actionWithActionAndSegmentsWithOffset(
    sg::ActionIntervalPtr inner, std::shared_ptr<const KTBezierSegments> segments, float offset) {
    return std::make_shared<KTBezierEase>(std::move(inner), std::move(segments), offset);
}

// The inner action is copied because it has running state of its own; the segments are constant
// and can be shared.
sg::ActionPtr KTBezierEase::copy() const {
    return std::make_shared<KTBezierEase>(std::static_pointer_cast<sg::ActionInterval>(inner_->copy()), segments_,
                                          offset_);
}

float KTBezierEase::easedValue(float t) {
    // Maps the action's own progress onto the part of the curve still ahead: with offset 0.75, t =
    // 0.5 gives x = 0.875, and t = 1 always ends at 1.
    float x = offset_ + t * (1 - offset_);
    // An empty list of segments (a two-number ease) leaves the tween linear.
    if (!segments_ || segments_->empty()) return x;
    const auto& segs = *segments_;
    // The search resumes from the segment used last and never goes back, so t has to grow from
    // call to call.
    while (currentSegment_ + 1 < segs.size() &&
           x > segs[currentSegment_].segmentStart + segs[currentSegment_].segmentDuration)
        ++currentSegment_;
    const auto& s = segs[currentSegment_];
    // The fraction within the segment: x = 0.7 in a segment from 0.4 to 1 gives 0.5. A segment of
    // no length counts as finished and gives its end value.
    float v = s.segmentDuration != 0 ? (x - s.segmentStart) / s.segmentDuration : 1;
    // Written as a negated test so that NaN also becomes 0.
    if (!(v > 0)) v = 0;
    else if (v > 1) v = 1;
    return s.valueAt(v);
}

// The eased value isn't limited to 0 to 1, so a curve that overshoots carries the inner action
// past its end and back.
void KTBezierEase::update(float t) {
    float y = easedValue(t);
    if (inner_) inner_->update(y);
}
