/*
 * Fills the chat preview strip with up to two lines per section and turns touches into a height
 * for its contents. A touch records lastTouch_ and grip_, moves set the height directly, and a
 * release, a cancel or pressHandler starts actions that carry it to a resting height. There is no
 * separate state flag: contentsY() tells closed, preview and full apart, and the visibility of the
 * two attach clips tells which section is chosen. Setting the contents' position also rescales the
 * background, while the panel's bounds have to be recomputed after a move.
 */
#include "game/social/home/XRMiniChatPanel.h"

#include <algorithm>
#include <cmath>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTScene.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/social/home/XRHomeSupport.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

// The colons in a string match the number of arguments its method takes:
// switchSections:withCrossfade: has two, resetHandles none. Change a signature and its string
// together.
XR_HANDLERS(XRMiniChatPanel, XR_HANDLER("initialize", initialize), XR_HANDLER("hidePrimaryTab:", hidePrimaryTab),
            XR_HANDLER("setSecondaryTabEnabled:", setSecondaryTabEnabled), XR_HANDLER("stopFlashing:", stopFlashing),
            XR_HANDLER("resetHandles", resetHandles), XR_HANDLER("hideChatPreviewContent", hideChatPreviewContent),
            XR_HANDLER("pressHandler", pressHandler), XR_HANDLER("getChatType", getChatType),
            XR_HANDLER("sizeToPreview", sizeToPreview), XR_HANDLER("openToPreview", openToPreview),
            XR_HANDLER("setPositionOpen", setPositionOpen), XR_HANDLER("setPositionClosed", setPositionClosed),
            XR_HANDLER("switchSections:withCrossfade:", switchSectionsWithCrossfade),
            XR_HANDLER("pctOfChatHeight:withInitialOffset:", pctOfChatHeightWithInitialOffset),
            XR_HANDLER("fadeChatPlankIn:", fadeChatPlankIn), XR_HANDLER("fadeChatPlankOut:", fadeChatPlankOut),
            XR_HANDLER("handleChatPlankDrag:", handleChatPlankDrag),
            XR_HANDLER("miniChatContentsToFrameLabel:", miniChatContentsToFrameLabel));

XR_HANDLERS(XRMiniChatContents, XR_HANDLER("populateChatPreview:withLoader:", populateChatPreviewWithLoader),
            XR_HANDLER("populateWarChatPreview:withLoader:", populateWarChatPreviewWithLoader),
            XR_HANDLER("populateBossChatPreview:withLoader:", populateBossChatPreviewWithLoader));

using namespace home;

namespace {

// Also the time scale of the glides: a move lasts y / kFullHeight of this, so one from y = 51
// takes 0.25 s and one from 20 about 0.1 s.
constexpr float kFade = 0.25f;
constexpr float kTabMove = 1.0f / 6;
constexpr float kCrossfade = 0.15f;
// During a drag the preview lines stay transparent up to this height and gain opacity above it.
constexpr float kDragOffset = 20;
constexpr uint8_t kDimTab = 180;
constexpr sg::Color3B kOwnWarLine{59, 255, 15};
constexpr sg::Color3B kOtherWarLine{255, 0, 0};

std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

bool visible(const sg::NodePtr& node) { return node && node->isVisible(); }

sg::Point toWorld(const sg::Touch& touch) { return sg::Director::shared().convertToGL(touch.location()); }

// Whether the point lies in the node's own bounds; an empty or inverted box holds none.
bool contains(const sg::NodePtr& node, sg::Point world) {
    if (!node) return false;
    // The box is in the node's own space, so the point is converted into that space before the
    // comparison. Edges count as inside.
    const sg::Rect box = kt::getBounds(node.get()).rect();
    if (box.size.width <= 0 || box.size.height <= 0) return false;
    const sg::Point p = node->convertToNodeSpace(world);
    return p.x >= box.origin.x && p.x <= box.origin.x + box.size.width && p.y >= box.origin.y &&
           p.y <= box.origin.y + box.size.height;
}

// The label's font, as the text layer measures with it.
gfx::TextStyle fontStyle(const KTLabel& label) {
    auto font = label.font();
    return font ? font->textStyle() : gfx::TextStyle{};
}

sg::FiniteTimeActionPtr call(std::function<void()> fn) { return sg::CallFunc::create(std::move(fn)); }

}  // namespace

// ---- a preview line ------------------------------------------------------------------------------

void XRMiniChatPlank::populateWithDictionaryWithLoader(const Value& line, const ObjectPtr&) {
    auto name = labelOf(getChildByNameSequence("name_txt_wrapper|txt"));
    auto message = labelOf(getChildByNameSequence("info_txt_wrapper|txt"));
    const std::string who = textOf(line["name"]);
    float w = 0;
    if (name) {
        // The name is measured first because everything about the message follows from its width.
        // With a name 60 wide, the message starts at 64 and has 310 - 60 - 4 = 246 left. Without a
        // name label the width stays 0.
        w = static_cast<float>(gfx::measureSingleLine(who, fontStyle(*name)).width);
        name->setDimensions({w, name->dimensions().height});
        name->setString(who);
    }
    if (!message) return;
    // The message is fitted by cutting the text to the room, so the label must not rescale it as
    // well.
    message->setAutoscale(false);
    message->setPosition({w + kNameGap, message->position().y});
    std::string text = textOf(line["msg"]);
    // The preview has a single row, so only the text before the first line break is kept; this
    // comes before the truncation, which then measures just what can be shown.
    if (auto cut = text.find_first_of("\r\n"); cut != std::string::npos) text.resize(cut);
    const float room = kLineWidth - w - kNameGap;
    const Value shown = KTStrings::truncateStringForWidthWithFont(Value(text), room, fontStyle(*message));
    message->setDimensions({room, message->dimensions().height});
    message->setString(shown.stringValue());
    if (line["color"].isText()) message->setTextColor(KTConstants::colorForHex(line["color"].stringValue()));
}

float XRMiniChatPlank::getHeight() { return kt::getBounds(this).rect().size.height; }

// ---- contents ------------------------------------------------------------------------------------

void XRMiniChatContents::setPosition(sg::Point p) {
    // The base call comes first, then the background is stretched to the new height. The added 5
    // keeps a strip standing when closed: with a parent scale of 1, y = 0 gives 10 and y = 34
    // gives 78. Move the contents through this method, or the background falls out of step.
    KTCustomType::setPosition(p);
    if (auto bg = getChildByName("bg")) {
        const bool unscaled = parent() && parent()->scaleY() == 1;
        bg->setScaleY((p.y + 5) * (unscaled ? 2 : 1));
    }
}

void XRMiniChatContents::populateWithDictionaryAndLoader(const Value& persistent, const ObjectPtr& loader) {
    const Value unread = persistent["unread_messages"];
    const auto txt = getChildByNameSequence("chat_handle|handle|txt");
    const auto dots = getChildByNameSequence("chat_handle|handle|dots");
    // A count that is missing, null, zero or negative shows the dots in place of a number.
    if (present(unread) && unread.doubleValue() > 0) {
        setText(txt, unread.stringValue());
        setShown(txt, true);
        setShown(dots, false);
    } else {
        setShown(txt, false);
        setShown(dots, true);
    }
    setText(dots, "...");
    populateChatPreviewWithLoader(persistent["chat_preview"], loader);
    populateWarChatPreviewWithLoader(persistent["chat_preview_war"], loader);
}

// Unlike the war and boss variants, nil is passed on here: populatePreview then finds no array and
// leaves the main preview empty. For the other two, nil means no news, and the lines already shown
// stay.
void XRMiniChatContents::populateChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader) {
    populatePreview(Preview::Main, lines, loader);
}

void XRMiniChatContents::populateWarChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader) {
    if (!lines.isNil()) populatePreview(Preview::War, lines, loader);
}

void XRMiniChatContents::populateBossChatPreviewWithLoader(const Value& lines, const ObjectPtr& loader) {
    if (!lines.isNil()) populatePreview(Preview::Boss, lines, loader);
}

// Rebuilds one preview from the given lines, reusing the clips of lines that were already up so
// that they are neither filled again nor blinked. The lines are taken in the order given, and the
// first two are considered.
void XRMiniChatContents::populatePreview(Preview form, const Value& lines, const ObjectPtr& loader) {
    const auto secondary = getChildByName("plank_attach_secondary");
    const auto war = getChildByNameSequence("plank_attach_secondary|attach_war");
    const auto boss = getChildByNameSequence("plank_attach_secondary|attach_boss");
    auto attach = clipOf(form == Preview::Main ? getChildByName("plank_attach") : form == Preview::War ? war : boss);
    if (!attach) return;

    // What is shown now, by key; what is not shown again is dropped.
    std::vector<std::pair<std::string, sg::NodePtr>> remembered;
    // The shared pointers in this list keep the old clips alive through removeAllChildren; those
    // not attached again are released when the method returns.
    for (const auto& child : attach->children())
        if (auto clip = clipOf(child)) remembered.emplace_back(clip->instanceName(), child);
    attach->removeAllChildren();
    const size_t k = remembered.size();
    const bool open = position().y > 0;
    const bool other = visible(secondary);
    // A blink marks news, so the very first fill (k == 0) never blinks. If this section is open
    // and in view, the new line itself blinks; if the panel is closed or the other section is
    // showing, the tab blinks.
    bool blinkNew = open && k > 0 && !other;
    bool blinkTab = k > 0 && (other || !open);
    sg::NodePtr tab = getChildByName("chat_handle");
    if (form != Preview::Main) {
        const sg::NodePtr own = form == Preview::War ? war : boss;
        const sg::NodePtr rival = form == Preview::War ? boss : war;
        // War and boss share one tab and one parent clip, so the parent's visibility is not
        // enough: the line blinks only if its own attach clip is showing too, and the tab stays
        // still while the rival's is the visible one.
        blinkNew = open && k > 0 && visible(secondary) && visible(own);
        blinkTab = k > 0 && (!visible(secondary) || !open) && !visible(rival);
        tab = getChildByName("chat_handle_secondary");
    }

    // New planks come from this screen. With a loader of another type, only clips remembered from
    // the last call can reappear.
    auto* screen = dynamic_cast<KTUIMenu*>(loader.get());
    bool added = false;
    float y = 0;
    size_t shown = 0;
    if (auto list = lines.asArray())
        for (const Value& line : *list) {
            if (shown++ == 2) break;
            // Player and time together identify a line. The clip is attached under this key below,
            // which is how the next call recognises it through instanceName.
            const std::string key = textOf(line["player_id"]) + "_" + textOf(line["time"]);
            auto found = std::find_if(remembered.begin(), remembered.end(), [&](const auto& r) { return r.first == key; });
            auto clip = clipOf(found != remembered.end() ? found->second : nullptr);
            if (!clip) {
                clip = screen ? clipOf(screen->getAssetForLinkName("mini_chat_plank_anim")) : nullptr;
                if (!clip) continue;
                if (auto plank = std::dynamic_pointer_cast<XRMiniChatPlank>(clip->getChildByName("plank"))) {
                    plank->populateWithDictionaryWithLoader(line, loader);
                    // This comes after the plank is filled, because filling may set a colour from
                    // the line itself; in the war preview, own or other side has the last word.
                    if (form == Preview::War)
                        setLabelColor(plank->getChildByNameSequence("info_txt_wrapper|txt"),
                                      KTConstants::parseServerBoolForKey(line, "own_preview") ? kOwnWarLine : kOtherWarLine);
                }
                if (blinkNew) clip->gotoAndPlay(Value("blink"));
                added = true;
            }
            clip->setPosition({0, y});
            attach->addChildWithName(clip, key);
            auto plank = std::dynamic_pointer_cast<XRMiniChatPlank>(clip->getChildByName("plank"));
            // Lines stack downwards, each overlapping the one above by 2: after a plank 16 high at
            // y = 0, the next sits at -14.
            y -= (plank ? plank->getHeight() : 0) - 2;
        }
    // A tab that is already playing is left alone, so several new lines in a row do not restart
    // its blink.
    if (added && blinkTab)
        if (auto handle = clipOf(tab); handle && !handle->playing()) handle->gotoAndPlay(Value("blink"));
}

// ---- the panel -----------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRMiniChatPanel::contents() const { return clipOf(getChildByName("mini_chat_contents")); }

std::shared_ptr<KTMovieClip> XRMiniChatPanel::part(const std::string& path) const { return at(contents(), path); }

// Missing contents read as height 0, the same as closed.
float XRMiniChatPanel::contentsY() const {
    auto c = contents();
    return c ? c->position().y : 0;
}

// The result is used as a divisor throughout, so a scale of 0 is replaced by 1. Dividing a height
// by it keeps the same size in the parent's space: at scale 2 the preview stands at 17 in the
// panel's own units.
float XRMiniChatPanel::scaleS() const { return scaleY() == 0 ? 1 : scaleY(); }

// The delegate is optional and may implement just some of the handlers, so it is asked first. It
// receives the panel itself, then the argument, matching the two colons in the handler names used
// here.
void XRMiniChatPanel::tellDelegate(const char* handler, const Value& argument) {
    auto delegate = chatPanelDelegate();
    if (delegate && delegate->respondsTo(handler)) delegate->perform(handler, {Value(sharedSelfAs<Object>()), argument});
}

void XRMiniChatPanel::writeChatIsOpen(bool open, bool primary) {
    UserDefaults::standard().setObjectForKey(kChatIsOpen, Value::dictionary({{"isOpen", open}, {"isPrimary", primary}}));
}

// The bounds come from the children, so they go stale when the contents move. The animated moves
// call this from a step in their sequence.
void XRMiniChatPanel::recomputeBounds() { kt::updateBoundsFromChildren(this); }

void XRMiniChatPanel::moveContents(float y) {
    if (auto c = contents()) c->setPosition({c->position().x, y});
}

void XRMiniChatPanel::initialize() {
    resetHandles();
    for (const char* name : {"plank_attach_secondary", "chat_handle_secondary", "stamina_selector"}) setShown(part(name), false);
    // Entries already in the custom data are kept and originalY is added to them; anything that is
    // no dictionary is replaced.
    Value data = customData().isDictionary() ? customData() : Value::dictionary();
    data.setObjectForKey(Value("originalY"), Value(static_cast<double>(contentsY())));
    setCustomData(data);
    UserDefaults::standard().removeObjectForKey(kChatIsOpen);
    // The strip and the bounds follow the height it starts at.
    moveContents(contentsY());
    recomputeBounds();
}

void XRMiniChatPanel::hidePrimaryTab(bool hide) { setShown(part("chat_handle"), !hide); }

void XRMiniChatPanel::setSecondaryTabEnabled(const Value& identifier) {
    // Anything but text turns the tab off. Text that matches neither known identifier shows the
    // tab and bar with both attach clips hidden.
    const bool on = identifier.isText();
    const std::string id = on ? identifier.stringValue() : std::string();
    setShown(part("chat_handle_secondary"), on);
    setShown(part("chat_bar_secondary"), on);
    setShown(part("plank_attach_secondary|attach_war"), id == "empire_battle_secondary_chat");
    setShown(part("plank_attach_secondary|attach_boss"), id == "boss_secondary_chat");
    // Losing the tab also leaves its section, so the panel falls back to the primary one. The
    // handle is hidden by now, so the switch does not tint it. Turning the tab on does not select
    // its section.
    if (!on) switchSectionsWithCrossfade(false, false);
}

void XRMiniChatPanel::stopFlashing(bool secondary) {
    auto handle = part(secondary ? "chat_handle_secondary" : "chat_handle");
    // A panel without a secondary tab stops the primary one.
    if (!handle) handle = part("chat_handle");
    if (handle) handle->gotoAndStop(Value(0));
}

void XRMiniChatPanel::resetHandles() {
    setShown(part("chat_handle|handle|down_arrow"), false);
    setShown(part("chat_handle_secondary|handle|down_arrow"), false);
    hideChatPreviewContent();
    auto tintWhite = [](const std::shared_ptr<KTMovieClip>& handle) {
        if (!handle) return;
        // A dimming still running from a section switch would fight the new tint.
        handle->stopAllActions();
        handle->runAction(sg::TintTo::create(kCrossfade, 255, 255, 255));
    };
    tintWhite(part("chat_handle"));
    if (visible(part("chat_bar_secondary"))) tintWhite(part("chat_handle_secondary"));
}

float XRMiniChatPanel::pctOfChatHeightWithInitialOffset(float y, float offset) const {
    // At scale 1 with an offset of 20, a height of 20 gives 0, 27 gives (27 - 20) / 14 = 0.5, and
    // 34 gives 1. The offset must stay below kPreviewHeight, or the divisor becomes zero or
    // negative.
    return std::clamp((y - offset) * scaleS() / (kPreviewHeight - offset), 0.f, 1.f);
}

void XRMiniChatPanel::fadeChatPlankIn(const sg::NodePtr& clip) {
    if (clip) clip->runAction(sg::FadeTo::create(kFade, 255));
}

void XRMiniChatPanel::fadeChatPlankOut(const sg::NodePtr& clip) {
    if (clip) clip->runAction(sg::FadeTo::create(kFade, 0));
}

void XRMiniChatPanel::handleChatPlankDrag(bool secondary) {
    auto own = part(secondary ? "plank_attach_secondary" : "plank_attach");
    auto other = part(secondary ? "plank_attach" : "plank_attach_secondary");
    // Both opacities are set before the frame change, which saves and restores them around the
    // jump.
    if (other) other->setOpacity(0);
    if (own) own->setOpacity(static_cast<uint8_t>(255 * pctOfChatHeightWithInitialOffset(contentsY(), kDragOffset)));
    miniChatContentsToFrameLabel(secondary ? "red" : "blue");
}

void XRMiniChatPanel::hideChatPreviewContent() {
    // Does nothing while the contents are raised, so resetHandles can call it without blanking an
    // open preview.
    if (contentsY() > 0) return;
    miniChatContentsToFrameLabel("blank");
    for (const char* name : {"plank_attach", "plank_attach_secondary"})
        if (auto attach = part(name)) attach->setOpacity(0);
}

void XRMiniChatPanel::miniChatContentsToFrameLabel(const std::string& label) {
    auto c = contents();
    if (!c) return;
    auto primary = part("plank_attach");
    auto secondary = part("plank_attach_secondary");
    auto bg = c->getChildByName("bg");
    // Jumping to another frame can bring that frame's own opacities and background scale with it.
    // These three values belong to the code (fades, drags and setPosition), so they are read
    // before the jump and put back after it.
    const uint8_t a = primary ? primary->opacity() : 255, b = secondary ? secondary->opacity() : 255;
    const float scale = bg ? bg->scaleY() : 1;
    c->gotoAndPlay(Value(label));
    if (primary) primary->setOpacity(a);
    if (secondary) secondary->setOpacity(b);
    if (bg) bg->setScaleY(scale);
}

std::string XRMiniChatPanel::getChatType() const {
    // The parent is checked first because setSecondaryTabEnabled shows attach_war or attach_boss
    // as soon as the tab exists, even while the primary section is the one on view.
    if (!visible(part("plank_attach_secondary"))) return "main";
    if (visible(part("plank_attach_secondary|attach_war"))) return "war";
    if (visible(part("plank_attach_secondary|attach_boss"))) return "boss";
    return "main";
}

bool XRMiniChatPanel::onPrimaryTab(sg::Point world) const { return contains(part("chat_handle"), world); }

bool XRMiniChatPanel::onSecondaryTab(sg::Point world) const {
    auto tab = part("chat_handle_secondary");
    // A hidden tab keeps its box, so without the visibility test it would still catch touches on
    // screens that have no secondary chat.
    return visible(tab) && contains(tab, world);
}

void XRMiniChatPanel::sizeToPreview() {
    const float y = contentsY(), preview = kPreviewHeight / scaleS();
    // This only ever lowers the contents: at or below the preview height nothing moves and no
    // label changes.
    if (y <= preview) return;
    auto c = contents();
    if (!c) return;
    c->runAction(sg::Sequence::create({sg::MoveTo::create(y / kFullHeight * kFade, {c->position().x, preview}),
                                       call([weak = weakSelfAs<XRMiniChatPanel>()] {
                                           if (auto self = weak.lock()) self->recomputeBounds();
                                       })}));
    setShown(part("chat_handle|handle|down_arrow"), true);
    setShown(part("chat_handle_secondary|handle|down_arrow"), true);
    miniChatContentsToFrameLabel(visible(part("plank_attach")) ? "blue" : "red");
}

// Goes by way of the full height, because sizeToPreview ignores contents that are not above the
// preview. At scale 1 the contents rise to 51 and then settle at 34.
void XRMiniChatPanel::openToPreview() {
    auto c = contents();
    if (!c) return;
    c->runAction(sg::Sequence::create({sg::MoveTo::create(contentsY() / kFullHeight * kFade, {c->position().x, kFullHeight}),
                                       call([weak = weakSelfAs<XRMiniChatPanel>()] {
                                           if (auto self = weak.lock()) self->sizeToPreview();
                                       })}));
}

// This and setPositionClosed place the contents at once, without animation; bounds, arrows and the
// stored chatIsOpen are left as they are.
void XRMiniChatPanel::setPositionOpen() { moveContents(kPreviewHeight / scaleS()); }

void XRMiniChatPanel::setPositionClosed() { moveContents(0); }

void XRMiniChatPanel::switchSectionsWithCrossfade(bool secondary, bool fade) {
    // Exactly one section is made visible, and other methods read the choice back from these two
    // flags, so both must change together.
    setShown(part("plank_attach_secondary"), secondary);
    setShown(part("plank_attach"), !secondary);
    miniChatContentsToFrameLabel(secondary ? "red" : "blue");
    if (auto bar = part("chat_bar_secondary")) {
        const uint8_t to = secondary ? 255 : 0;
        if (fade) {
            bar->stopAllActions();
            bar->runAction(sg::FadeTo::create(kCrossfade, to));
        } else {
            bar->setOpacity(to);
        }
    }
    auto tint = [](const std::shared_ptr<KTMovieClip>& handle, bool chosen) {
        if (!handle) return;
        const uint8_t v = chosen ? 255 : kDimTab;
        // Drags call this on each move over a tab, so the previous tint is stopped before a new
        // one starts and they do not pile up.
        handle->stopAllActions();
        handle->runAction(sg::TintTo::create(kCrossfade, v, v, v));
    };
    if (visible(part("chat_handle_secondary"))) tint(part("chat_handle_secondary"), secondary);
    tint(part("chat_handle"), !secondary);
}

// Decides by the height and by where lastTouch_ fell, so a touch must have been recorded first.
// Closed contents open, a touch beside the tabs asks the delegate for the full chat, a touch on
// the tab of the section in view closes, and one on the other tab switches.
void XRMiniChatPanel::pressHandler() {
    auto c = contents();
    if (!c) return;
    const float y = contentsY();
    const bool P = onPrimaryTab(lastTouch_), S = onSecondaryTab(lastTouch_);
    auto weak = weakSelfAs<XRMiniChatPanel>();
    // The names are captured as bare pointers and read when the action runs, so pass string
    // literals, which outlive this call. The clip is looked up at that time too.
    auto fade = [weak](const char* name, bool in) {
        return call([weak, name, in] {
            auto self = weak.lock();
            if (!self) return;
            in ? self->fadeChatPlankIn(self->part(name)) : self->fadeChatPlankOut(self->part(name));
        });
    };
    auto bounds = call([weak] {
        if (auto self = weak.lock()) self->recomputeBounds();
    });
    const char* tapped = S ? "plank_attach_secondary" : "plank_attach";
    const char* other = S ? "plank_attach" : "plank_attach_secondary";

    if (y <= 0) {
        auto move = sg::MoveTo::create(kTabMove, {c->position().x, kPreviewHeight / scaleS()});
        setShown(part("chat_handle|handle|down_arrow"), true);
        setShown(part("chat_handle_secondary|handle|down_arrow"), true);
        writeChatIsOpen(true, P);
        if (P || S) {
            // The section is switched without a crossfade since nothing was on view; the lines
            // then fade in once the contents have arrived.
            switchSectionsWithCrossfade(S, false);
            c->stopAllActions();
            c->runAction(sg::Sequence::create({move, fade(other, false), fade(tapped, true), bounds}));
        }
        return;
    }
    if (!P && !S) {
        tellDelegate("miniChatPanel:openChatWithParams:", Value::dictionary({{"type", getChatType()}}));
        return;
    }
    if (visible(part(tapped))) {
        // The lines start fading and get 0.1 s before the contents drop. The handles are reset at
        // the end because resetHandles hides the preview only at height 0.
        c->runAction(sg::Sequence::create(
            {fade("plank_attach", false), fade("plank_attach_secondary", false), bounds, sg::DelayTime::create(0.1f),
             sg::MoveTo::create(kTabMove, {c->position().x, 0}), call([weak] {
                 if (auto self = weak.lock()) self->resetHandles();
             })}));
        writeChatIsOpen(false, P);
        return;
    }
    switchSectionsWithCrossfade(S, true);
    // The switch has just shown the tapped section, so this reads true unless that clip is absent.
    writeChatIsOpen(visible(part(tapped)), P);
    c->runAction(sg::Sequence::create({fade(other, false), fade(tapped, true), bounds}));
}

// ---- touches -------------------------------------------------------------------------------------

void XRMiniChatPanel::releaseHandles() {
    for (const char* name : {"chat_handle", "chat_handle_secondary"})
        if (auto handle = part(name)) KTClipEvents::buttonRelease(*handle);
}

bool XRMiniChatPanel::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    auto& helper = KTMovieClipHelper::sharedHelper();
    // The helper is shared between clips: while another scroller holds it, the panel leaves the
    // touch alone.
    if (helper.scrollerActive || !helper.allowScroll) return false;
    const sg::Point world = toWorld(touch);
    if (convertToNodeSpace(world).y < -kReach) return false;
    const bool P = onPrimaryTab(world), S = onSecondaryTab(world);
    auto bg = part("bg");
    // Away from the tabs, a touch counts only on the background strip; elsewhere it is left to
    // what lies beneath.
    if (!P && !S && (!bg || bg->scaleY() <= 0 || !contains(bg, world))) return false;
    if (!KTClipEvents::baseTouchBegan(*this, touch, event)) return false;
    lastTouch_ = world;
    // The contents follow the finger from where it took hold of them, at
    // whatever height the panel stands: a drag that starts on the tab of an
    // open preview moves from the preview's height, not from the closed one.
    grip_ = contentsY() - convertToNodeSpace(world).y;
    // A grip that is not finite would spread into each position of the drag.
    if (!std::isfinite(grip_)) grip_ = 0;
    if (P || S) {
        if (auto handle = part(P ? "chat_handle" : "chat_handle_secondary")) KTClipEvents::buttonPress(*handle);
        stopFlashing(S);
    }
    // Switched off for the length of the touch; both clipTouchEnded and clipTouchCancelled switch
    // it on again.
    tellDelegate("miniChatPanel:setSubnavSwipesEnabled:", Value(false));
    return true;
}

void XRMiniChatPanel::clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    const sg::Point world = toWorld(touch);
    lastTouch_ = world;
    auto c = contents();
    const float s = scaleS();
    const float t = convertToNodeSpace(world).y + grip_;
    // The height before this move, needed below to notice the moment of crossing the full height.
    const float y0 = contentsY();
    if (c) {
        // A glide still running would pull the contents away from the finger.
        c->stopAllActions();
        c->setPosition({c->position().x, std::clamp(t, 0.f, kFullHeight / s)});
    }
    setShown(part("chat_handle|handle|down_arrow"), t > 0);
    setShown(part("chat_handle_secondary|handle|down_arrow"), t > 0);
    auto& helper = KTMovieClipHelper::sharedHelper();
    // Claims the shared helper through the same two flags that clipTouchBegan tests.
    helper.scrollerActive = true;
    helper.allowScroll = false;
    const bool S = onSecondaryTab(world);
    // Fires on the crossing, not on the height alone. At scale 1, going from 48 to a target of 53
    // clamps the contents to 51 and opens the chat; a further move starts from 51 and does not ask
    // again.
    if (y0 < kFullHeight / s && t >= kFullHeight / s) {
        tellDelegate("miniChatPanel:openChatWithParams:", Value::dictionary({{"type", getChatType()}}));
        auto self = sharedSelfAs<XRMiniChatPanel>();  // the cancel may release the panel's last touch
        auto cancelled = std::make_shared<sg::Touch>(touch);
        sg::Director::shared().touchDispatcher().touchesCancelled({cancelled}, event);
        handleChatPlankDrag(S);
        recomputeBounds();
        return;
    }
    // Dragging across a tab selects its section, with a crossfade once the contents are raised.
    if (onPrimaryTab(world) || S) switchSectionsWithCrossfade(S, t > 0);
    KTClipEvents::baseTouchMoved(*this, touch, event);
    handleChatPlankDrag(S);
    recomputeBounds();
}

void XRMiniChatPanel::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    const sg::Point world = toWorld(touch);
    lastTouch_ = world;
    const float y = contentsY(), preview = kPreviewHeight / scaleS();
    auto c = contents();
    // Released short of the preview, the contents glide shut. The two fades are started by instant
    // steps, so they run alongside the move, and the handles are reset when height 0 is reached.
    if (c && y > 0 && y < preview) {
        auto weak = weakSelfAs<XRMiniChatPanel>();
        c->stopAllActions();
        c->runAction(sg::Sequence::create(
            {call([weak] {
                 if (auto self = weak.lock()) self->fadeChatPlankOut(self->part("plank_attach"));
             }),
             call([weak] {
                 if (auto self = weak.lock()) self->fadeChatPlankOut(self->part("plank_attach_secondary"));
             }),
             sg::MoveTo::create(y / kFullHeight * kFade, {c->position().x, 0}), call([weak] {
                 if (auto self = weak.lock()) {
                     self->recomputeBounds();
                     self->resetHandles();
                 }
             })}));
    }
    KTClipEvents::baseTouchEnded(*this, touch, event);
    tellDelegate("miniChatPanel:setSubnavSwipesEnabled:", Value(true));
    releaseHandles();
    const bool open = y > preview;
    if (open)
        sizeToPreview();
    else
        miniChatContentsToFrameLabel("blank");
    writeChatIsOpen(open, onPrimaryTab(world));
}

// Undoes what the touch set up, as at a normal end, but without storing chatIsOpen; contents
// dragged above the preview height come back down to it.
void XRMiniChatPanel::clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchCancelled(*this, touch, event);
    tellDelegate("miniChatPanel:setSubnavSwipesEnabled:", Value(true));
    releaseHandles();
    sizeToPreview();
}
