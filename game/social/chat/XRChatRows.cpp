/*
 * Fills the chat popup's rows from dictionary values and arranges their parts by measured text. A
 * populate method looks up named children, measures strings in the labels' own fonts, shares out
 * the width of the line and then moves what lies below the text. Chat lines and private messages
 * record their lower end in the position of a "spacer" child, so their height is read after
 * filling; the other rows take it from their bounds. A conversation row can also switch between a
 * short and a full text box.
 */
#include "game/social/chat/XRChatRows.h"

#include <algorithm>
#include <cctype>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRWidgets.h"

using heroes::clipOf;
using heroes::textOf;

namespace chat {

// A missing label, a missing font or an empty text measures 0, so callers can add widths up
// without checking each part.
float oneLineWidth(const std::shared_ptr<KTLabel>& label, const std::string& text) {
    if (!label || text.empty() || !label->font()) return 0;
    return KTText(text).singleLineSize(label->font()).width;
}

float wrappedHeight(const std::shared_ptr<KTLabel>& label, const std::string& text, float width) {
    if (!label || text.empty() || !label->font()) return 0;
    // The box is 100000 points high, in effect unbounded, so that only the width limits the text.
    // The label's own line break mode is passed along to have the measurement wrap as the label
    // does.
    return NSStringMethods::stringMethods()
        .multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, label->font(), {width, 100000.f},
                                                                label->nsLineBreakMode())
        .height;
}

void setBox(const std::shared_ptr<KTLabel>& label, float width, float height, const std::string* text) {
    if (!label) return;
    if (text) label->setDimensionsForString({width, height}, KTText(*text));
    else label->setDimensions({width, height});
}

bool parseColour(const Value& hex, sg::Color3B& out) {
    std::string s = textOf(hex);
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    // Prefixes are removed before the length is checked, so "0x1234" becomes "1234" and is refused
    // for having four digits.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    // The digit check comes before the conversion, because std::stoul throws on text it cannot
    // read. The character is taken as unsigned since isxdigit is undefined for negative values
    // other than EOF.
    if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    const unsigned long v = std::stoul(s, nullptr, 16);
    // The casts keep the low eight bits of each shift: "#FF8000" gives 0xFF8000, whose parts are
    // 0xFF, 0x80 from 0xFF80, and 0x00, thus 255, 128, 0. The output is written on success alone.
    out = sg::Color3B{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

float heightOf(const sg::NodePtr& node) { return node ? shell::boundsHeight(node.get()) : 0; }

Value listOf(const Value& v) { return v.isArray() ? v : Value::array(); }

}  // namespace chat

using namespace chat;

namespace {

void setX(const sg::NodePtr& node, float x) {
    if (node) node->setPosition({x, node->position().y});
}
void setY(const sg::NodePtr& node, float y) {
    if (node) node->setPosition({node->position().x, y});
}
float xOf(const sg::NodePtr& node) { return node ? node->position().x : 0; }
float yOf(const sg::NodePtr& node) { return node ? node->position().y : 0; }

// The text cut to the width with an ellipsis.
std::string truncated(const std::shared_ptr<KTLabel>& label, const std::string& text, float width) {
    if (!label || !label->font() || !label->properties()) return text;
    return KTStrings::truncateStringForWidthWithFont(Value(text), width, ktTextStyle(*label->font(), *label->properties()))
        .stringValue();
}

bool present(const Value& v) { return !v.isNil() && !textOf(v).empty(); }

}  // namespace

// ---- speech bubble -----------------------------------------------------------------------------

float XRChatBubble::populateWithString(const std::string& text) {
    auto wrapper = getChildByName("info_txt_wrapper");
    auto label = textLabelOf(wrapper);
    if (!label) return 0;
    label->setString(KTText(text));
    // The label has to take its new size before its height is read below.
    label->sizeToString(KTText(text));
    auto bottom = getChildByName("bottom");
    auto middle = getChildByName("middle");
    if (!bottom) return 0;
    // Both edges are worked out in the bubble's coordinates. With the wrapper at -5, the label at
    // 0 and a height of 60 the text ends at -65; a bubble ending at -40 then lacks 25 points.
    const float textLower = yOf(wrapper) + yOf(label) - label->dimensions().height;
    const CGBBox box = kt::getBounds(bottom.get());
    const float bottomLower = yOf(bottom) + (box.valid() ? box.min.y * bottom->scaleY() : 0);
    const float d = bottomLower - textLower;
    // Text that ends at or above the lower edge moves nothing, so a bubble is not made smaller
    // here.
    if (d <= 0) return 0;
    setY(bottom, yOf(bottom) - d + 1);
    // An empty middle cannot be stretched to a height: its scale stays.
    if (const float m = heightOf(middle); middle && m > 0) middle->setScaleY(middle->scaleY() + d / m);
    kt::updateBoundsFromChildren(this);
    return d;
}

// ---- one chat line -----------------------------------------------------------------------------

void XRChatPlank::populateWithDictionaryAndLoader(const Value& line, const ObjectPtr& loader) {
    if (!line["lt"].isNil()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(line["lt"], loader);
    auto nameWrapper = getChildByName("name_txt_wrapper");
    auto empireWrapper = getChildByName("empire_txt_wrapper");
    auto textWrapper = getChildByName("info_txt_wrapper");
    auto timeWrapper = getChildByName("time_txt_wrapper");
    auto name = textLabelOf(nameWrapper), empire = textLabelOf(empireWrapper), info = textLabelOf(textWrapper),
         time = textLabelOf(timeWrapper);
    const std::string nameText = textOf(line["name_txt"]);
    float n = oneLineWidth(name, nameText);
    if (empire && present(line["empire_txt"])) {
        std::string empireText = "[" + textOf(line["empire_txt"]) + "]";
        const float o = oneLineWidth(empire, empireText);
        const float room = xOf(timeWrapper) - xOf(nameWrapper);
        float width = o;
        // With 150 points of room, a name of 100 and a tag of 70, the 171 needed do not fit, so
        // the tag is cut to 50. A remainder of 3 or less drops the tag's text, and a negative one
        // is raised to 0 when the box is set.
        if (o + n + 1 > room) {
            width = room - n;
            empireText = width > 3 ? truncated(empire, empireText, width) : std::string();
        }
        setBox(empire, std::max(width, 0.f), empire->dimensions().height, &empireText);
        setX(empireWrapper, xOf(nameWrapper) + n + 1);
        heroes::setShown(empireWrapper, true);
    } else {
        // Without an alliance the name takes the full width of the message label rather than its
        // measured width.
        n = info ? info->dimensions().width : n;
        if (name) name->setAutoscale(false);
        heroes::setShown(empireWrapper, false);
    }
    if (name) setBox(name, n, name->dimensions().height, &nameText);
    if (info) {
        const std::string text = textOf(line["info_txt"]);
        info->setString(KTText(text));
        info->sizeToString(KTText(text));
        if (sg::Color3B c; parseColour(line["text_color"], c)) info->setTextColor(c);
    }
    if (time) time->setString(KTText(textOf(line["time_txt"])));
    if (auto spacer = getChildByName("spacer")) {
        const float timeH = time ? time->dimensions().height : 0;
        const float textH = info ? info->dimensions().height : 0;
        // The spacer marks the row's lower end. A time label 12 high at -4 and a text of 30 give
        // -(12 + 4 + 30 + 6.2) = -52.2; with a text of 14 the sum is -36.2 and the minimum of 50
        // applies.
        setY(spacer, std::min(-(timeH - yOf(timeWrapper) + textH + 6.2f), -kMinHeight));
    }
}

// Meaningful once the row has been filled, as the spacer is placed there. Negating turns its
// position below the origin into a height.
float XRChatPlank::getPlankHeight() const {
    auto spacer = getChildByName("spacer");
    return spacer ? -spacer->position().y : kMinHeight;
}

// ---- one conversation --------------------------------------------------------------------------

void XRChatPlayerPlank::populateWithDictionaryAndLoader(const Value& c, const ObjectPtr& loader) {
    if (!c["lt"].isNil()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(c["lt"], loader);
    auto nameWrapper = getChildByName("name_txt_wrapper");
    auto empireWrapper = getChildByName("empire_txt_wrapper");
    auto timeWrapper = getChildByName("time_txt_wrapper");
    auto name = textLabelOf(nameWrapper), empire = textLabelOf(empireWrapper), time = textLabelOf(timeWrapper);
    auto info = textLabelOf(getChildByName("info_txt"));
    const std::string nameText = textOf(c["name_txt"]), timeText = textOf(c["time_txt"]);
    float n = oneLineWidth(name, nameText), t = oneLineWidth(time, timeText);
    const float e = (info ? info->dimensions().width : 0) + 4;
    if (!present(c["empire_txt"])) {
        n = e - t - 2;
        if (name) name->setAutoscale(false);
        heroes::setShown(empireWrapper, false);
    } else {
        const std::string empireText = "[" + textOf(c["empire_txt"]) + "]";
        float m = oneLineWidth(empire, empireText);
        // Time, tag, name and gaps shrink by one common ratio when they are too wide. With 209
        // points for 40 + 114 + 260 + 4 = 418 the ratio is 0.5, giving 20, 57 and 130 plus 2
        // points of gaps, 209 in all.
        float r = e / (t + m + n + 4);
        if (r < 1) t *= r, n *= r, m *= r;
        else r = 1;
        if (empire) setBox(empire, m, empire->dimensions().height, &empireText);
        setX(empireWrapper, xOf(nameWrapper) + n + 2 * r);
        heroes::setShown(empireWrapper, true);
    }
    if (name) setBox(name, n, name->dimensions().height, &nameText);
    if (time) setBox(time, t, time->dimensions().height, &timeText);
    setX(timeWrapper, e + xOf(nameWrapper) - t);
    const std::string text = textOf(c["info_txt"]);
    if (info) {
        info->setVerticalAlignment(0);
        info->setAutoblock(false);
        info->setAutoscale(false);
        info->setString(KTText(text));
    }
    // The text is measured at a width of 150, not at the label's own. A height of 49 or more shows
    // the button; empty text hides it, and so does a missing label, which measures 0.
    heroes::setShown(getChildByName("more_btn"), !text.empty() && wrappedHeight(info, text, 150) >= kMoreThreshold);
    if (auto arrow = clipOf(getChildByName("arrow"))) arrow->gotoAndStop(Value(c["unread"].boolValue() ? "new" : "old"));
}

float XRChatPlayerPlank::getPlankHeight() const { return shell::boundsHeight(const_cast<XRChatPlayerPlank*>(this)); }

float XRChatPlayerPlank::expand() {
    auto sections = clipOf(getChildByName("sections"));
    auto middle = sections ? sections->getChildByName("middle") : nullptr;
    auto bottom = sections ? sections->getChildByName("bottom") : nullptr;
    auto info = textLabelOf(getChildByName("info_txt"));
    const std::string text = info && info->string() ? info->string()->string() : std::string();
    const float h = wrappedHeight(info, text, info ? info->dimensions().width : 0);
    // A full text of 85 points gives a scale of (85 - 43) / 2 = 21 and a gain of 21 * 2 - 2 = 40,
    // which is the text's growth over the collapsed height of 45. The bottom drops by that gain
    // from where it stands, so the row has to be collapsed beforehand.
    const float scale = (h - 43) * 0.5f;
    const float gained = scale * 2 - 2;
    if (middle) middle->setScaleY(scale);
    if (bottom) setY(bottom, yOf(bottom) - gained);
    if (info) {
        // At a height of 45 this gives the middle's position minus 37, the place collapse() uses.
        setY(info, yOf(middle) + 8 - h);
        setBox(info, info->dimensions().width, h);
    }
    heroes::setShown(getChildByName("more_btn"), false);
    kt::updateBoundsFromChildren(this);
    return gained;
}

float XRChatPlayerPlank::collapse() {
    auto sections = clipOf(getChildByName("sections"));
    auto middle = sections ? sections->getChildByName("middle") : nullptr;
    auto bottom = sections ? sections->getChildByName("bottom") : nullptr;
    // Read before the scale is reset, since the height given back is worked out from it: 21 gives
    // the 40 that expand() gained, and 1 or a missing middle gives 0.
    const float old = middle ? middle->scaleY() : 1;
    if (auto info = textLabelOf(getChildByName("info_txt"))) {
        setBox(info, 205, 45);
        info->setPosition({75.5f, yOf(middle) - 37});
    }
    if (middle) middle->setScaleY(1);
    if (bottom) setY(bottom, yOf(middle) - 2);
    heroes::setShown(getChildByName("more_btn"), true);
    kt::updateBoundsFromChildren(this);
    return old * 2 - 2;
}

// ---- one private message -----------------------------------------------------------------------

void XRChatPrivatePlank::populateWithDictionaryAndLoaderAndString(const Value& player, const ObjectPtr& loader,
                                                                  const std::string& text) {
    if (!player["lt"].isNil()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(player["lt"], loader);
    auto bubble = std::dynamic_pointer_cast<XRChatBubble>(getChildByName("bubble"));
    // The bubble reports how far it grew, and the icon and the spacer follow it down by that much.
    // Both moves start from the present positions, not from fixed ones.
    const float a = bubble ? bubble->populateWithString(text) : 0;
    if (auto icon = getChildByName("icon_holder")) setY(icon, yOf(icon) - a);
    if (auto spacer = getChildByName("spacer")) setY(spacer, yOf(spacer) - (a + 5.35f));
}

float XRChatPrivatePlank::getPlankHeight() const {
    auto spacer = getChildByName("spacer");
    return spacer ? -spacer->position().y : 0;
}

// ---- one room, one contact ---------------------------------------------------------------------

void XRChatRoomPlank::populateWithDictionaryAndLoader(const Value& room, const ObjectPtr&) {
    setLabelText(textOf(room["room_name"]));
}

float XRChatRoomPlank::getHeight() const { return shell::boundsHeight(const_cast<XRChatRoomPlank*>(this)); }

void XRChatSortPlank::populateWithDictionaryAndLoader(const Value& contact, const ObjectPtr& loader) {
    heroes::loadImage(loader, getChildByName("icon_holder"), contact["rank_image"]);
    auto nameWrapper = getChildByName("name_txt_wrapper");
    auto levelWrapper = getChildByName("level_txt_wrapper");
    auto name = textLabelOf(nameWrapper), level = textLabelOf(levelWrapper);
    const std::string nameText = textOf(contact["name_txt"]);
    const std::string levelText =
        heroes::format("comm_player_level_format", "LV%1$d", {Value(static_cast<long long>(heroes::number(contact["level_txt"])))});
    float n = oneLineWidth(name, nameText), l = oneLineWidth(level, levelText);
    // Name and level shrink by the same ratio when the row is too narrow: 215 / (40 + 386 + 4) =
    // 0.5 turns 386 and 40 into 193 and 20. The 4 also keeps the divisor above zero when both
    // texts are empty.
    const float r = kRowWidth / (l + n + 4);
    if (r < 1) n *= r, l *= r;
    if (name) setBox(name, n, name->dimensions().height, &nameText);
    if (level) setBox(level, l, level->dimensions().height, &levelText);
    setX(levelWrapper, xOf(nameWrapper) + n + 4);
    auto empire = textLabelOf(getChildByName("empire_txt"));
    if (present(contact["empire_txt"])) {
        const std::string text = "[" + textOf(contact["empire_txt"]) + "]";
        if (empire) setBox(empire, kRowWidth, empire->dimensions().height, &text);
        heroes::setShown(getChildByName("empire_txt"), true);
    } else {
        heroes::setShown(getChildByName("empire_txt"), false);
    }
}

float XRChatSortPlank::getPlankHeight() const { return shell::boundsHeight(const_cast<XRChatSortPlank*>(this)); }
