#pragma once
// The mini chat panel: the strip under the shell (and under the war and
// boss screens) that previews the newest one or two chat lines. Two tabs,
// the primary (world or alliance chat) and, on screens that have one, the
// secondary (war or boss chat): a tap opens the preview or closes it, a tap
// on the other tab switches over, a drag up past the full height opens the
// chat popup, and a tap on the open preview does the same. Its state is the
// height y of its contents: closed 0, preview 34 / s, full 51 / s, with s
// the panel's vertical scale.
//
//   chat_panel: mini_chat_contents (bg, chat_handle, chat_handle_secondary
//   ("blink"), chat_bar_primary, chat_bar_secondary, plank_attach,
//   plank_attach_secondary (attach_war, attach_boss), stamina_selector;
//   "blue", "red", "blank"), chat_cover
//   mini_chat_plank_anim: plank (name_txt_wrapper, info_txt_wrapper)

#include <memory>
#include <string>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/shell/XRBases.h"

// A tab's face: the unread count or dots, and its arrows.
class XRMiniChatHandle : public KTCustomType {
    XR_OBJECT(XRMiniChatHandle, KTCustomType)
};

// A tab: its face, and a "blink" label to flash.
class XRMiniChatHandleAnim : public KTCustomType {
    XR_OBJECT(XRMiniChatHandleAnim, KTCustomType)
};

class XRMiniChatSecondaryAttach : public KTCustomType {
    XR_OBJECT(XRMiniChatSecondaryAttach, KTCustomType)
};

// One preview line: the name, and the message beside it cut to the room left.
class XRMiniChatPlank : public KTCustomType {
    XR_OBJECT(XRMiniChatPlank, KTCustomType)
public:
    // The line's width with its name.
    static constexpr float kLineWidth = 310;
    static constexpr float kNameGap = 4;
    void populateWithDictionaryWithLoader(const Value& line, const ObjectPtr& loader);
    float getHeight();
};

class XRMiniChatContents : public KTCustomType {
    XR_OBJECT(XRMiniChatContents, KTCustomType)
public:
    // The unread count on the primary tab, then the two previews.
    void populateWithDictionaryAndLoader(const Value& persistent, const ObjectPtr& loader) override;
    void populateChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader);
    void populateWarChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader);
    void populateBossChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader);
    // bg follows the height: y + 5, doubled when the panel's scale is 1.
    void setPosition(sg::Point p) override;

private:
    enum class Preview { Main, War, Boss };
    void populatePreview(Preview form, const Value& lines, const ObjectPtr& loader);
};

class XRMiniChatPanel : public XRDelegatedClip, public KTClipTouchSteps, public KTPressFeedback {
    XR_OBJECT(XRMiniChatPanel, XRDelegatedClip)
public:
    static constexpr float kPreviewHeight = 34;
    static constexpr float kFullHeight = 51;
    // Touches further below the panel's origin than this are not its own.
    static constexpr float kReach = 55;
    static constexpr const char* kChatIsOpen = "chatIsOpen";

    void initialize();
    void hidePrimaryTab(bool hide);
    void setSecondaryTabEnabled(const Value& identifier);
    void stopFlashing(bool secondary);
    void resetHandles();
    float pctOfChatHeightWithInitialOffset(float y, float offset) const;
    void fadeChatPlankIn(const sg::NodePtr& clip);
    void fadeChatPlankOut(const sg::NodePtr& clip);
    void handleChatPlankDrag(bool secondary);
    void hideChatPreviewContent();
    void miniChatContentsToFrameLabel(const std::string& label);
    void pressHandler();
    std::string getChatType() const;
    void sizeToPreview();
    void openToPreview();
    void setPositionOpen();
    void setPositionClosed();
    void switchSectionsWithCrossfade(bool secondary, bool fade);
    ObjectPtr chatPanelDelegate() const { return movieClipDelegate(); }

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) override;
    void buttonPress() override {}
    void buttonRelease() override {}
    void buttonDown() override {}

    // The contents' height, the panel's vertical scale, and the pieces.
    float contentsY() const;
    float scaleS() const;
    std::shared_ptr<KTMovieClip> contents() const;
    std::shared_ptr<KTMovieClip> part(const std::string& path) const;
    // Whether a point of the window (engine coordinates) is on a tab.
    bool onPrimaryTab(sg::Point world) const;
    bool onSecondaryTab(sg::Point world) const;

private:
    void tellDelegate(const char* handler, const Value& argument);
    void writeChatIsOpen(bool open, bool primary);
    void recomputeBounds();
    void moveContents(float y);
    void releaseHandles();
    sg::Point lastTouch_{};
    // The contents' height less the finger's, in the panel's space, as the touch began.
    float grip_ = 0;
};
