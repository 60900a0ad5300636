/*
 * Plays a queue of dialogue steps, one bubble at a time. Configuring the popup copies the steps
 * and shows the first. A tap then starts the closing animation, and the frame that ends it calls
 * back for the next step, until the queue runs out and the popup closes. A step leaves the queue
 * as it shows, so while a bubble is open the front entry is the one to come.
 */
#include "game/shell/XRDialoguePopup.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Handlers.h"

// The click listener and the frame callback find these methods by their strings, so a rename has
// to change the string here and where it is attached.
XR_HANDLERS(XRDialoguePopup, XR_HANDLER("tapContinue", tapContinue),
            XR_HANDLER("triggerNextDialogue", triggerNextDialogue));

namespace {

const char* const kClosedFrames[] = {"closed_left", "closed_right", "closed_blank"};

}  // namespace

bool XRDialoguePopup::initWithDictionary(const Value& dictionary) {
    mDialogueList.clear();
    mCurrentSide = None;
    mReadyToContinue = false;
    mBGFadedIn = false;
    return initWithLinkageAndDictionary("popup_dialogue", dictionary);
}

void XRDialoguePopup::configureWithDictionary(const Value& dictionary) {
    // A copy of the steps: the list given may be shared with the flow that sent it.
    mDialogueList.clear();
    // "dialogue" may be a list of steps or a single step. Without it the dictionary itself is the
    // one step. An empty list leaves the queue empty, and the popup closes at once in
    // triggerNextDialogue.
    const Value dialogue = dictionary.isDictionary() ? dictionary["dialogue"] : Value();
    if (auto steps = dialogue.asArray()) {
        mDialogueList.assign(steps->begin(), steps->end());
    } else if (dialogue.isDictionary()) {
        mDialogueList.push_back(dialogue);
    } else if (dialogue.isNil()) {
        mDialogueList.push_back(dictionary);
    }
    auto root = popupInterface();
    if (!root) return;
    if (auto text = std::dynamic_pointer_cast<XRLabelWrapper>(root->getChildByName("chat_bubble_text")))
        text->setLabelText("");
    if (auto tap = std::dynamic_pointer_cast<XRLabelWrapper>(root->getChildByName("tap_anywhere")))
        tap->setLabelText(XRLocalized("tut_tap_anywhere", "TAP ANYWHERE TO CONTINUE>"));
    root->setHighlightColorOffset({0, 0, 0, 0});
    KTClipEvents::attachEventListener(*root, "ON_CLICK", sharedSelfAs<Object>(), "tapContinue");
    triggerNextDialogue();
}

void XRDialoguePopup::close() {
    if (auto base = baseDelegate()) base->basePopupClose(this);
}

void XRDialoguePopup::triggerNextDialogue() {
    auto root = popupInterface();
    if (!root) return;
    // tapContinue put its callback on just one of these frames, but which one depends on the side
    // at that time. Clearing all three keeps an old callback from firing when a later bubble
    // closes on the same frame, which would skip a step.
    for (const char* frame : kClosedFrames)
        root->removeCallbackFromFrameWithTargetAndSelector(Value(frame), this, "triggerNextDialogue");
    if (mDialogueList.empty()) {
        close();
        return;
    }
    const Value step = mDialogueList.front();
    // A step without text runs its flow, and one with neither text nor flow ends the dialogue.
    // Unless "closePopup" is set, the popup stays on its blank frame and waits for a tap like any
    // bubble.
    if (step["text"].isNil()) {
        const Value flow = step["flowData"];
        if (flow.isNil()) {
            close();
            return;
        }
        KTUserFlow::userFlow()->applyFlow(flow);
        if (step["closePopup"].boolValue()) {
            close();
            return;
        }
        mCurrentSide = Blank;
        root->gotoAndPlay(Value("open_blank"));
        mDialogueList.erase(mDialogueList.begin());
        mReadyToContinue = true;
        return;
    }
    const std::string text =
        XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLocalizedStringForKey(step["text"].stringValue());
    float growth = 0;
    if (auto label = std::dynamic_pointer_cast<XRLabelWrapper>(root->getChildByName("chat_bubble_text")))
        growth = label->setLabelTextToSize(text);
    if (auto bubble = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("chat_bubble")))
        shell::stretchMiddle(*bubble, growth, 1);
    // A step without an image leaves the earlier portrait in place; a new one replaces it rather
    // than stacking on top.
    if (const Value image = step["image"]; !image.isNil())
        if (auto holder = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("icon_holder"))) {
            holder->removeAllChildrenWithCleanup(true);
            loadImageToHolderWithFilename(holder.get(), image);
        }
    // With no side given, or an unknown one, the bubble keeps the side of the step before.
    const std::string side = step["side"].isText() ? step["side"].stringValue() : std::string();
    if (side == "right") mCurrentSide = Right;
    if (side == "left") mCurrentSide = Left;
    // The first bubble, and one after a blank step, opens on the left.
    if (mCurrentSide != Left && mCurrentSide != Right) mCurrentSide = Left;
    root->gotoAndPlay(Value(mCurrentSide == Left ? "open_left" : "open_right"));
    if (!mBGFadedIn) {
        if (auto bg = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("bg"))) bg->gotoAndPlay(Value("fade_in"));
        mBGFadedIn = true;
    }
    mDialogueList.erase(mDialogueList.begin());
    mReadyToContinue = true;
}

void XRDialoguePopup::tapContinue() {
    // The flag is cleared below and set again when the next step shows, so further taps during the
    // closing animation are ignored.
    if (!mReadyToContinue) return;
    auto root = popupInterface();
    if (!root) return;
    const char* label = "close_blank";
    const char* closed = "closed_blank";
    if (mCurrentSide == Left) {
        label = "close_left";
        closed = "closed_left";
    } else if (mCurrentSide == Right) {
        label = "close_right";
        closed = "closed_right";
    }
    root->gotoAndPlay(Value(label));
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(closed), sharedSelfAs<Object>(), "triggerNextDialogue", Value());
    // The backdrop stays up between two text steps and fades out before a step without text or the
    // end. For text, flow, text it fades in, fades out on the first tap, and fades in again with
    // the third step.
    if (mBGFadedIn) {
        const bool nextHasText = !mDialogueList.empty() && !mDialogueList.front()["text"].isNil();
        if (!nextHasText) {
            if (auto bg = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("bg")))
                bg->gotoAndPlay(Value("fade_out"));
            mBGFadedIn = false;
        }
    }
    mReadyToContinue = false;
}
