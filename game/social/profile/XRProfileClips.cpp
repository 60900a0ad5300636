/*
 * Fills the clips of a profile from server dictionaries: header, message, section dividers, stat,
 * rank, pack and inventory rows, and the wall's posts with their comments. The layer or another
 * caller hands each clip its data and a loader, which supplies images, acts as delegate and often
 * receives the presses. After filling, callers ask a clip for its height and stack the next one
 * below it. Since y grows upward, content hangs at negative y and a lower edge is the smaller
 * number. Text has to be set before anything is measured, because the positions and heights follow
 * from the labels' sizes.
 */
#include "game/social/profile/XRProfileClips.h"

#include <algorithm>
#include <cmath>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/progression/XRStatsPopup.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Handlers.h"

// The string has to match the one passed to listen in populateWithStringAndLoader, since the press
// is delivered by name.
XR_HANDLERS(XRProfileSection, XR_HANDLER("pressPlank", pressPlank));

using namespace heroes;

namespace profile {

// A label answers with its own box, so text that was just fitted counts at once; other nodes fall
// back to their bounds.
float labelHeight(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) return label->dimensions().height;
    return shell::boundsHeight(node.get());
}

float textWidth(const sg::NodePtr& node, const std::string& text) {
    auto label = std::dynamic_pointer_cast<KTLabel>(node);
    if (!label || text.empty()) return 0;
    return KTText(text).multiLineSizeWithHeight(label->font(), label->originalDimensions().height,
                                                label->nsLineBreakMode()).width;
}

std::string shownText(const sg::NodePtr& wrapper) {
    auto clip = clipOf(wrapper);
    auto node = clip ? clip->getChildByName("txt") : nullptr;
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        auto t = label->string();
        return t ? t->string() : std::string();
    }
    if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) return standIn->text;
    return std::string();
}

}  // namespace profile

namespace {

float yOf(const sg::NodePtr& node) { return node ? node->position().y : 0.f; }

// Changes the height alone and keeps x as the layout set it; a null node is skipped, so optional
// children need no check by the caller.
void moveY(const sg::NodePtr& node, float y) {
    if (node) node->setPosition({node->position().x, y});
}

std::shared_ptr<XRLabelWrapper> wrapperOf(const sg::NodePtr& node) {
    return std::dynamic_pointer_cast<XRLabelWrapper>(node);
}

void setWrapperText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = wrapperOf(node)) wrapper->setLabelText(text);
}

}  // namespace

// ---- header ------------------------------------------------------------------------------------

std::string XRProfileHeader::factionIcon(const Value& faction) {
    switch (number(faction)) {
        case 2: return "common_graphics/icon_syndicate.png";
        case 3: return "common_graphics/icon_cartel.png";
        case 4: return "common_graphics/icon_street.png";
        // Faction 1 has no case of its own and lands here together with 0 and unknown numbers.
        default: return "common_graphics/icon_mafia.png";
    }
}

void XRProfileHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    loadImage(loader, getChildByName("rank_holder"), d["rank_image"]);
    loadImage(loader, getChildByName("icon_holder"), Value(factionIcon(d["faction"])));
    // The upper-cased string is kept because the same text must be shown and measured; capitals
    // are usually wider than the raw name.
    const std::string name = XRViewData::upperCase(textOf(d["name_txt"]));
    const std::string level = format("comm_player_level_format", "LV%1$d", {Value(number(d["level_txt"]))});
    auto nameWrapper = wrapperOf(getChildByName("name_txt_wrapper"));
    auto levelWrapper = wrapperOf(getChildByName("level_txt_wrapper"));
    if (nameWrapper) nameWrapper->setLabelText(name);
    if (levelWrapper) levelWrapper->setLabelText(level);
    // Fitting needs both wrappers, as the level is placed relative to the name. The widths come
    // from the final strings set just above.
    if (nameWrapper && levelWrapper)
        fitNameAndLevel(profile::textWidth(nameWrapper->getChildByName("txt"), name),
                        profile::textWidth(levelWrapper->getChildByName("txt"), level));
    const std::string empire = textOf(d["empire_txt"]);
    // Brackets appear only around a real name: "abc" shows as "[ABC]", while no alliance shows
    // nothing rather than "[]".
    setText(getChildByName("empire_txt"), empire.empty() ? std::string() : "[" + XRViewData::upperCase(empire) + "]");
}

// Works on the labels' boxes and the level's x, and leaves the name's x alone. Example: name at x
// 10, level at x 150 with a box of 50, so 190 is available. Widths 300 and 74 plus the gap 6 need
// 380, the ratio is 0.5, and the result is 150, 37 and 3, with the level at x 163 and its right
// edge still at 200.
void XRProfileHeader::fitNameAndLevel(float nameWidth, float levelWidth) {
    auto nameWrapper = getChildByName("name_txt_wrapper");
    auto levelWrapper = clipOf(getChildByName("level_txt_wrapper"));
    if (!nameWrapper || !levelWrapper) return;
    auto nameLabel = std::dynamic_pointer_cast<KTLabel>(clipOf(nameWrapper)->getChildByName("txt"));
    auto levelLabel = std::dynamic_pointer_cast<KTLabel>(levelWrapper->getChildByName("txt"));
    // The box width, not the text width, marks the right edge of the room; the text width serves
    // when there is no real label.
    const float levelBox = levelLabel ? levelLabel->dimensions().width : levelWidth;
    const float available = levelWrapper->position().x + levelBox - nameWrapper->position().x;
    float gap = kNameLevelGap;
    const float needed = nameWidth + levelWidth + gap;
    // The first test keeps the division away from zero. A ratio of 1 or more means that everything
    // fits and nothing is scaled.
    if (needed > 0 && available / needed < 1) {
        // A level edge left of the name would give a negative ratio, which is held at 0 so that no
        // box gets a negative width.
        const float ratio = std::max(0.f, available / needed);
        nameWidth *= ratio;
        levelWidth *= ratio;
        gap *= ratio;
    }
    if (nameLabel) nameLabel->setDimensions({nameWidth, nameLabel->dimensions().height});
    if (levelLabel) levelLabel->setDimensions({levelWidth, levelLabel->dimensions().height});
    levelWrapper->setPosition({nameWrapper->position().x + nameWidth + gap, levelWrapper->position().y});
}

void XRProfileMessage::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // A plain copy without the rank: the view's record stays as it was.
    Value hero = d["lieutenant"];
    // The key battle_rank_id is left out of the new dictionary, so the base class fills the plank
    // without it. If the value is no dictionary it goes on to the base class unchanged.
    if (auto entries = hero.asDictionary()) {
        hero = Value::dictionary();
        for (size_t i = 0; i < entries->count(); ++i)
            if (entries->keyAt(i).stringValue() != "battle_rank_id") hero.setObjectForKey(entries->keyAt(i), entries->valueAt(i));
    }
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(hero, loader);
    setText(getChildByName("info_txt"), textOf(d["message_txt"]));
}

// ---- sections ----------------------------------------------------------------------------------

void XRProfileSection::populateWithStringAndLoader(const std::string& title, const ObjectPtr& loader) {
    // A divider starts at "opened"; the layer later reads this frame label to decide whether a
    // press closes or opens it.
    gotoAndStop(Value("opened"));
    setText(getChildByName("name_txt"), title);
    if (auto holder = clipOf(getChildByName("menu_holder"))) holder->setMouseEnabled(false);
    listen(sharedSelfAs<KTMovieClip>(), sharedSelfAs<Object>(), "pressPlank");
    // pressPlank reports to this delegate, so the loader has to implement XRProfileSectionDelegate
    // for a press to have an effect.
    setMovieClipDelegate(loader);
}

// The delegate is stored as a general object and cast on each call; the result is null when the
// loader does not implement the interface.
XRProfileSectionDelegate* XRProfileSection::profileSectionDelegate() const {
    return dynamic_cast<XRProfileSectionDelegate*>(movieClipDelegate().get());
}

void XRProfileSection::pressPlank() {
    if (auto d = profileSectionDelegate()) d->profileSectionPress(this);
}

// Finds the clip that holds the section's row. Its visibility is what getSectionHeight reads as
// open or closed, so the layer switches it there.
std::shared_ptr<KTMovieClip> XRProfileSection::menuAttach() const {
    auto holder = clipOf(getChildByName("menu_holder"));
    return holder ? clipOf(holder->getChildByName("menu_attach")) : nullptr;
}

float XRProfileSection::getSectionHeight() {
    auto attach = menuAttach();
    // The attach clip's visible flag decides, not the frame label, so the height is right as soon
    // as the flag is set, even while the open or close animation still runs.
    if (!attach || !attach->isVisible()) return kTitleHeight;
    auto holder = getChildByName("menu_holder");
    kt::updateBoundsFromChildren(holder.get());
    const CGBBox box = kt::getBounds(holder.get());
    // A minimum above the maximum is the mark of an empty box: there is no content to add.
    if (box.min.y > box.max.y) return kTitleHeight;
    // With the top edge at or above zero this comes to -min.y + 23, so whatever rises above the
    // origin is not counted. Example: min -100 and max 10 give 110 - 10 + 23 = 123.
    return (box.max.y - box.min.y) - std::fabs(box.max.y) + kTitleHeight;
}

// ---- rows of the STATS tab ---------------------------------------------------------------------

void XRProfileStats::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // Entry i here belongs to entry i of kStats, so both lists must keep the same order and
    // length. The table holds keys, not translated text, and the lookup happens at each fill.
    static const std::pair<const char*, const char*> kTitles[] = {{"comm_energy_caps", "ENERGY"},
                                                                  {"comm_stamina_caps", "STAMINA"},
                                                                  {"comm_health_caps", "HEALTH"},
                                                                  {"comm_attack_caps", "ATTACK"},
                                                                  {"comm_defense_caps", "DEFENSE"}};
    for (size_t i = 0; i < std::size(kStats); ++i) {
        auto plank = std::dynamic_pointer_cast<XRStatsPlank>(getChildByName(std::string("plank_") + kStats[i]));
        if (!plank) continue;
        // Each row gets the loader as its delegate before it is filled.
        plank->setMovieClipDelegate(loader);
        plank->populateWithDictionaryAndLoader(d[kStats[i]], loader);
        // Set after the row's own fill, so the title from this table is the one that stays.
        setText(plank->getChildByName("title_txt"), text(kTitles[i].first, kTitles[i].second));
    }
    setText(getChildByName("info_txt"), textOf(d["points"]));
    setText(getChildByName("title_txt"), text("profile_stats_avail", "AVAILABLE STAT POINTS"));
    setText(getChildByName("stamina_cost_txt"), text("profile_stam_cost", "(Stamina Costs 2)"));
}

void XRProfileRank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // Without an image in the reply the holder keeps what the layout gave it.
    if (!d["rank_image"].isNil()) loadImage(loader, getChildByName("rank_holder"), d["rank_image"]);
    // These strings are both the child names and the data keys, so a renamed label needs the same
    // name in the reply.
    for (const char* key : {"rank_txt", "info_txt", "wins_txt", "losses_txt", "eliminations_txt",
                            "times_eliminated_txt", "experience_txt", "jobs_txt"})
        setText(getChildByName(key), textOf(d[key]));
    setText(getChildByName("wins_title_txt"), text("battle_wins", "WINS"));
    setText(getChildByName("losses_title_txt"), text("battle_losses", "LOSSES"));
    setText(getChildByName("executions_title_txt"), text("battle_executions", "EXECUTIONS"));
    setText(getChildByName("executed_title_txt"), text("battle_executed", "TIMES EXECUTED"));
    setText(getChildByName("jobs_title_txt"), text("profile_missions_complete", "MISSIONS COMPLETE"));
    setText(getChildByName("experience_title_txt"), text("profile_experience", "EXPERIENCE"));
}

// The layer uses the same lookup after a pack was used, so the child names "use_energy" and
// "use_stamina" have to stay in step with the kinds below.
std::shared_ptr<KTMovieClip> XRProfilePacks::useButton(const std::string& kind) const {
    return clipOf(getChildByName("use_" + kind));
}

sg::NodePtr XRProfilePacks::totalLabel(const std::string& kind) const { return getChildByName("total_" + kind); }

void XRProfilePacks::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    struct Kind {
        const char* kind;
        const char* countKey;
        const char* titleKey;
        const char* title;
        const char* typeKey;
        const char* type;
    };
    // Each kind's name builds the child names and the identifier: "energy" leads to
    // "energy_title_txt", "total_energy" and "use_energy_pack".
    static const Kind kKinds[] = {
        {"energy", "energy_packs", "profile_energy_pack", "ENERGY PACK", "comm_energy", "Energy"},
        {"stamina", "stamina_packs", "profile_stamina_pack", "STAMINA PACK", "comm_stamina", "Stamina"}};
    for (const Kind& k : kKinds) {
        const std::string kind = k.kind;
        setText(getChildByName(kind + "_title_txt"), text(k.titleKey, k.title));
        setText(getChildByName(kind + "_recharge_txt"), text("profile_full_recharge", "FULL RECHARGE"));
        setText(getChildByName(kind + "_total_title_txt"), text("profile_total", "Total:"));
        const int64_t count = number(d[k.countKey]);
        setText(totalLabel(kind), std::to_string(count));
        auto button = useButton(kind);
        setButtonText(button, text("profile_use_pack", "USE PACK"));
        // With no packs left the button is greyed and gets no listener, so it cannot open the
        // confirmation.
        if (count < 1) {
            setGrey(button, true);
        } else {
            // The identifier is later sent as the action itself and also names the reply, so it
            // must match the keys in the layer's dataMap. The type is translated text, which the
            // layer compares with its own translation.
            listen(button, loader, "pressPackPlank:params:",
                   Value::dictionary({{"identifier", "use_" + kind + "_pack"}, {"type", text(k.typeKey, k.type)}}));
        }
    }
}

void XRProfilePlank::populateWithDictionaryForSelfProfileAndLoader(const Value& item, bool isSelf,
                                                                  const ObjectPtr& loader) {
    // Heroes are filled by the base class, other items need just their picture.
    if (KTConstants::parseServerBoolForKey(item, "is_lieutenant"))
        XRLieutenantCommonPlank::populateWithDictionaryAndLoader(item, loader);
    else
        loadImage(loader, getChildByName("icon_holder"), item["image_filename"]);
    // An owned count of 3 reads "x3" on the own profile; elsewhere the label is emptied, so no
    // layout text is left in it.
    setText(getChildByName("info_txt"), isSelf ? "x" + textOf(item["owned"]) : std::string());
}

// Bounds are refreshed first, because the children have just been filled and an old box would give
// the wrong grid step.
float XRProfilePlank::getPlankHeight() {
    kt::updateBoundsFromChildren(this);
    return shell::boundsHeight(this);
}

// Takes the height from the portrait holder instead of the bounds, and also hides the count label,
// so asking for the height changes the clip. A holder of 80 at scale 0.75 gives 60 + 16 = 76.
float XRProfileLieutenantPlank::getPlankHeight() {
    setShown(getChildByName("info_txt"), false);
    auto holder = icon_holder();
    if (!holder) return 16;
    return holder->holderSize().height * holder->scaleY() + 16;
}

// ---- the wall ----------------------------------------------------------------------------------

void XRProfileWallComment::populateWithDictionaryLoaderTargetSelectorParams(const Value& e, const ObjectPtr& loader,
                                                                           const ObjectPtr& target,
                                                                           const std::string& handler, const Value&) {
    // The order matters from here on: the text is sized first, the time goes under it, the bottom
    // edge under the time, and the frame sides are stretched last.
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(e["lt"], loader);
    // The whole entry travels with the press, so the handler can tell whose portrait was pressed.
    listen(getChildByName("icon_holder"), target, handler, e);
    setText(getChildByName("name_txt"), textOf(e["name_txt"]) + ":");
    setWrapperText(getChildByName("time_txt_wrapper"), textOf(e["time_txt"]));
    auto info = wrapperOf(getChildByName("info_txt_wrapper"));
    if (info) info->setLabelTextToSize(textOf(e["info_txt"]));
    auto time = getChildByName("time_txt_wrapper");
    // The time line hangs directly below the text: text at y -20 with a height of 40 puts the time
    // at -60.
    if (info && time)
        time->setPosition({time->position().x, info->position().y - profile::labelHeight(info->getChildByName("txt"))});
    auto bottom = getChildByName("bottom");
    if (bottom && time) {
        const float timeHeight = profile::labelHeight(clipOf(time)->getChildByName("txt"));
        // The smaller y is the lower one, so the edge moves down for long text but never rises
        // above its current place. Time at -60 with height 12 asks for -74.
        moveY(bottom, std::min(bottom->position().y, time->position().y - timeHeight - 2));
    }
    auto top = getChildByName("top");
    auto left = getChildByName("left");
    auto right = getChildByName("right");
    if (top && bottom && left && right) {
        // A frame piece without height keeps its scale: a downloaded layout
        // may hold one, and dividing by it would stretch the frame to infinity.
        const float height = shell::boundsHeight(left.get());
        if (height > 0) {
            // With top at 0, bottom at -74 and a side piece 37 high, the scale is 2 and the side
            // spans the frame.
            const float scale = (top->position().y - bottom->position().y) / height;
            left->setScaleY(scale);
            right->setScaleY(scale);
        }
    }
}

// Assumes that the clip's origin is its top, so the depth of the bottom edge is the height. A
// layout without that piece counts as 0.
float XRProfileWallComment::getCommentHeight() {
    auto bottom = getChildByName("bottom");
    return bottom ? -bottom->position().y : 0.f;
}

void XRProfileWallPost::populateWithDictionaryLoaderLimitedTargetSelectorParams(const Value& post,
                                                                               const ObjectPtr& loader, bool limited,
                                                                               const ObjectPtr& target,
                                                                               const std::string& handler,
                                                                               const Value& params) {
    populateWithDictionaryLoaderTargetSelectorParams(post, loader, target, handler, params);
    auto replies = clipOf(getChildByName("reply_holder"));
    // A post can be filled again, for instance limited and then in full; the old rows must go
    // before rows with the same names are added.
    if (replies) replies->removeAllChildrenWithCleanup(true);
    auto comments = getChildByName("comments_wrapper");
    auto reply = getChildByName("reply_wrapper");
    auto time = clipOf(getChildByName("time_txt_wrapper"));
    const float timeHeight = time ? profile::labelHeight(time->getChildByName("txt")) : 0.f;
    setWrapperText(reply, text("news_leave_comment", "Leave a comment..."));
    const auto list = post["replies"].asArray();
    const size_t n = list ? list->count() : 0;
    // Without replies the input line takes the place of the comments line, or moves lower if the
    // time line reaches further down.
    if (n == 0) {
        moveY(reply, std::min(yOf(comments), yOf(time) - timeHeight));
        setShown(comments, false);
        return;
    }
    // Example: comments at -60, time at -60 and 12 high give min(-60, -79) = -79, so a long text
    // pushes the replies down.
    const float base = std::min(yOf(comments), yOf(time) - timeHeight - 7);
    if (n > kLimitedReplies) {
        setShown(comments, true);
        // This wording also serves as the state: postIsExpanded recognises an expanded post by the
        // "fewer" text.
        setWrapperText(comments, limited ? format("profile_view_comments", "View all %1$lu comments", {Value(n)})
                                         : text("profile_fewer_comments", "View fewer comments"));
        moveY(comments, base);
        // The rows start 20 below the comments line, which leaves room for it.
        moveY(replies, base - 20);
    } else {
        moveY(replies, base);
        setShown(comments, false);
    }
    auto* layer = layerOf(loader);
    // Five replies show as three rows while limited and as five otherwise; the rows are taken from
    // the start of the list.
    const size_t shown = limited ? std::min(n, kLimitedReplies) : n;
    float y = 0;
    for (size_t i = 0; i < shown && layer && replies; ++i) {
        auto row = std::dynamic_pointer_cast<XRProfileWallComment>(layer->getAssetForLinkName("plank_reply"));
        // Stops at the first row that cannot be made; y then still holds the height of the rows
        // placed so far.
        if (!row) break;
        row->populateWithDictionaryLoaderTargetSelectorParams(list->at(i), loader, target, handler, params);
        row->setPosition({0, y});
        replies->addChildWithName(row, "reply_" + std::to_string(i));
        y -= row->getCommentHeight();
    }
    // y is measured inside the replies holder, so the holder's own position is added to reach the
    // post's coordinates.
    moveY(reply, yOf(replies) + y);
}

// No flag is stored. The visible comments line and its text are the evidence, so the text key and
// fallback must equal those used when the post was filled.
bool XRProfileWallPost::postIsExpanded() const {
    auto comments = getChildByName("comments_wrapper");
    return comments && comments->isVisible() &&
           profile::shownText(comments) == text("profile_fewer_comments", "View fewer comments");
}

// The input line is the lowest part of a post, so its bottom edge sets the height instead of the
// frame's. Without it the plain comment height applies.
float XRProfileWallPost::getCommentHeight() {
    auto reply = getChildByName("reply_wrapper");
    if (!reply) return XRProfileWallComment::getCommentHeight();
    kt::updateBoundsFromChildren(reply.get());
    // With the line at y -150 and 30 high this gives -1 - (-180) = 179, one less than the full
    // depth.
    return -1 - (reply->position().y - shell::boundsHeight(reply.get()));
}
