#pragma once
// The clips of an alliance's home: the header with the pending-request
// badge, the page and sort buttons, the banner, up to four trophies, the
// member planks and the info panel that pages itself every 7 seconds
// (news, motto, statistics and the featured boss on the own alliance;
// statistics and description on another one).

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRClipWrappers.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Properties.h"

// The text pages of the info panel (news, motto, statistics, description).
class XREmpireOwnNews : public KTCustomType {
    XR_OBJECT(XREmpireOwnNews, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, title)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The featured boss page: its text and picture.
class XREmpireOwnBoss : public KTCustomType {
    XR_OBJECT(XREmpireOwnBoss, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(sg::NodePtr, title)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The four pages of the own alliance's panel ("panel_scroll").
class XREmpirePanelScroll : public KTCustomType {
    XR_OBJECT(XREmpirePanelScroll, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XREmpireOwnNews>, news)
    XR_PROPERTY(std::shared_ptr<XREmpireOwnNews>, motto)
    XR_PROPERTY(std::shared_ptr<XREmpireOwnNews>, stats)
    XR_PROPERTY(std::shared_ptr<XREmpireOwnBoss>, boss)
};

// The two pages of another alliance's panel ("panel_scroll_other").
class XREmpirePanelScrollOther : public KTCustomType {
    XR_OBJECT(XREmpirePanelScrollOther, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XREmpireOwnNews>, stats)
    XR_PROPERTY(std::shared_ptr<XREmpireOwnNews>, motto)
};

class XREmpirePanelOwnMask : public KTSegmentedScroller {
    XR_OBJECT(XREmpirePanelOwnMask, KTSegmentedScroller)
};

class XREmpirePanelDots : public KTCustomType {
    XR_OBJECT(XREmpirePanelDots, KTCustomType)
};

class XREmpirePanelOwn : public KTCustomType {
    XR_OBJECT(XREmpirePanelOwn, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTSegmentedScroller>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, dots)
};

class XREmpireNotification : public KTCustomType {
    XR_OBJECT(XREmpireNotification, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRNotificationBadge>, notifications_empire)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XREmpireHeaderOwn : public KTCustomType {
    XR_OBJECT(XREmpireHeaderOwn, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, activity_btn)
    XR_PROPERTY(std::shared_ptr<XREmpireNotification>, notifications)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XREmpireOtherHeader : public KTCustomType {
    XR_OBJECT(XREmpireOtherHeader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
};

// The page and sort buttons over the member planks.
class XREmpireSortHolder : public KTCustomType {
    XR_OBJECT(XREmpireSortHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRSortButton>, page_btn)
    XR_PROPERTY(std::shared_ptr<XRSortButton>, sort_btn)
    // "Page N" for the zero-based index.
    void setCurrentPage(long index);
    // "Sort: LABEL".
    void setCurrentSort(const std::string& label);
};

// One member on the roster ("plank_roster_main" → "plank").
class XREmpireRosterPlank : public XRPlank {
    XR_OBJECT(XREmpireRosterPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& member, const ObjectPtr& loader) override;
};

// A home clip with an info panel that pages itself: every 7 seconds one
// page on, stopped while a finger is on it, its dots following the page.
class XREmpirePanelHost : public KTCustomType, public KTSegmentedScrollerProtocol {
    XR_OBJECT(XREmpirePanelHost, KTCustomType)
public:
    static constexpr float kPagingInterval = 7.0f;
    static constexpr const char* kPagingKey = "updateSegmentScroller";

    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XREmpireSortHolder>, button_holder)
    XR_PROPERTY(std::shared_ptr<XREmpirePanelOwn>, info_panel)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, trophy_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder_large)

    void updateSegmentScroller();
    void segmentScrollerSelectSegment(KTSegmentedScroller& scroller, unsigned segment) override;
    bool answersUserInteraction() const override { return true; }
    void segmentScrollerUserInteractionStarted(KTSegmentedScroller& scroller) override;
    void segmentScrollerUserInteractionEnded(KTSegmentedScroller& scroller) override;
    void onExit() override;

    // The page set the panel shows, or null.
    KTMovieClipPtr panelPages() const;
    ObjectPtr loader() const { return loader_.lock(); }

protected:
    // Puts the page set into the panel's scroller, pages it by the number
    // of segments, lays out the trophies and starts the paging.
    void startPanel(const KTMovieClipPtr& pages, unsigned segments, const Value& trophies, const ObjectPtr& loader);
    // The sound a touch's end plays ("" for none).
    virtual std::string swipeSound() const { return std::string(); }

private:
    void schedulePaging();
    std::weak_ptr<Object> loader_;
};

// The own alliance's home segment ("menu_empire_own").
class XREmpireHome : public XREmpirePanelHost {
    XR_OBJECT(XREmpireHome, XREmpirePanelHost)
public:
    XR_PROPERTY(std::shared_ptr<XREmpireHeaderOwn>, header)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;

protected:
    std::string swipeSound() const override;
};

// Another alliance's root clip ("menu_empire_other").
class XREmpireOtherInterface : public XREmpirePanelHost {
    XR_OBJECT(XREmpireOtherInterface, XREmpirePanelHost)
public:
    XR_PROPERTY(std::shared_ptr<XREmpireOtherHeader>, header)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

namespace alliance {
// Trophy k of at most four: "LINKAGE" formatted with "small", at
// (50 × (k mod 2), −50 × (k div 2)), named "trophy_k".
void layoutTrophies(const KTMovieClipPtr& holder, const Value& trophies, const ObjectPtr& loader);
}  // namespace alliance
