// Job buttons, boss button, progress circle and the map actions.

#include <gtest/gtest.h>

#include "game/missions/XRJobMapClips.h"

TEST(JobMapClips, PercentTextTruncates) {
    EXPECT_EQ(missions::percentText(0.456), "45%");
    EXPECT_EQ(missions::percentText(0.999), "99%");
    EXPECT_EQ(missions::percentText(1.5), "150%");
}
