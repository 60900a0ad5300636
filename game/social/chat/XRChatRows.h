#pragma once
// The chat popup's layout classes and rows: one chat line, one conversation
// of the message list, one private message, one chat room, one contact, and
// the speech bubble that grows to its text. Rows lay out downwards from their
// origin (y grows upwards) and report their own height.

#include <string>

#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRScreenCalls.h"
#include "game/shell/XRTextHolders.h"

namespace chat {
using shell::textLabelOf;
// The width of the text on one line in the label's font.
float oneLineWidth(const std::shared_ptr<KTLabel>& label, const std::string& text);
// The height of the text wrapped at the width in the label's font.
float wrappedHeight(const std::shared_ptr<KTLabel>& label, const std::string& text, float width);
// Sets the label's box (and its text when given).
void setBox(const std::shared_ptr<KTLabel>& label, float width, float height, const std::string* text = nullptr);
// "RRGGBB" (with or without "#" or "0x") as a colour; false when it is none.
bool parseColour(const Value& hex, sg::Color3B& out);
// The height of a node's bounds; 0 for an empty or inverted box.
float heightOf(const sg::NodePtr& node);
// A reply's list of rows: the value when it is an array, else an empty one
// (a text or a dictionary in its place is malformed, not a list of rows).
Value listOf(const Value& v);
}  // namespace chat

class XRChatPopupInterface : public KTCustomType {
    XR_OBJECT(XRChatPopupInterface, KTCustomType)
};
class XRChatPopupTop : public KTCustomType {
    XR_OBJECT(XRChatPopupTop, KTCustomType)
};
class XRChatPopupBottom : public KTCustomType {
    XR_OBJECT(XRChatPopupBottom, KTCustomType)
};
class XRChatPopupSubheader : public KTCustomType {
    XR_OBJECT(XRChatPopupSubheader, KTCustomType)
};
class XRChatroomPlankInterface : public KTCustomType {
    XR_OBJECT(XRChatroomPlankInterface, KTCustomType)
};

// The speech bubble of a private message: "top", "middle", "bottom" and the
// text in "info_txt_wrapper".
class XRChatBubble : public KTCustomType {
    XR_OBJECT(XRChatBubble, KTCustomType)
public:
    // Shows the text; the points the bubble grew by (0 when it fits).
    float populateWithString(const std::string& text);
};

// One chat line: portrait, name, alliance, text and age.
class XRChatPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRChatPlank, XRLieutenantCommonPlank)
public:
    static constexpr float kMinHeight = 50;
    void populateWithDictionaryAndLoader(const Value& line, const ObjectPtr& loader) override;
    float getPlankHeight() const;
};

// One conversation of the message list; its text expands and collapses.
class XRChatPlayerPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRChatPlayerPlank, XRLieutenantCommonPlank)
public:
    static constexpr float kMoreThreshold = 49;
    void populateWithDictionaryAndLoader(const Value& conversation, const ObjectPtr& loader) override;
    float getPlankHeight() const;
    // The height gained; the height given back.
    float expand();
    float collapse();
};

// One private message in a speech bubble.
class XRChatPrivatePlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRChatPrivatePlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoaderAndString(const Value& player, const ObjectPtr& loader, const std::string& text);
    float getPlankHeight() const;
};

class XRChatRoomPlank : public XRLabelIconWrapper {
    XR_OBJECT(XRChatRoomPlank, XRLabelIconWrapper)
public:
    void populateWithDictionaryAndLoader(const Value& room, const ObjectPtr& loader) override;
    float getHeight() const;
};

// One contact: rank, name, level and alliance.
class XRChatSortPlank : public KTCustomType {
    XR_OBJECT(XRChatSortPlank, KTCustomType)
public:
    static constexpr float kRowWidth = 215;
    void populateWithDictionaryAndLoader(const Value& contact, const ObjectPtr& loader) override;
    float getPlankHeight() const;
};
