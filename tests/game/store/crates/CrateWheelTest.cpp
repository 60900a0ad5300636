// The reel on its own: planks with the sentinels, and a property check over
// many seeds, item counts and frame lengths that every spin turns at least
// once, never runs past its end and rests exactly on the won plank.

#include <gtest/gtest.h>

#include <random>

#include "game/store/crates/XRCrateRollPopup.h"
#include "game/store/crates/XRCrateWheel.h"
#include "tests/support/FeatureFixture.h"

// A plank that keeps the record it was filled with.
class WheelTestPlank : public KTCustomType {
    XR_OBJECT(WheelTestPlank, KTCustomType)
public:
    // Stores the record and ignores the loader, so `itemOn` can later ask which item the reel put
    // on a given plank.
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr&) override { item = record; }
    Value item;
};

// A popup that only lends the reel its library.
class WheelTestPopup : public XRPopupBase {
    XR_OBJECT(WheelTestPopup, XRPopupBase)
public:
    // This must be the same path `SetUp` registers its library text under, because the popup takes
    // "wheel_root", and later "pane", from that library.
    std::string libraryName() const override { return "test/wheel.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("wheel_root", d); }
};

namespace {

struct CrateWheelTest : featuretest::FeatureFixture {
    std::shared_ptr<WheelTestPopup> popup;

    void SetUp() override {
        FeatureFixture::SetUp();
        library("test/wheel.xml",
                "fps 30\n"
                "symbol pane clip scrollY scrollRectX=0 scrollRectY=-200 scrollRectWidth=100 scrollRectHeight=200 export=1\n"
                "symbol hero_plank - class=WheelTestPlank export=1\n"
                "symbol wheel_root clip export=1\n");
        // The fixture keeps the popup for the whole test, since `wheel` hands the reel a raw
        // pointer to it.
        popup = showView<WheelTestPopup>(Value::dictionary());  // a popup of this test's own: no parser knows it
        ASSERT_TRUE(popup);
    }

    // Item k gets the id 100 + k, so an id read back from a plank tells its index in the list;
    // `heroes(0)` is an empty array.
    static Value heroes(int n) {
        Value items = Value::array();
        for (int k = 0; k < n; ++k)
            items.append(Value::dictionary({{"item_id", Value(100 + k)}, {"is_lieutenant", Value(true)}}));
        return items;
    }

    std::shared_ptr<XRCrateWheel> wheel(const Value& items, float height) {
        auto pane = std::dynamic_pointer_cast<KTMovieClip>(popup->getAssetForLinkName("pane"));
        popup->mV()->addChildWithName(pane, "pane");  // the reel does not own its pane
        auto w = XRCrateWheel::crateWheel(pane);
        // Both template names are the same plank, so whichever one the reel picks for an item, the
        // result is a WheelTestPlank that `itemOn` can read.
        w->setItemsWithParentAndPlankHeightLtTemplateAssetTemplate(items, popup.get(), height, "hero_plank", "hero_plank");
        return w;
    }

    // Gives a null value when the plank is absent or of another class, so a wrong reel fails the
    // comparison instead of crashing the test.
    static Value itemOn(const std::shared_ptr<XRCrateWheel>& w, int k) {
        auto plank = std::dynamic_pointer_cast<WheelTestPlank>(
            w->scrollWheelMovieClip()->getChildByName("wheelItem_" + std::to_string(k)));
        return plank ? plank->item.objectForKey("item_id") : Value();
    }
};

TEST_F(CrateWheelTest, PlanksRepeatTheLastItemAboveAndTheFirstBelow) {
    auto w = wheel(heroes(4), 50);
    // Plank 0 is the sentinel above the list and repeats the last of the four items, 100 + 3 =
    // 103. The real items start at plank 1, which is why item k sits on plank k + 1.
    EXPECT_EQ(itemOn(w, 0), Value(103));
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(itemOn(w, k), Value(99 + k));
        auto plank = w->scrollWheelMovieClip()->getChildByName("wheelItem_" + std::to_string(k));
        EXPECT_FLOAT_EQ(plank->position().y, -50.f * static_cast<float>(k));
    }
    EXPECT_EQ(itemOn(w, 5), Value(100));
    // Four planks of 50 make 200; the two sentinels do not count towards the size of the reel.
    EXPECT_FLOAT_EQ(w->scrollWheelSize(), 200);
    const float start = w->scrollWheelMovieClip()->scrollPosition().y;
    EXPECT_LE(start, 0);
    EXPECT_GE(start, -200);
}

TEST_F(CrateWheelTest, EverySpinTurnsOnceAndRestsExactlyOnTheWonPlank) {
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        seedRandom(seed);
        // The frame lengths come from a generator of their own, so they depend on the seed alone
        // and not on how many numbers the reel draws.
        std::mt19937 frames(static_cast<uint32_t>(seed));
        // 7 and 40 share no factor, so 120 seeds give each count from 1 to 40 three times. Seed 1
        // gives 8 items with index 1 won; seed 40 gives a single item, which is also the one won.
        const int n = 1 + static_cast<int>(seed * 7 % 40);
        const int won = static_cast<int>(seed % static_cast<uint64_t>(n));
        const float height = seed % 2 ? XRCrateSinglePopup::kPlankHeight : XRCrateTriplePopup::kPlankHeight;
        const float offset = seed % 2 ? XRCrateSinglePopup::kTargetOffset : XRCrateTriplePopup::kTargetOffset;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(n) + " items, won " + std::to_string(won));

        auto w = wheel(heroes(n), height);
        w->setUpSpinWithTargetIdxAndTargetOffset(won, offset);
        EXPECT_GE(w->curAccel(), 500);
        EXPECT_LE(w->curAccel(), 650);
        EXPECT_GE(w->totalScrollDistance(), w->scrollWheelSize());
        std::uniform_real_distribution<float> length(0.001f, 0.5f);
        int steps = 0;
        // `updateSpin` returns true once the reel has stopped, so the checks inside run after each
        // frame that leaves it turning. The step limit turns an endless spin into a failure.
        while (!w->updateSpin(length(frames))) {
            ASSERT_LE(w->curScrollPos(), w->totalScrollDistance() + 0.01f) << "ran past the end";
            ASSERT_LT(++steps, 100000) << "never stopped";
        }
        EXPECT_GE(w->curScrollPos(), w->scrollWheelSize() - 0.01f);
        // For seed 1, with 8 items and index 1 won, the rest position is the offset minus 7 plank
        // heights; for the last item it is the offset minus one height.
        const float rest = offset - static_cast<float>(n - won) * height;
        // Compared without tolerance: rounding left over from adding up the frames would fail
        // here.
        EXPECT_EQ(w->scrollWheelMovieClip()->scrollPosition().y, rest);
        ASSERT_TRUE(w->rewardPlank());
        EXPECT_EQ(w->rewardPlank()->instanceName(), "wheelItem_" + std::to_string(won + 1));
        EXPECT_EQ(itemOn(w, won + 1), Value(100 + won));
        // Stopped stays stopped.
        EXPECT_TRUE(w->updateSpin(0.1f));
    }
}

TEST_F(CrateWheelTest, ALongBrakingFrameStopsAtTheEnd) {
    seedRandom(3);
    auto w = wheel(heroes(5), 100);
    w->setUpSpinWithTargetIdxAndTargetOffset(4, 28);
    // Run into the braking phase, then one frame far longer than the rest.
    while (w->curScrollVelocity() < 300) w->updateSpin(1.f / 60);
    while (w->totalScrollDistance() - w->curScrollPos() > 50) w->updateSpin(1.f / 60);
    // At most 50 units remain, so a ten second frame has to be cut off at the end of the distance
    // instead of being added in full.
    w->updateSpin(10);
    EXPECT_EQ(w->curScrollPos(), w->totalScrollDistance());
    // The reel may need a few more frames to report the stop. The `||` ends at the first true, so
    // up to three are tried.
    EXPECT_TRUE(w->updateSpin(1.f / 60) || w->updateSpin(1.f / 60) || w->updateSpin(1.f / 60));
}

TEST_F(CrateWheelTest, AReelThatCannotTurnCountsAsStopped) {
    // No items, a zero height and a negative height each leave nothing to turn. The first update
    // must already report a stop, or a caller looping until then would hang.
    for (auto [items, height] : {std::pair{heroes(0), 50.f}, std::pair{heroes(3), 0.f}, std::pair{heroes(3), -5.f}}) {
        auto w = wheel(items, height);
        w->setUpSpinWithTargetIdxAndTargetOffset(0, 28);
        EXPECT_TRUE(w->updateSpin(0.1f));
        EXPECT_FALSE(w->canTurn());
    }
}

}  // namespace
