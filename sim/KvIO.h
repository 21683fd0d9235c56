// KvIO: the records through which a simulated robot (a simbot) and its controller meet.
//
// At every step a controller reads a `SimbotInput` and writes a `SimbotOutput`, a drive
// mode (`DriveMode`) and an event of console messages; once, when it starts, it receives
// the robot's fixed `SimbotProperties`. A simbot controller is a function from the
// properties to a signal function from input to output (`SimbotController`).
//
// The records implement the capability interfaces of OrvekRobotIO, so that controllers
// written against those interfaces run on simbots:
//   SimbotInput       HasRobotStatus, HasOdometry, HasRangeFinder, HasAnimateObjectTracker,
//                     HasSystemTime (not HasTextualConsoleInput: simbots have no keyboard)
//   SimbotProperties  HasRobotProperties
//   SimbotOutput      velm::MergeableRecord (default: brake, no message), HasDiffDrive,
//                     HasTextConsoleOutput
//
// The perception fields of SimbotInput (ranges, other robots, balls) are `Perceived` lists
// (KvPerception.h): in the simulator each is computed when the controller first reads it.
// The records are built directly with braces (the constructors SI, SO and SP);
// the drive modes are the structs DMBrake, DMDiff and DMTR. Output changes:
//
//   auto change = velm::mrMerge(kv::ddVelTR(1.0, 0.5), kv::tcoPrintMessage(velm::Event(msg)));
//   kv::SimbotOutput out = velm::mrFinalize(change);    // DMTR 1.0 0.5, Event [msg]
//
// Messages accumulate: each print appends after the messages of the changes merged to
// its right, so print m1 merged with (print m2 merged with print m3) gives [m3, m2, m1].
//
// Sections: the records; output changes; range finders; field readers of DriveMode;
// interface implementations; forcing.
#pragma once

#include "KvPerception.h"
#include "OrvekRobotIO.h"
#include "VelmEvent.h"
#include "VelmForceable.h"
#include "VelmMergeableRecord.h"
#include "VelmSF.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kv {

using orvek::AngularSpeed;
using orvek::Angle;
using orvek::BallSightings;
using orvek::BatteryStatus;
using orvek::Distance;
using orvek::Heading;
using orvek::Position2;
using orvek::RobotId;
using orvek::RobotSightings;
using orvek::RobotType;
using orvek::Speed;
using orvek::Acceleration;
using velm::Time;

// ---------------------------------------------------------------------------------------
// The records

// What a controller reads at every step (constructor SI, fields in its order).
struct SimbotInput {
    Time siSystemTime;            // seconds since the controller started
    BatteryStatus siBattStat;     // always BSHigh in the simulator
    bool siIsStuck;               // the robot is stuck
    Position2 siPosition;         // centre of the robot, metres
    Heading siHeading;            // radians counter-clockwise from east
    Perceived<std::vector<Distance>> siRanges;  // finder k looks along k 2pi / n from the
                                                // heading; rfOutOfRange where nothing is in range
    Distance siMaxRange;                   // the finders' maximum range, metres
    Perceived<RobotSightings> siOtherRobots;  // every other robot
    Perceived<BallSightings> siBalls;         // every ball
};

// Brake: both wheel commands 0.0.
struct DMBrake {
    friend bool operator==(const DMBrake&, const DMBrake&) = default;
};

// Left and right wheel speeds, metres per second.
struct DMDiff {
    Speed dmdLWV;
    Speed dmdRWV;
    friend bool operator==(const DMDiff&, const DMDiff&) = default;
};

// Translational speed (metres per second) and rotational speed (radians per second,
// counter-clockwise positive).
struct DMTR {
    Speed dmtrTV;
    AngularSpeed dmtrRV;
    friend bool operator==(const DMTR&, const DMTR&) = default;
};

// A drive command; the alternatives in tag order 0 to 2.
using DriveMode = std::variant<DMBrake, DMDiff, DMTR>;

// What a controller writes at every step (constructor SO).
struct SimbotOutput {
    DriveMode soDM;                               // the drive command
    velm::Event<std::vector<std::string>> soTCO;  // console messages, in order
    friend bool operator==(const SimbotOutput&, const SimbotOutput&) = default;
};

// A robot's fixed properties (constructor SP).
struct SimbotProperties {
    RobotType spRType;     // "SimbotA" or "SimbotB"
    RobotId spRId;         // the robot's number
    Distance spDiameter;   // metres
    Acceleration spAccMax;  // metres per second squared
    Speed spWSMax;         // the largest wheel speed, metres per second
};

// The form of every robot controller.
using SimbotController = std::function<velm::SF<SimbotInput, SimbotOutput>(const SimbotProperties&)>;

// ---------------------------------------------------------------------------------------
// Output changes: each changes one field of a SimbotOutput and keeps the other

// soDM becomes DMBrake.
velm::MR<SimbotOutput> ddBrake();
// soDM becomes DMDiff left right.
velm::MR<SimbotOutput> ddVelDiff(Speed left, Speed right);
// soDM becomes DMTR translational rotational.
velm::MR<SimbotOutput> ddVelTR(Speed translational, AngularSpeed rotational);
// For an occurring message m: soTCO becomes Event [m], or Event (ms followed by m) when
// it was Event ms. NoEvent changes nothing.
velm::MR<SimbotOutput> tcoPrintMessage(const velm::Event<std::string>& message);

// ---------------------------------------------------------------------------------------
// Range finders

// The finder nearest to direction b among n finders spaced 2pi / n apart, finder 0
// straight ahead: round(b n / 2pi), halves to even, floor-mod n. None when there is no
// such finder: n <= 0, or b n / 2pi is NaN or infinite. Exact for every finite b.
std::optional<int> rfIndex(int n, Angle b);

// The reading of the finder that rfIndex picks for direction b; rfOutOfRange when the
// input has no readings or rfIndex picks none.
Distance rfRange(const SimbotInput& si, Angle b);

// ---------------------------------------------------------------------------------------
// Field readers of DriveMode: another alternative stops the program with
// "No match in record selector KvIO.<field>"

Speed dmdLWV(const DriveMode& dm);
Speed dmdRWV(const DriveMode& dm);
Speed dmtrTV(const DriveMode& dm);
AngularSpeed dmtrRV(const DriveMode& dm);

} // namespace kv

// ---------------------------------------------------------------------------------------
// Interface implementations

template <>
struct orvek::HasRobotStatus<kv::SimbotInput> {
    static BatteryStatus rsBattStat(const kv::SimbotInput& si) { return si.siBattStat; }
    static bool rsIsStuck(const kv::SimbotInput& si) { return si.siIsStuck; }
};

template <>
struct orvek::HasOdometry<kv::SimbotInput> {
    static Position2 odometryPosition(const kv::SimbotInput& si) { return si.siPosition; }
    static Heading odometryHeading(const kv::SimbotInput& si) { return si.siHeading; }
};

template <>
struct orvek::HasRangeFinder<kv::SimbotInput> {
    static Distance rfRange(const kv::SimbotInput& si, Angle b) { return kv::rfRange(si, b); }
    static Distance rfMaxRange(const kv::SimbotInput& si) { return si.siMaxRange; }
};

template <>
struct orvek::HasAnimateObjectTracker<kv::SimbotInput> {
    static RobotSightings aotOtherRobots(const kv::SimbotInput& si) { return si.siOtherRobots.get(); }
    static BallSightings aotBalls(const kv::SimbotInput& si) { return si.siBalls.get(); }
};

template <>
struct orvek::HasSystemTime<kv::SimbotInput> {
    static Time stSystemTime(const kv::SimbotInput& si) { return si.siSystemTime; }
};

template <>
struct orvek::HasRobotProperties<kv::SimbotProperties> {
    static RobotType rpType(const kv::SimbotProperties& sp) { return sp.spRType; }
    static RobotId rpId(const kv::SimbotProperties& sp) { return sp.spRId; }
    static Distance rpDiameter(const kv::SimbotProperties& sp) { return sp.spDiameter; }
    static Acceleration rpAccMax(const kv::SimbotProperties& sp) { return sp.spAccMax; }
    static Speed rpWSMax(const kv::SimbotProperties& sp) { return sp.spWSMax; }
};

// The default output: brake, no message.
template <>
struct velm::MergeableRecord<kv::SimbotOutput> {
    static kv::SimbotOutput mrDefault() { return {kv::DMBrake{}, velm::NoEvent}; }
};

template <>
struct orvek::HasDiffDrive<kv::SimbotOutput> {
    static velm::MR<kv::SimbotOutput> ddBrake() { return kv::ddBrake(); }
    static velm::MR<kv::SimbotOutput> ddVelDiff(Speed left, Speed right) { return kv::ddVelDiff(left, right); }
    static velm::MR<kv::SimbotOutput> ddVelTR(Speed translational, AngularSpeed rotational)
    {
        return kv::ddVelTR(translational, rotational);
    }
};

template <>
struct orvek::HasTextConsoleOutput<kv::SimbotOutput> {
    static velm::MR<kv::SimbotOutput> tcoPrintMessage(const velm::Event<std::string>& message)
    {
        return kv::tcoPrintMessage(message);
    }
};

// ---------------------------------------------------------------------------------------
// Forcing: the drive mode holds only numbers; an output forces its messages.

template <>
struct velm::Forceable<kv::DriveMode> {
    static void force(const kv::DriveMode&) {}
};

template <>
struct velm::Forceable<kv::SimbotOutput> {
    static void force(const kv::SimbotOutput& so) { velm::force(so.soTCO); }
};
