// The carousel: placing items on their slots, the glide, drags, flicks,
// taps and locks, through the real dispatcher and the test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/widgets/KTCarousel.h"

namespace {

// Logs the callbacks in the order they arrive. The index is read inside the callback, so the log
// also shows that the selection was already updated when the call was made.
class RecordingCarousel : public KTCarousel {
    XR_OBJECT(RecordingCarousel, KTCarousel)
public:
    std::vector<std::string> calls;
    int moves = 0;
    void onChangeSelectedIndex() override { calls.push_back("change " + std::to_string(getSelectedIndex())); }
    void onTapSelectedIndex() override { calls.push_back("tap " + std::to_string(getSelectedIndex())); }
    void onCarouselMove() override { ++moves; }
};

// The middle of the 320 by 480 view, used as the offset for all slot positions.
constexpr float kCx = 160, kCy = 240;

struct Carousel : widgettest::Fixture {
    std::shared_ptr<RecordingCarousel> carousel;
    KTLibraryPtr library;
    Value items;

    void SetUp() override {
        widgettest::Fixture::SetUp();
        library = lib("symbol item clip\ntimeline item 10\n");
        carousel = std::make_shared<RecordingCarousel>();
        scene->addChild(carousel);
    }
    // n slots on a circle of radius 100, slot 0 at the bottom; the front one
    // full size, the others half.
    static Value slots(int n) {
        // Angles start at -90 degrees, where y is lowest, and go round counterclockwise. With five
        // slots, slot 1 is at -18 degrees, about (95, -31) from the middle.
        Value list = Value::array();
        for (int i = 0; i < n; ++i) {
            double a = -M_PI / 2 + 2 * M_PI * i / n;
            list.asArray()->append(Value::dictionary(
                {{"x", Value(100 * std::cos(a))}, {"y", Value(100 * std::sin(a))}, {"scale", Value(i == 0 ? 1.0 : 0.5)}}));
        }
        return list;
    }
    // n items with 40-point art (the item `bare` with none) on slotCount slots.
    void populate(int n, int slotCount, unsigned selected = 0, int playFrame = 0, int playFrameOffset = 0,
                  float startOffset = 0, int bare = -1) {
        populateOn(n, slots(slotCount), selected, playFrame, playFrameOffset, startOffset, bare);
    }
    // Every slot position is relative to the middle of the view. Populating again replaces both
    // the items and the ring, so a test may call this repeatedly.
    void populateOn(int n, const Value& positions, unsigned selected = 0, int playFrame = 0, int playFrameOffset = 0,
                    float startOffset = 0, int bare = -1) {
        items = Value::array();
        for (int i = 0; i < n; ++i) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                library->definitionForLinkName("item"), library, {0, 0}));
            // The box reaches 20 points to each side of the clip's origin, so an item's position
            // is also the middle of what a finger can hit. A bare item has no area to hit at all.
            if (i != bare) clip->addChildWithName(panetest::box(40, 40, {-20, -20}), "art");
            items.asArray()->append(Value::dictionary({{"mc", Value(std::static_pointer_cast<Object>(clip))}}));
        }
        carousel
            ->populateWithItemsAndPositionsWithPositionOffsetWithSelectedItemPlayFramePlayFrameOffsetSelectStartOffsetAndLoader(
                items, positions, {kCx, kCy}, selected, playFrame, playFrameOffset, startOffset, nullptr);
    }
    // The frames run after the finger is up, so that the carousel has handled the tap before the
    // calls are checked.
    void tap(int finger, sg::Point p) {
        fingers.down({{finger, p.x, p.y}});
        fingers.up({finger});
        run(0.05);
    }
    KTMovieClipPtr item(int i) const {
        return std::dynamic_pointer_cast<KTMovieClip>(items.at(i).objectForKey("mc").asObject());
    }
    // Hands over the calls and leaves the log empty, so each check sees only what happened since
    // the last one.
    std::vector<std::string> take() { return std::exchange(carousel->calls, {}); }
};

TEST_F(Carousel, PopulatingPlacesEveryItemOnItsSlotAndPlaysFramesByRingDistance) {
    // Play frame 1 with an offset of 2 gives 1 + 2 × distance, counted the shorter way round the
    // ring: item 0 shows frame 1, items 1 and 4 show frame 3, and item 2 shows frame 5.
    populate(5, 5, 0, 1, 2);
    EXPECT_EQ(take(), std::vector<std::string>{"change 0"});
    ASSERT_EQ(carousel->children().size(), 5u);
    ASSERT_EQ(item(0)->frameCount(), 10);
    EXPECT_EQ(carousel->getChildByName("item_4"), item(4));
    double a4 = -M_PI / 2 + 2 * M_PI * 4 / 5;  // one before the selected item
    EXPECT_NEAR(item(4)->position().x, kCx + 100 * std::cos(a4), 1e-3);
    EXPECT_NEAR(item(4)->position().y, kCy + 100 * std::sin(a4), 1e-3);
    EXPECT_FLOAT_EQ(item(0)->scaleX(), 1);
    // The bigger front item must be drawn over its neighbours. The expected orders are a hundred
    // times the slot scales, 1 and 0.5.
    EXPECT_EQ(item(0)->zOrder(), 100);
    EXPECT_EQ(item(4)->zOrder(), 50);
    EXPECT_EQ(item(0)->currentFrame(), 1);
    EXPECT_EQ(item(1)->currentFrame(), 3);
    EXPECT_EQ(item(4)->currentFrame(), item(1)->currentFrame());
    EXPECT_EQ(item(2)->currentFrame(), 5);
}

TEST_F(Carousel, StartFramesBeyondTheTimelineStopAtItsEnds) {
    struct Case {
        int playFrame, offset;
        std::vector<int> frames;  // items 0..4, the selected one first
    };
    // The limit of 0 to 9 applies to the finished sum, not to the start frame. With -2 and 4 the
    // sums are -2, 2 and 6, so only the first is raised to 0; with 1 and 5 they are 1, 6 and 11,
    // and the last drops to 9.
    for (const Case& c : {Case{1, 5, {1, 6, 9, 9, 6}}, Case{12, 0, {9, 9, 9, 9, 9}}, Case{-2, 4, {0, 2, 6, 6, 2}}}) {
        SCOPED_TRACE(c.playFrame * 100 + c.offset);
        populate(5, 5, 0, c.playFrame, c.offset);
        std::vector<int> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(item(i)->currentFrame());
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(Carousel, EveryPopulateEndsWithOneChangeAndTooFewSlotsShowNothing) {
    populate(5, 5, 2);
    // Populating with the same selection reports a change again.
    populate(5, 5, 2);
    EXPECT_EQ(take(), (std::vector<std::string>{"change 2", "change 2"}));
    // Five items don't fit on four slots, so none is shown or kept, yet the change is still
    // reported with the index asked for.
    populate(5, 4, 1);
    EXPECT_EQ(take(), std::vector<std::string>{"change 1"});
    EXPECT_TRUE(carousel->children().empty());
    EXPECT_EQ(carousel->itemArray().count(), 0u);
    populate(3, 0);
    EXPECT_EQ(take(), std::vector<std::string>{"change 0"});
    run(1.0);  // an empty ring turns nothing
    EXPECT_TRUE(carousel->children().empty());
}

TEST_F(Carousel, TheRingWaitsThenClosesAFifthOfTheGapPerStep) {
    // The start offset of 2 puts the drawn ring two items away from the selection, which gives the
    // glide a gap to close.
    populate(5, 5, 0, 0, 0, 2);
    // Half a second is still within the wait, so the ring must not have moved.
    run(0.5, 0.02);
    EXPECT_FLOAT_EQ(carousel->virtualSelectedItem(), 2);
    EXPECT_EQ(carousel->moves, 0);
    run(0.2, 0.02);
    ASSERT_GT(carousel->moves, 5);
    // Each step leaves four fifths of the gap, so 2 becomes 1.6, then 1.28. Using the counted
    // moves as the exponent makes the check independent of the frame on which the wait ended.
    EXPECT_NEAR(carousel->virtualSelectedItem(), 2 * std::pow(0.8, carousel->moves), 1e-4);
    run(3.0, 0.02);
    int settled = carousel->moves;
    // Another second must add no move, or the callback would keep firing for a ring that stands
    // still.
    run(1.0, 0.02);
    EXPECT_EQ(carousel->moves, settled);  // no more moves once within 0.00001
    EXPECT_NEAR(carousel->virtualSelectedItem(), 0, 1e-4);
    EXPECT_NEAR(item(0)->position().y, kCy - 100, 1e-2);
}

TEST_F(Carousel, ASlowDragTurnsTheRingAndSnapsBackOnRelease) {
    populate(5, 5);
    run(1.0);
    take();
    fingers.down({{1, kCx, kCy - 100}});
    // Four moves of 5 points make 20 points to the left, which turn the ring by 0.4 of an item, or
    // 50 points for a whole one.
    for (int i = 1; i <= 4; ++i) fingers.move({{1, kCx - 5.0f * i, kCy - 100}});
    EXPECT_TRUE(carousel->isPanning());
    // The finger stays down for over a second, so the release counts as the end of a slow drag and
    // not as a flick.
    run(1.2);
    EXPECT_NEAR(carousel->selectedItem(), 0.4, 1e-4);
    EXPECT_EQ(carousel->getSelectedIndex(), 0u);
    fingers.up({1});
    run(1.0);
    EXPECT_FLOAT_EQ(carousel->selectedItem(), 0);
    EXPECT_NEAR(carousel->virtualSelectedItem(), 0, 1e-3);
    // The index stayed 0 throughout, so there is no change to report, and the release of a drag is
    // no tap either.
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Carousel, AQuickFlickMovesExactlyOneItem) {
    populate(5, 5);
    run(1.0);
    take();
    fingers.down({{1, kCx, kCy - 100}});
    // Time must pass between the moves, since the clock only advances here and a flick is told
    // from a drag by its speed.
    run(0.1);
    fingers.move({{1, kCx - 6, kCy - 100}});
    run(0.1);
    fingers.move({{1, kCx - 12, kCy - 100}});
    fingers.up({1});
    run(0.05);
    // The finger went only 12 points, about a quarter of an item at the slow drag's rate. The
    // quick release makes it one whole item.
    EXPECT_FLOAT_EQ(carousel->selectedItem(), 1);
    EXPECT_EQ(take(), std::vector<std::string>{"change 1"});
}

TEST_F(Carousel, AMostlyVerticalDragNeverPans) {
    populate(5, 5);
    fingers.down({{1, kCx, kCy - 100}});
    fingers.move({{1, kCx - 2, kCy - 70}});
    // In all 6 points across against 60 up. The touch is still tracked, but neither the carousel
    // nor the shared scroller flag may claim it as a pan.
    fingers.move({{1, kCx - 6, kCy - 40}});
    EXPECT_FALSE(carousel->isPanning());
    EXPECT_FALSE(KTMovieClipHelper::sharedHelper().scrollerActive);
    EXPECT_TRUE(carousel->tracking());
    fingers.up({1});
}

TEST_F(Carousel, TapsSelectAnItemOrReportTheSelectedOne) {
    populate(5, 5);
    run(1.0);
    take();
    fingers.down({{1, kCx, kCy - 100}});  // the selected item
    fingers.up({1});
    // The selected item's tap is expected at once, before any frame has run.
    EXPECT_EQ(take(), std::vector<std::string>{"tap 0"});
    sg::Point p = item(1)->position();
    fingers.down({{2, p.x, p.y}});
    fingers.up({2});
    run(0.05);
    EXPECT_EQ(take(), std::vector<std::string>{"change 1"});
    fingers.down({{3, 5, 5}});  // on no item
    fingers.up({3});
    run(0.05);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Carousel, ATapOnNoItemPicksNoneEvenBesideAnItemThatDrawsNothing) {
    populate(5, 5, 0, 0, 0, 0, 2);
    run(1.0);
    take();
    // The slots lie 100 points away and half-size art reaches only 10 points from its slot, so
    // nothing is under the finger.
    tap(1, {kCx, kCy});  // the ring's middle: inside the carousel, on no item
    tap(2, item(2)->position());  // where the item without art stands
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_FLOAT_EQ(carousel->selectedItem(), 0);
    // A tap that does select shows that the two before it found no item, and not that taps had
    // stopped working.
    tap(3, item(3)->position());
    EXPECT_EQ(take(), std::vector<std::string>{"change 3"});
}

TEST_F(Carousel, OfItemsHitEquallyWellTheEarlierWins) {
    // Items 1 and 2 share a slot: a tap on it hits both at the same distance
    // from their middles.
    Value positions = Value::array();
    // Item 0 takes the first slot, at the bottom, and stays selected, so picking either of the
    // other two would show up as a change.
    for (auto [x, y] : {std::pair{0.0, -100.0}, {60.0, 40.0}, {60.0, 40.0}})
        positions.asArray()->append(Value::dictionary({{"x", Value(x)}, {"y", Value(y)}, {"scale", Value(0.5)}}));
    populateOn(3, positions);
    run(1.0);
    take();
    tap(1, {kCx + 60, kCy + 40});
    EXPECT_EQ(take(), std::vector<std::string>{"change 1"});
}

TEST_F(Carousel, ALockHoldsTheRingOnItsItemAndWaitsBeforeGliding) {
    populate(6, 6);
    run(1.0);
    take();
    // Indices wrap round the ring: -1 among six items is item 5. The change is reported at once,
    // well before the ring starts to move.
    carousel->lockAtIndex(-1);
    EXPECT_EQ(take(), std::vector<std::string>{"change 5"});
    EXPECT_EQ(carousel->lockIndex(), 5);
    run(1.2, 0.02);
    EXPECT_FLOAT_EQ(carousel->virtualSelectedItem(), 0);  // still waiting
    run(0.2, 0.02);
    // Going from 0 to 5 the short way passes through 6, which is the same place as 0, so the value
    // lies between 5 and 6. The long way would show values between 0 and 5.
    EXPECT_GT(carousel->virtualSelectedItem(), 5);  // gliding back the short way
    fingers.down({{1, kCx, kCy - 100}});
    // A drag of 40 points, held for a second, must not take the selection off the locked item.
    for (int i = 1; i <= 4; ++i) fingers.move({{1, kCx - 10.0f * i, kCy - 100}});
    run(1.0);
    fingers.up({1});
    EXPECT_FLOAT_EQ(carousel->selectedItem(), 5);
    EXPECT_EQ(carousel->getSelectedIndex(), 5u);
}

}  // namespace
