#pragma once
// A wheel of spokes: every child becomes a spoke. The spoke in focus is
// drawn at full scale, in front and centred; the others shrink towards
// outOfFocusScale, sink and move aside. A horizontal drag turns the wheel;
// a quick short flick moves one spoke; a faster release coasts and then
// settles on the nearest spoke. The focus and the drag are reported to a
// delegate.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "platform/foundation/Properties.h"

class KTRotaryClip;

class KTRotaryClipDelegate {
public:
    virtual ~KTRotaryClipDelegate() = default;
    virtual bool selectedClip(const KTMovieClipPtr& clip) = 0;
    virtual void rotaryIsScrolling(KTRotaryClip& rotary, bool scrolling) = 0;
};

class KTRotaryClip : public KTCustomType, public KTClipTouchSteps {
    XR_OBJECT(KTRotaryClip, KTCustomType)
public:
    using Spoke = std::pair<float, KTMovieClipPtr>;

    bool init();
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;

    void addChildWithNameZ(sg::NodePtr node, const std::string& name, int z) override;
    void removeChildByName(std::string_view name) override;
    void addClipToCarousel(const KTMovieClipPtr& clip);
    void removeClipFromCarouselByName(std::string_view name);

    float currentAngle() const { return currentAngle_; }
    // Stores the angle's remainder after division by pi and lays the spokes out.
    void setCurrentAngle(float angle);
    KTMovieClipPtr currentClip() const { return currentClip_.lock(); }
    void setCurrentClip(const KTMovieClipPtr& clip);
    bool swiped() const { return swiped_; }
    void setSwiped(bool on);
    void rotateCarouselByPointDistance(float distance);
    void updateRotary(float dt);
    void updateVelocity(float dt);
    void settleOnClosestClip();
    void rotateTo(float angle);
    void rotateLeftFrom(float angle);
    void rotateRightFrom(float angle);
    void rotateLeft() { rotateLeftFrom(currentAngle_); }
    void rotateRight() { rotateRightFrom(currentAngle_); }
    void scrollToClip(const KTMovieClipPtr& clip);
    // The update interval: 1/60 s on a retina screen or a tablet, else 1/30 s.
    static float updateInterval();

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) override;

    // Properties.
    float outOfFocusScale = 0.25f;
    int outOfFocusYPosition = 0;
    float maxSpokeAngle = 2.0943952f;
    float carouselRadius = 50;
    float scrollThreshold = 10;
    float velocityScrollThreshold = 20;
    float velocity = 0;
    float originalAngle = 0;
    sg::Point touchStartPosition, currentTouchPosition;
    int clipCount() const { return clipCount_; }
    sg::Rect clipBounds() const { return clipBounds_; }
    const std::vector<Spoke>& carouselClips() const { return carouselClips_; }
    std::shared_ptr<KTRotaryClipDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KTRotaryClipDelegate> d) { delegate_ = std::move(d); }

    // Tweens set "currentAngle" by name.
    static void xrSetCurrentAngle(Object& self, const Value& v) {
        static_cast<KTRotaryClip&>(self).setCurrentAngle(v.floatValue());
    }
    XR_PROPERTY_ENTRY_(float, currentAngle, "currentAngle", &Self::xrSetCurrentAngle)

private:
    void rotaryCommonInit();
    void layoutSpokes();
    void rebuild(std::vector<KTMovieClipPtr> clips);
    void turnOneSpoke(float from, double direction);

    int clipCount_ = 0;
    sg::Rect clipBounds_;
    float currentAngle_ = 0;
    std::vector<Spoke> carouselClips_;
    bool hasMap_ = false;
    bool swiped_ = false;
    std::weak_ptr<KTRotaryClipDelegate> delegate_;
    std::weak_ptr<KTMovieClip> currentClip_;
};
