/*
 * Tests KvIO: the output changes that set a robot's drive mode and append console messages, how
 * they merge and finalize onto the default output, the range-finder index and reading for a
 * bearing, the DriveMode field readers, and the capability interfaces of the simbot records. Most
 * tests are labelled case tables, the label printed on each failure. Output changes are built as
 * velm::MR values, combined with mrMerge and applied with mrFinalize. The interface checks are
 * static_asserts at compile time, plus runtime calls on filled records.
 */
#include "KvIO.h"

#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::messageOf;

using namespace kv;
using velm::Event;
using velm::mrFinalize;
using velm::mrMerge;
using velm::NoEvent;
using Messages = std::vector<std::string>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = orvek::pi;

// Wraps the string in an occurring event, so each call appends exactly one message.
velm::MR<SimbotOutput> print(const std::string& m) { return tcoPrintMessage(Event(m)); }

// The messages of an output; none when soTCO does not occur.
std::optional<Messages> messagesOf(const SimbotOutput& so)
{
    // A silent output (soTCO absent) is kept apart from one with an empty list by returning
    // nullopt.
    if (!so.soTCO.occurs())
        return std::nullopt;
    return velm::fromEvent(so.soTCO);
}

// The brake mode with no message event: what every finalized change is compared against.
const SimbotOutput defaultOutput{DMBrake{}, NoEvent};

// ---------------------------------------------------------------------------------------
// Output changes

TEST(KvIO, TheDefaultOutputBrakesWithoutMessages)
{
    EXPECT_EQ(velm::mrDefault<SimbotOutput>(), defaultOutput);
    // A silent print changes nothing, so finalizing it must give back the default output
    // unchanged.
    EXPECT_EQ(mrFinalize(tcoPrintMessage(NoEvent)), defaultOutput);
}

TEST(KvIO, DriveChangesSetTheModeAndKeepTheMessages)
{
    // The starting output already holds messages, to show that a drive change replaces only soDM.
    const SimbotOutput talking{DMDiff{3.0, 4.0}, Event(Messages{"a", "b"})};
    struct Case {
        const char* what;
        velm::MR<SimbotOutput> change;
        DriveMode expected;
    };
    const Case cases[] = {
        {"brake", ddBrake(), DMBrake{}},
        {"differential", ddVelDiff(0.5, -0.25), DMDiff{0.5, -0.25}},
        {"translational/rotational", ddVelTR(1.0, 0.5), DMTR{1.0, 0.5}},
    };
    for (const auto& c : cases) {
        const SimbotOutput after = c.change(talking);
        EXPECT_EQ(after.soDM, c.expected) << c.what;
        EXPECT_EQ(messagesOf(after), (Messages{"a", "b"})) << c.what;
    }
}

// Of two drive changes the left operand of mrMerge decides, at any nesting depth.
TEST(KvIO, TheLeftmostDriveChangeWins)
{
    EXPECT_EQ(mrFinalize(mrMerge(ddBrake(), ddVelTR(1.0, 0.5))).soDM, DriveMode(DMBrake{}));
    EXPECT_EQ(mrFinalize(mrMerge(ddVelTR(1.0, 0.5), ddBrake())).soDM, DriveMode(DMTR{1.0, 0.5}));
    EXPECT_EQ(mrFinalize(mrMerge(ddVelDiff(1.0, 2.0), mrMerge(ddVelTR(1.0, 0.5), ddBrake()))).soDM,
              DriveMode(DMDiff{1.0, 2.0}));
}

TEST(KvIO, PrintAppendsToTheMessagesOfTheRecord)
{
    struct Case {
        const char* what;
        velm::Event<Messages> before;
        velm::Event<std::string> printed;
        std::optional<Messages> expected;
    };
    const Case cases[] = {
        {"nothing and nothing", NoEvent, NoEvent, std::nullopt},
        {"first message", NoEvent, Event(std::string("m")), Messages{"m"}},
        {"no message keeps the list", Event(Messages{"x", "y"}), NoEvent, Messages{"x", "y"}},
        {"appended at the end", Event(Messages{"x", "y"}), Event(std::string("m")), Messages{"x", "y", "m"}},
    };
    for (const auto& c : cases) {
        const SimbotOutput after = tcoPrintMessage(c.printed)(SimbotOutput{DMTR{1.0, 2.0}, c.before});
        EXPECT_EQ(messagesOf(after), c.expected) << c.what;
        EXPECT_EQ(after.soDM, DriveMode(DMTR{1.0, 2.0})) << c.what;
    }
}

// The right operand's message comes first, e.g. merging print x with print y gives {y, x}; both
// groupings of three give {m3, m2, m1}.
TEST(KvIO, MergedMessagesComeInRightToLeftOrderWhateverTheGrouping)
{
    struct Case {
        const char* what;
        velm::MR<SimbotOutput> change;
        Messages expected;
    };
    const velm::MR<SimbotOutput> silent = tcoPrintMessage(NoEvent);
    const Case cases[] = {
        {"x with y", mrMerge(print("x"), print("y")), {"y", "x"}},
        {"m1 with (m2 with m3)", mrMerge(print("m1"), mrMerge(print("m2"), print("m3"))), {"m3", "m2", "m1"}},
        {"(m1 with m2) with m3", mrMerge(mrMerge(print("m1"), print("m2")), print("m3")), {"m3", "m2", "m1"}},
        {"silent prints leave no trace", mrMerge(silent, mrMerge(print("m1"), mrMerge(silent, print("m2")))),
         {"m2", "m1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messagesOf(mrFinalize(c.change)), c.expected) << c.what;
}

TEST(KvIO, DriveAndMessageMergeTheSameInBothOrders)
{
    const SimbotOutput expected{DMTR{1.0, 0.5}, Event(Messages{"m"})};
    EXPECT_EQ(mrFinalize(mrMerge(ddVelTR(1.0, 0.5), print("m"))), expected);
    EXPECT_EQ(mrFinalize(mrMerge(print("m"), ddVelTR(1.0, 0.5))), expected);
}

// The brake on the left wins over the differential mode, and the message from the right-hand group
// survives.
TEST(KvIO, BrakingKeepsMessagesPrintedBefore)
{
    const SimbotOutput so = mrFinalize(mrMerge(ddBrake(), mrMerge(print("m"), ddVelDiff(1.0, 1.0))));
    EXPECT_EQ(so, (SimbotOutput{DMBrake{}, Event(Messages{"m"})}));
}

// The failed message does not stop mrMerge or mrFinalize, since the event still occurs; the
// failure comes out only when the list is read or the whole output is forced.
TEST(KvIO, AMessageThatIsAnErrorValueStopsOnlyWhenRead)
{
    const velm::Failure report("boom");
    const Event<std::string> bad(velm::Cell<std::string>::failed(report));
    const SimbotOutput so = mrFinalize(mrMerge(tcoPrintMessage(bad), print("fine")));
    ASSERT_TRUE(so.soTCO.occurs());
    EXPECT_EQ(messageOf([&] { velm::fromEvent(so.soTCO); }), "boom");
    EXPECT_EQ(messageOf([&] { velm::force(so); }), "boom");
}

// ---------------------------------------------------------------------------------------
// Range finders

TEST(KvIO, RfIndexPicksTheNearestFinderWithHalvesToEven)
{
    // n is the number of finders, b the bearing in radians; nullopt means no finder.
    struct Case {
        const char* what;
        int n;
        double b;
        std::optional<int> expected;
    };
    // The index is b divided by the finder width 2π/n, rounded half to even, taken floor-mod n:
    // for n = 8, -π/2 gives -2, which wraps to 6, and 3π/8 gives 1.5, which rounds to 2. Quotients
    // past any machine integer are still reduced exactly, while NaN, infinities, an infinite
    // quotient and a count of zero or less give no finder.
    const Case cases[] = {
        {"straight ahead", 8, 0.0, 0},
        {"left", 8, pi / 2.0, 2},
        {"back", 8, pi, 4},
        {"right wraps to the top finders", 8, -pi / 2.0, 6},
        {"a little right of ahead", 8, -0.1, 0},
        {"a full turn", 8, 2.0 * pi, 0},
        {"pi/8 is half a finder: to even 0", 8, pi / 8.0, 0},
        {"3pi/8 is one and a half: to even 2", 8, 3.0 * pi / 8.0, 2},
        {"5pi/8 is two and a half: to even 2", 8, 5.0 * pi / 8.0, 2},
        {"-pi/8 is minus a half: to even 0", 8, -pi / 8.0, 0},
        {"just below -pi", 8, -3.1415926535897936, 4},
        {"huge: the exact floor-mod of the rounded quotient", 7, 1e17, 5},
        {"beyond any machine integer", 7, 3.3e19, 1},
        {"beyond any machine integer, negative", 7, -3.3e19, 6},
        {"far beyond", 5, 1.234e25, 4},
        {"quotient overflows to infinity: no finder", 8, 1e308, std::nullopt},
        {"NaN: no finder", 8, nan, std::nullopt},
        {"infinite: no finder", 8, inf, std::nullopt},
        {"minus infinite: no finder", 8, -inf, std::nullopt},
        {"no finders", 0, 0.0, std::nullopt},
        {"negative count", -8, 0.0, std::nullopt},
        {"one finder sees everything", 1, 2.0, 0},
    };
    for (const auto& c : cases) {
        // Held in a volatile so that each call receives a value read at run time rather than a
        // constant expression.
        volatile double b = c.b;
        EXPECT_EQ(rfIndex(c.n, b), c.expected) << c.what;
    }
}

// An input whose only meaningful field is the range list, with a maximum range of 2.0.
SimbotInput inputWithRanges(std::vector<Distance> ranges)
{
    return SimbotInput{0.0, orvek::BSHigh, false, Position2(0.0, 0.0), 0.0, std::move(ranges), 2.0, {}, {}};
}

TEST(KvIO, RfRangeReadsTheFinderOfTheDirection)
{
    // Finder i reads 10 + i, so each expected value names its index: -π/2 reads 16.0, finder 6.
    const SimbotInput si = inputWithRanges({10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0});
    struct Case {
        const char* what;
        double b;
        Distance expected;
    };
    const Case cases[] = {
        {"0", 0.0, 10.0},
        {"-0.1", -0.1, 10.0},
        {"2pi", 2.0 * pi, 10.0},
        {"-pi/2", -pi / 2.0, 16.0},
        {"pi/8 (half to even)", pi / 8.0, 10.0},
        {"3pi/8 (half to even)", 3.0 * pi / 8.0, 12.0},
        {"pi", pi, 14.0},
        {"NaN reads nothing", nan, orvek::rfOutOfRange},
        {"infinity reads nothing", inf, orvek::rfOutOfRange},
    };
    for (const auto& c : cases) {
        volatile double b = c.b;
        EXPECT_EQ(rfRange(si, b), c.expected) << c.what;
        // The free function and the orvek interface must agree on every case.
        EXPECT_EQ(orvek::rfRange(si, b), c.expected) << c.what << " through the interface";
    }
}

TEST(KvIO, RfRangeWithoutReadingsIsOutOfRangeInEveryDirection)
{
    const SimbotInput si = inputWithRanges({});
    // With no finders no index exists, so every bearing, finite or not, reads 1.0e100.
    for (const double b : {0.0, pi, -pi / 2.0, 100.0, nan, inf})
        EXPECT_EQ(rfRange(si, b), 1.0e100) << b;
}

// ---------------------------------------------------------------------------------------
// Field readers of DriveMode

TEST(KvIO, FieldReadersReadTheirOwnConstructor)
{
    EXPECT_EQ(dmdLWV(DMDiff{1.5, 2.5}), 1.5);
    EXPECT_EQ(dmdRWV(DMDiff{1.5, 2.5}), 2.5);
    EXPECT_EQ(dmtrTV(DMTR{0.75, -0.5}), 0.75);
    EXPECT_EQ(dmtrRV(DMTR{0.75, -0.5}), -0.5);
}

// Each reader must fail on both of the other constructors, and its message must name that reader.
TEST(KvIO, FieldReadersOfAnotherConstructorStopWithTheFieldsName)
{
    struct Case {
        double (*reader)(const DriveMode&);
        DriveMode dm;
        const char* message;
    };
    const Case cases[] = {
        {dmdLWV, DMBrake{}, "No match in record selector KvIO.dmdLWV"},
        {dmdLWV, DMTR{1.0, 1.0}, "No match in record selector KvIO.dmdLWV"},
        {dmdRWV, DMBrake{}, "No match in record selector KvIO.dmdRWV"},
        {dmdRWV, DMTR{1.0, 1.0}, "No match in record selector KvIO.dmdRWV"},
        {dmtrTV, DMBrake{}, "No match in record selector KvIO.dmtrTV"},
        {dmtrTV, DMDiff{1.0, 1.0}, "No match in record selector KvIO.dmtrTV"},
        {dmtrRV, DMBrake{}, "No match in record selector KvIO.dmtrRV"},
        {dmtrRV, DMDiff{1.0, 1.0}, "No match in record selector KvIO.dmtrRV"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { c.reader(c.dm); }), c.message) << c.message << " on tag " << c.dm.index();
}

// ---------------------------------------------------------------------------------------
// The capability interfaces on simbot records

static_assert(orvek::Implements<SimbotInput, orvek::HasRobotStatus>);
// The input record supplies each sensor interface below; the keyboard one is checked as absent.
static_assert(orvek::Implements<SimbotInput, orvek::HasOdometry>);
static_assert(orvek::Implements<SimbotInput, orvek::HasRangeFinder>);
static_assert(orvek::Implements<SimbotInput, orvek::HasAnimateObjectTracker>);
static_assert(orvek::Implements<SimbotInput, orvek::HasSystemTime>);
static_assert(!orvek::Implements<SimbotInput, orvek::HasTextualConsoleInput>, "simbots have no keyboard");
// The properties and output records must satisfy the robot-property, drive and console interfaces.
static_assert(orvek::Implements<SimbotProperties, orvek::HasRobotProperties>);
static_assert(orvek::Implements<SimbotOutput, orvek::HasDiffDrive>);
static_assert(orvek::Implements<SimbotOutput, orvek::HasTextConsoleOutput>);

TEST(KvIO, SimbotInputAnswersTheInputInterfacesFromItsFields)
{
    // The list of ranges holds two finders, so the bearing π is one finder width and reads the
    // second range, 2.0.
    const SimbotInput si{4.5,
                         orvek::BSLow,
                         true,
                         Position2(1.0, -2.0),
                         0.25,
                         {1.0, 2.0},
                         3.0,
                         {{"SimbotB", 7, -0.5, 1.25}},
                         {{0.125, 2.5}}};
    EXPECT_EQ(orvek::stSystemTime(si), 4.5);
    EXPECT_EQ(orvek::rsBattStat(si), orvek::BSLow);
    EXPECT_TRUE(orvek::rsIsStuck(si));
    EXPECT_EQ(orvek::odometryPosition(si), Position2(1.0, -2.0));
    EXPECT_EQ(orvek::odometryHeading(si), 0.25);
    EXPECT_EQ(orvek::rfMaxRange(si), 3.0);
    EXPECT_EQ(orvek::rfRange(si, pi), 2.0);
    EXPECT_EQ(orvek::aotOtherRobots(si), si.siOtherRobots);
    EXPECT_EQ(orvek::aotBalls(si), si.siBalls);
}

TEST(KvIO, SimbotPropertiesAnswerTheRobotProperties)
{
    // A negative id and equal diameter and acceleration test that each field is read back from its
    // own slot, not from another.
    const SimbotProperties sp{"SimbotB", -3, 0.5, 0.5, 2.0};
    EXPECT_EQ(orvek::rpType(sp), "SimbotB");
    EXPECT_EQ(orvek::rpId(sp), -3);
    EXPECT_EQ(orvek::rpDiameter(sp), 0.5);
    EXPECT_EQ(orvek::rpAccMax(sp), 0.5);
    EXPECT_EQ(orvek::rpWSMax(sp), 2.0);
}

TEST(KvIO, TheOutputInterfacesAreKvIOsChanges)
{
    using orvek::ddVelDiff;
    using orvek::tcoPrintMessage;
    // The orvek generic changes, instantiated for SimbotOutput, must behave like KvIO's own: the
    // leftmost drive change (the differential one) beats the brake, and the printed message
    // survives.
    const SimbotOutput so =
        mrFinalize(mrMerge(tcoPrintMessage<SimbotOutput>(Event(std::string("a"))),
                           mrMerge(ddVelDiff<SimbotOutput>(0.5, 0.25), orvek::ddBrake<SimbotOutput>())));
    EXPECT_EQ(so, (SimbotOutput{DMDiff{0.5, 0.25}, Event(Messages{"a"})}));
    EXPECT_EQ(mrFinalize(orvek::ddVelTR<SimbotOutput>(1.0, 2.0)).soDM, DriveMode(DMTR{1.0, 2.0}));
}

} // namespace
