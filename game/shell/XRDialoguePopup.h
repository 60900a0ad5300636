#pragma once
// The guide character's dialogue: one speech bubble at a time, opening from
// the left or the right with an optional portrait, each waiting for a tap
// anywhere. Steps without a text run a guided flow between bubbles, or close
// the popup. A guided flow's focus definition opens it with "dialogue".

#include "game/shell/XRBases.h"

// The root clip: "bg", "icon_holder", "chat_bubble" (top, middle, bottom),
// "chat_bubble_text" and "tap_anywhere".
class XRDialoguePopupInterface : public KTCustomType {
    XR_OBJECT(XRDialoguePopupInterface, KTCustomType)
};

// The bubble behind the text.
class XRBubbleBackground : public KTCustomType {
    XR_OBJECT(XRBubbleBackground, KTCustomType)
};

class XRDialoguePopup : public XRPopupBase {
    XR_OBJECT(XRDialoguePopup, XRPopupBase)
public:
    enum Side : unsigned { None = 0, Left = 1, Right = 2, Blank = 3 };

    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    // The step list from the view, then the first step.
    void configureWithDictionary(const Value& dictionary) override;
    // The next step, or the close when none is left.
    void triggerNextDialogue();
    // A tap anywhere: the bubble closes and, at its closed frame, the next step shows.
    void tapContinue();
    // Reticles stay visible around it: the shell does not dim for it.
    bool allowStandardPopupBehavior() const override { return false; }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<XRDialoguePopupInterface> popupInterface() const {
        return std::dynamic_pointer_cast<XRDialoguePopupInterface>(mV());
    }

    const std::vector<Value>& dialogueList() const { return mDialogueList; }
    unsigned currentSide() const { return mCurrentSide; }
    bool readyToContinue() const { return mReadyToContinue; }
    bool backgroundFadedIn() const { return mBGFadedIn; }

private:
    void close();

    std::vector<Value> mDialogueList;
    unsigned mCurrentSide = None;
    bool mReadyToContinue = false;
    bool mBGFadedIn = false;
};
