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
// A loop runs in constant memory however it is written: with the loops above, with `then`
// or `bind` whose next task is the loop again, or through Task's constructor (one task, or
// tasks that call each other), also when the caller keeps the signal function it started.
//
// A task is one shared, immutable value: given the continuation that receives its result,
// it gives the signal function that runs it and then the continuation. What it remembers
// lives in that signal function. The last continuation of a chain is the one `runTask`
// supplies; the end it marks (`TaskEnd`) can be made by nobody else.
//
// Long chains. A mission of a million legs, built with `then` or `bind` nested either way,
// is built, run and dropped in time and memory linear in its length, on the default stack:
//   - finding a chain's signal function does not recurse: the start of `m.then(n)` or
//     `m.bind(f)` hands back "start m with this continuation" as a jump, and one loop
//     (detail::signalFunctionOf) takes the jumps; a chain of tasks that end at once
//     (`returnValue(x).bind(f)` repeated) is resolved by that loop as well;
//   - continuations and task bodies are shared objects owned through Ref (VelmRef.h), never
//     copied, so each level of a chain costs the same, and dropping a chain releases it
//     through the release queue instead of nested destructor calls.
// A chain of tasks that each end at their first sample (snapT, say) still starts each
// task's signal function from within the one before it, and a task made from a plain
// function that calls its continuation finds the next signal function from within its
// own; both recurse on the library's deep stack (VelmStack.h).
//
// Loops. Each pass of a loop holds only what it needs: a task made from a plain function
// hands that function the continuation it was started with, and a task applied to it goes
// on with that continuation itself (detail::ResumeFunction), so no pass wraps the one
// before; and a `then` started as the loop goes round builds its second task at each end
// instead of keeping it, so no pass keeps the next (detail::StartedAt).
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
#include <exception>
#include <functional>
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
struct TaskParts;
template <class A, class B, class C>
class TaskStart;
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
    explicit Task(Body body);

    // The signal function that runs this task and, from the sample at which it ends with
    // c, k(c).
    SF<A, TaskOutput<B>> operator()(const Continuation& k) const;

    // `>>=`: this task, then the task f(c) from the sample at which it ends with c.
    // f: const C& -> Task<A, B, C2>.
    template <class F>
    auto bind(F f) const -> std::invoke_result_t<const F&, const C&>;

    // `>>`: this task, then n from the sample at which it ends; its result is dropped.
    template <class C2>
    Task<A, B, C2> then(const Task<A, B, C2>& n) const;

private:
    friend struct detail::TaskParts;
    explicit Task(Ref<const detail::TaskStart<A, B, C>> start) : start_(std::move(start)) {}

    Ref<const detail::TaskStart<A, B, C>> start_;  // shared, so that copying a task is cheap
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

// How a task finds its signal function. A task is a TaskStart: given the continuation (a
// TaskResume, which receives the result), the first step towards the signal function that
// runs the task and then the continuation. A step is that signal function, or a jump: the
// start of another task with another continuation, left to signalFunctionOf, which takes
// jump after jump in a loop. So a chain nested to any depth is found without recursion.
// A start may resume its continuation itself (returnValue does); a resume never starts a
// task or resumes another continuation itself, it hands back a jump for that.

// When a task starts: as the signal function of its chain is made (task(k), runTask), or at
// the end of a task while the chain runs (a resume starts what comes next: the second task
// of a `then`, the task a bind function returns, the next pass of a loop). Only a `then`
// started as its chain is made keeps the signal function it builds at its first task's end
// for every later end (TaskSlot). One started at an end builds it at each end: kept, the
// next pass of a loop would hold the pass after it, and a signal function that its caller
// keeps would hold every pass the loop has made.
enum class StartedAt { ChainMade, TaskEnd };

// The signal function of a running chain of tasks.
template <class A, class B>
using TaskSF = SF<A, TaskOutput<B>>;

template <class A, class B>
class TaskJump;

template <class A, class B>
class TaskSlot;

// One step towards a task's signal function: the signal function, or the jump that takes
// the next step. `fills`, when set, is a slot that keeps the signal function found in the
// end.
template <class A, class B>
struct TaskStep {
    std::variant<TaskSF<A, B>, Ref<const TaskJump<A, B>>> next;
    Ref<TaskSlot<A, B>> fills = nullptr;
};

// The next step, not taken yet.
template <class A, class B>
class TaskJump : public RefCounted {
public:
    virtual TaskStep<A, B> run() const = 0;
};

// What receives a task's result c and goes on from the sample at which the task ends.
template <class A, class B, class C>
class TaskResume : public RefCounted {
public:
    virtual TaskStep<A, B> resume(const C& c) const = 0;
};

template <class A, class B, class C>
using ResumeRef = Ref<const TaskResume<A, B, C>>;

// A task: given the continuation k, the first step towards its signal function.
template <class A, class B, class C>
class TaskStart : public RefCounted {
public:
    virtual TaskStep<A, B> start(const ResumeRef<A, B, C>& k, StartedAt when) const = 0;
};

template <class A, class B, class C>
using StartRef = Ref<const TaskStart<A, B, C>>;

// What `then` builds once, when its first task first ends, and shares with every later end
// of that task: the signal function of the second task followed by the continuation (for a
// `then` started as its chain is made, see StartedAt).
template <class A, class B>
class TaskSlot final : public RefCounted {
public:
    // True for the first call: the caller is to build the signal function now and hand this
    // slot to signalFunctionOf, which fills it. False once it is built (see built()). Throws
    // again the exception that stopped the build, as it was thrown, and stops the program
    // while it is being built (a build that needs its own result).
    bool claim()
    {
        if (failure_)
            std::rethrow_exception(failure_);
        if (building_)
            circularRead();
        if (built_)
            return false;
        building_ = true;
        return true;
    }

    const TaskSF<A, B>& built() const { return *built_; }

    void fill(const TaskSF<A, B>& sf)
    {
        built_.emplace(sf);
        building_ = false;
    }

    void fail(std::exception_ptr thrown)
    {
        failure_ = std::move(thrown);
        building_ = false;
    }

private:
    bool building_ = false;
    std::optional<TaskSF<A, B>> built_;
    std::exception_ptr failure_;  // what stopped a failed build
};

// Takes the steps from first() on until the signal function is found, and fills every slot
// met on the way with it: a slot is met when a build starts, and what the build comes to is
// what the rest of the steps come to. An exception while slots wait (from a user's function:
// a bind function, a loop's predicate, a task's plain function) is kept in each of them and
// goes on as it was thrown, so a step stops with the user's own exception, now and at every
// later end. Runs on the deep stack: a task made from a plain function may find another
// task's signal function from inside its own.
template <class A, class B, class First>
TaskSF<A, B> signalFunctionOf(First first)
{
    return onDeepStack([&] {
        TaskStep<A, B> step = first();
        std::vector<Ref<TaskSlot<A, B>>> waiting;
        try {
            for (;;) {
                if (step.fills)
                    waiting.push_back(std::move(step.fills));
                if (step.next.index() == 0)
                    break;
                const Ref<const TaskJump<A, B>> jump = std::get<1>(std::move(step.next));
                step = jump->run();
            }
        } catch (const ThreadEnd&) {
            letThreadEnd();
        } catch (...) {
            for (const auto& slot : waiting)
                slot->fail(std::current_exception());
            throw;
        }
        const TaskSF<A, B>& found = std::get<0>(step.next);
        for (const auto& slot : waiting)
            slot->fill(found);
        return found;
    });
}

// The signal function of k for the result c, found.
template <class A, class B, class C>
TaskSF<A, B> resumed(const ResumeRef<A, B, C>& k, const C& c)
{
    return signalFunctionOf<A, B>([&] { return k->resume(c); });
}

// The start of a task with the continuation k, as a jump.
template <class A, class B, class C>
class StartJump final : public TaskJump<A, B> {
public:
    StartJump(StartRef<A, B, C> task, ResumeRef<A, B, C> k, StartedAt when)
        : task_(std::move(task)), k_(std::move(k)), when_(when)
    {
    }

    TaskStep<A, B> run() const override { return task_->start(k_, when_); }

private:
    StartRef<A, B, C> task_;
    ResumeRef<A, B, C> k_;
    StartedAt when_;
};

// The step that starts `task` with k; the signal function found in the end fills `fills`
// when it is set. Inlined: one is made for every leg of a chain.
template <class A, class B, class C>
VELM_HOT_INLINE inline TaskStep<A, B> startLater(StartRef<A, B, C> task, ResumeRef<A, B, C> k, StartedAt when,
                                                 Ref<TaskSlot<A, B>> fills = nullptr)
{
    return {makeRef<const StartJump<A, B, C>>(std::move(task), std::move(k), when), std::move(fills)};
}

// Reaches into tasks: their starts, and tasks made from starts.
struct TaskParts {
    template <class A, class B, class C>
    static const StartRef<A, B, C>& startOf(const Task<A, B, C>& task)
    {
        return task.start_;
    }

    // The task whose start is a new Start made from args.
    template <class A, class B, class C, class Start, class... Args>
    static Task<A, B, C> make(Args&&... args)
    {
        return Task<A, B, C>(StartRef<A, B, C>(makeRef<const Start>(std::forward<Args>(args)...)));
    }
};

// The continuation k as a plain function from the result to the signal function, as a
// switch (mkTask) and a task's plain function (Task's public constructor) are handed it.
// `when` is how a task applied to it starts: Task's operator() takes k and `when` out again
// instead of wrapping the function, so that a loop written through the constructor wraps
// nothing around k as it goes round, and each pass starts as the one before it did.
template <class A, class B, class C>
struct ResumeFunction {
    ResumeRef<A, B, C> k;
    StartedAt when;

    TaskSF<A, B> operator()(const C& c) const { return resumed(k, c); }
};

// A continuation given as a plain function (to Task's operator()).
template <class A, class B, class C>
class FunctionResume final : public TaskResume<A, B, C> {
public:
    explicit FunctionResume(TaskContinuation<A, B, C> k) : k_(std::move(k)) {}

    TaskStep<A, B> resume(const C& c) const override { return {k_(c)}; }

private:
    TaskContinuation<A, B, C> k_;
};

// A task given as a plain function of the continuation (Task's public constructor).
template <class A, class B, class C>
class FunctionStart final : public TaskStart<A, B, C> {
public:
    explicit FunctionStart(typename Task<A, B, C>::Body body) : body_(std::move(body)) {}

    TaskStep<A, B> start(const ResumeRef<A, B, C>& k, StartedAt when) const override
    {
        return {body_(TaskContinuation<A, B, C>(ResumeFunction<A, B, C>{k, when}))};
    }

private:
    typename Task<A, B, C>::Body body_;
};

// mkTask: the running signal function, switched to the continuation at its end event.
template <class A, class B, class C>
class SwitchedStart final : public TaskStart<A, B, C> {
public:
    explicit SwitchedStart(SF<A, std::pair<TaskOutput<B>, Event<C>>> running) : running_(std::move(running)) {}

    TaskStep<A, B> start(const ResumeRef<A, B, C>& k, StartedAt) const override
    {
        return {switchSF(running_, ResumeFunction<A, B, C>{k, StartedAt::TaskEnd})};
    }

private:
    SF<A, std::pair<TaskOutput<B>, Event<C>>> running_;
};

// returnValue: resumes the continuation with its value at once.
template <class A, class B, class C>
class ReturnStart final : public TaskStart<A, B, C> {
public:
    explicit ReturnStart(C x) : x_(std::move(x)) {}

    TaskStep<A, B> start(const ResumeRef<A, B, C>& k, StartedAt) const override { return k->resume(x_); }

private:
    C x_;
};

template <class A, class B, class C, class F>
class BindResume;

// m.bind(f): m with a continuation that starts f(c) with the continuation of the whole.
template <class A, class B, class C, class F>
class BindStart final : public TaskStart<A, B, typename std::invoke_result_t<const F&, const C&>::value_type> {
public:
    using C2 = typename std::invoke_result_t<const F&, const C&>::value_type;

    BindStart(Task<A, B, C> m, F f) : m_(std::move(m)), f_(std::move(f)) {}

    TaskStep<A, B> start(const ResumeRef<A, B, C2>& k, StartedAt when) const override
    {
        return startLater<A, B, C>(TaskParts::startOf(m_),
                                   makeRef<const BindResume<A, B, C, F>>(Ref<const BindStart>(this), k), when);
    }

    // The step after m has ended with c: the start of f(c) with k.
    TaskStep<A, B> next(const C& c, const ResumeRef<A, B, C2>& k) const
    {
        return startLater<A, B, C2>(TaskParts::startOf(f_(c)), k, StartedAt::TaskEnd);
    }

private:
    Task<A, B, C> m_;
    F f_;
};

template <class A, class B, class C, class F>
class BindResume final : public TaskResume<A, B, C> {
public:
    using C2 = typename BindStart<A, B, C, F>::C2;

    BindResume(Ref<const BindStart<A, B, C, F>> bind, ResumeRef<A, B, C2> k) : bind_(std::move(bind)), k_(std::move(k))
    {
    }

    TaskStep<A, B> resume(const C& c) const override { return bind_->next(c, k_); }

private:
    Ref<const BindStart<A, B, C, F>> bind_;
    ResumeRef<A, B, C2> k_;
};

// The continuation of m in m.then(n): n followed by k, built at m's first end and, when the
// `then` started as its chain was made, kept in a slot for every later end (see StartedAt).
template <class A, class B, class C, class C2>
class ThenResume final : public TaskResume<A, B, C> {
public:
    ThenResume(StartRef<A, B, C2> n, ResumeRef<A, B, C2> k, StartedAt when)
        : n_(std::move(n)), k_(std::move(k)),
          next_(when == StartedAt::ChainMade ? makeRef<TaskSlot<A, B>>() : nullptr)
    {
    }

    TaskStep<A, B> resume(const C&) const override
    {
        if (!next_)
            return startLater<A, B, C2>(n_, k_, StartedAt::TaskEnd);
        if (!next_->claim())
            return {next_->built()};
        return startLater<A, B, C2>(n_, k_, StartedAt::TaskEnd, next_);
    }

private:
    StartRef<A, B, C2> n_;
    ResumeRef<A, B, C2> k_;
    Ref<TaskSlot<A, B>> next_;  // null: built at each end
};

// m.then(n).
template <class A, class B, class C, class C2>
class ThenStart final : public TaskStart<A, B, C2> {
public:
    ThenStart(Task<A, B, C> m, Task<A, B, C2> n) : m_(std::move(m)), n_(std::move(n)) {}

    TaskStep<A, B> start(const ResumeRef<A, B, C2>& k, StartedAt when) const override
    {
        return startLater<A, B, C>(TaskParts::startOf(m_),
                                   makeRef<const ThenResume<A, B, C, C2>>(TaskParts::startOf(n_), k, when), when);
    }

private:
    Task<A, B, C> m_;
    Task<A, B, C2> n_;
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
EffectOf<std::invoke_result_t<const F&, const X&>, Unit> forAllFrom(Shared<std::vector<X>> xs, std::size_t i,
                                                                    Shared<F> f)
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
Task<A, B, C>::Task(Body body)
    : start_(makeRef<const detail::FunctionStart<A, B, C>>(std::move(body)))
{
}

template <class A, class B, class C>
SF<A, TaskOutput<B>> Task<A, B, C>::operator()(const Continuation& k) const
{
    return detail::signalFunctionOf<A, B>([&] {
        // The continuation that a task's plain function was handed: this task goes on with
        // what that task was started with.
        if (const auto* own = k.template target<detail::ResumeFunction<A, B, C>>())
            return start_->start(own->k, own->when);
        return start_->start(makeRef<const detail::FunctionResume<A, B, C>>(k), detail::StartedAt::ChainMade);
    });
}

template <class A, class B, class C>
template <class F>
auto Task<A, B, C>::bind(F f) const -> std::invoke_result_t<const F&, const C&>
{
    using Next = std::invoke_result_t<const F&, const C&>;
    static_assert(std::is_same_v<typename Next::EffectKind, TaskEffect<A, B>>,
                  "f returns a task with the same input and output types");
    return detail::TaskParts::make<A, B, typename Next::value_type, detail::BindStart<A, B, C, F>>(*this,
                                                                                                  std::move(f));
}

template <class A, class B, class C>
template <class C2>
Task<A, B, C2> Task<A, B, C>::then(const Task<A, B, C2>& n) const
{
    return detail::TaskParts::make<A, B, C2, detail::ThenStart<A, B, C, C2>>(*this, n);
}

template <class A, class B, class C>
Task<A, B, C> mkTask(const SF<A, std::pair<B, Event<C>>>& sf)
{
    return detail::TaskParts::make<A, B, C, detail::SwitchedStart<A, B, C>>(
        andThen(sf, detail::runningLeft<B, C>()));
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
    return detail::TaskParts::make<A, B, C, detail::ReturnStart<A, B, C>>(std::move(x));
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
    return detail::forAllFrom(Shared<std::vector<X>>(xs), 0, Shared<F>(std::move(f)));
}

} // namespace velm
