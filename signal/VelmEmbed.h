// VelmEmbed: running a signal function over a recorded input instead of the live world.
//
// A recorded input is the first input value and the list of the later samples, each a
// time step and perhaps a new input value; no value means the input is unchanged:
//
//   RecordedInput<int> in = deltaEncode(0.1, std::vector<int>{1, 1, 2, 2, 1});
//       // (1, [(0.1, none), (0.1, 2), (0.1, none), (0.1, 1)])
//   std::vector<Sample<int>> out = embed(sf, in);    // out.size() == 5
//   SF<double, int> replay = embedSynch(sf, in);     // replays the run at a given speed
//
//   embed(sf, in)              runs sf over the recording; the output samples, one more
//                              than the recorded later samples
//   embedSynch(sf, in)         a signal function whose input is a speed ratio: it advances
//                              a scaled time by ratio * dt at each step and shows the
//                              output of the latest recorded sample not after that time
//   esAux(t, table, position)  the node of embedSynch
//   deltaEncode(dt, xs)        the recording of the list xs taken every dt seconds,
//                              leaving out the samples equal to the one before
//   deltaEncodeBy(eq, dt, xs)  the same with eq(new, previous) as the equality
//
// How much of the run is computed. The output of sample 0 is handed out unread. Each
// later output is computed as far as its outermost part (a cell's value; a pair's
// components stay unread, an event's payload as well) once the run has reached it, so an
// output that is an error value at its outermost part stops the run there, as it stops
// `reactimate`. The run settles its own pending computations at each of its steps, also
// inside a feedback loop (SeparateSettling). `embed` runs the whole recording at once.
// `embedSynch` runs it only as far as its replay has reached, once for all its starts and
// steps (a `ReplayTable`).
//
// Sections: declarations; details; definitions.
#pragma once

#include "VelmDeferred.h"
#include "VelmDiagnostics.h"
#include "VelmSF.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

// ---------------------------------------------------------------------------------------
// Declarations

// One later sample of a recording: its time step (seconds) and the new input value, or
// none when the input has not changed since the previous sample.
template <class A>
using RecordedSample = std::pair<TimeStep, std::optional<A>>;

// A recorded input signal: the input value of sample 0 and the later samples in order.
template <class A>
using RecordedInput = std::pair<A, std::vector<RecordedSample<A>>>;

// The output samples of sf run over the recording: out(0), out(1), ..., out(n) for n
// recorded later samples. out(0) is unread; out(1) to out(n) are computed as far as their
// outermost part, in order, so an error value there stops here.
template <class A, class B>
std::vector<Sample<B>> embed(const SF<A, B>& sf, const std::type_identity_t<RecordedInput<A>>& recorded);

// The replay of sf run over the recording, as a signal function from a speed ratio to the
// outputs. Sample 0 shows out(0) and does not read its input. A later step with dt and
// ratio r (r < 0 stops with "Velm.embedSynch: Negative ratio." where the step's node or
// output is read; -0.0 passes) advances the scaled time by r * dt and shows the output of
// the last recorded sample whose time (the sum of the recorded time steps up to it) is not
// after the scaled time, searching forward only; after the end of the recording the last
// output stays.
template <class A, class B>
SF<double, B> embedSynch(const SF<A, B>& sf, const std::type_identity_t<RecordedInput<A>>& recorded);

// The entries (time, output) of a recorded run, computed as the replay reaches them and
// then kept; shared by every start and step of one embedSynch.
template <class A, class B>
class ReplayTable;

// The node of embedSynch: scaled time t (seconds), showing the entry `position` of the
// table. A position past the table's end stops with
// "[internal error] Velm.embedSynch: Empty list!".
template <class A, class B>
SFNodePtr<double, B> esAux(Time t, std::shared_ptr<const ReplayTable<A, B>> table, std::size_t position);

// The recording of the samples xs taken every dt seconds: (xs[0], [(dt, m1), ...]), where
// mk is none when eq(xs[k], xs[k - 1]) holds and xs[k] otherwise. Each sample is compared
// with the one just before it in the list, whether or not that one was recorded. An empty
// list stops with "Velm.deltaEncodeBy: Empty input list.".
template <class A, class Eq>
RecordedInput<A> deltaEncodeBy(Eq eq, TimeStep dt, const std::vector<A>& xs);

// deltaEncodeBy with the samples' own equality; an empty list stops with
// "Velm.deltaEncode: Empty input list.".
template <class A>
RecordedInput<A> deltaEncode(TimeStep dt, const std::vector<A>& xs);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// Computes a sample as far as its outermost part: a cell's value, not a pair's components.
template <IsSample R>
void computeOutermost(const R& sample)
{
    if constexpr (isCell<R>)
        static_cast<void>(sample.get());
}

// A sample of T each cell of which reads the corresponding cell of pick() when first read.
template <class T, class Pick>
Sample<T> pickedLater(Pick pick)
{
    if constexpr (isPair<T>) {
        using X = typename T::first_type;
        using Y = typename T::second_type;
        return {pickedLater<X>([pick] { return pick().first; }), pickedLater<Y>([pick] { return pick().second; })};
    } else {
        return Cell<T>::later([pick = std::move(pick)] { return pick().get(); });
    }
}

// The state of a replay after a step: the scaled time and the entry shown.
struct ReplayPosition {
    Time t;
    std::size_t position;
};

} // namespace detail

template <class A, class B>
class ReplayTable {
public:
    // The table of sf run over the recording; nothing is run yet.
    ReplayTable(SF<A, B> sf, RecordedInput<A> recorded);

    // The number of entries: one more than the recorded later samples.
    std::size_t size() const { return times_.size(); }

    // The time of entry k (k < size()): 0.0 for entry 0, then the running sum of the
    // recorded time steps, added one at a time.
    Time time(std::size_t k) const { return times_.at(k); }

    // The output sample of entry k (k < size()). Runs the recording as far as entry k;
    // the outputs of entries 1 to k are computed as far as their outermost part.
    Sample<B> output(std::size_t k) const;

    // Where the replay stands after a step from `from` with the scaled time t: the walk
    // moves forward while the next entry's time is not after t (the time of the entry it
    // stands on is never compared). A t that is not a number is not after any time, so
    // the position stays. Reads only the times, runs nothing.
    std::size_t advance(std::size_t from, Time t) const;

private:
    // Runs the recording until entry k exists (its output is not computed here).
    void runThrough(std::size_t k) const;

    RecordedInput<A> recorded_;
    std::vector<Time> times_;
    // The run so far, kept so that every reader sees it computed once.
    mutable std::optional<SF<A, B>> sf_;                 // until it is started
    mutable std::vector<Sample<B>> outputs_;             // out(0) ... as far as run
    mutable SFNodeCell<A, B> node_{SFNodePtr<A, B>()};  // the node computing the next entry
    mutable Sample<A> input_;                            // the input of the last entry run
    mutable std::size_t computed_ = 0;                   // outputs 1 .. computed_ are computed
};

namespace detail {

// True for a ratio that stops a replay's step.
inline bool isNegativeRatio(double r) { return r < 0.0; }

// One step of a replay from the scaled time t at `position`, with dt and the ratio r.
template <class A, class B>
ReplayPosition replayStep(const ReplayTable<A, B>& table, Time t, std::size_t position, TimeStep dt, double r)
{
    if (isNegativeRatio(r))
        usrErr("Velm", "embedSynch", "Negative ratio.");
    const Time scaled = t + r * dt;
    return {scaled, table.advance(position, scaled)};
}

// The output of entry k, computed now; a stop of the recorded run becomes its report.
template <class A, class B>
Sample<B> outputNow(const ReplayTable<A, B>& table, std::size_t k)
{
    try {
        return table.output(k);
    } catch (const velm::detail::ThreadEnd&) {
        velm::detail::letThreadEnd();
    } catch (...) {
        const Failure report = velm::detail::failureOf(std::current_exception());
        return failedSample<B>(report);
    }
}

// The general node of embedSynch.
template <class A, class B>
class ReplayNode final : public SFTIVar<double, B> {
public:
    ReplayNode(Time t, std::shared_ptr<const ReplayTable<A, B>> table, std::size_t position)
        : t_(t), table_(std::move(table)), position_(position)
    {
    }

    StepResult<double, B> sfTFStep(TimeStep dt, const Sample<double>& ratio) const override
    {
        if (ratio.isReady() && !isNegativeRatio(ratio.get())) {
            const ReplayPosition next = replayStep(*table_, t_, position_, dt, ratio.get());
            return {esAux(next.t, table_, next.position), outputNow(*table_, next.position)};
        }
        // A ratio fed back inside a loop, an error value or a negative ratio: the step is
        // decided, or stops, when its node or its output is read.
        const auto next = Cell<ReplayPosition>::later([table = table_, t = t_, position = position_, dt, ratio] {
            return replayStep(*table, t, position, dt, ratio.get());
        });
        auto node = SFNodeCell<double, B>::later(
            [table = table_, next] { return esAux(next.get().t, table, next.get().position); });
        return {std::move(node), pickedLater<B>([table = table_, next] { return table->output(next.get().position); })};
    }

private:
    Time t_;                                          // the scaled time, seconds
    std::shared_ptr<const ReplayTable<A, B>> table_;
    std::size_t position_;                            // the entry shown
};

// deltaEncodeBy, reporting an empty list under the name `function`.
template <class A, class Eq>
RecordedInput<A> deltaEncodeAs(const char* function, Eq& eq, TimeStep dt, const std::vector<A>& xs)
{
    if (xs.empty())
        usrErr("Velm", function, "Empty input list.");
    std::vector<RecordedSample<A>> later;
    later.reserve(xs.size() - 1);
    for (std::size_t k = 1; k < xs.size(); ++k) {
        if (eq(xs[k], xs[k - 1]))
            later.emplace_back(dt, std::nullopt);
        else
            later.emplace_back(dt, xs[k]);
    }
    return {xs.front(), std::move(later)};
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class A, class B>
ReplayTable<A, B>::ReplayTable(SF<A, B> sf, RecordedInput<A> recorded)
    : recorded_(std::move(recorded)), sf_(std::move(sf)), input_(readySample<A>(recorded_.first))
{
    times_.reserve(recorded_.second.size() + 1);
    Time t = 0.0;
    times_.push_back(t);
    for (const RecordedSample<A>& s : recorded_.second) {
        t = t + s.first;
        times_.push_back(t);
    }
}

template <class A, class B>
void ReplayTable<A, B>::runThrough(std::size_t k) const
{
    // The recorded run is a network of its own, on recorded values: its loops settle their
    // own computations, even where the replay is read inside an outer loop's step.
    const SeparateSettling separate;
    if (outputs_.empty()) {
        StepResult<A, B> start = sf_->sfTF(input_);
        sf_.reset();
        node_ = std::move(start.node);
        outputs_.push_back(std::move(start.output));
    }
    while (outputs_.size() <= k) {
        const RecordedSample<A>& s = recorded_.second.at(outputs_.size() - 1);
        if (s.second)
            input_ = readySample<A>(*s.second);
        // Hold the node through its own step, then let it go.
        const SFNodePtr<A, B> current = node_.get();
        StepResult<A, B> next = stepNode(current, s.first, input_);
        node_ = std::move(next.node);
        outputs_.push_back(std::move(next.output));
    }
}

template <class A, class B>
Sample<B> ReplayTable<A, B>::output(std::size_t k) const
{
    runThrough(k);
    // A stop leaves computed_ where it is, so that a later read stops in the same way.
    while (computed_ < k) {
        detail::computeOutermost(outputs_[computed_ + 1]);
        ++computed_;
    }
    return outputs_[k];
}

template <class A, class B>
std::size_t ReplayTable<A, B>::advance(std::size_t from, Time t) const
{
    std::size_t position = from;
    while (position + 1 < size() && times_[position + 1] <= t)
        ++position;
    return position;
}

template <class A, class B>
SFNodePtr<double, B> esAux(Time t, std::shared_ptr<const ReplayTable<A, B>> table, std::size_t position)
{
    if (position >= table->size())
        intErr("Velm", "embedSynch", "Empty list!");
    return makeRef<const detail::ReplayNode<A, B>>(t, std::move(table), position);
}

template <class A, class B>
std::vector<Sample<B>> embed(const SF<A, B>& sf, const std::type_identity_t<RecordedInput<A>>& recorded)
{
    const ReplayTable<A, B> table(sf, recorded);
    std::vector<Sample<B>> outputs;
    outputs.reserve(table.size());
    for (std::size_t k = 0; k < table.size(); ++k)
        outputs.push_back(table.output(k));
    return outputs;
}

template <class A, class B>
SF<double, B> embedSynch(const SF<A, B>& sf, const std::type_identity_t<RecordedInput<A>>& recorded)
{
    const auto table = std::make_shared<const ReplayTable<A, B>>(sf, recorded);
    return SF<double, B>([table](const Sample<double>&) {
        return StepResult<double, B>{esAux(0.0, table, 0), table->output(0)};
    });
}

template <class A, class Eq>
RecordedInput<A> deltaEncodeBy(Eq eq, TimeStep dt, const std::vector<A>& xs)
{
    return detail::deltaEncodeAs("deltaEncodeBy", eq, dt, xs);
}

template <class A>
RecordedInput<A> deltaEncode(TimeStep dt, const std::vector<A>& xs)
{
    auto equal = [](const A& a, const A& b) { return a == b; };
    return detail::deltaEncodeAs("deltaEncode", equal, dt, xs);
}

} // namespace velm
