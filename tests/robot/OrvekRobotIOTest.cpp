/*
 * Tests orvek's interface traits against a toy platform. It has one input type that implements
 * several interfaces, keyboard and range finder included, and one that has only a clock. Its
 * output record has a drive string and a message log whose changes can be merged. The
 * static_asserts check the Implements concept both ways, including a type that lacks its
 * MergeableRecord. The runtime tests call the free functions on the toy types, and check
 * BatteryStatus equality and text, the merge order of output changes, and the out-of-range
 * constant.
 */
#include "OrvekRobotIO.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// A toy platform: one input type that implements several interfaces, keyboard included,
// one that implements only the clock, and an output record with a drive and a message log.
namespace toy {

struct Input {
    double time;
    bool stuck;
    std::optional<char> key;
    // Indexed in the order of the direction table in rfRange below.
    std::vector<double> ranges;  // front, left, back, right
};

struct ClockOnly {
    double time;
};

struct Output {
    std::string drive = "none";
    std::vector<std::string> log;
};

// Has a drive but no default record: not a complete output platform.
struct OutputWithoutDefault {};

} // namespace toy

template <>
struct orvek::HasRobotStatus<toy::Input> {
    // Battery status is derived from the stuck flag: stuck reads BSCritical, otherwise BSHigh.
    static BatteryStatus rsBattStat(const toy::Input& i) { return i.stuck ? BSCritical : BSHigh; }
    static bool rsIsStuck(const toy::Input& i) { return i.stuck; }
};

template <>
struct orvek::HasTextualConsoleInput<toy::Input> {
    static std::optional<char> tciKey(const toy::Input& i) { return i.key; }
};

template <>
struct orvek::HasSystemTime<toy::Input> {
    static Time stSystemTime(const toy::Input& i) { return i.time; }
};

template <>
struct orvek::HasRangeFinder<toy::Input> {
    // Four finders; any direction other than the four reads nothing.
    static Distance rfRange(const toy::Input& i, Angle b)
    {
        // Matched by exact equality, so only these four doubles hit; pi / 2.0 written the same way
        // in a test gives ranges[1].
        const Angle directions[] = {0.0, pi / 2.0, pi, -pi / 2.0};
        for (std::size_t k = 0; k < 4; ++k)
            if (b == directions[k])
                return i.ranges[k];
        // Any other angle reads rfOutOfRange, which the last test pins to 1.0e100.
        return rfOutOfRange;
    }
    static Distance rfMaxRange(const toy::Input&) { return 3.0; }
};

template <>
struct orvek::HasSystemTime<toy::ClockOnly> {
    static Time stSystemTime(const toy::ClockOnly& i) { return i.time; }
};

template <>
struct velm::MergeableRecord<toy::Output> {
    // A fresh Output with drive "none" and an empty log; without this specialization the output
    // type does not implement HasDiffDrive.
    static toy::Output mrDefault() { return {}; }
};

template <>
struct orvek::HasDiffDrive<toy::Output> {
    static velm::MR<toy::Output> ddBrake() { return setDrive("brake"); }
    static velm::MR<toy::Output> ddVelDiff(Speed l, Speed r)
    {
        return setDrive("diff " + std::to_string(l) + " " + std::to_string(r));
    }
    static velm::MR<toy::Output> ddVelTR(Speed tv, AngularSpeed rv)
    {
        return setDrive("tr " + std::to_string(tv) + " " + std::to_string(rv));
    }

private:
    static velm::MR<toy::Output> setDrive(std::string drive)
    {
        // Captures the string by value and changes only the drive field of the record it is given.
        return velm::mrMake<toy::Output>([drive](toy::Output o) {
            o.drive = drive;
            return o;
        });
    }
};

template <>
struct orvek::HasTextConsoleOutput<toy::Output> {
    static velm::MR<toy::Output> tcoPrintMessage(const velm::Event<std::string>& e)
    {
        return velm::mrMake<toy::Output>([e](toy::Output o) {
            // The log grows only when the event occurs, and the drive is left alone, so this
            // merges with a drive change without conflict.
            if (e.occurs())
                o.log.push_back(velm::fromEvent(e));
            return o;
        });
    }
};

template <>
struct orvek::HasDiffDrive<toy::OutputWithoutDefault> {};

namespace {

using namespace orvek;

// Checked as a controller writer would: one function, written once against the interfaces.
template <Implements<HasSystemTime> I>
double secondsOf(const I& input)
{
    return stSystemTime(input);
}

static_assert(Implements<toy::Input, HasRobotStatus>);
static_assert(Implements<toy::Input, HasTextualConsoleInput>);
static_assert(Implements<toy::Input, HasSystemTime>);
static_assert(Implements<toy::Input, HasRangeFinder>);
static_assert(!Implements<toy::Input, HasOdometry>);
static_assert(!Implements<toy::ClockOnly, HasTextualConsoleInput>);
static_assert(Implements<toy::Output, HasDiffDrive>);
static_assert(Implements<toy::Output, HasTextConsoleOutput>);
// Fails Implements because its MergeableRecord base is missing, even though HasDiffDrive is
// specialized.
static_assert(!Implements<toy::OutputWithoutDefault, HasDiffDrive>, "the base MergeableRecord is missing");

TEST(OrvekRobotIO, BatteryStatusEqualityIsByConstructor)
{
    EXPECT_TRUE(BSHigh == BatteryStatus::BSHigh);
    EXPECT_FALSE(BSLow == BSCritical);
    EXPECT_TRUE(BSLow != BSCritical);
}

TEST(OrvekRobotIO, BatteryStatusTextIsTheConstructorNameAtAnyPrecedence)
{
    EXPECT_EQ(velm::show(BSCritical), "BSCritical");
    // Precedence 11 still gives no parentheses, since constructors without arguments never need
    // them.
    EXPECT_EQ(velm::showsPrec(11, BSLow), "BSLow");
    EXPECT_EQ(velm::show(std::vector{BSHigh, BSLow}), "[BSHigh,BSLow]");
    EXPECT_EQ(velm::show(std::vector<BatteryStatus>{}), "[]");
    EXPECT_EQ(velm::show(velm::Event(BSLow)), "Event BSLow");
    std::ostringstream out;
    out << BSHigh;
    EXPECT_EQ(out.str(), "BSHigh");
}

TEST(OrvekRobotIO, OneInputTypeAnswersEveryInterfaceItImplements)
{
    // Aggregate order is time, stuck, key, ranges; stuck true makes the battery read BSCritical.
    const toy::Input input{2.5, true, 'k', {1.0, 2.0, 3.0, 4.0}};
    EXPECT_EQ(rsBattStat(input), BSCritical);
    EXPECT_TRUE(rsIsStuck(input));
    EXPECT_EQ(tciKey(input), std::optional<char>('k'));
    EXPECT_EQ(rfRange(input, pi / 2.0), 2.0);
    EXPECT_EQ(rfMaxRange(input), 3.0);
    EXPECT_EQ(secondsOf(input), 2.5);
}

TEST(OrvekRobotIO, APlatformWithoutKeyboardRunsControllersThatDoNotUseIt)
{
    // ClockOnly has none of the other interfaces, yet secondsOf compiles and runs on it.
    EXPECT_EQ(secondsOf(toy::ClockOnly{7.0}), 7.0);
}

TEST(OrvekRobotIO, OutputChangesMergeWithTheLeftmostDriveWinning)
{
    using O = toy::Output;
    // With two drive changes, the leftmost argument of mrMerge decides the final drive.
    const O braking = velm::mrFinalize(velm::mrMerge(ddBrake<O>(), ddVelTR<O>(1.0, 0.5)));
    EXPECT_EQ(braking.drive, "brake");
    const O turning = velm::mrFinalize(velm::mrMerge(ddVelTR<O>(1.0, 0.5), ddBrake<O>()));
    // std::to_string prints six decimals, hence "1.000000".
    EXPECT_EQ(turning.drive, "tr 1.000000 0.500000");
    // A drive change and a log change touch different fields, so both survive the merge.
    const O diff = velm::mrFinalize(velm::mrMerge(ddVelDiff<O>(0.25, 0.75), tcoPrintMessage<O>(velm::Event(std::string("hi")))));
    EXPECT_EQ(diff.drive, "diff 0.250000 0.750000");
    EXPECT_EQ(diff.log, std::vector<std::string>{"hi"});
}

TEST(OrvekRobotIO, NothingInRangeIsOneE100)
{
    EXPECT_EQ(rfOutOfRange, 1.0e100);
}

} // namespace
