#pragma once
// The clips of a player's profile: the tab bar, the STATS header with its
// name, level and message rows, the expandable section dividers, the stat,
// option, rank and pack rows, the inventory item rows, and the wall's header,
// posts and comments (the news wall shows the same posts).
//
//   menu_profile: menu_holder, profile_buttons (stats_btn, stats_btn_on,
//   wall_btn, wall_btn_on); frame labels "switch" and "checkpoint"
//   menu_stats: header, message_clip, message_mask, section_attach, bg
//   plank_divider: name_txt, menu_holder (menu_attach), bg; labels "opened",
//   "closed", "open", "close"
//   menu_wall: the header's children, input_txt_wrapper, post_attach
//   plank_post: the comment's children, reply_holder, comments_wrapper,
//   reply_wrapper, close_btn
//   plank_reply: name_txt, info_txt_wrapper, time_txt_wrapper, icon_holder,
//   optional frame pieces top, bottom, left, right

#include <memory>
#include <string>

#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

class XRProfileSection;

class XRProfileSectionDelegate {
public:
    virtual ~XRProfileSectionDelegate() = default;
    virtual void profileSectionPress(XRProfileSection* section) = 0;
};

class XRProfileInterface : public KTCustomType {
    XR_OBJECT(XRProfileInterface, KTCustomType)
};

class XRProfileTabs : public KTCustomType {
    XR_OBJECT(XRProfileTabs, KTCustomType)
};

class XRProfileStatsHeader : public KTCustomType {
    XR_OBJECT(XRProfileStatsHeader, KTCustomType)
};

// The player's rank icon, faction, name, level and alliance.
class XRProfileHeader : public KTCustomType {
    XR_OBJECT(XRProfileHeader, KTCustomType)
public:
    // The gap between name and level before any shrinking.
    static constexpr float kNameLevelGap = 6;
    // The faction's icon; 0, a missing or an unknown number reads as the first.
    static std::string factionIcon(const Value& faction);
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // Lays the name and level out on one line: both keep their widths while
    // they fit the room from the name's x to the level label's right edge,
    // else they and the gap shrink in one ratio.
    void fitNameAndLevel(float nameWidth, float levelWidth);
};

// The leading hero's portrait beside the profile message.
class XRProfileMessage : public XRLieutenantCommonPlank {
    XR_OBJECT(XRProfileMessage, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// A titled divider holding one row; open or closed.
class XRProfileSection : public XRDelegatedClip {
    XR_OBJECT(XRProfileSection, XRDelegatedClip)
public:
    static constexpr float kTitleHeight = 23;
    void populateWithStringAndLoader(const std::string& title, const ObjectPtr& loader);
    void pressPlank();
    // The title's height alone while closed, else the title and the content below it.
    float getSectionHeight();
    XRProfileSectionDelegate* profileSectionDelegate() const;
    std::shared_ptr<KTMovieClip> menuAttach() const;
};

class XRProfileStats : public KTCustomType {
    XR_OBJECT(XRProfileStats, KTCustomType)
public:
    static constexpr const char* kStats[] = {"energy", "stamina", "health", "attack", "defense"};
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRProfileOptions : public KTCustomType {
    XR_OBJECT(XRProfileOptions, KTCustomType)
};

class XRProfileRank : public KTCustomType {
    XR_OBJECT(XRProfileRank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// Energy and stamina packs with their counts and USE PACK buttons.
class XRProfilePacks : public KTCustomType {
    XR_OBJECT(XRProfilePacks, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // The count label and button of "energy" or "stamina".
    std::shared_ptr<KTMovieClip> useButton(const std::string& kind) const;
    sg::NodePtr totalLabel(const std::string& kind) const;
};

// One inventory item: its picture, and its count on the own profile.
class XRProfilePlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRProfilePlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryForSelfProfileAndLoader(const Value& item, bool isSelf, const ObjectPtr& loader);
    virtual float getPlankHeight();
};

// One hero of the heroes grid: the portrait without a count.
class XRProfileLieutenantPlank : public XRProfilePlank {
    XR_OBJECT(XRProfileLieutenantPlank, XRProfilePlank)
public:
    float getPlankHeight() override;
};

// ---- the wall ----------------------------------------------------------------------------------

class XRProfileWallHeader : public XRProfileHeader {
    XR_OBJECT(XRProfileWallHeader, XRProfileHeader)
};

// A comment: the author's portrait, name, text and age, in a frame.
class XRProfileWallComment : public XRLieutenantCommonPlank {
    XR_OBJECT(XRProfileWallComment, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryLoaderTargetSelectorParams(const Value& entry, const ObjectPtr& loader,
                                                          const ObjectPtr& target, const std::string& handler,
                                                          const Value& params);
    virtual float getCommentHeight();
};

// A post: a comment with its own comments below, three at most while limited.
class XRProfileWallPost : public XRProfileWallComment {
    XR_OBJECT(XRProfileWallPost, XRProfileWallComment)
public:
    static constexpr size_t kLimitedReplies = 3;
    void populateWithDictionaryLoaderLimitedTargetSelectorParams(const Value& post, const ObjectPtr& loader,
                                                                 bool limited, const ObjectPtr& target,
                                                                 const std::string& handler, const Value& params);
    bool postIsExpanded() const;
    float getCommentHeight() override;
};

namespace profile {
// The height of a label's box (of a node's bounds when it is no label).
float labelHeight(const sg::NodePtr& node);
// The width the text needs in the label's font; 0 without a real label.
float textWidth(const sg::NodePtr& label, const std::string& text);
// The text a wrapper's "txt" shows now.
std::string shownText(const sg::NodePtr& wrapper);
}  // namespace profile
