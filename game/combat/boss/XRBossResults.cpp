/*
 * Fills the clips shown after a boss attack and plays them one after another. Results wait in
 * gotBeforeSet_ until the layer has its view, then in popupQueue_, from which playNextPopup moves
 * them one by one into the holder clip. Control comes back through frame callbacks: a popup
 * reaching its "nextPlank" label calls playNextPopup, and reaching its last frame calls
 * finishPopup, which takes it out of the holder. animatePopups_ chooses between a sliding stack
 * and playing in place. The popup and the planks copy dictionary values into named child clips.
 */
#include "game/combat/boss/XRBossResults.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"

// Frame callbacks find these methods by string, so the names here must match those passed when
// callbacks are added and removed below.
XR_HANDLERS(XRBossResultsLayer, XR_HANDLER("playNextPopup:", playNextPopup), XR_HANDLER("finishPopup:", finishPopup));

using bossclips::clipOf;
using bossclips::setText;
using bossclips::show;

namespace {

// Frame label at which a playing popup lets the next queued one start.
constexpr const char* kNextPlank = "nextPlank";

bool hasLabel(const KTMovieClip& clip, const char* label) { return bossclips::labelIndex(clip, label) >= 0; }

// Does nothing when the loader is not a KTLayerBase, the holder is not a clip or the image is nil,
// so callers can pass optional data straight in.
void loadInto(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& image) {
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader);
    auto clip = clipOf(holder);
    if (layer && clip && !image.isNil()) layer->loadImageToHolderWithFilename(clip.get(), image);
}

// A missing key leaves the child's present text alone, where a plain setText would overwrite it.
void setIfPresent(const KTMovieClip& clip, const char* child, const Value& d, const char* key) {
    if (d.hasKey(key)) setText(clip.getChildByName(child), d[key].stringValue());
}

}  // namespace

// ---- the result popup ---------------------------------------------------------------------------

std::vector<int> XRBossFightAttackResultPopup::damageSlots(const std::vector<int64_t>& positions) {
    // Indexed by slot number 1 to 4. Index 0 is unused because 0 stands for the total.
    bool taken[5] = {};
    // Tries b before a and returns 0 when both are taken, which is why a pair is passed as (1, 2)
    // or (3, 4).
    auto lastFree = [&](int a, int b) { return !taken[b] ? b : (!taken[a] ? a : 0); };
    std::vector<int> out;
    // Positions are handled in order, so earlier hits get the better slots. For example {-1, -1,
    // -1, 5, 0} gives {2, 1, 4, 3, 0}: the third hit finds 1 and 2 taken and spills into 4, which
    // leaves 3 for the hit at 5.
    for (int64_t p : positions) {
        if (p == 0) {
            out.push_back(0);
            continue;
        }
        int slot = p < 0 ? lastFree(1, 2) : lastFree(3, 4);
        if (slot == 0) slot = p < 0 ? lastFree(3, 4) : lastFree(1, 2);
        if (slot == 0) {
            // A hit without a slot still gets an entry, so that out[i] keeps matching
            // positions[i].
            out.push_back(-1);
            continue;
        }
        taken[slot] = true;
        out.push_back(slot);
    }
    return out;
}

void XRBossFightAttackResultPopup::setWrapper(const char* name, const std::string& text) {
    setText(getChildByName(name), text);
}

void XRBossFightAttackResultPopup::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    populateWithDictionaryInSizeShowHitEffectAndLoader(d, {}, true, loader);
}

void XRBossFightAttackResultPopup::populateWithDictionaryInSizeAndLoader(const Value& d, sg::Size size,
                                                                         const ObjectPtr& loader) {
    populateWithDictionaryInSizeShowHitEffectAndLoader(d, size, true, loader);
}

// The size, the hit effect flag and the loader are unnamed here, so all three populate methods
// give the same result for the same dictionary.
void XRBossFightAttackResultPopup::populateWithDictionaryInSizeShowHitEffectAndLoader(const Value& r, sg::Size, bool,
                                                                                      const ObjectPtr&) {
    auto wrapIfPresent = [&](const char* wrapper, const char* key) {
        if (r.hasKey(key)) setWrapper(wrapper, r[key].stringValue());
    };
    wrapIfPresent("exp_wrapper", "experience");
    wrapIfPresent("cash_wrapper", "cash");
    wrapIfPresent("stam_wrapper", "stamina");
    // Health is written even without the key, as "-0". The other wrappers around it keep their
    // text when their key is missing.
    setWrapper("health_wrapper", r.hasKey("damage_taken") ? r["damage_taken"].stringValue() : std::string("-0"));
    wrapIfPresent("points_wrapper", "contribution");
    wrapIfPresent("zerite_wrapper", "zerite");

    // Any result other than "success" or "failure" leaves the challenge wrappers untouched.
    const Value challenge = r["challenge"];
    const std::string result = challenge["result"].stringValue();
    auto root = std::static_pointer_cast<KTMovieClip>(shared_from_this());
    if (result == "success") {
        bossclips::setTextAt(root, "challenge_complete_wrapper|challenge_complete_txt", challenge["flavor_text"].stringValue());
        bossclips::setTextAt(root, "challenge_dmg_wrapper|challenge_dmg_txt", challenge["detail_text"].stringValue());
    } else if (result == "failure") {
        bossclips::setTextAt(root, "challenge_failed_wrapper|challenge_failed_txt", challenge["flavor_text"].stringValue());
        bossclips::setTextAt(root, "challenge_failed_dmg_taken|challenge_failed_txt", challenge["detail_text"].stringValue());
    }

    // The kind of hit is read from the title text itself, and the match is case sensitive:
    // "CRITICAL" in capitals, "killed" in small letters. One title can be both. Changing the
    // wording of the title changes which branches run here.
    const std::string title = r["title"].stringValue();
    const bool crit = title.find("CRITICAL") != std::string::npos;
    const bool killed = title.find("killed") != std::string::npos;
    // On a kill the title takes the place of the bonus text and the single damage texts are not
    // written. What goes to total_wrapper in either branch is replaced further down when the
    // result has "damage_dealt".
    if (killed) {
        setWrapper("total_wrapper", r["info"].stringValue());
        setWrapper("white_damage_wrapper", title);
    } else {
        setWrapper("white_damage_wrapper", r["bonus"].stringValue());
        const Value damages = r["damages_done"];
        const size_t n = damages.count();
        // Damage is split over the slots from two hits upward. A single hit goes to the total, and
        // with none the damage texts stay as they are.
        if (n >= 2) {
            // A damage text without a position counts as position 0.
            std::vector<int64_t> positions;
            for (size_t i = 0; i < n; ++i) positions.push_back(r["hit_positions"].at(i).longValue());
            const auto slots = damageSlots(positions);
            // Remembers which of slots 1 to 4 received a text, so that the others can be blanked
            // afterwards.
            bool filled[5] = {};
            for (size_t i = 0; i < n; ++i) {
                const std::string text = damages.at(i).stringValue();
                // When several hits have slot 0, the last one stays in the total. A slot of -1
                // matches neither branch, so that text is not shown.
                if (slots[i] == 0) {
                    setWrapper("total_wrapper", text);
                } else if (slots[i] > 0) {
                    filled[slots[i]] = true;
                    setWrapper(("damage_wrapper_" + std::to_string(slots[i])).c_str(), text);
                }
            }
            // Clears the text left in slots that got no hit. With slots {2, 4} the wrappers 1 and
            // 3 become empty.
            for (int s = 1; s <= 4; ++s)
                if (!filled[s]) setWrapper(("damage_wrapper_" + std::to_string(s)).c_str(), "");
        } else if (n == 1) {
            setWrapper("total_wrapper", damages.at(0).stringValue());
        }
    }
    // The older fight's results carry no dealt total: its earlier text stays.
    if (r.hasKey("damage_dealt")) setWrapper("total_wrapper", r["damage_dealt"].stringValue());

    // Without a critical hit both wrappers are hidden. With one, their texts are filled but their
    // visibility is not touched.
    if (crit) {
        const std::string warning = XRViewData::localized("boss_fight_warning", "WARNING! - WARNING! - WARNING! - WARNING!");
        const std::string critical = XRViewData::localized("boss_fight_critical", "CRITICAL HIT! - CRITICAL HIT!");
        for (const char* w : {"crit_wrapper_01", "crit_wrapper_02"}) {
            auto wrapper = clipOf(getChildByName(w));
            if (!wrapper) continue;
            setText(wrapper->getChildByName("txt_warning"), warning);
            setText(wrapper->getChildByName("txt_warning_02"), warning);
            setText(wrapper->getChildByName("txt_critical"), critical);
        }
    } else {
        show(getChildByName("crit_wrapper_01"), false);
        show(getChildByName("crit_wrapper_02"), false);
    }
}

namespace {
// Gives the popup's nested effect clip if it can follow to the frame, or null when the popup
// should move alone. A text label is checked against the effect's own labels. A frame number is
// passed through unchecked.
std::shared_ptr<KTMovieClip> effectWithFrame(const KTMovieClip& popup, const Value& frameId) {
    auto holder = clipOf(popup.getChildByName("effect_holder"));
    auto effect = holder ? clipOf(holder->getChildByName("effect")) : nullptr;
    if (!effect) return nullptr;
    if (frameId.isText() && !hasLabel(*effect, frameId.stringValue().c_str())) return nullptr;
    return effect;
}
}  // namespace

// The popup itself moves in every case, also when the effect lacks the label.
void XRBossFightAttackResultPopup::gotoAndStop(const Value& frameId) {
    if (auto effect = effectWithFrame(*this, frameId)) effect->gotoAndStop(frameId);
    KTCustomType::gotoAndStop(frameId);
}

void XRBossFightAttackResultPopup::gotoAndPlay(const Value& frameId) {
    if (auto effect = effectWithFrame(*this, frameId)) effect->gotoAndPlay(frameId);
    KTCustomType::gotoAndPlay(frameId);
}

// ---- the result queue ---------------------------------------------------------------------------

bool XRBossResultsLayer::initWithDictionary(const Value& d) {
    // Puts the queue back to its start before the view is loaded. Because animatePopups_ is set to
    // true here, setAnimatePopups(false) has to come after this call. gotBeforeSet_ is not
    // cleared, so results already waiting there survive.
    currentIndex_ = 0;
    playingQueue_ = false;
    animatePopups_ = true;
    popupQueue_.clear();
    return initWithLinkageAndDictionary("popups_boss/results_holder", d);
}

// Looked up anew on each call, and null as long as the layer has no view or the view has no such
// child, so callers must test it.
std::shared_ptr<KTMovieClip> XRBossResultsLayer::holder() const {
    return mV() ? clipOf(mV()->getChildByName("holder")) : nullptr;
}

void XRBossResultsLayer::configureWithDictionary(const Value&) {
    // The list is moved out first because addClipToResultsQueue pushes back into gotBeforeSet_
    // while there is no view, which would upset a loop running over that same vector. The clear
    // gives the moved-from vector a defined, empty state.
    auto waiting = std::move(gotBeforeSet_);
    gotBeforeSet_.clear();
    for (const auto& clip : waiting) addClipToResultsQueue(clip);
}

// Lets go of the clips held by the queues. A playNextPopup call that still arrives afterwards
// finds the queue empty and just marks it as stopped.
void XRBossResultsLayer::onExit() {
    gotBeforeSet_.clear();
    popupQueue_.clear();
    finalResult_.reset();
    XRLayerBase::onExit();
}

void XRBossResultsLayer::addResult(const std::shared_ptr<KTMovieClip>& clip) { addClipToResultsQueue(clip); }

// finalResult_ must be set before queueing, since the queue may show the clip at once and
// recognises it by comparing pointers.
void XRBossResultsLayer::addFinalResult(const std::shared_ptr<KTMovieClip>& clip) {
    finalResult_ = clip;
    addClipToResultsQueue(clip);
}

// True while a result is on show, queued, or waiting for the view. Children of the holder that are
// not clips do not count.
bool XRBossResultsLayer::currentResults() const {
    auto h = holder();
    bool children = false;
    if (h)
        for (const auto& child : h->children())
            if (clipOf(child)) children = true;
    return children || !popupQueue_.empty() || !gotBeforeSet_.empty();
}

void XRBossResultsLayer::addClipToResultsQueue(const std::shared_ptr<KTMovieClip>& r) {
    if (!r) return;
    // Without a view there is no holder to show anything in, so the clip is kept until
    // configureWithDictionary queues it again.
    if (!mV()) {
        gotBeforeSet_.push_back(r);
        return;
    }
    popupQueue_.push_back(r);
    // Starts an idle queue. While a popup is playing, the new clip waits for that popup's
    // "nextPlank" callback instead.
    if (popupQueue_.size() == 1 && !playingQueue_) {
        playNextPopup(Value());
        return;
    }
    // From here on a popup is playing in place and another ordinary result waits behind it, so the
    // shown one is hurried along. A final result does not cut the shown one short.
    if (animatePopups_ || !playingQueue_ || r == finalResult_) return;
    auto h = holder();
    // currentIndex_ is raised after a popup is named, so the one on show has the number below it:
    // with currentIndex_ at 3 it is "result_2".
    auto shown = h ? clipOf(h->getChildByName("result_" + std::to_string(currentIndex_ - 1))) : nullptr;
    if (!shown) return;
    // Jumps to the frame before the label, so that playback still runs into the label where the
    // playNextPopup: callback sits. A label at frame 12 gives 11, and one at frame 0 stays at 0.
    const int next = bossclips::labelIndex(*shown, kNextPlank);
    if (next >= 0) shown->gotoAndPlay(Value(std::max(0, next - 1)));
}

// Called by the queue with an empty value to start, and by the frame callback with the clip that
// reached its label. That clip's callback is removed so that it advances the queue once.
void XRBossResultsLayer::playNextPopup(const Value& clip) {
    if (auto c = bossclips::clipIn(clip)) c->removeCallbackFromFrameWithTargetAndSelector(Value(kNextPlank), this, "playNextPopup:");
    // Clearing the flag lets the next added result start the queue again.
    if (popupQueue_.empty()) {
        playingQueue_ = false;
        return;
    }
    // The local copy keeps the clip alive once it is erased from the queue. The queue and flag are
    // updated before the clip is shown, because showing it starts playback.
    auto next = popupQueue_.front();
    popupQueue_.erase(popupQueue_.begin());
    playingQueue_ = true;
    addClipToResultsHolder(next);
}

// Puts the popup into the holder under a running number, which finishPopup and the hurry step use
// to find it again.
void XRBossResultsLayer::addClipToResultsHolder(const std::shared_ptr<KTMovieClip>& r) {
    auto h = holder();
    if (!h || !r) return;
    const std::string name = "result_" + std::to_string(currentIndex_);
    if (animatePopups_) {
        const float height = std::floor(bossclips::measuredHeight(r.get()));
        // The clips already there slide down to make room, and the one ending lowest below zero is
        // remembered. Once kStackLimit (8) clips were moved, that one is removed before the new
        // popup is added.
        std::shared_ptr<KTMovieClip> lowest;
        float lowestY = 0;
        size_t moved = 0;
        for (const auto& child : h->children()) {
            auto c = clipOf(child);
            if (!c) continue;
            // Moves by the new popup's whole height plus the gap: a height of 120.7 is floored to
            // 120, so a clip at y 0 slides to -125.
            const sg::Point to{c->position().x, c->position().y - kSlideGap - height};
            c->runAction(sg::MoveTo::create(kSlideSeconds, to));
            ++moved;
            if (to.y < 0 && (!lowest || to.y < lowestY)) {
                lowest = c;
                lowestY = to.y;
            }
        }
        // A clip's children go by their names (the engine's removal does nothing on a clip).
        if (moved >= kStackLimit && lowest) h->removeChildByName(lowest->instanceName());
        // In the stack the popup sits inside a slider clip. The slider carries the name and the
        // callbacks, so it is the slider that finishPopup later removes, together with the popup
        // in it.
        auto slider = clipOf(getAssetForLinkName("popups_boss/popup_slider"));
        if (slider) {
            if (auto container = clipOf(slider->getChildByName("popup_container")))
                container->addChildWithName(r, "popup");
            // Both callbacks are set before playback starts. The last frame is frameCount() - 1
            // because frames count from 0: 40 frames end at 39.
            slider->addCallbackToFrameWithTargetSelectorAndParams(Value(kNextPlank), weakSelf(), "playNextPopup:", Value());
            slider->addCallbackToFrameWithTargetSelectorAndParams(Value(slider->frameCount() - 1), weakSelf(), "finishPopup:",
                                                                  Value());
            h->addChildWithName(slider, name);
            slider->gotoAndPlay(Value(0));
        }
        kt::updateBoundsFromChildren(h.get());
    } else {
        // The final result gets no callbacks, so it stays in the holder and playingQueue_ stays
        // true behind it. The layer's parent is also given order 4 among its siblings.
        if (r == finalResult_) {
            finalResult_.reset();
            if (auto parent = this->parent(); parent && parent->parent()) parent->parent()->reorderChild(parent, 4);
        } else {
            r->addCallbackToFrameWithTargetSelectorAndParams(Value(kNextPlank), weakSelf(), "playNextPopup:", Value());
            r->addCallbackToFrameWithTargetSelectorAndParams(Value(r->frameCount() - 1), weakSelf(), "finishPopup:", Value());
        }
        h->addChildWithName(r, name);
        r->gotoAndPlay(Value(0));
    }
    // Raised for each popup and not lowered on removal, so names do not repeat until the layer is
    // initialised again.
    ++currentIndex_;
}

// Receives whichever clip carried the callback: the slider in the stack, the popup itself in
// place. The frame number is computed as it was when adding the callback, so the two match.
void XRBossResultsLayer::finishPopup(const Value& clip) {
    auto c = bossclips::clipIn(clip);
    auto h = holder();
    if (!c || !h) return;
    c->removeCallbackFromFrameWithTargetAndSelector(Value(c->frameCount() - 1), this, "finishPopup:");
    h->removeChildByName(c->instanceName());
}

// ---- small planks -------------------------------------------------------------------------------

void XRAllyExecuteResultPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(d, loader);
    // The title and the lieutenant picture are optional, and the derived planks get both by
    // calling this method first.
    setIfPresent(*this, "title_txt", d, "title");
    if (d.hasKey("lieutenant")) loadInto(loader, getChildByName("dead"), d["lieutenant"]);
}

void XRAllyHitPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(d, loader);
    setText(getChildByName("damage_txt"), d["damage"].stringValue());
    // The nested header gets its own sub-dictionary here, while XRBossFightExecuteFail passes its
    // header the whole one.
    if (auto header = clipOf(getChildByName("header"))) header->populateWithDictionaryAndLoader(d["header"], loader);
    setText(getChildByName("info_txt"), d["info"].stringValue());
}

void XRBonusCTAPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRAllyExecuteResultPlank::populateWithDictionaryAndLoader(d, loader);
    setText(getChildByName("result_txt"), d["result"].stringValue());
    // An item without an image gives nil, which loadInto skips.
    loadInto(loader, getChildByName("icon_holder"), d["item"]["image_filename"]);
}

void XRBonusCTAReqPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRAllyExecuteResultPlank::populateWithDictionaryAndLoader(d, loader);
    setText(getChildByName("required_txt"), d["required"].stringValue());
}

// These texts are written whether or not their keys are present, and the loader is not needed.
void XRBossFightResults::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("damage_txt"), d["damage"].stringValue());
    setText(getChildByName("exp_txt"), d["experience"].stringValue());
    setText(getChildByName("stam_txt"), d["stamina"].stringValue());
    setText(getChildByName("cash_txt"), d["cash"].stringValue());
}

void XRBossFightExecuteHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    auto self = std::static_pointer_cast<KTMovieClip>(shared_from_this());
    // The "|" separates the steps of a path through nested children, here the child "txt" inside
    // the wrapper.
    bossclips::setTextAt(self, "info_txt_wrapper|txt", d["info"].stringValue());
    bossclips::setTextAt(self, "result_txt_wrapper|txt", d["result"].stringValue());
    setText(getChildByName("title_txt"), d["title"].stringValue());
    loadInto(loader, getChildByName("icon_holder"), d["icon"]);
}

void XRBossFightExecuteFail::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // Header and results read from the same dictionary, so their keys must live side by side in
    // it.
    if (auto header = clipOf(getChildByName("header"))) header->populateWithDictionaryAndLoader(d, loader);
    if (auto results = clipOf(getChildByName("results"))) results->populateWithDictionaryAndLoader(d, loader);
}

void XRBossFightHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    setText(getChildByName("info_txt"), d["info"].stringValue());
    auto title = getChildByName("title_txt");
    setText(title, d["title"].stringValue());
    // The colour is set directly on the node, so the title has to exist. Without a "color" key it
    // keeps the colour it has.
    if (d.hasKey("color") && title) title->setColor(KTConstants::colorForHex(d["color"].stringValue()));
    if (d.hasKey("icon")) loadInto(loader, getChildByName("icon_holder"), d["icon"]);
}
