// OrvekRobotIO: what a robot controller may read and command, independent of any simulator.
//
// A robot platform supplies three types: an input sample that a controller reads at every
// step, a properties record that the controller receives once, and an output record that it
// writes at every step. Each type implements some of nine capability interfaces:
//
//   input sample      HasRobotStatus           rsBattStat, rsIsStuck
//                     HasOdometry              odometryPosition, odometryHeading
//                     HasRangeFinder           rfRange(angle), rfMaxRange
//                     HasAnimateObjectTracker  aotOtherRobots, aotBalls
//                     HasTextualConsoleInput   tciKey
//                     HasSystemTime            stSystemTime
//   properties        HasRobotProperties       rpType, rpId, rpDiameter, rpAccMax, rpWSMax
//   output record     HasDiffDrive             ddBrake, ddVelDiff(l, r), ddVelTR(tv, rv)
//                     HasTextConsoleOutput     tcoPrintMessage(event of a message)
//
// An interface is a traits template: a platform implements it for its type T by
// specialising it (`template <> struct orvek::HasOdometry<MyInput> { ... };`) with the
// static operations listed at its declaration below. One type may implement as many
// interfaces as it likes. A controller calls the free functions of the same names
// (`orvek::rsIsStuck(input)`, `orvek::ddVelTR<MyOutput>(1.0, 0.5)`), which pick the
// implementation from the type, and states what it needs with the concept
// `Implements<T, Interface>`.
//
// The two output interfaces build no record: each operation returns a record change
// (velm::MR) of the output type, whose base interface is velm::MergeableRecord. A
// controller merges its changes with velm::mrMerge (the leftmost setting of a field wins)
// and applies them to the default record with velm::mrFinalize.
//
// Ready-made signal functions over the input interfaces: events when the battery status
// changes, when the robot becomes stuck and when a key goes down, the system time as a
// signal, and the range reading in four named directions. Each is an `arr` that extracts
// the tested value followed by an edge detector: an event occurs in the very sample in
// which its input changes.
//
// Sections: shared types; BatteryStatus; the interfaces; the operations; derived signal
// functions; text form and forcing of BatteryStatus.
#pragma once

#include "OrvekPhysicalDimensions.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmForceable.h"
#include "VelmInternals.h"
#include "VelmMergeableRecord.h"
#include "VelmSF.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvek {

// ---------------------------------------------------------------------------------------
// Shared types

// A time or duration, seconds.
using velm::Time;
// A robot's kind as text, "SimbotA" or "SimbotB".
using RobotType = std::string;
// A robot's number.
using RobotId = std::int32_t;
// The other robots a robot tracks: type, id, direction relative to its heading, distance.
using RobotSightings = std::vector<std::tuple<RobotType, RobotId, Angle, Distance>>;
// The balls a robot tracks: direction relative to its heading, distance.
using BallSightings = std::vector<std::pair<Angle, Distance>>;

// The range reading that stands for nothing in range, metres.
inline constexpr Distance rfOutOfRange = 1.0e100;

// ---------------------------------------------------------------------------------------
// BatteryStatus

// The state of a robot's battery; the enumerators are also named orvek::BSHigh ...
enum class BatteryStatus : unsigned char {
    BSHigh,      // charged
    BSLow,       // low
    BSCritical,  // critically low
};
using enum BatteryStatus;

// Writes the constructor's name: "BSHigh", "BSLow" or "BSCritical".
std::ostream& operator<<(std::ostream& out, BatteryStatus status);

// ---------------------------------------------------------------------------------------
// The interfaces. Only specialisations are defined; each lists the static operations that
// a specialisation for T provides.

// Fixed properties of a robot, from its properties record P:
//   RobotType rpType(const P&); RobotId rpId(const P&); Distance rpDiameter(const P&);
//   Acceleration rpAccMax(const P&); Speed rpWSMax(const P&)   (the largest wheel speed)
template <class P>
struct HasRobotProperties;

// Status of a robot in this sample: BatteryStatus rsBattStat(const I&); bool rsIsStuck(const I&)
template <class I>
struct HasRobotStatus;

// The robot's own position and heading: Position2 odometryPosition(const I&);
// Heading odometryHeading(const I&)
template <class I>
struct HasOdometry;

// Range finders: Distance rfRange(const I&, Angle b), the reading in direction b relative
// to the heading (rfOutOfRange for nothing in range); Distance rfMaxRange(const I&)
template <class I>
struct HasRangeFinder;

// Tracked robots and balls: RobotSightings aotOtherRobots(const I&);
// BallSightings aotBalls(const I&)
template <class I>
struct HasAnimateObjectTracker;

// The key currently down at the robot's console, none when no key is:
// std::optional<char> tciKey(const I&)
template <class I>
struct HasTextualConsoleInput;

// The time of this sample: Time stSystemTime(const I&)
template <class I>
struct HasSystemTime;

// Drive commands as changes of the output record O (base: velm::MergeableRecord<O>):
//   velm::MR<O> ddBrake(); velm::MR<O> ddVelDiff(Speed left, Speed right);
//   velm::MR<O> ddVelTR(Speed translational, AngularSpeed rotational)
template <class O>
struct HasDiffDrive;

// Console messages as changes of the output record O (base: velm::MergeableRecord<O>):
// velm::MR<O> tcoPrintMessage(const velm::Event<std::string>&), no change for NoEvent
template <class O>
struct HasTextConsoleOutput;

namespace detail {

template <class T, class = void>
inline constexpr bool isSpecialised = false;
template <class T>
inline constexpr bool isSpecialised<T, std::void_t<decltype(sizeof(T))>> = true;

// Whether T implements the base interfaces of Interface; only the output interfaces have one.
template <template <class> class Interface, class T>
inline constexpr bool implementsBases = true;
template <class O>
inline constexpr bool implementsBases<HasDiffDrive, O> = isSpecialised<velm::MergeableRecord<O>>;
template <class O>
inline constexpr bool implementsBases<HasTextConsoleOutput, O> = isSpecialised<velm::MergeableRecord<O>>;

} // namespace detail

// T implements Interface: Interface<T> is specialised, and so are Interface's bases.
// Specialise next to the type, before any code asks. As a constraint:
// `template <Implements<HasOdometry> I>`.
template <class T, template <class> class Interface>
concept Implements = detail::isSpecialised<Interface<T>> && detail::implementsBases<Interface, T>;

// ---------------------------------------------------------------------------------------
// The operations, for any type that implements their interface

template <Implements<HasRobotProperties> P>
RobotType rpType(const P& p)
{
    return HasRobotProperties<P>::rpType(p);
}

template <Implements<HasRobotProperties> P>
RobotId rpId(const P& p)
{
    return HasRobotProperties<P>::rpId(p);
}

template <Implements<HasRobotProperties> P>
Distance rpDiameter(const P& p)
{
    return HasRobotProperties<P>::rpDiameter(p);
}

template <Implements<HasRobotProperties> P>
Acceleration rpAccMax(const P& p)
{
    return HasRobotProperties<P>::rpAccMax(p);
}

// The largest wheel speed.
template <Implements<HasRobotProperties> P>
Speed rpWSMax(const P& p)
{
    return HasRobotProperties<P>::rpWSMax(p);
}

template <Implements<HasRobotStatus> I>
BatteryStatus rsBattStat(const I& i)
{
    return HasRobotStatus<I>::rsBattStat(i);
}

template <Implements<HasRobotStatus> I>
bool rsIsStuck(const I& i)
{
    return HasRobotStatus<I>::rsIsStuck(i);
}

template <Implements<HasOdometry> I>
Position2 odometryPosition(const I& i)
{
    return HasOdometry<I>::odometryPosition(i);
}

template <Implements<HasOdometry> I>
Heading odometryHeading(const I& i)
{
    return HasOdometry<I>::odometryHeading(i);
}

// The range reading in direction b (radians counter-clockwise from the heading).
template <Implements<HasRangeFinder> I>
Distance rfRange(const I& i, Angle b)
{
    return HasRangeFinder<I>::rfRange(i, b);
}

template <Implements<HasRangeFinder> I>
Distance rfMaxRange(const I& i)
{
    return HasRangeFinder<I>::rfMaxRange(i);
}

template <Implements<HasAnimateObjectTracker> I>
RobotSightings aotOtherRobots(const I& i)
{
    return HasAnimateObjectTracker<I>::aotOtherRobots(i);
}

template <Implements<HasAnimateObjectTracker> I>
BallSightings aotBalls(const I& i)
{
    return HasAnimateObjectTracker<I>::aotBalls(i);
}

template <Implements<HasTextualConsoleInput> I>
std::optional<char> tciKey(const I& i)
{
    return HasTextualConsoleInput<I>::tciKey(i);
}

template <Implements<HasSystemTime> I>
Time stSystemTime(const I& i)
{
    return HasSystemTime<I>::stSystemTime(i);
}

// The change that makes the robot brake.
template <Implements<HasDiffDrive> O>
velm::MR<O> ddBrake()
{
    return HasDiffDrive<O>::ddBrake();
}

// The change that sets the left and right wheel speeds.
template <Implements<HasDiffDrive> O>
velm::MR<O> ddVelDiff(Speed left, Speed right)
{
    return HasDiffDrive<O>::ddVelDiff(left, right);
}

// The change that sets the translational and rotational speed.
template <Implements<HasDiffDrive> O>
velm::MR<O> ddVelTR(Speed translational, AngularSpeed rotational)
{
    return HasDiffDrive<O>::ddVelTR(translational, rotational);
}

// The change that prints the message of an occurring event; no change for NoEvent.
template <Implements<HasTextConsoleOutput> O>
velm::MR<O> tcoPrintMessage(const velm::Event<std::string>& message)
{
    return HasTextConsoleOutput<O>::tcoPrintMessage(message);
}

// ---------------------------------------------------------------------------------------
// Derived signal functions

// A unit event's payload.
using velm::Unit;

// Event of the new status at each change of the battery status; before the first sample
// the status counts as BSHigh.
template <Implements<HasRobotStatus> I>
velm::SF<I, velm::Event<BatteryStatus>> rsBattStatChanged()
{
    const auto changed = [](BatteryStatus previous, BatteryStatus status) {
        return previous != status ? std::optional<BatteryStatus>(status) : std::nullopt;
    };
    return velm::andThen(velm::arr([](const I& i) { return rsBattStat(i); }), velm::edgeBy(changed, BSHigh));
}

// A unit event when the status becomes BSLow (from any other status); never at the first sample.
template <Implements<HasRobotStatus> I>
velm::SF<I, velm::Event<Unit>> rsBattStatLow()
{
    return velm::andThen(velm::arr([](const I& i) { return rsBattStat(i) == BSLow; }), velm::edge());
}

// A unit event when the status becomes BSCritical; never at the first sample.
template <Implements<HasRobotStatus> I>
velm::SF<I, velm::Event<Unit>> rsBattStatCritical()
{
    return velm::andThen(velm::arr([](const I& i) { return rsBattStat(i) == BSCritical; }), velm::edge());
}

// A unit event when the robot becomes stuck; never at the first sample.
template <Implements<HasRobotStatus> I>
velm::SF<I, velm::Event<Unit>> rsStuck()
{
    return velm::andThen(velm::arr([](const I& i) { return rsIsStuck(i); }), velm::edge());
}

// Event of the key when a key goes down while none was down; never at the first sample.
template <Implements<HasTextualConsoleInput> I>
velm::SF<I, velm::Event<char>> tciKeyDown()
{
    return velm::andThen(velm::arr([](const I& i) { return tciKey(i); }), velm::edgeJust<char>());
}

// Event of the key when a key goes down while none or another key was down; before the
// first sample the key state counts as `initial`.
template <Implements<HasTextualConsoleInput> I>
velm::SF<I, velm::Event<char>> tciNewKeyDown(std::optional<char> initial)
{
    const auto newKey = [](const std::optional<char>& previous, const std::optional<char>& key) {
        return key && previous != key ? key : std::nullopt;
    };
    return velm::andThen(velm::arr([](const I& i) { return tciKey(i); }), velm::edgeBy(newKey, initial));
}

// The time of every sample, the first included.
template <Implements<HasSystemTime> I>
velm::SF<I, Time> systemTime()
{
    return velm::arr([](const I& i) { return stSystemTime(i); });
}

// The range reading straight ahead, metres.
template <Implements<HasRangeFinder> I>
Distance rfFront(const I& i)
{
    return rfRange(i, 0.0);
}

// The range reading straight behind, metres.
template <Implements<HasRangeFinder> I>
Distance rfBack(const I& i)
{
    return rfRange(i, pi);
}

// The range reading to the left (a quarter turn counter-clockwise), metres.
template <Implements<HasRangeFinder> I>
Distance rfLeft(const I& i)
{
    return rfRange(i, 1.5707963267948966);
}

// The range reading to the right (a quarter turn clockwise), metres.
template <Implements<HasRangeFinder> I>
Distance rfRight(const I& i)
{
    return rfRange(i, -1.5707963267948966);
}

// ---------------------------------------------------------------------------------------
// Text form and forcing of BatteryStatus

namespace detail {

inline const char* batteryStatusName(BatteryStatus status)
{
    switch (status) {
    case BSHigh:
        return "BSHigh";
    case BSLow:
        return "BSLow";
    case BSCritical:
        return "BSCritical";
    }
    return "BatteryStatus?";  // only a number cast to BatteryStatus outside the three
}

} // namespace detail

inline std::ostream& operator<<(std::ostream& out, BatteryStatus status)
{
    return out << detail::batteryStatusName(status);
}

} // namespace orvek

// velm::show(status) is the name alone at any precedence; a list is "[BSHigh,BSLow]".
template <>
struct velm::Show<orvek::BatteryStatus> {
    static void showsPrec(int, orvek::BatteryStatus status, std::string& out)
    {
        out += orvek::detail::batteryStatusName(status);
    }
};

// A status is complete when made.
template <>
struct velm::Forceable<orvek::BatteryStatus> {
    static void force(const orvek::BatteryStatus&) {}
};
