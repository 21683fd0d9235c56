// The picture of the fixed outer walls: its tree, and what it covers in a real window.
#include "KvRenderFixedWalls.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each band is 12 pixels deep along one side of the 600 by 600 window. The bands meet at the
// corners without overlapping, and north, listed first, is the part drawn last.
TEST(KvRenderFixedWalls, FourBandsInTheOuterWallColourNorthOnTop)
{
    EXPECT_EQ(kvtest::pictureText(kv::fixedWalls()),
              "brush(85,107,47){over["
              "polygon(0,12 0,0 600,0 600,12), "          // north
              "polygon(588,588 588,12 600,12 600,588), "  // east
              "polygon(0,600 0,588 600,588 600,600), "    // south
              "polygon(0,588 0,12 12,12 12,588)]}");      // west
}

TEST(KvRenderFixedWalls, EveryCallGivesTheOnePicture)
{
    // Comparing node addresses shows that both calls hand back the same node, not two equal ones.
    EXPECT_EQ(&kv::fixedWalls().node(), &kv::fixedWalls().node());
}

TEST(KvRenderFixedWalls, CoverTheWindowOutsideTheInnerSquareAndNothingInside)
{
    const gfx::RGB wall{85, 107, 47};
    const gfx::RGB background{0, 0, 0};
    const gfxtest::Snapshot shown = kvtest::showOnXvfb(kv::fixedWalls());
    ASSERT_EQ(shown.width, 600);
    ASSERT_EQ(shown.height, 600);

    EXPECT_EQ(shown.at(300, 300), background);
    // Every mismatch is counted, but only the first ten are reported one by one, to keep the
    // output short.
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) {
            // The inner square runs from 12 to 587 on both axes, matching the bands' inner edges
            // at 12 and 588.
            const bool inside = x >= 12 && x < 588 && y >= 12 && y < 588;
            if (shown.at(x, y) != (inside ? background : wall) && ++wrong <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << testing::PrintToString(shown.at(x, y));
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
