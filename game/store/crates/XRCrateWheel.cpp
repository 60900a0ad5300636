/*
 * Turns a scroll pane into an endless reel that comes to rest on a chosen plank. The scroll
 * position runs downward from 0 and wraps after the height of all items.
 * setUpSpinWithTargetIdxAndTargetOffset fixes the distance to travel; updateSpin is then called
 * each frame until it returns true, speeding the reel up, slowing it down and setting it exactly
 * on its target.
 */
#include "game/store/crates/XRCrateWheel.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTUtilities.h"

std::shared_ptr<XRCrateWheel> XRCrateWheel::crateWheel(const std::shared_ptr<KTMovieClip>& pane) {
    auto wheel = make<XRCrateWheel>();
    wheel->initWithMovieClip(pane);
    return wheel;
}

void XRCrateWheel::initWithMovieClip(const std::shared_ptr<KTMovieClip>& pane) { pane_ = pane; }

float XRCrateWheel::scrollY() const {
    auto pane = pane_.lock();
    return pane ? pane->scrollPosition().y : 0;
}

void XRCrateWheel::setScrollY(float y) {
    if (auto pane = pane_.lock()) pane->setScrollPosition({pane->scrollPosition().x, y});
}

void XRCrateWheel::setItemsWithParentAndPlankHeightLtTemplateAssetTemplate(const Value& items, KTLayerBase* parent,
                                                                          float plankHeight,
                                                                          const std::string& ltTemplate,
                                                                          const std::string& assetTemplate) {
    items_ = items.isArray() ? items.copy() : Value::array();
    plankHeight_ = plankHeight;
    ltTemplate_ = ltTemplate;
    assetTemplate_ = assetTemplate;
    populateObjectsWithParent(parent);
}

void XRCrateWheel::populateObjectsWithParent(KTLayerBase* parent) {
    const size_t n = items_.count();
    auto pane = pane_.lock();
    if (pane && parent && n > 0) {
        // Plank k shows item k - 1; the sentinels repeat the last item above
        // and the first below.
        for (size_t k = 0; k <= n + 1; ++k) {
            // With 3 items, planks 0 to 4 show items 2, 0, 1, 2, 0.
            const Value record = items_.at(k == 0 ? n - 1 : (k == n + 1 ? 0 : k - 1));
            const bool hero = record.boolForKey("is_lieutenant");
            auto plank = std::dynamic_pointer_cast<KTMovieClip>(parent->getAssetForLinkName(hero ? ltTemplate_ : assetTemplate_));
            if (!plank) continue;
            if (hero) {
                plank->populateWithDictionaryAndLoader(record, parent->sharedSelfAs<Object>());
            } else if (auto holder = std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName("icon_holder"))) {
                parent->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), record.objectForKey("image_filename"), true);
            }
            plank->setPosition({0, -plankHeight_ * static_cast<float>(k)});
            pane->addChildWithName(plank, kPlankFormat + std::to_string(k));
        }
    }
    // The two sentinels don't count: 10 items of 138.35 make a turn of 1383.5.
    scrollWheelSize_ = plankHeight_ > 0 ? plankHeight_ * static_cast<float>(n) : 0;
    setScrollY(-(scrollWheelSize_ * KTRandom::random()));
}

void XRCrateWheel::setUpSpinWithTargetIdxAndTargetOffset(int index, float offset) {
    const float n = static_cast<float>(items_.count());
    // For 10 items of 138.35, offset 28 and index 3 the target is 28 - 7 * 138.35 = -940.45. From
    // -400 the distance is 540.45, less than a turn, so one turn is added: 1923.95.
    rewardItemPositionY_ = offset - (n - static_cast<float>(index)) * plankHeight_;
    totalScrollDistance_ = scrollY() - rewardItemPositionY_;
    // At least one full turn; a reel of no size has none to make.
    if (canTurn())
        while (totalScrollDistance_ < scrollWheelSize_) totalScrollDistance_ += scrollWheelSize_;
    curScrollPos_ = curScrollVelocity_ = elapsedTime_ = 0;
    curAccel_ = KTRandom::random() * 150 + 500;
    auto pane = pane_.lock();
    rewardPlank_ = pane ? std::dynamic_pointer_cast<KTMovieClip>(pane->getChildByName(kPlankFormat + std::to_string(index + 1)))
                        : nullptr;
}

bool XRCrateWheel::updateSpin(float dt) {
    if (!canTurn()) return true;
    const float y = scrollY();
    // The position alone isn't enough: after a re-roll to the same prize the reel starts on its
    // target and would stop at once. The distance left must also be under half a turn.
    if (totalScrollDistance_ - curScrollPos_ < 0.5f * scrollWheelSize_ &&
        std::fabs(std::fabs(y) - std::fabs(rewardItemPositionY_)) < 1) {
        setScrollY(rewardItemPositionY_);
        return true;
    }
    float wrapped = y;
    if (wrapped < -scrollWheelSize_) wrapped += scrollWheelSize_;
    const float d = getCurScrollDisplacement(dt);
    if (auto pane = pane_.lock()) pane->setScrollPosition({0, wrapped - d});
    curScrollPos_ += d;
    return false;
}

float XRCrateWheel::getCurScrollDisplacement(float dt) {
    elapsedTime_ += dt;
    // Neither phase goes past the end: a long frame would otherwise carry
    // the reel beyond the won plank and the clamp would then run it back.
    const float remaining = totalScrollDistance_ - curScrollPos_;
    // Speeding up for sqrt(D / a) covers half of D, and slowing down at the same rate the other
    // half. The added 40 aims past the end: 1923.95 at 500 gives about 1.98 seconds, and the reel
    // arrives still moving.
    if (elapsedTime_ < std::sqrt((totalScrollDistance_ + 40) / curAccel_)) {
        curScrollVelocity_ += curAccel_ * dt;
        return std::min(curScrollVelocity_ * dt, remaining);
    }
    // The lower bound keeps the reel from halting short of the plank or turning backwards.
    curScrollVelocity_ = std::max(kMinimumVelocity, curScrollVelocity_ - curAccel_ * dt);
    return std::min(curScrollVelocity_ * dt, remaining);
}

sg::Point XRCrateWheel::getRewardWorldSpacePoint() const {
    auto pane = pane_.lock();
    auto plank = rewardPlank_.lock();
    if (!pane || !plank) return {0, 0};
    return pane->convertToWorldSpace(plank->position());
}
