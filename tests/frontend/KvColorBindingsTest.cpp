// The colour of each picture role.
#include "KvColorBindings.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(KvColorBindings, EachRoleHasItsColour)
{
    // Each role is checked through colorTable, so both the binding and the table's entry for it
    // must be right.
    const struct {
        const char* role;
        kv::Color binding;
        gfx::RGB rgb;
    } cases[] = {
        {"outer walls: DarkOliveGreen", kv::outerWallColor, {85, 107, 47}},
        {"blocks: DarkKhaki", kv::blockColor, {189, 183, 107}},
        {"north-south walls: SlateGrey", kv::nsWallColor, {112, 128, 144}},
        {"east-west walls: SlateGrey", kv::ewWallColor, {112, 128, 144}},
        {"kind A: RoyalBlue", kv::simbotAColor, {65, 105, 225}},
        {"kind A, id over 9: MediumVioletRed", kv::simbotAAltColor, {199, 21, 133}},
        {"kind A nose: MediumOrchid", kv::simbotANoseColor, {186, 85, 211}},
        {"kind B: SeaGreen", kv::simbotBColor, {46, 139, 87}},
        {"kind B, id over 9: Goldenrod", kv::simbotBAltColor, {218, 165, 32}},
        {"kind B nose: NavyBlue", kv::simbotBNoseColor, {0, 0, 128}},
        {"selection outline: Red", kv::bboxColor, {255, 0, 0}},
        {"balls: Orange", kv::ballColor, {255, 165, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::colorTable[c.binding], c.rgb) << c.role;
    // The two wall roles must be the same colour value, not just two colours with equal RGB.
    EXPECT_EQ(kv::nsWallColor, kv::ewWallColor);
}

} // namespace
