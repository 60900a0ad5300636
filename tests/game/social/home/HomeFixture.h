#pragma once
// The home hub's fixture: its libraries, real labels (the countdowns write
// into them), and time on the test clock in frames or in long jumps.

#include <cmath>

#include "framework/ui/text/KTLabel.h"
#include "tests/support/FeatureFixture.h"

namespace hometest {

struct HomeFixture : featuretest::FeatureFixture {
    decltype(KTAssetFactory::makers().label) standIns;
    void SetUp() override {
        standIns = KTAssetFactory::makers().label;
        KTLabel::install();
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/home/layouts");
    }
    void TearDown() override {
        FeatureFixture::TearDown();
        KTAssetFactory::makers().label = standIns;
    }
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }
    // A long wait on the test clock with few frames drawn.
    void jump(double s) {
        seconds(0.5);
        loop->advance(s - 1.5);
        seconds(1);
    }
};

}  // namespace hometest
