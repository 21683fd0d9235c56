// Tests of the editor commands: the alternatives stand in their fixed order and carry
// their fields.
#include "KvCommand.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace kv;

struct TagCase {
    Command command;
    std::size_t tag;
};

TEST(KvCommand, AlternativesStandInTheirTagOrder)
{
    const std::vector<TagCase> cases = {
        {CmdQuit{}, 0},        {CmdRun{}, 1},           {CmdCreateObst{ClsNSWall}, 2}, {CmdCreateRobot{ClsSimbotB}, 3},
        {CmdCreateBall{}, 4},  {CmdDelete{}, 5},        {CmdSelectNext{}, 6},          {CmdSelectPrev{}, 7},
        {CmdSelect{ClsWall}, 8}, {CmdUnselectAll{}, 9}, {CmdTurnLeft{}, 10},           {CmdTurnRight{}, 11},
        {CmdTurnTo{0.5}, 12},  {CmdSave{"a"}, 13},      {CmdLoad{"b"}, 14},            {CmdResume{}, 15},
        {CmdEdit{}, 16},       {CmdFreeze{}, 17},
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(c.command.index(), c.tag);
}

TEST(KvCommand, FieldsKeepWhatTheyWereMadeWith)
{
    const Command save = CmdSave{" name with blanks. "};
    const Command load = CmdLoad{""};
    const Command turn = CmdTurnTo{-3.141592653589793};
    const Command select = CmdSelect{ClsInanimate};
    EXPECT_EQ(std::get<CmdSave>(save).cmdFileName, " name with blanks. ");
    EXPECT_EQ(std::get<CmdLoad>(load).cmdFileName, "");
    EXPECT_EQ(std::get<CmdTurnTo>(turn).cmdHeading, -3.141592653589793);
    EXPECT_EQ(std::get<CmdSelect>(select).cmdClass, ClsInanimate);
}

} // namespace
