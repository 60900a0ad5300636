#pragma once
// A ring of item clips on a fixed list of slots (position, scale, opacity);
// the item at slot 0 is the selected one. A horizontal drag turns the ring,
// a tap brings an item to slot 0, a flick advances one item. The displayed
// ring glides towards its target in steps of 0.02 s, each item interpolated
// between two neighbouring slots in polar coordinates about the centre.
//
// Item records are dictionaries whose "mc" is the item's clip; slot records
// have "x", "y" and optionally "scale" (1.0) and "opacity" (255).

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Touch.h"

class KTCarousel : public KTCustomType, public sg::StandardTouchDelegate {
    XR_OBJECT(KTCarousel, KTCustomType)
public:
    static constexpr uint32_t kNoTouch = 2147483647u;
    static constexpr int kTouchPriority = 2;
    static constexpr float kGlideStep = 0.02f;
    ~KTCarousel() override;

    // Fills and starts the ring. The loader is accepted and not used.
    void populateWithItemsAndPositionsWithPositionOffsetWithSelectedItemPlayFramePlayFrameOffsetSelectStartOffsetAndLoader(
        const Value& items, const Value& positions, sg::Point offset, uint32_t selectedItem, int playFrame,
        int playFrameOffset, float startOffset, const ObjectPtr& loader);

    uint32_t getSelectedIndex() const { return mSelectedIndex; }
    const Value& itemArray() const { return mItemArray; }
    void lockAtIndex(float index);
    void unlockIndex() { mLockIndex = -1; }
    void setSelectedIndex();
    // The item under a scene point, or the item count for none.
    uint32_t determineTouchedItem(sg::Point scenePoint);
    void simulatePressMC();
    void simulateReleaseMC();
    void updateCarousel(float dt);
    KTMovieClipPtr updateItemPositionSnap(uint32_t index, bool snap);

    void touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) override;

    // Hooks for subclasses.
    virtual void onChangeSelectedIndex() {}
    virtual void onTapSelectedIndex() {}
    virtual void onCarouselMove() {}

    // State, for subclasses and tests.
    float selectedItem() const { return mSelectedItem; }
    float virtualSelectedItem() const { return mVirtualSelectedItem; }
    int lockIndex() const { return mLockIndex; }
    bool isPanning() const { return mIsPanning; }
    bool tracking() const { return mTouchHash != kNoTouch; }

protected:
    Value mItemArray;
    Value mPositionArray;
    sg::Point mPositionOffset;
    float mSelectedItem = 0;
    uint32_t mSelectedIndex = 0;
    float mVirtualSelectedItem = 0;
    float mDelayUpdateTime = 0;
    float mUpdateTime = 0;
    uint32_t mTouchHash = kNoTouch;
    float mOnTouchSelectedItem = 0;
    sg::Point mTouchPoint;
    uint32_t mTouchBeginItemIndex = 0;
    float mPanTime = 0;
    float mPanAmount = 0;
    float mVerticalPanAmount = 0;
    bool mIsPanning = false;
    int mLockIndex = -1;

private:
    struct Slot {
        float x = 0, y = 0, scale = 1;
        int opacity = 255;
        double angle = 0;  // of (x, y) about the centre
        float radius = 0;
    };
    uint32_t itemCount() const { return static_cast<uint32_t>(clips_.size()); }
    uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }
    KTMovieClipPtr itemClip(uint32_t index) const { return index < clips_.size() ? clips_[index] : nullptr; }
    // The records read once when populated: every frame places every item.
    std::vector<KTMovieClipPtr> clips_;
    std::vector<Slot> slots_;
    // The mask, bounds and scroll-pane tests a touch passes to count.
    bool acceptsTouch(const sg::Touch& touch, sg::Point& scenePoint, sg::Point& nodePoint);
    void cancelTouch();
    void wrapSelection();
    bool registered_ = false;
};
