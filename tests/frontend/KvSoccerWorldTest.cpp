// Tests of the soccer field's templates.
#include "KvSoccerWorld.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace kv;

// One row per template: which kind, where, and for robots the id and heading.
struct Row {
    // This is compared with ObjectTemplate::index(), so it is the position of the alternative
    // within the variant.
    std::size_t kind;  // the ObjectTemplate alternative
    double x;
    double y;
    RobotId id;
    Heading heading;
};

// These are alternative positions for the kinds used here, and they must follow the order of
// ObjectTemplate's alternatives.
constexpr std::size_t robotB = 6;  // OTSimbotB
constexpr std::size_t blk = 0;     // OTBlock
constexpr std::size_t ball = 7;    // OTBall

// Six kind B robots come first: ids 1 to 3 with heading 0 on the west half and ids 11 to 13 with
// heading pi on the east. Then come eight blocks, four per side, and the ball at the centre.
// Non-robot rows fill id and heading with 0.
TEST(KvSoccerWorld, FifteenTemplatesInOrder)
{
    const double pi = orvek::pi;
    const Row expected[] = {
        {robotB, -4.0, 0.0, 1, 0.0},   {robotB, -2.0, 3.0, 2, 0.0},   {robotB, -2.0, -3.0, 3, 0.0},
        {robotB, 4.0, 0.0, 11, pi},    {robotB, 2.0, -3.0, 12, pi},   {robotB, 2.0, 3.0, 13, pi},
        {blk, -4.75, 1.25, 0, 0.0},    {blk, -4.25, 1.25, 0, 0.0},    {blk, -4.75, -1.25, 0, 0.0},
        {blk, -4.25, -1.25, 0, 0.0},   {blk, 4.75, 1.25, 0, 0.0},     {blk, 4.25, 1.25, 0, 0.0},
        {blk, 4.75, -1.25, 0, 0.0},    {blk, 4.25, -1.25, 0, 0.0},    {ball, 0.0, 0.0, 0, 0.0},
    };
    const std::vector<ObjectTemplate>& world = soccerWorld();
    ASSERT_EQ(world.size(), std::size(expected));
    for (std::size_t i = 0; i < world.size(); ++i) {
        const Row& row = expected[i];
        const ObjectTemplate& t = world[i];
        EXPECT_EQ(t.index(), row.kind) << "template " << i;
        EXPECT_EQ(otPos(t), Position2(row.x, row.y)) << "template " << i;
        // Only robot templates carry an id and a heading, so only they are checked.
        if (row.kind == robotB) {
            EXPECT_EQ(otRId(t), row.id) << "template " << i;
            EXPECT_EQ(otHdng(t), row.heading) << "template " << i;
        }
    }
}

} // namespace
