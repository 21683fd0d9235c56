// VelmSwitches: replacing a running signal function when an event occurs.
//
// A switch runs a subordinate signal function until an event occurs; from that sample on
// a signal function made from the event's payload runs in its place, and nothing of the
// switch remains around it.
//
//   switchSF(s, k)      s gives (b, event); at an event c the output of that sample is
//                       already k(c)'s first output (the operator is `switch`)
//   dSwitch(s, k)       the same, delayed: the sample of the event still shows b, k(c)'s
//                       first output is dropped and it shows from the next sample on
//   kSwitch(s, d, k)    a detector d watches (input, s's output); k receives s itself,
//                       suspended, and the payload; dkSwitch is its delayed form
//   rSwitch(s)          input (a, event of a signal function): each event replaces the
//                       running signal function at its own sample; drSwitch from the next
//   rSwitchCont(s)      the phases after the first (`rSwitch'`): an event at the phase's
//                       own first sample is ignored; drSwitchCont is `drSwitch'`
//   suspendSF(n, dt)    a running node with its next step pending, as a signal function
//
// Continuations take the payload as a plain value and return the replacement SF; they run
// only when an event occurs. A replacement starts on the input of the event's sample.
//
// When a switch reads its event. The output and the node of an immediate switch
// (switchSF, kSwitch) depend on the event; a delayed switch (dSwitch, dkSwitch, drSwitch)
// needs it only for its next node. When the event, its payload or (at an event) the input
// is still pending - fed back inside a `loop` - the switch decides without reading it:
// a delayed switch hands back its next node deferred, to be decided when the next step
// reads it, and an immediate switch hands back a deferred output and node as well. So a
// drSwitch inside a loop whose event is the fed-back value of the same sample works, and
// an immediate switch there works as long as nobody reads its output before the loop has
// produced the event. Settled events are decided at once.
//
// Steps taken once. When the event of kSwitch or dkSwitch comes, the continuation receives
// the subordinate with the step the switch has just taken still pending; a continuation
// that goes on with it starts it on the same input, which repeats that step exactly. So
// while the replacement starts, the switch keeps the steps it has just taken, and such a
// start takes the kept result instead of computing it again: in a nest of switches whose
// events come at one sample, every part still steps once (the parallel switches do the
// same for their members, VelmParallel.h). A start is known to be on the same input by the
// sample, not by comparing values: the replacement starts on the input identified
// (identifiedSample: a value that is not plain bytes moves once into a shared block), so
// that every copy of it that a collection or a pair hands on is known again, whatever its
// type. Each start that takes a kept result gets the output and its own handle to the next
// node, as if it had taken the step itself: a part resumed twice runs on as two
// independent copies, and neither is stepped in place while the other can reach it.
//
// Nodes. A switch over a pure subordinate (an SFArr node) is one node that returns itself
// at every sample without an event, so it allocates nothing; a subordinate that becomes a
// constant without an event turns the switch into that constant; a kSwitch detector that
// becomes a constant NoEvent leaves the subordinate's own node. Other steps allocate the
// successor only. A continuation is shared by all nodes of one switch.
#pragma once

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmSF.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

// ---------------------------------------------------------------------------------------
// Switches

// s until its event occurs, then k(payload) from that very sample on (`switch`); the
// replacement starts on the input of that sample. k: const C& -> SF<A, B>.
template <class A, class B, class C, class K>
SF<A, B> switchSF(const SF<A, std::pair<B, Event<C>>>& s, K k);

// switchSF with the replacement shown from the sample after the event: at the event the
// output is still s's, the replacement's first output is dropped.
template <class A, class B, class C, class K>
SF<A, B> dSwitch(const SF<A, std::pair<B, Event<C>>>& s, K k);

// s until the detector d, fed (input, s's output) of the same sample, gives an event; then
// k(s suspended, payload) from that very sample on. k: (const SF<A, B>&, const C&) -> SF<A, B>.
// At the first sample k receives s itself.
template <class A, class B, class C, class K>
SF<A, B> kSwitch(const SF<A, B>& s, const SF<std::pair<A, B>, Event<C>>& d, K k);

// kSwitch with the replacement shown from the sample after the event.
template <class A, class B, class C, class K>
SF<A, B> dkSwitch(const SF<A, B>& s, const SF<std::pair<A, B>, Event<C>>& d, K k);

// The input of a recurring switch: the running signal function's input and perhaps the
// signal function that replaces it.
template <class A, class B>
using RSwitchInput = std::pair<A, Event<SF<A, B>>>;

// Runs s on the first input component; an event at any sample, the first included,
// replaces the running signal function at that sample by its payload, started on that
// sample's first component. A replacement never sees the event that started it.
template <class A, class B>
SF<RSwitchInput<A, B>, B> rSwitch(const SF<A, B>& s);

// rSwitch with each replacement shown from the sample after its event.
template <class A, class B>
SF<RSwitchInput<A, B>, B> drSwitch(const SF<A, B>& s);

// The recurring switch running s, for a phase that starts at an event: an event at its
// own first sample is ignored (`rSwitch'`).
template <class A, class B>
SF<RSwitchInput<A, B>, B> rSwitchCont(const SF<A, B>& s);

// The delayed form of rSwitchCont (`drSwitch'`).
template <class A, class B>
SF<RSwitchInput<A, B>, B> drSwitchCont(const SF<A, B>& s);

// The signal function whose first sample is node's step with dt (seconds) on the first
// input: node running on with that step still pending.
template <class A, class B>
SF<A, B> suspendSF(SFNodePtr<A, B> node, TimeStep dt);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// True when the event e is computed and does not occur.
template <class C>
bool quiet(const Cell<Event<C>>& e)
{
    return e.isReady() && !e.get().occurs();
}

// True when what a switch reads to decide about the event e (the event, and at an
// occurrence its payload and the input x the replacement starts on) is computed: the
// switch can decide now without reading a pending value.
template <class A, class C>
bool decidableNow(const Cell<Event<C>>& e, const Sample<A>& x)
{
    if (!e.isReady())
        return false;
    const Event<C>& event = e.get();
    return !event.occurs() || (event.payload().isReady() && velm::isSettled(x));
}

// The payload of the event e when the switch can decide now that e occurs (see
// decidableNow); null when it does not occur or cannot be decided yet.
template <class A, class C>
const C* firedNow(const Cell<Event<C>>& e, const Sample<A>& x)
{
    if (!decidableNow<A>(e, x) || !e.get().occurs())
        return nullptr;
    return &e.get().payload().get();
}

// False turns the reuse of taken steps off on this thread: every resumed part steps again.
// The outputs are the same either way; tests compare the two.
inline thread_local bool reuseTakenSteps = true;

// The steps a switch has just taken, kept while its replacement starts (see "Steps taken
// once" above). Records are opened by TakenStepsOf and last as long as that object; each
// keeps pointers to steps that its opener owns. The open records form a list per line of
// calls (VelmStack.h), innermost first, so a fiber resumed mid-step finds its own.
class TakenSteps {
public:
    TakenSteps(const TakenSteps&) = delete;
    TakenSteps& operator=(const TakenSteps&) = delete;

    // The result of the step of `part` (a node, or a signal function's start, see
    // SFIdentity) with dt on the very input x (see sameSample), when an open record keeps
    // it; else null.
    template <class A, class B>
    static const StepResult<A, B>* find(const void* part, TimeStep dt, const Sample<A>& x)
    {
        if (!reuseTakenSteps)
            return nullptr;
        for (const TakenSteps* record = stepStateHere().takenSteps; record != nullptr; record = record->outer_) {
            if (const void* result = record->lookup(part, std::bit_cast<std::uint64_t>(dt), &x))
                return static_cast<const StepResult<A, B>*>(result);
        }
        return nullptr;
    }

protected:
    TakenSteps() : line_(stepStateHere()), outer_(std::exchange(line_.takenSteps, this)) {}
    ~TakenSteps() { line_.takenSteps = outer_; }

private:
    // The result kept for part's step with the time step of bits dt on *input (a Sample of
    // the part's input type, which the part fixes), or null.
    virtual const void* lookup(const void* part, std::uint64_t dt, const void* input) const = 0;

    StepState& line_;
    const TakenSteps* outer_;
};

// A record of steps of parts from A to B.
template <class A, class B>
class TakenStepsOf final : public TakenSteps {
public:
    struct Step {
        const void* part;  // the node stepped, or the signal function started
        TimeStep dt;       // its time step; 0 for a start
        const Sample<A>* input;
        const StepResult<A, B>* result;
    };

    // Opens the record of `steps` until this object goes.
    explicit TakenStepsOf(std::vector<Step> steps) : steps_(std::move(steps))
    {
        std::sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) { return byPart(a.part, b.part); });
    }

private:
    static bool byPart(const void* a, const void* b) { return std::less<const void*>()(a, b); }

    const void* lookup(const void* part, std::uint64_t dt, const void* input) const override
    {
        const auto first = std::lower_bound(steps_.begin(), steps_.end(), part,
                                            [](const Step& step, const void* p) { return byPart(step.part, p); });
        for (auto step = first; step != steps_.end() && step->part == part; ++step) {
            if (std::bit_cast<std::uint64_t>(step->dt) == dt &&
                sameSample(*step->input, *static_cast<const Sample<A>*>(input)))
                return step->result;
        }
        return nullptr;
    }

    std::vector<Step> steps_;
};

// The kept step `taken`, handed to one more holder as if it had taken the step itself: the
// output is shared (samples never change), but the next node comes with a handle of its
// own, so that its count of owners sees this holder and nobody steps it in place while
// another holder can still reach it.
template <class A, class B>
StepResult<A, B> takenAgain(const StepResult<A, B>& taken)
{
    if (taken.node.isReady())
        return {SFNodeCell<A, B>(taken.node.get()), taken.output};
    if (taken.node.isFailed())
        return taken;
    return {SFNodeCell<A, B>::later([node = taken.node] { return node.get(); }), taken.output};
}

// start() with the one step `taken` of `part` (with dt on x) kept meanwhile. The start,
// which calls the continuation, goes through onDeepStack: from a stack of the caller's
// making it runs on a segment, which takes the open record along (VelmStack.h, lines of
// calls), so that a continuation that waits there leaves nothing open behind it.
template <class A, class B, class Start>
auto startReusing(const void* part, TimeStep dt, const Sample<A>& x, const StepResult<A, B>& taken, Start start)
{
    const TakenStepsOf<A, B> record({{part, dt, &x, &taken}});
    return onDeepStack(start);
}

// s, whose start takes the result kept for a start of s on the same input (see TakenSteps).
template <class A, class B>
SF<A, B> rememberedStart(const SF<A, B>& s)
{
    return SF<A, B>([s](const Sample<A>& x) {
        if (const StepResult<A, B>* taken = TakenSteps::find<A, B>(SFIdentity::of(s), 0.0, x))
            return takenAgain(*taken);
        return s.sfTF(x);
    });
}

// The sample of a switch at its event, from the replacement's start: its first output for
// an immediate switch; the subordinate's output b for a delayed one.
template <bool Delayed, class A, class B>
StepResult<A, B> shownAtEvent(StepResult<A, B> started, Sample<B> b)
{
    if constexpr (Delayed)
        return {std::move(started.node), std::move(b)};
    else
        return started;
}

// The first sample of a replacement, or null when the event did not occur.
template <class A, class B>
using Started = std::shared_ptr<const StepResult<A, B>>;

// The output of an immediate switch that decides later: each component is read from the
// replacement's first output when `started` holds a replacement, else from `fallback`.
// `get` picks the component out of a whole output sample.
template <class T, class A, class B, class Get>
Sample<T> selectedSample(const Cell<Started<A, B>>& started, const Sample<T>& fallback, Get get)
{
    if constexpr (isPair<T>) {
        using X = typename T::first_type;
        using Y = typename T::second_type;
        return {selectedSample<X, A, B>(started, fallback.first,
                                        [get](const Sample<B>& out) -> const Sample<X>& { return get(out).first; }),
                selectedSample<Y, A, B>(started, fallback.second,
                                        [get](const Sample<B>& out) -> const Sample<Y>& { return get(out).second; })};
    } else {
        return Cell<T>::later([started, fallback, get]() -> T {
            const Started<A, B>& s = started.get();
            return s ? get(s->output).get() : fallback.get();
        });
    }
}

// One sample of a switch that has seen the event e beside the output b, on input x.
// `replace(c)` gives the replacement for the payload c; `stay()` the switch's next node
// when e does not occur. Immediate: at an event the sample is the replacement's start on
// x. Delayed: the output is b, and at an event the next node is the replacement's.
template <bool Delayed, class A, class B, class C, class Replace, class Stay>
StepResult<A, B> switchOn(const Cell<Event<C>>& e, Sample<B> b, const Sample<A>& x, Replace replace, Stay stay)
{
    if (decidableNow<A>(e, x)) {
        const Event<C>& event = e.get();
        if (!event.occurs())
            return {stay(), std::move(b)};
        StepResult<A, B> started = replace(event.payload().get()).sfTF(x);
        if constexpr (Delayed)
            return {std::move(started.node), std::move(b)};
        else
            return started;
    }
    if constexpr (Delayed) {
        return {SFNodeCell<A, B>::later([e, x, replace = std::move(replace), stay = std::move(stay)]() mutable {
                    const Event<C>& event = e.get();
                    if (!event.occurs())
                        return stay().get();
                    return replace(event.payload().get()).sfTF(x).node.get();
                }),
                std::move(b)};
    } else {
        // The replacement starts once, for whichever of its output and node is read first.
        const auto started = Cell<Started<A, B>>::later([e, x, replace = std::move(replace)]() -> Started<A, B> {
            const Event<C>& event = e.get();
            if (!event.occurs())
                return nullptr;
            return std::make_shared<const StepResult<A, B>>(replace(event.payload().get()).sfTF(x));
        });
        const auto node = SFNodeCell<A, B>::later([started, stay = std::move(stay)]() mutable {
            const Started<A, B>& s = started.get();
            return s ? s->node.get() : stay().get();
        });
        const auto whole = [](const Sample<B>& out) -> const Sample<B>& { return out; };
        return {node, selectedSample<B, A, B>(started, b, whole)};
    }
}

// switch and dSwitch ---------------------------------------------------------------------

template <bool Delayed, class A, class B, class C, class K>
SFNodePtr<A, B> swAux(const Shared<K>& k, const SFNodePtr<A, std::pair<B, Event<C>>>& n);

// The replacement for a payload: the continuation applied to it.
template <class A, class B, class C, class K>
auto continuationOf(Shared<K> k)
{
    return [k = std::move(k)](const C& c) -> SF<A, B> { return (*k)(c); };
}

// The switch's node over the subordinate's next node, once that node is built.
template <bool Delayed, class A, class B, class C, class K>
auto switchStays(Shared<K> k, SFNodeCell<A, std::pair<B, Event<C>>> next)
{
    return [k = std::move(k), next = std::move(next)] {
        return nextNode([k](const SFNodePtr<A, std::pair<B, Event<C>>>& n) { return swAux<Delayed, A, B, C>(k, n); },
                        next);
    };
}

// General switch node: steps the subordinate, watches its event.
template <bool Delayed, class A, class B, class C, class K>
class SwitchNode final : public SFTIVar<A, B> {
public:
    using Sub = std::pair<B, Event<C>>;

    SwitchNode(SFNodePtr<A, Sub> n, Shared<K> k) : n_(std::move(n)), k_(std::move(k)) {}

    StepResult<A, B> sfTFStep(TimeStep dt, const Sample<A>& x) const override { return step<false>(dt, x); }
    StepResult<A, B> sfTFStepInPlace(TimeStep dt, const Sample<A>& x) const override { return step<true>(dt, x); }

private:
    // The step; in place when `alone`, the caller having handed this node over: without an
    // event and with a general next subordinate (swAux would make a SwitchNode again) the
    // switch keeps that subordinate and returns itself.
    template <bool alone>
    StepResult<A, B> step(TimeStep dt, const Sample<A>& x) const
    {
        StepResult<A, Sub> r = stepNode(n_, dt, x, alone);
        if constexpr (alone) {
            if (quiet(r.output.second) && readyGeneral(r.node))
                return {sameForm<true>(*this, std::tie(n_), std::move(r.node)), std::move(r.output.first)};
        }
        return switchOn<Delayed, A, B>(r.output.second, std::move(r.output.first), x, continuationOf<A, B, C>(k_),
                                       switchStays<Delayed, A, B, C>(k_, std::move(r.node)));
    }

    mutable SFNodePtr<A, Sub> n_;  // changed only by a step in place
    Shared<K> k_;
};

// Pure switch node: the subordinate is a pure node; without an event the step returns
// this very node.
template <bool Delayed, class A, class B, class C, class K>
class PureSwitchNode final : public SFTIVar<A, B> {
public:
    using Sub = std::pair<B, Event<C>>;

    PureSwitchNode(SFNodePtr<A, Sub> n, Shared<K> k) : n_(std::move(n)), k_(std::move(k)) {}

    StepResult<A, B> sfTFStep(TimeStep, const Sample<A>& x) const override
    {
        Sample<Sub> out = static_cast<const SFArr<A, Sub>&>(*n_).apply(x);
        const auto itself = [self = Ref<const PureSwitchNode>(this)] { return SFNodeCell<A, B>(SFNodePtr<A, B>(self)); };
        return switchOn<Delayed, A, B>(out.second, std::move(out.first), x, continuationOf<A, B, C>(k_), itself);
    }

private:
    SFNodePtr<A, Sub> n_;  // pure
    Shared<K> k_;
};

// A constant sample (b, e) whose e is known not to occur.
template <class B, class C>
bool constantWithoutEvent(const Sample<std::pair<B, Event<C>>>& out)
{
    return quiet(out.second);
}

template <bool Delayed, class A, class B, class C, class K>
SFNodePtr<A, B> swAux(const Shared<K>& k, const SFNodePtr<A, std::pair<B, Event<C>>>& n)
{
    switch (n->tag()) {
    case SFNodeTag::SFConst:
        // A constant that never brings an event: the switch is that constant for good.
        if (const auto& out = sfCVal(n); constantWithoutEvent<B, C>(out))
            return sfConst<A>(out.first);
        break;
    case SFNodeTag::SFArr:
        return makeRef<const PureSwitchNode<Delayed, A, B, C, K>>(n, k);
    case SFNodeTag::SFTIVar:
        break;
    }
    return makeRef<const SwitchNode<Delayed, A, B, C, K>>(n, k);
}

template <bool Delayed, class A, class B, class C, class K>
SF<A, B> switchOf(const SF<A, std::pair<B, Event<C>>>& s, K k)
{
    static_assert(std::is_convertible_v<std::invoke_result_t<const K&, const C&>, SF<A, B>>,
                  "the continuation takes the payload and returns the replacement SF");
    return SF<A, B>([s, k = makeShared<K>(std::move(k))](const Sample<A>& x) {
        StepResult<A, std::pair<B, Event<C>>> r = s.sfTF(x);
        return switchOn<Delayed, A, B>(r.output.second, std::move(r.output.first), x, continuationOf<A, B, C>(k),
                                       switchStays<Delayed, A, B, C>(k, std::move(r.node)));
    });
}

// kSwitch and dkSwitch ---------------------------------------------------------------------

template <bool Delayed, class A, class B, class C, class K>
SFNodePtr<A, B> kswAux(const Shared<K>& k, const SFNodePtr<A, B>& n,
                       const SFNodePtr<std::pair<A, B>, Event<C>>& m);

// The switch's node over the subordinate's and the detector's next nodes, once both are built.
template <bool Delayed, class A, class B, class C, class K>
auto detectorStays(Shared<K> k, SFNodeCell<A, B> next, SFNodeCell<std::pair<A, B>, Event<C>> detector)
{
    return [k = std::move(k), next = std::move(next), detector = std::move(detector)] {
        return nextNode([k](const SFNodePtr<A, B>& n, const SFNodePtr<std::pair<A, B>, Event<C>>& m) {
            return kswAux<Delayed, A, B, C>(k, n, m);
        }, next, detector);
    };
}

// Detector switch node: steps the subordinate, then the detector on (input, output).
template <bool Delayed, class A, class B, class C, class K>
class DetectorSwitchNode final : public SFTIVar<A, B> {
public:
    using Detected = std::pair<A, B>;

    DetectorSwitchNode(SFNodePtr<A, B> n, SFNodePtr<Detected, Event<C>> m, Shared<K> k)
        : n_(std::move(n)), m_(std::move(m)), k_(std::move(k))
    {
    }

    StepResult<A, B> sfTFStep(TimeStep dt, const Sample<A>& x) const override { return step<false>(dt, x); }
    StepResult<A, B> sfTFStepInPlace(TimeStep dt, const Sample<A>& x) const override { return step<true>(dt, x); }

private:
    // The step; in place when `alone`, the caller having handed this node over: without an
    // event and with a detector that does not become a constant (kswAux would make a
    // DetectorSwitchNode again) the switch keeps the next parts and returns itself. The
    // subordinate is never stepped in place: at an event the continuation receives it as it
    // was before this step.
    template <bool alone>
    StepResult<A, B> step(TimeStep dt, const Sample<A>& x) const
    {
        StepResult<A, B> r = stepNode(n_, dt, x);
        StepResult<Detected, Event<C>> d = stepNode(m_, dt, Sample<Detected>{x, r.output}, alone);
        if constexpr (alone) {
            if (quiet(d.output) && r.node.isReady() && d.node.isReady() &&
                d.node.get()->tag() != SFNodeTag::SFConst)
                return {sameForm<true>(*this, std::tie(n_, m_), std::move(r.node), std::move(d.node)),
                        std::move(r.output)};
        }
        if (const C* c = firedNow<A>(d.output, x)) {
            // The replacement starts on the input identified, so that the step kept for it
            // is known again wherever a copy of that input reaches the subordinate.
            const Sample<A> same = identifiedSample(x);
            StepResult<A, B> started =
                startReusing(n_.get(), dt, same, r, [&] { return (*k_)(suspendSF(n_, dt), *c).sfTF(same); });
            return shownAtEvent<Delayed>(std::move(started), std::move(r.output));
        }
        auto replace = [k = k_, n = n_, dt](const C& c) -> SF<A, B> { return (*k)(suspendSF(n, dt), c); };
        return switchOn<Delayed, A, B>(d.output, std::move(r.output), x, std::move(replace),
                                       detectorStays<Delayed, A, B, C>(k_, std::move(r.node), std::move(d.node)));
    }

    // Changed only by a step in place.
    mutable SFNodePtr<A, B> n_;
    mutable SFNodePtr<Detected, Event<C>> m_;
    Shared<K> k_;
};

template <bool Delayed, class A, class B, class C, class K>
SFNodePtr<A, B> kswAux(const Shared<K>& k, const SFNodePtr<A, B>& n,
                       const SFNodePtr<std::pair<A, B>, Event<C>>& m)
{
    // A detector that can never fire leaves the subordinate alone.
    if (m->tag() == SFNodeTag::SFConst) {
        const Cell<Event<C>>& e = static_cast<const SFConst<std::pair<A, B>, Event<C>>&>(*m).sfCVal();
        if (e.isReady() && !e.get().occurs())
            return n;
    }
    return makeRef<const DetectorSwitchNode<Delayed, A, B, C, K>>(n, m, k);
}

template <bool Delayed, class A, class B, class C, class K>
SF<A, B> kSwitchOf(const SF<A, B>& s, const SF<std::pair<A, B>, Event<C>>& d, K k)
{
    static_assert(std::is_convertible_v<std::invoke_result_t<const K&, const SF<A, B>&, const C&>, SF<A, B>>,
                  "the continuation takes the subordinate and the payload and returns the replacement SF");
    return SF<A, B>([s, d, k = makeShared<K>(std::move(k))](const Sample<A>& x) {
        StepResult<A, B> r = s.sfTF(x);
        StepResult<std::pair<A, B>, Event<C>> e = d.sfTF(Sample<std::pair<A, B>>{x, r.output});
        if (const C* c = firedNow<A>(e.output, x)) {
            const Sample<A> same = identifiedSample(x);
            StepResult<A, B> started = startReusing(SFIdentity::of(s), 0.0, same, r,
                                                    [&] { return (*k)(rememberedStart(s), *c).sfTF(same); });
            return shownAtEvent<Delayed>(std::move(started), std::move(r.output));
        }
        auto replace = [k, s](const C& c) -> SF<A, B> { return (*k)(s, c); };
        return switchOn<Delayed, A, B>(e.output, std::move(r.output), x, std::move(replace),
                                       detectorStays<Delayed, A, B, C>(k, std::move(r.node), std::move(e.node)));
    });
}

// Recurring switches -----------------------------------------------------------------------

// The continuation of a recurring switch: the next phase, running the payload.
template <bool Delayed, class A, class B>
struct RecurringPhase {
    SF<RSwitchInput<A, B>, B> operator()(const SF<A, B>& s) const
    {
        if constexpr (Delayed)
            return drSwitchCont(s);
        else
            return rSwitchCont(s);
    }
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class A, class B, class C, class K>
SF<A, B> switchSF(const SF<A, std::pair<B, Event<C>>>& s, K k)
{
    return detail::switchOf<false>(s, std::move(k));
}

template <class A, class B, class C, class K>
SF<A, B> dSwitch(const SF<A, std::pair<B, Event<C>>>& s, K k)
{
    return detail::switchOf<true>(s, std::move(k));
}

template <class A, class B, class C, class K>
SF<A, B> kSwitch(const SF<A, B>& s, const SF<std::pair<A, B>, Event<C>>& d, K k)
{
    return detail::kSwitchOf<false>(s, d, std::move(k));
}

template <class A, class B, class C, class K>
SF<A, B> dkSwitch(const SF<A, B>& s, const SF<std::pair<A, B>, Event<C>>& d, K k)
{
    return detail::kSwitchOf<true>(s, d, std::move(k));
}

template <class A, class B>
SF<RSwitchInput<A, B>, B> rSwitch(const SF<A, B>& s)
{
    return switchSF(first<Event<SF<A, B>>>(s), detail::RecurringPhase<false, A, B>{});
}

template <class A, class B>
SF<RSwitchInput<A, B>, B> drSwitch(const SF<A, B>& s)
{
    return dSwitch(first<Event<SF<A, B>>>(s), detail::RecurringPhase<true, A, B>{});
}

template <class A, class B>
SF<RSwitchInput<A, B>, B> rSwitchCont(const SF<A, B>& s)
{
    return switchSF(parallelSplit(s, notYet<SF<A, B>>()), detail::RecurringPhase<false, A, B>{});
}

template <class A, class B>
SF<RSwitchInput<A, B>, B> drSwitchCont(const SF<A, B>& s)
{
    return dSwitch(parallelSplit(s, notYet<SF<A, B>>()), detail::RecurringPhase<true, A, B>{});
}

template <class A, class B>
SF<A, B> suspendSF(SFNodePtr<A, B> node, TimeStep dt)
{
    return SF<A, B>([node = std::move(node), dt](const Sample<A>& x) {
        if (const StepResult<A, B>* taken = detail::TakenSteps::find<A, B>(node.get(), dt, x))
            return detail::takenAgain(*taken);
        return stepNode(node, dt, x);
    });
}

} // namespace velm
