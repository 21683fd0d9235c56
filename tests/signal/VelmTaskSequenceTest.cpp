// Tasks in sequence: each task starts where the one before it ends, and timeOut and
// abortWhen race their task.
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tasktest;
using velm::Unit;

using velm::abortWhen;
using velm::after;
using velm::constT;
using velm::never;
using velm::returnValue;
using velm::sleepT;
using velm::snapT;
using velm::timeOut;

// At dt 0.25 a task that ends at local time t hands over at sample 4t: sleepT 1.0 outputs at
// samples 0 to 3 and the next task starts at sample 4 on that sample's input; the bind row's 45
// joins the snap of sample 0 (input 4) with that of sample 1 (input 5).
TEST(VelmTask, EachTaskStartsAtTheSampleAtWhichThePreviousOneEnds)
{
    expectOutputs({
        {"return ends at once", described(returnValue<int, int>(5)), times(8, "Right 5")},
        {"sleepT 1.0 ends at local time 1.0", described(sleepT<int>(1.0, 7)),
         times(4, "Left 7", times(4, "Right ()"))},
        {"the second task starts at sample 4", described(sleepT<int>(1.0, 7).then(sleepT<int>(0.5, 8))),
         times(4, "Left 7", times(2, "Left 8", times(2, "Right ()")))},
        {"a task that ends at once never shows its output",
         described(sleepT<int>(0.0, 7).then(constT<int, Unit>(9))), times(8, "Left 9")},
        {"snapT ends with the input of its first sample",
         described(snapT<int, int>().bind([](int x) { return constT<int, Unit>(x); })), times(8, "Left 4")},
        {"bind hands each result on", described(snapAndWait().bind([](int x) { return snapAndWait().bind(
                                                      [x](int y) { return returnValue<int, int>(10 * x + y); }); })),
         {"Left 4", "Left 5", "Right 45", "Right 45", "Right 45", "Right 45", "Right 45", "Right 45"}},
    });
}

// Each limit counts from the timeOut or abortWhen task's own start, and a limit reached on the
// sample where the task ends loses to it: timeOut(seven, 1.0) and after 1.0 both give the task's
// result.
TEST(VelmTask, TimeOutAndAbortWhenRaceTheirTaskAndTheTaskWinsATie)
{
    const auto seven = sleepT<int>(1.0, 7);
    // timeOut's result reads Just of the task's result or Nothing, and abortWhen's Left of the
    // task's result or Right of the event's value; a limit of 0.0 comes at sample 0, before any
    // output.
    expectOutputs({
        {"timeOut reached at the task's end: the task's result", described(timeOut(seven, 1.0)),
         times(4, "Left 7", times(4, "Right Just ()"))},
        {"timeOut reached first", described(timeOut(sleepT<int>(2.0, 7), 1.0)),
         times(4, "Left 7", times(4, "Right Nothing"))},
        {"timeOut 0.0 ends at sample 0", described(timeOut(seven, 0.0)), times(8, "Right Nothing")},
        {"timeOut 0.0 of a task that ends at sample 0 too", described(timeOut(returnValue<int, int>(3), 0.0)),
         times(8, "Right Just 3")},
        {"the time limit counts from the timeOut task's own start",
         described(sleepT<int>(0.5, 1).then(timeOut(sleepT<int>(1.0, 2), 0.5))),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Nothing")))},
        {"an inner chain runs on, its output passed through",
         described(timeOut(sleepT<int>(0.5, 1).then(sleepT<int>(0.5, 2)), 2.0)),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Just ()")))},
        {"abortWhen: the event at the task's end", described(abortWhen(seven, after<int>(1.0, 'x'))),
         times(4, "Left 7", times(4, "Right Left ()"))},
        {"abortWhen: the event first", described(abortWhen(seven, after<int>(0.5, 'x'))),
         times(2, "Left 7", times(6, "Right Right x"))},
        {"abortWhen: the abort source starts with the task",
         described(sleepT<int>(0.5, 1).then(abortWhen(sleepT<int>(2.0, 2), after<int>(0.5, 'x')))),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Right x")))},
        {"abortWhen: a source that never fires", described(abortWhen(seven, never<int, char>())),
         times(4, "Left 7", times(4, "Right Left ()"))},
    });
}

} // namespace
