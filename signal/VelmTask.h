// VelmTask: tasks, signal functions that run for a while and then end with a result,
// written one after the other like the statements of a program.
//
// While a task runs it outputs samples; at the sample at which it ends, its result picks
// the next task, which starts at once, on that same sample (its first output is the
// output of that sample). A controller reads as a sequence of steps:
//
//   // Forward for a second, then turn until something is close ahead, then stop.
//   const Task<Sensors, Wheels, Unit> approach =
//       sleepT<Sensors>(1.0, forward)
//           .then(mkTask(fanout(constant<Sensors>(turn), closeAhead)))
//           .then(constT<Sensors, Unit>(stop));
//   const SF<Sensors, Wheels> controller = runTask_(approach);
//
// Making tasks (A the input type, B the running output, C the result):
//   mkTask(sf)              runs sf, an SF to (b, event); ends with c at sf's first Event c
//   constT<A, C>(b)         outputs b for ever, never ends
//   sleepT<A>(t, b)         outputs b until `after` t fires (seconds), ends with Unit
//   snapT<A, B>()           ends at its first sample with that sample's input
//   timeOut(task, t)        task, ended after t seconds of its own local time if it has not
//                           ended itself: result std::optional (empty on the time-out)
//   abortWhen(task, sfe)    task, ended by sfe's first event if that comes first: result
//                           Left (the task's result) or Right (the event's payload)
// In both the task wins a tie.
//
// Sequencing (the spelled-out names of `return`, `>>=`, `>>`):
//   returnValue<A, B>(x)    the task that ends at once with x
//   m.bind(f)               m, then the task f(m's result)
//   m.then(n)               m, then n; m's result is dropped
//   fail<A, B, C>(text)     stops the program with `text`, unchanged, when it is run
// Tasks are the effect type `TaskEffect<A, B>` of the sequencing interface
// (ArrowSequencing.h), so `Sequencing<TaskEffect<A, B>>` offers the same operations.
//
// Running tasks:
//   runTask(task)           Left b while it runs, Right c from the sample at which it ends
//   runTask_(task)          b while it runs; from its end on, an error value that stops the
//                           program with "VelmTask.runTask_: Task terminated!" when read
//   taskToSF(task)          (b, NoEvent) while it runs; (that error value, Event c) at its
//                           end; (that error value, NoEvent) afterwards
//
// Loops, for any effect type offering the sequencing operations (tasks included):
//   repeatUntil(m, p)       m again and again until its result satisfies p; that result
//   forLoop(i, f, p, body)  body while p holds on i, f(i), f(f(i)), ... (`for`); Unit
//   forEver(m)              m again and again; never yields
//   forAll(xs, f)           f(x) for every element of xs in order; Unit
// A loop over tasks must not go round within one sample for ever: each run of the body
// must last at least one sample, or the loop must end. Nothing guards against this.
//
// A task is one shared, immutable function value: given the continuation that receives
// its result, it returns the signal function that runs it and then the continuation. What
// it remembers lives in that signal function. The last continuation of a chain is the one
// `runTask` supplies; the end it marks (`TaskEnd`) can be made by nobody else.
//
// Sections: types; making tasks; sequencing; running; loops; details; definitions.
#pragma once

#include "ArrowChoiceValue.h"
#include "ArrowMonad.h"
#include "ArrowSequencing.h"
#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmDerived.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmSF.h"
#include "VelmSwitches.h"

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velm {

// ---------------------------------------------------------------------------------------
// Types

template <class A, class B, class C>
class Task;

namespace detail {
struct TaskEnds;
} // namespace detail

// The result of a whole chain of tasks, as its last continuation (the one of runTask)
// marks it; opaque, so that a task can only pass on the ends its continuation makes.
class TaskEnd {
private:
    friend struct detail::TaskEnds;
    explicit TaskEnd(std::any result) : result_(std::move(result)) {}

    std::any result_;
};

// The output of a running chain of tasks: Left b, the running output of the task that runs,
// or Right, the end of the whole chain.
template <class B>
using TaskOutput = Choice<B, TaskEnd>;

// What a task hands its result c to: the signal function that runs from the sample at
// which the task ends.
template <class A, class B, class C>
using TaskContinuation = std::function<SF<A, TaskOutput<B>>(const C&)>;

// The effect type of tasks from A with running output B: `Of<C>` is the task with result C.
template <class A, class B>
struct TaskEffect {
    template <class C>
    using Of = Task<A, B, C>;
};

// A task from input A, running output B, ending with a result C.
template <class A, class B, class C>
class Task {
public:
    using value_type = C;
    using EffectKind = TaskEffect<A, B>;
    using Continuation = TaskContinuation<A, B, C>;
    using Body = std::function<SF<A, TaskOutput<B>>(const Continuation&)>;

    // The task that is `body`: given the continuation, the signal function that runs the
    // task and then the continuation.
    explicit Task(Body body) : body_(std::make_shared<const Body>(std::move(body))) {}

    // The signal function that runs this task and, from the sample at which it ends with
    // c, k(c).
    SF<A, TaskOutput<B>> operator()(const Continuation& k) const { return (*body_)(k); }

    // `>>=`: this task, then the task f(c) from the sample at which it ends with c.
    // f: const C& -> Task<A, B, C2>.
    template <class F>
    auto bind(F f) const -> std::invoke_result_t<const F&, const C&>;

    // `>>`: this task, then n from the sample at which it ends; its result is dropped.
    template <class C2>
    Task<A, B, C2> then(const Task<A, B, C2>& n) const;

private:
    std::shared_ptr<const Body> body_;  // shared, so that copying a task is cheap
};

// ---------------------------------------------------------------------------------------
// Making tasks

// The task that runs sf, outputting its first component, until its second component is
// an Event c; it ends with c at that sample (sf's output of that sample is not shown).
template <class A, class B, class C>
Task<A, B, C> mkTask(const SF<A, std::pair<B, Event<C>>>& sf);

// Outputs b at every sample and never ends; C is the result it would have.
template <class A, class C = Unit, class B>
Task<A, B, C> constT(B b);

// Outputs b until `after` t fires (t seconds of its own time; at once when t <= 0), then
// ends with the unit value.
template <class A, class B>
Task<A, B, Unit> sleepT(Time t, B b);

// Ends at its first sample with that sample's input.
template <class A, class B>
Task<A, B, A> snapT();

// task, ended when t seconds of the timeOut task's own time have passed: the result is
// the task's result, or empty when the time limit comes first (a tie goes to the task).
template <class A, class B, class C>
Task<A, B, std::optional<C>> timeOut(const Task<A, B, C>& task, Time t);

// task, ended by the first event of sfe (started with the task, on the same input): the
// result is Left of the task's result, or Right of the event's payload when the event
// comes first (a tie goes to the task).
template <class A, class B, class C, class E>
Task<A, B, Choice<C, E>> abortWhen(const Task<A, B, C>& task, const SF<A, Event<E>>& sfe);

// ---------------------------------------------------------------------------------------
// Sequencing (m.bind and m.then are members of Task)

// `return`: the task that ends at once with x; the continuation's signal function is its.
template <class A, class B, class C>
Task<A, B, C> returnValue(C x);

// The task that stops the program with `text` as its whole message when it is run (the
// sequencing interface's default).
template <class A, class B, class C>
Task<A, B, C> fail(std::string text);

template <class A, class B>
struct SequencingInstance<TaskEffect<A, B>> {
    template <class C>
    static Task<A, B, C> returnValue(C x)
    {
        return velm::returnValue<A, B>(std::move(x));
    }

    template <class C, class F>
    static auto bind(const Task<A, B, C>& m, F f)
    {
        return m.bind(std::move(f));
    }

    template <class C, class C2>
    static Task<A, B, C2> then(const Task<A, B, C>& m, const Task<A, B, C2>& n)
    {
        return m.then(n);
    }
};

// ---------------------------------------------------------------------------------------
// Running tasks

// Left b while the task runs; Right c at the sample at which it ends with c and after.
template <class A, class B, class C>
SF<A, Choice<B, C>> runTask(const Task<A, B, C>& task);

// b while the task runs; from the sample at which it ends on, every output is an error
// value that stops the program with "VelmTask.runTask_: Task terminated!" when read.
template <class A, class B, class C>
SF<A, B> runTask_(const Task<A, B, C>& task);

// (b, NoEvent) while the task runs; (the error value of runTask_, Event c) at the sample
// at which it ends with c; (that error value, NoEvent) afterwards.
template <class A, class B, class C>
SF<A, std::pair<B, Event<C>>> taskToSF(const Task<A, B, C>& task);

// ---------------------------------------------------------------------------------------
// Loops over any effect type

// The effect type of a computation type MT: MT::EffectKind, or a specialisation.
template <class MT>
struct EffectKindOf {
    using type = typename MT::EffectKind;
};

template <class K, class B>
struct EffectKindOf<ArrowMonad<K, B>> {
    using type = ArrowMonadEffect<K>;
};

// The computation of the effect type of MT that yields a T.
template <class MT, class T>
using EffectOf = typename EffectKindOf<MT>::type::template Of<T>;

// m, run again while its result fails p; yields the first result that satisfies p. m
// runs at least once. p: const T& -> bool.
template <class MT, class P>
MT repeatUntil(const MT& m, P p);

// `for`: while p holds on the index (i, then f(i), f(f(i)), ...), tested before every
// run, the body runs once; then yields the unit value. The body does not see the index.
template <class I, class F, class P, class MT>
EffectOf<MT, Unit> forLoop(I i, F f, P p, const MT& body);

// m, again and again; never yields (R is the result type it would have).
template <class R = Unit, class MT>
EffectOf<MT, R> forEver(const MT& m);

// f(x) for every element x of xs, in order, their results dropped; then the unit value.
// f: const X& -> a computation of one effect type.
template <class X, class F>
EffectOf<std::invoke_result_t<const F&, const X&>, Unit> forAll(const std::vector<X>& xs, F f);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// Makes and opens the ends of chains of tasks.
struct TaskEnds {
    template <class C>
    static TaskEnd make(const C& c)
    {
        return TaskEnd(std::any(c));
    }

    // The result held by an end that runTask's continuation made for a task with result C.
    template <class C>
    static C result(const TaskEnd& end)
    {
        if (const C* c = std::any_cast<C>(&end.result_))
            return *c;
        intErr("VelmTask", "runTask", "Foreign task end.");
    }
};

// The running output b as Left b, unread; the end event passed on.
template <class B, class C>
SF<std::pair<B, Event<C>>, std::pair<TaskOutput<B>, Event<C>>> runningLeft()
{
    using In = std::pair<B, Event<C>>;
    using Out = std::pair<TaskOutput<B>, Event<C>>;
    return arrCells<In>([](const Sample<In>& x) {
        return Sample<Out>{Cell<TaskOutput<B>>(TaskOutput<B>(Left<B>(wholeCell<B>(x.first)))), x.second};
    });
}

// The error value of every output of runTask_ from the task's end on.
template <class B>
Sample<B> taskTerminated()
{
    static const Sample<B>& report = processWide(
        [] { return computeSample<B>([]() -> B { usrErr("VelmTask", "runTask_", "Task terminated!"); }); });
    return report;
}

// The unwrap function: Left b to b, unread; Right to the error value of runTask_.
template <class B, class C>
SF<Choice<B, C>, B> unwrapped()
{
    using In = Choice<B, C>;
    const auto unwrap = [](const In& choice) -> Sample<B> {
        if (choice.index() == 0)
            return split<B>(std::get<0>(choice).value);
        return taskTerminated<B>();
    };
    return arrCells<In>([unwrap](const Cell<In>& x) -> Sample<B> {
        if (x.isReady())
            return unwrap(x.get());
        return deferSample<B>([unwrap, x] { return readSample(unwrap(x.get())); });
    });
}

// The end test of taskToSF: c when the previous output is Left and this one Right c.
template <class B, class C>
std::optional<C> endTest(const Choice<B, C>& previous, const Choice<B, C>& current)
{
    if (previous.index() == 0 && current.index() == 1)
        return std::get<1>(current).value.get();
    return std::nullopt;
}

// The value before the first output that taskToSF's end test compares with: a Left whose
// value is never read.
template <class B, class C>
Sample<Choice<B, C>> beforeFirstOutput()
{
    return Cell<Choice<B, C>>(
        Choice<B, C>(Left<B>(Cell<B>::now([]() -> B { intErr("VelmTask", "taskToSF", "Initial output read."); }))));
}

// The time-out choice: ((b, ec), et) to (b, Event (optional c)) when ec is Event c, else to
// (b, Event empty) when et is an event, else (b, NoEvent). b is passed on unread.
template <class B, class C>
SF<std::pair<std::pair<B, Event<C>>, Event<Unit>>, std::pair<B, Event<std::optional<C>>>> timeOutChoice()
{
    using In = std::pair<std::pair<B, Event<C>>, Event<Unit>>;
    using Result = Event<std::optional<C>>;
    const auto choose = [](const Event<C>& ec, const Event<Unit>& et) -> Result {
        if (ec.occurs())
            return Result(cellFrom<std::optional<C>>([](const C& c) { return std::optional<C>(c); }, ec.payload()));
        if (et.occurs())
            return Result(std::optional<C>());
        return NoEvent;
    };
    return arrCells<In>([choose](const Sample<In>& x) {
        return Sample<std::pair<B, Result>>{x.first.first, cellFrom<Result>(choose, x.first.second, x.second)};
    });
}

// The abort choice: ((b, ec), ea) to (b, Event (Left c)) when ec is Event c, else to
// (b, Event (Right x)) when ea is Event x, else (b, NoEvent). b is passed on unread.
template <class B, class C, class E>
SF<std::pair<std::pair<B, Event<C>>, Event<E>>, std::pair<B, Event<Choice<C, E>>>> abortChoice()
{
    using In = std::pair<std::pair<B, Event<C>>, Event<E>>;
    using Result = Event<Choice<C, E>>;
    const auto choose = [](const Event<C>& ec, const Event<E>& ea) -> Result {
        if (ec.occurs())
            return Result(Choice<C, E>(Left<C>(ec.payload())));
        if (ea.occurs())
            return Result(Choice<C, E>(Right<E>(ea.payload())));
        return NoEvent;
    };
    return arrCells<In>([choose](const Sample<In>& x) {
        return Sample<std::pair<B, Result>>{x.first.first, cellFrom<Result>(choose, x.first.second, x.second)};
    });
}

template <class MT>
using EffectKind = typename EffectKindOf<MT>::type;

// forAll from element i of the shared list xs on.
template <class X, class F>
EffectOf<std::invoke_result_t<const F&, const X&>, Unit> forAllFrom(std::shared_ptr<const std::vector<X>> xs,
                                                                    std::size_t i, std::shared_ptr<const F> f)
{
    using S = Sequencing<EffectKind<std::invoke_result_t<const F&, const X&>>>;
    if (i == xs->size())
        return S::returnValue(Unit{});
    return S::bind((*f)((*xs)[i]), [xs, i, f](const auto&) { return forAllFrom(xs, i + 1, f); });
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class A, class B, class C>
template <class F>
auto Task<A, B, C>::bind(F f) const -> std::invoke_result_t<const F&, const C&>
{
    using Next = std::invoke_result_t<const F&, const C&>;
    static_assert(std::is_same_v<typename Next::EffectKind, TaskEffect<A, B>>,
                  "f returns a task with the same input and output types");
    return Next([m = *this, f = std::make_shared<const F>(std::move(f))](const typename Next::Continuation& k) {
        return m([f, k](const C& c) { return (*f)(c)(k); });
    });
}

template <class A, class B, class C>
template <class C2>
Task<A, B, C2> Task<A, B, C>::then(const Task<A, B, C2>& n) const
{
    return Task<A, B, C2>([m = *this, n](const TaskContinuation<A, B, C2>& k) {
        // n followed by k is built once, when m first ends (not before: a loop written with
        // `then` would never finish building), and shared by every later end of m.
        const auto next = Cell<SF<A, TaskOutput<B>>>::later([n, k] { return n(k); });
        return m([next](const C&) { return next.get(); });
    });
}

template <class A, class B, class C>
Task<A, B, C> mkTask(const SF<A, std::pair<B, Event<C>>>& sf)
{
    const auto running = andThen(sf, detail::runningLeft<B, C>());
    return Task<A, B, C>([running](const TaskContinuation<A, B, C>& k) { return switchSF(running, k); });
}

template <class A, class C, class B>
Task<A, B, C> constT(B b)
{
    return mkTask(fanout(constant<A>(std::move(b)), never<A, C>()));
}

template <class A, class B>
Task<A, B, Unit> sleepT(Time t, B b)
{
    return mkTask(fanout(constant<A>(std::move(b)), after<A>(t, Unit{})));
}

template <class A, class B>
Task<A, B, A> snapT()
{
    // Never shown: snapT ends at its first sample, whose output is its continuation's.
    const Sample<B> snapErr = computeSample<B>([]() -> B { intErr("VelmTask", "snapT", "Bad switch?"); });
    return mkTask(fanout(constant<A>(snapErr), snap<A>()));
}

template <class A, class B, class C>
Task<A, B, std::optional<C>> timeOut(const Task<A, B, C>& task, Time t)
{
    return mkTask(andThen(fanout(taskToSF(task), after<A>(t, Unit{})), detail::timeOutChoice<B, C>()));
}

template <class A, class B, class C, class E>
Task<A, B, Choice<C, E>> abortWhen(const Task<A, B, C>& task, const SF<A, Event<E>>& sfe)
{
    return mkTask(andThen(fanout(taskToSF(task), sfe), detail::abortChoice<B, C, E>()));
}

template <class A, class B, class C>
Task<A, B, C> returnValue(C x)
{
    return Task<A, B, C>([x = std::move(x)](const TaskContinuation<A, B, C>& k) { return k(x); });
}

template <class A, class B, class C>
Task<A, B, C> fail(std::string text)
{
    return Sequencing<TaskEffect<A, B>>::template fail<C>(std::move(text));
}

template <class A, class B, class C>
SF<A, Choice<B, C>> runTask(const Task<A, B, C>& task)
{
    const TaskContinuation<A, B, C> last = [](const C& c) {
        return constant<A>(TaskOutput<B>(Right<TaskEnd>(detail::TaskEnds::make(c))));
    };
    const auto reveal = [](const TaskOutput<B>& out) -> Choice<B, C> {
        if (out.index() == 0)
            return Left<B>(std::get<0>(out).value);
        return Right<C>(detail::TaskEnds::result<C>(std::get<1>(out).value.get()));
    };
    return andThen(task(last), arr<TaskOutput<B>>(reveal));
}

template <class A, class B, class C>
SF<A, B> runTask_(const Task<A, B, C>& task)
{
    return andThen(runTask(task), detail::unwrapped<B, C>());
}

template <class A, class B, class C>
SF<A, std::pair<B, Event<C>>> taskToSF(const Task<A, B, C>& task)
{
    return andThen(runTask(task),
                   fanout(detail::unwrapped<B, C>(), edgeBy(detail::endTest<B, C>, detail::beforeFirstOutput<B, C>())));
}

template <class MT, class P>
MT repeatUntil(const MT& m, P p)
{
    using S = Sequencing<detail::EffectKind<MT>>;
    return S::bind(m, [m, p](const auto& x) -> MT {
        if (p(x))
            return S::returnValue(std::decay_t<decltype(x)>(x));
        return repeatUntil(m, p);
    });
}

template <class I, class F, class P, class MT>
EffectOf<MT, Unit> forLoop(I i, F f, P p, const MT& body)
{
    using S = Sequencing<detail::EffectKind<MT>>;
    if (!p(i))
        return S::returnValue(Unit{});
    // The rest of the loop is built when the body has ended.
    return S::bind(body, [i, f, p, body](const auto&) -> EffectOf<MT, Unit> { return forLoop(f(i), f, p, body); });
}

template <class R, class MT>
EffectOf<MT, R> forEver(const MT& m)
{
    using S = Sequencing<detail::EffectKind<MT>>;
    return S::bind(m, [m](const auto&) -> EffectOf<MT, R> { return forEver<R>(m); });
}

template <class X, class F>
EffectOf<std::invoke_result_t<const F&, const X&>, Unit> forAll(const std::vector<X>& xs, F f)
{
    return detail::forAllFrom(std::make_shared<const std::vector<X>>(xs), 0, std::make_shared<const F>(std::move(f)));
}

} // namespace velm
