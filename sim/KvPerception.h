// KvPerception: what a robot perceives of one sample, computed when a controller first
// reads it.
//
// A robot's input holds its range readings, its sightings of the other robots and its
// sightings of the balls as `Perceived` values. Each is either a plain value (a record a
// test or a controller writer builds with braces) or a reading of a `PerceptionSource`:
// the objects of one world sample, which compute one robot's readings or sightings on
// their first read and keep them for every later read. So a controller that never reads
// the other robots costs no all-pairs work, and one that reads them twice pays once.
//
// A Perceived value reads like the list it stands for:
//
//   if (!si.siBalls.empty())
//       aim(si.siBalls.front().first);
//   const RobotSightings all = si.siOtherRobots;   // a copy of the list
//
// Ownership: a source lives as long as any Perceived value reads from it (a counted
// `PerceptionRef`, VelmRef.h). Sources and the inputs that read them are used on one
// thread, the thread that steps the world.
#pragma once

#include "OrvekPhysicalDimensions.h"
#include "OrvekRobotIO.h"
#include "VelmRef.h"

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kv {

using orvek::BallSightings;
using orvek::Distance;
using orvek::RobotSightings;

// The objects of one world sample, as the robots perceive them: computes robot i's
// readings and sightings on the first request and answers later ones from what it kept.
// Made with velm::makeRef by the world and owned by the PerceptionRefs that point to it.
class PerceptionSource : public velm::RefCounted {
public:
    // Robot i's range readings (metres from its rim; rfOutOfRange where nothing is in range).
    virtual const std::vector<Distance>& ranges(std::size_t i) const = 0;
    // Robot i's sightings of every other robot.
    virtual const RobotSightings& otherRobots(std::size_t i) const = 0;
    // Robot i's sightings of every ball.
    virtual const BallSightings& balls(std::size_t i) const = 0;
};

// A counted reference to a source; null when default-made.
using PerceptionRef = velm::Ref<const PerceptionSource>;

namespace detail {

// What robot i perceives of a source, by the type of the list.
inline const std::vector<Distance>& perceived(const PerceptionSource& s, std::size_t i, const std::vector<Distance>*)
{
    return s.ranges(i);
}
inline const RobotSightings& perceived(const PerceptionSource& s, std::size_t i, const RobotSightings*)
{
    return s.otherRobots(i);
}
inline const BallSightings& perceived(const PerceptionSource& s, std::size_t i, const BallSightings*)
{
    return s.balls(i);
}

} // namespace detail

// A list a robot perceives (std::vector<Distance>, RobotSightings or BallSightings): a plain
// value, or robot i's reading of a source, computed when first read. Read it as the list
// itself: get(), a conversion to const T&, and the list's reading operations.
template <class T>
class Perceived {
public:
    using value_type = typename T::value_type;
    using const_iterator = typename T::const_iterator;
    using iterator = const_iterator;

    // The empty list.
    Perceived() = default;
    // The plain value `value`.
    Perceived(T value) : value_(std::move(value)) {}
    // The plain list of these elements.
    Perceived(std::initializer_list<value_type> elements) : value_(elements) {}

    // Robot i's list of `source`, for a record that the source holds itself: it does not
    // count as an owner (which would keep the source alive for ever), while every copy does.
    static Perceived borrowed(const PerceptionSource& source, std::size_t i)
    {
        Perceived p;
        p.source_ = &source;
        p.robot_ = i;
        return p;
    }

    Perceived(const Perceived& other)
        : value_(other.source_ != nullptr ? T() : other.value_), source_(other.source_), owner_(ownerOf(other.source_)),
          robot_(other.robot_)
    {
    }
    Perceived(Perceived&&) noexcept = default;
    Perceived& operator=(const Perceived& other) { return *this = Perceived(other); }
    Perceived& operator=(Perceived&&) noexcept = default;
    ~Perceived() = default;

    // The list; the first read of a source's list computes it.
    const T& get() const { return source_ != nullptr ? detail::perceived(*source_, robot_, &value_) : value_; }
    operator const T&() const { return get(); }

    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    const value_type& operator[](std::size_t k) const { return get()[k]; }
    const value_type& at(std::size_t k) const { return get().at(k); }
    const value_type& front() const { return get().front(); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }

    friend bool operator==(const Perceived& a, const Perceived& b) { return a.get() == b.get(); }
    friend bool operator==(const Perceived& a, const T& b) { return a.get() == b; }

private:
    static PerceptionRef ownerOf(const PerceptionSource* source)
    {
        return source != nullptr ? PerceptionRef(source) : PerceptionRef();
    }

    T value_;                                  // the plain value (empty when read from a source)
    const PerceptionSource* source_ = nullptr;  // else the source,
    PerceptionRef owner_;                      // owned (null when borrowed),
    std::size_t robot_ = 0;                    // and the robot whose list it is
};

} // namespace kv
