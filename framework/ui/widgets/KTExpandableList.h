#pragma once
// Lists whose entries open and close: an entry shows a "top" clip always and
// a "content" clip while open (a tap on the top toggles it); the holder
// stacks its entries downwards by their current heights and reports the
// total to a delegate, so the screen can resize its scroll pane.

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTCustomType.h"

class KTExpandableListHolder;

class KTExpandableList : public KTCustomType {
    XR_OBJECT(KTExpandableList, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, content)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, top)

    // Listens (or stops listening) for taps on the top.
    void setExpandable(bool on);
    void setExpanded(bool open) { setExpandedAnimate(open, false); }
    // Shows or hides the content; the holder is not told.
    void setExpandedAnimate(bool open, bool animate);
    // Toggles the content and lays the holder's list out again.
    void topClicked();
    float getCurrentHeight();

    std::shared_ptr<KTExpandableListHolder> expandableListHolder() const { return holder_.lock(); }
    void setExpandableListHolder(const std::shared_ptr<KTExpandableListHolder>& holder) { holder_ = holder; }
    float contentHeight = 0;
    float topHeight = 0;

private:
    std::weak_ptr<KTExpandableListHolder> holder_;
};

class KTExpandableListHolderDelegate {
public:
    virtual ~KTExpandableListHolderDelegate() = default;
    virtual void scrollHeightUpdated(KTExpandableListHolder& holder) = 0;
};

class KTExpandableListHolder : public KTCustomType {
    XR_OBJECT(KTExpandableListHolder, KTCustomType)
public:
    // A child that is not an expandable list is added but kept out of the
    // entries (logged).
    void addChildWithNameZ(sg::NodePtr node, const std::string& name, int z) override;
    void removeChildByName(std::string_view name) override;
    void removeAllChildren() override;
    void onExit() override;

    void setDelegate(std::shared_ptr<KTExpandableListHolderDelegate> d) { mDelegate = std::move(d); }
    // Stacks the entries downwards from the origin and reports the height.
    void updateExpandablePositions();
    float getCurrentHeight() const { return mCurrentHeight; }
    float scrollHeightOffset() const { return scrollHeightOffset_; }
    void setScrollHeightOffset(float offset) { scrollHeightOffset_ = offset; }
    const std::vector<std::shared_ptr<KTExpandableList>>& items() const { return mItemArray; }

private:
    void forgetEntries();
    float scrollHeightOffset_ = 0;
    std::shared_ptr<KTExpandableListHolderDelegate> mDelegate;
    std::vector<std::shared_ptr<KTExpandableList>> mItemArray;
    float mCurrentHeight = 0;
};
