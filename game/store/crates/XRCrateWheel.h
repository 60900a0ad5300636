#pragma once
// The slot-machine reel of the crate roll popups: one scroll pane filled with
// a plank per possible drop (and a copy of the last above and of the first
// below, so that the reel wraps without a gap), a random start, and per
// frame an accelerate-then-brake motion that ends with the won plank at a
// fixed offset.

#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTLayerBase;

class XRCrateWheel : public Object {
    XR_OBJECT(XRCrateWheel, Object)
public:
    // Planks are named "wheelItem_<k>", k = 0 (the last item) .. n + 1 (the first).
    static constexpr const char* kPlankFormat = "wheelItem_";
    // Braking never falls below this speed (points per second).
    static constexpr float kMinimumVelocity = 50;

    static std::shared_ptr<XRCrateWheel> crateWheel(const std::shared_ptr<KTMovieClip>& pane);
    void initWithMovieClip(const std::shared_ptr<KTMovieClip>& pane);

    // Keeps the items, names and height, then fills the pane (planks made
    // from the parent's library, images loaded through it).
    void setItemsWithParentAndPlankHeightLtTemplateAssetTemplate(const Value& items, KTLayerBase* parent,
                                                                 float plankHeight, const std::string& ltTemplate,
                                                                 const std::string& assetTemplate);
    void populateObjectsWithParent(KTLayerBase* parent);
    void setUpSpinWithTargetIdxAndTargetOffset(int index, float offset);
    // YES once the reel rests on the won plank.
    bool updateSpin(float dt);
    float getCurScrollDisplacement(float dt);
    // The won plank in world space; (0, 0) without a pane or plank.
    sg::Point getRewardWorldSpacePoint() const;

    std::shared_ptr<KTMovieClip> scrollWheelMovieClip() const { return pane_.lock(); }
    const Value& wheelItems() const { return items_; }
    size_t itemCount() const { return items_.count(); }
    float plankHeight() const { return plankHeight_; }
    float scrollWheelSize() const { return scrollWheelSize_; }
    float totalScrollDistance() const { return totalScrollDistance_; }
    float curScrollPos() const { return curScrollPos_; }
    float curScrollVelocity() const { return curScrollVelocity_; }
    float rewardItemPositionY() const { return rewardItemPositionY_; }
    float curAccel() const { return curAccel_; }
    std::shared_ptr<KTMovieClip> rewardPlank() const { return rewardPlank_.lock(); }
    // A reel without items or with no plank height cannot turn: it counts as
    // stopped from the start.
    bool canTurn() const { return scrollWheelSize_ > 0; }

private:
    float scrollY() const;
    void setScrollY(float y);

    std::weak_ptr<KTMovieClip> pane_;
    Value items_;
    float plankHeight_ = 0;
    std::string ltTemplate_, assetTemplate_;
    float scrollWheelSize_ = 0;
    float totalScrollDistance_ = 0;
    float curScrollPos_ = 0;
    float curScrollVelocity_ = 0;
    float elapsedTime_ = 0;
    float rewardItemPositionY_ = 0;
    float curAccel_ = 0;
    std::weak_ptr<KTMovieClip> rewardPlank_;
};
