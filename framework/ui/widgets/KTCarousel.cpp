/*
 * Shows clips on a ring of slots and turns the ring by touch. Populating reads the slots, adds the
 * clips, schedules updateCarousel and registers for touches, so it has to come before the rest and
 * needs the carousel to be owned by a shared_ptr. Touch handlers move the target, mSelectedItem;
 * each glide step brings the shown position, mVirtualSelectedItem, closer to it, and the clips are
 * then placed from that. mTouchHash names the one touch being followed, or kNoTouch.
 */
#include "framework/ui/widgets/KTCarousel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTTouchExtras.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Halves away from zero.
int rounded(float v) { return static_cast<int>(std::lround(v)); }

// Points on the edge count as inside; an invalid box contains nothing.
bool rectContains(const CGBBox& b, sg::Point p) {
    if (!b.valid()) return false;
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y;
}

}  // namespace

KTCarousel::~KTCarousel() {
    // The cast passes the address of the delegate base, which can differ from that of the whole
    // object.
    if (registered_) sg::Director::shared().touchDispatcher().removeDelegate(static_cast<sg::StandardTouchDelegate*>(this));
}

// ---- populate ---------------------------------------------------------------------------------------

void KTCarousel::
    populateWithItemsAndPositionsWithPositionOffsetWithSelectedItemPlayFramePlayFrameOffsetSelectStartOffsetAndLoader(
        const Value& items, const Value& positions, sg::Point offset, uint32_t selectedItem, int playFrame,
        int playFrameOffset, float startOffset, const ObjectPtr&) {
    removeAllChildren();
    mItemArray = items.isArray() ? items : Value::array();
    mPositionArray = positions.isArray() ? positions : Value::array();
    if (mPositionArray.count() < mItemArray.count()) {
        // Each item needs a slot: a ring without them shows nothing.
        XR_LOG_WARNING("carousel: %@ items for %@ slots; showing none", Value(mItemArray.count()),
                       Value(mPositionArray.count()));
        mItemArray = Value::array();
    }
    clips_.clear();
    // A record without a movie clip still adds a null entry, so that indices in clips_ and
    // mItemArray stay equal. Users of itemClip therefore test for null.
    for (size_t i = 0; i < mItemArray.count(); ++i)
        clips_.push_back(std::dynamic_pointer_cast<KTMovieClip>(mItemArray.at(i).objectForKey("mc").asObject()));
    slots_.clear();
    for (size_t i = 0; i < mPositionArray.count(); ++i) {
        Value record = mPositionArray.at(i);
        Slot slot;
        slot.x = record.objectForKey("x").floatValue();
        slot.y = record.objectForKey("y").floatValue();
        // Read only when present, so that a missing scale or opacity keeps the Slot's own initial
        // value.
        if (Value v = record.objectForKey("scale"); !v.isNil()) slot.scale = v.floatValue(1);
        if (Value v = record.objectForKey("opacity"); !v.isNil()) slot.opacity = v.intValue(255);
        // Slots are also kept in polar form around (0, 0), so that clips can travel along an arc
        // between them: x 0 and y 100 give a quarter turn and radius 100. The position offset is
        // added later and does not affect the angle.
        slot.angle = std::atan2(static_cast<double>(slot.y), static_cast<double>(slot.x));
        slot.radius = std::hypot(slot.x, slot.y);
        slots_.push_back(slot);
    }
    mPositionOffset = offset;
    mSelectedItem = static_cast<float>(selectedItem);
    // Deliberately a wrong index: with item 2 selected it holds 101, so the setSelectedIndex call
    // below sees a change and reports the initial selection.
    mSelectedIndex = static_cast<uint32_t>(rounded(mSelectedItem) + 99);
    mOnTouchSelectedItem = mSelectedItem;
    // A start offset separates the shown position from the target, so the ring glides into place:
    // item 2 with offset 1.5 starts at 3.5.
    mVirtualSelectedItem = mSelectedItem + startOffset;
    mDelayUpdateTime = 0.5f;
    mTouchBeginItemIndex = 0;
    mLockIndex = -1;
    const uint32_t n = itemCount(), slots = slotCount();
    for (uint32_t i = 0; i < n; ++i) {
        // Places the clip before it becomes a child, so its scale and order are already set when
        // it is added.
        auto clip = updateItemPositionSnap(i, true);
        if (!clip) continue;
        char name[32];
        std::snprintf(name, sizeof name, "item_%lu", static_cast<unsigned long>(i));
        addChildWithName(clip, name);
        if (playFrame == 0 && playFrameOffset == 0) continue;
        int s = rounded(mSelectedItem);
        if (s >= static_cast<int>(n)) s -= static_cast<int>(n);
        int d = static_cast<int>(i) - s;
        if (d < 0) d += static_cast<int>(slots);
        // Distance from the selected item the shorter way round: with six slots, d of 5 counts as
        // 1, so both neighbours of the selected item start on the same frame.
        int frame = playFrame + playFrameOffset * std::min(d, static_cast<int>(slots) - d);
        frame = std::clamp(frame, 0, std::max(0, clip->frameCount() - 1));
        clip->gotoAndPlay(Value(frame));
    }
    // The first glide step thus waits half a second plus one step. Each step then takes kGlideStep
    // off mUpdateTime, so later ones follow at that interval.
    mDelayUpdateTime += kGlideStep;
    mUpdateTime = mPanAmount = 0;
    mIsPanning = false;
    mTouchHash = kNoTouch;
    setSelectedIndex();
    // The scheduled function holds a weak reference, so the schedule does not keep the carousel
    // alive.
    std::weak_ptr<KTCarousel> weak = sharedSelfAs<KTCarousel>();
    schedule("updateCarousel", [weak](float dt) {
        if (auto self = weak.lock()) self->updateCarousel(dt);
    });
    auto& dispatcher = sg::Director::shared().touchDispatcher();
    dispatcher.addStandardDelegate(std::static_pointer_cast<sg::StandardTouchDelegate>(sharedSelfAs<KTCarousel>()),
                                   kTouchPriority);
    registered_ = true;
}

// ---- selection ------------------------------------------------------------------------------------------

void KTCarousel::setSelectedIndex() {
    const int n = static_cast<int>(itemCount());
    // While a touch is followed, the index comes from where the touch began, so no change is
    // reported in mid-drag. Rounding can reach the item count: with three items 2.6 rounds to 3,
    // which folds to 0.
    int s = rounded(mTouchHash == kNoTouch ? mSelectedItem : mOnTouchSelectedItem);
    if (s < 0)
        s += n;
    else if (s >= n)
        s -= n;
    if (static_cast<uint32_t>(s) != mSelectedIndex) {
        mSelectedIndex = static_cast<uint32_t>(s);
        onChangeSelectedIndex();
    }
}

void KTCarousel::lockAtIndex(float index) {
    const int n = static_cast<int>(itemCount());
    int i = rounded(index);
    if (i < 0)
        i += n;
    else if (i >= n)
        i -= n;
    // Must come before the touch is forgotten: touchesEnded ignores a touch that is no longer
    // followed and would not release the clip.
    simulateReleaseMC();
    mTouchHash = kNoTouch;
    mSelectedItem = static_cast<float>(i);
    mSelectedIndex = static_cast<uint32_t>(i);
    mLockIndex = i;
    mPanTime = mPanAmount = mVerticalPanAmount = 0;
    mIsPanning = false;
    // Sets the clock back so that the next glide step comes about 1.25 seconds from now.
    mUpdateTime = mDelayUpdateTime - 1.25f;
    // Called even when the locked index was already the selected one.
    onChangeSelectedIndex();
}

// Returns the index of the touched item, or the item count for none; the callers rely on that
// value being out of range.
uint32_t KTCarousel::determineTouchedItem(sg::Point scenePoint) {
    const uint32_t n = itemCount();
    if (KTMovieClipHelper::sharedHelper().hasActivePressTargets()) return n;
    uint32_t best = n;
    float bestScore = FLT_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        auto clip = itemClip(i);
        if (!clip) continue;
        CGBBox box = kt::getBounds(clip.get());
        // The bounds are in the clip's own space, so the point is brought there before the test.
        sg::Point p = clip->convertToNodeSpace(scenePoint);
        if (!rectContains(box, p)) continue;
        sg::Point centre = (box.min + box.max) * 0.5f;
        // Where clips overlap, the nearest centre wins, and dividing by the scale favours larger
        // clips: a distance of 10 scores 10 at scale 1 but 20 at scale 0.5.
        float score = std::hypot(p.x - centre.x, p.y - centre.y) / clip->scaleX();
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void KTCarousel::simulatePressMC() {
    // An index at or past the item count means that no item is pressed, so there is nothing to
    // send.
    if (mTouchBeginItemIndex >= itemCount()) return;
    if (auto clip = itemClip(mTouchBeginItemIndex)) KTClipEvents::buttonPress(*clip);
}

void KTCarousel::simulateReleaseMC() {
    if (mTouchBeginItemIndex >= itemCount()) return;
    if (auto clip = itemClip(mTouchBeginItemIndex)) KTClipEvents::buttonRelease(*clip);
}

// ---- frames ------------------------------------------------------------------------------------------------

void KTCarousel::wrapSelection() {
    // Brings the target into 0 to n, both included: with five items -1 becomes 4 and 6 becomes 1,
    // while 5 stays and is folded to 0 by those who round it.
    const float n = static_cast<float>(itemCount());
    if (n <= 0) return;  // no ring to wrap on
    while (mSelectedItem < 0) mSelectedItem += n;
    while (mSelectedItem > n) mSelectedItem -= n;
}

void KTCarousel::updateCarousel(float dt) {
    const uint32_t n = itemCount();
    const float fn = static_cast<float>(n);
    if (mTouchHash != kNoTouch) {
        mPanTime += dt;
        // The drag's effect grows during its first second: 100 units of pan move the target by one
        // item after half a second and by two from one second on.
        mSelectedItem = mOnTouchSelectedItem + mPanAmount * std::min(mPanTime, 1.0f) / 50;
        // Something else has taken the press, so the item is released and the index set to none;
        // lifting the finger then cannot count as a tap on it.
        if (KTMovieClipHelper::sharedHelper().hasActivePressTargets()) {
            simulateReleaseMC();
            mTouchBeginItemIndex = n;
        }
    }
    wrapSelection();
    mUpdateTime += dt;
    // A long frame runs several steps, so the glide speed does not depend on the frame rate.
    while (mUpdateTime > mDelayUpdateTime) {
        // Without a touch the target settles on a whole item; during a drag it keeps its fraction
        // and the ring follows the finger.
        if (mTouchHash == kNoTouch) mSelectedItem = static_cast<float>(rounded(mSelectedItem));
        // The ring turns the shorter way: with six items, going from 5 to 0 gives -5, which
        // becomes 1.
        float diff = mSelectedItem - mVirtualSelectedItem;
        if (diff > fn / 2)
            diff -= fn;
        else if (diff < -fn / 2)
            diff += fn;
        if (std::fabs(diff) > 0.00001f) onCarouselMove();
        // A fifth of the remaining way per step, so the movement slows down as it arrives: from 1
        // away it covers 0.2, then 0.16.
        mVirtualSelectedItem += diff / 5;
        if (mVirtualSelectedItem < 0)
            mVirtualSelectedItem += fn;
        else if (mVirtualSelectedItem > fn)
            mVirtualSelectedItem -= fn;
        mUpdateTime -= kGlideStep;
    }
    for (uint32_t i = 0; i < n; ++i) updateItemPositionSnap(i, false);
    setSelectedIndex();
}

KTMovieClipPtr KTCarousel::updateItemPositionSnap(uint32_t index, bool snap) {
    auto clip = itemClip(index);
    const int n = static_cast<int>(itemCount());
    const int slots = static_cast<int>(slotCount());
    if (!clip || slots == 0) return clip;
    const float v = mVirtualSelectedItem;
    int c = rounded(v);
    float w;
    int step;
    // w is the weight of the slot for the rounded position and step points to the other slot. At
    // 2.3 the nearest item is 2, w is 0.7 and the previous slot gets 0.3; at 1.8 w is 0.8 and the
    // next slot gets 0.2.
    if (v < static_cast<float>(c)) {
        w = v - static_cast<float>(c) + 1;
        step = 1;
    } else {
        w = static_cast<float>(c) + 1 - v;
        step = -1;
    }
    if (c >= n) c -= n;
    int a = static_cast<int>(index) - c;
    // Items before the selected one take slots from the end: with six slots, item 0 goes to slot 5
    // when item 1 is selected.
    if (a < 0) a += slots;
    a = ((a % slots) + slots) % slots;
    const Slot& sa = slots_[static_cast<size_t>(a)];
    float scale;
    if (snap) {
        // Snapping uses the slot of the rounded position exactly and ignores the fraction.
        clip->setPosition(sg::Point(sa.x, sa.y) + mPositionOffset);
        scale = sa.scale;
        clip->setOpacity(static_cast<uint8_t>(std::clamp(sa.opacity, 0, 255)));
    } else {
        int b = ((a + step) % slots + slots) % slots;
        const Slot& sb = slots_[static_cast<size_t>(b)];
        double delta = sa.angle - sb.angle;
        // Turns the shorter way across the half-turn where atan2 jumps: from -170 to 170 degrees
        // the difference of 340 becomes -20.
        if (delta > kPi && std::fabs(delta - 2 * kPi) < std::fabs(delta)) delta -= 2 * kPi;
        if (delta < -kPi && std::fabs(delta + 2 * kPi) < std::fabs(delta)) delta += 2 * kPi;
        double angle = sb.angle + w * delta;
        float radius = sb.radius + w * (sa.radius - sb.radius);
        clip->setPosition(sg::Point(static_cast<float>(radius * std::cos(angle)),
                                    static_cast<float>(radius * std::sin(angle))) +
                          mPositionOffset);
        scale = sb.scale + w * (sa.scale - sb.scale);
        int opacity = static_cast<int>(static_cast<float>(sb.opacity) + w * static_cast<float>(sa.opacity - sb.opacity));
        // Clamped before the cast, as a value outside 0 to 255 would wrap round in eight bits.
        clip->setOpacity(static_cast<uint8_t>(std::clamp(opacity, 0, 255)));
    }
    clip->setScaleX(scale);
    clip->setScaleY(scale);
    // Larger clips are drawn in front: scale 0.75 gives order 75.
    int z = static_cast<int>(scale * 100);
    // During populating the clip is not yet a child, so its order is just stored; afterwards the
    // parent has to re-sort it.
    if (clip->parent() == this)
        reorderChild(clip.get(), z);
    else
        clip->setZOrder(z);
    return clip;
}

// ---- touches ------------------------------------------------------------------------------------------------

bool KTCarousel::acceptsTouch(const sg::Touch& touch, sg::Point& scenePoint, sg::Point& nodePoint) {
    scenePoint = KTTouchExtras::convertToGL(touch);
    // A touch on a part of the carousel hidden by a mask is refused. nodePoint is then left unset,
    // so callers use it only after a true result.
    if (KTClipRender::isMaskedInWorld(*this, scenePoint)) return false;
    nodePoint = convertToNodeSpace(scenePoint);
    return rectContains(kt::getBounds(this), nodePoint) && KTClipEvents::validScrollpaneTouch(*this, touch);
}

void KTCarousel::touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent*) {
    // A touch that begins while another is being followed is ignored.
    if (!KTClipEvents::parentMouseChildrenIsSet(this) || !mouseEnabled() || mTouchHash != kNoTouch || touches.empty())
        return;
    const sg::Touch& touch = *touches.front();
    sg::Point scene, node;
    if (!acceptsTouch(touch, scene, node)) return;
    mTouchPoint = node;
    mPanTime = mPanAmount = mVerticalPanAmount = 0;
    // Remembered as the base to which the pan is added and to which cancelTouch returns.
    mOnTouchSelectedItem = mSelectedItem;
    mTouchHash = static_cast<uint32_t>(touch.hash());
    mTouchBeginItemIndex = determineTouchedItem(scene);
    // On a locked carousel, an item other than the locked one cannot be pressed; the index becomes
    // the item count, meaning none.
    if (mLockIndex >= 0 && mTouchBeginItemIndex != static_cast<uint32_t>(mLockIndex)) mTouchBeginItemIndex = itemCount();
    simulatePressMC();
}

void KTCarousel::cancelTouch() {
    simulateReleaseMC();
    mTouchHash = kNoTouch;
    // The target goes back to where the touch began, and the next glide steps bring the ring
    // there.
    mSelectedItem = mOnTouchSelectedItem;
    mPanTime = mPanAmount = mVerticalPanAmount = 0;
}

void KTCarousel::touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent*) {
    auto& helper = KTMovieClipHelper::sharedHelper();
    for (const auto& t : touches) {
        if (!t || static_cast<uint32_t>(t->hash()) != mTouchHash || mTouchHash == kNoTouch) continue;
        // A locked ring does not pan, but it still gives up the touch when another scroller
        // becomes active.
        if (mLockIndex >= 0) {
            if (helper.scrollerActive) cancelTouch();
            return;
        }
        sg::Point p = convertToNodeSpace(KTTouchExtras::convertToGL(*t));
        // Subtracted, so dragging to the left raises the amount and moves the target to higher
        // items.
        mPanAmount -= p.x - mTouchPoint.x;
        mVerticalPanAmount -= p.y - mTouchPoint.y;
        mTouchPoint = p;
        // Once panning, scrollerActive is this carousel's own claim; going on to the test below
        // would make it cancel its own touch.
        if (mIsPanning) return;
        if (!helper.scrollerActive) {
            // A pan starts beyond 5 units and when more sideways than upright: 6 across and 4 up
            // starts one, 6 across and 8 up does not. With no vertical movement the quotient is
            // infinite and passes.
            if (std::fabs(mPanAmount) > 5 && std::fabs(mPanAmount) / std::fabs(mVerticalPanAmount) > 1) {
                simulateReleaseMC();
                helper.scrollerActive = true;
                mIsPanning = true;
            }
        } else {
            // Another scroller claimed the movement first, so the carousel lets go.
            cancelTouch();
        }
        return;
    }
}

void KTCarousel::touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent*) {
    for (const auto& t : touches) {
        if (!t || mTouchHash == kNoTouch || static_cast<uint32_t>(t->hash()) != mTouchHash) continue;
        simulateReleaseMC();
        mTouchHash = kNoTouch;
        // A flick: under half a second and more than 10 units. A slower pan is left where it is
        // and rounded to the nearest item by the next glide step.
        if (mLockIndex < 0 && mPanTime < 0.5f && std::fabs(mPanAmount) > 10) {
            // A flick too short to reach another item still moves by one: from item 2, a target of
            // 2.02 goes to 3 and one of 1.98 goes to 1.
            if (rounded(mSelectedItem) == rounded(mOnTouchSelectedItem))
                mSelectedItem = mSelectedItem > mOnTouchSelectedItem ? std::ceil(mSelectedItem) : std::floor(mSelectedItem);
        } else if (!mIsPanning) {
            sg::Point scene, node;
            if (acceptsTouch(*t, scene, node)) {
                uint32_t item = determineTouchedItem(scene);
                // A tap needs the finger to lift over the item it pressed. The range check
                // excludes the case where both are none.
                if (item == mTouchBeginItemIndex && item < itemCount()) {
                    mSelectedItem = static_cast<float>(item);
                    // mSelectedIndex still holds the earlier selection, so tapping another item
                    // just selects it, while tapping the selected one counts as a tap.
                    if (item == mSelectedIndex) onTapSelectedIndex();
                }
            }
        }
        mPanTime = mPanAmount = mVerticalPanAmount = 0;
        // Cleared after the tap test above, which needs to know whether this touch was a pan.
        mIsPanning = false;
        return;
    }
}

void KTCarousel::touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // A cancelled touch goes through the same release, flick and tap steps as a lifted one, which
    // also frees mTouchHash for the next touch.
    touchesEnded(touches, event);
}
