/*
 * Lets the player pick one of four class cards and sends the choice only after the card's
 * selection animation has run. A tap goes to setSelectionParams, which hangs a callback on the
 * last frame of the tapped card's animation and takes it off the other cards. When that frame is
 * reached, senderChooseClassAnimationCallback submits the action that fits the kind of fight and
 * closes the popup. currentSelection_ remembers the card, so that a refused choice can be rewound
 * by identifierClassChooseResult.
 */
#include "game/combat/boss/XRChooseClassPopup.h"

#include "game/combat/boss/XRBossClipSupport.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRChooseClassPopup, XR_HANDLER("selectClass:params:", selectClassParams),
            XR_HANDLER("sender:chooseClassAnimationCallback:", senderChooseClassAnimationCallback),
            XR_HANDLER("identifier:classChooseResult:", identifierClassChooseResult),
            XR_HANDLER("closePopup:params:", closePopupParams));

using bossclips::clipAt;
using bossclips::clipOf;

namespace {
// Adding and removing the frame callback both use this string. If the two differed, a card tapped
// earlier could still send its class.
constexpr const char* kCallback = "sender:chooseClassAnimationCallback:";

// Frames count from 0, so a clip of 12 frames ends at 11. Frame 0 is the unselected state.
int lastFrame(const KTMovieClip& clip) { return clip.frameCount() - 1; }
}  // namespace

// ---- class card --------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRChooseClassPlank::selectedClip() const { return clipOf(getChildByName("selected")); }

void XRChooseClassPlank::populateWithDictionary(const Value& dictionary) {
    bossclips::setText(getChildByName("contents"), dictionary["description"].stringValue());
}

void XRChooseClassPlank::setPlankSelected(bool on) {
    auto selected = selectedClip();
    if (!selected) return;
    // The frame checks make repeated calls harmless: a card that is already playing or finished is
    // not started again, and a resting card is not rewound.
    if (on && selected->currentFrame() == 0)
        selected->gotoAndPlay(Value(1));
    else if (!on && selected->currentFrame() != 0)
        selected->gotoAndStop(Value(0));
}

// ---- popup -------------------------------------------------------------------------------------

const Value& XRChooseClassPopup::dataMap() const {
    static const Value map = Value::dictionary({{"classChoiceData", "identifier:classChooseResult:"}});
    return map;
}

bool XRChooseClassPopup::initWithDictionary(const Value& dictionary) {
    // This is a className from kCards, not an instance name, because selectedCard compares against
    // className. No animation is started for this default.
    currentSelection_ = "Enforcer";
    return initWithLinkageAndDictionary("popup_choose_class", dictionary);
}

std::shared_ptr<KTMovieClip> XRChooseClassPopup::scaledContents() { return clipAt(mV(), "bg"); }
std::shared_ptr<KTMovieClip> XRChooseClassPopup::centeredContents() { return clipAt(mV(), "popup"); }

// Yields null when the clip is missing or is not an XRChooseClassPlank, so callers check the
// result before using it.
std::shared_ptr<XRChooseClassPlank> XRChooseClassPopup::card(const std::string& name) const {
    return std::dynamic_pointer_cast<XRChooseClassPlank>(clipAt(mV(), "popup|popup|" + name));
}

void XRChooseClassPopup::configureWithDictionary(const Value& d) {
    data_ = d;
    // Only the number YES marks an event fight.
    isEvent_ = d["event"].isNumber() && d["event"].longValue() == 1;
    fpsEnabled_ = d["fps_enabled"].boolValue();
    auto self = shared_from_this();
    // The class data is keyed by classId, not by card order: the first card, "enforcer", reads
    // entry "2". The same id travels in the tap params to the submitted action.
    for (const auto& c : kCards) {
        auto plank = card(c.name);
        if (!plank) continue;
        plank->populateWithDictionary(d["classes"]["data"][c.classId]);
        bossclips::listen(plank, self, "selectClass:params:",
                          Value::dictionaryUntilAbsent(
                              {{"classId", c.classId}, {"creator_id", d["owner_id"]}, {"boss_key", d["boss_key"]}}));
    }
    bossclips::listen(clipAt(mV(), "popup|popup|close_btn"), self, "closePopup:params:");
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "choose_class_window");
}

void XRChooseClassPopup::selectClassParams(const Value& clip, const Value& params) { setSelectionParams(clip, params); }

void XRChooseClassPopup::setSelectionParams(const Value& clip, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "class_choice");
    // Cards are told apart by object identity, so the clip handed in must be the plank the
    // listener was put on, not a child of it.
    auto tapped = clip.asObject().get();
    for (const auto& c : kCards) {
        auto plank = card(c.name);
        if (!plank) continue;
        auto selected = plank->selectedClip();
        // The callback is attached before the animation starts, so the last frame cannot pass
        // unnoticed.
        if (plank.get() == tapped) {
            if (selected)
                selected->addCallbackToFrameWithTargetSelectorAndParams(Value(lastFrame(*selected)), weakSelf(), kCallback,
                                                                        params);
            currentSelection_ = c.className;
            plank->setPlankSelected(true);
        } else {
            // Only the last card tapped may still send its choice.
            if (selected) selected->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(*selected)), this, kCallback);
            plank->setPlankSelected(false);
        }
    }
}

// With fps off, the tap params go out whole as "choose_class". With it on, only the boss key and
// class are sent, under an action chosen by isEvent_: tapping "heavy" in an event fight sends
// "join_event_boss" with class "3".
void XRChooseClassPopup::senderChooseClassAnimationCallback(const Value&, const Value& params) {
    if (auto f = factory()) {
        if (!fpsEnabled_) {
            f->submitUserActionWithParams(Value("choose_class"), params);
        } else {
            f->submitUserActionWithParams(Value(isEvent_ ? "join_event_boss" : "join_community_boss"),
                                          Value::dictionaryUntilAbsent({{"boss_id", data_["boss_key"]}, {"class", params["classId"]}}));
        }
    }
    // Closes without waiting for the reply.
    close();
}

std::shared_ptr<XRChooseClassPlank> XRChooseClassPopup::selectedCard() const {
    for (const auto& c : kCards)
        if (currentSelection_ == c.className) return card(c.name);
    return nullptr;
}

// A true result closes the popup. Otherwise the remembered card loses its pending callback before
// it is rewound, so the refused choice is not sent again and the player can tap anew.
void XRChooseClassPopup::identifierClassChooseResult(const Value&, const Value& data) {
    if (data["result"].boolValue()) {
        close();
        return;
    }
    auto plank = selectedCard();
    if (!plank) return;
    if (auto selected = plank->selectedClip())
        selected->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(*selected)), this, kCallback);
    plank->setPlankSelected(false);
}

void XRChooseClassPopup::closePopupParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    close();
}

void XRChooseClassPopup::close() {
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
