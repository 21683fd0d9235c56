// Error values inside running networks: a failure stays a pending report that stops the
// program where a reader reads it, whatever step happens to see the value first.
#include "ArrowSF.h"
#include "FailureMessage.h"
#include "Velm.h"
#include "VelmShorthands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

using testsupport::messageOf;

using Pair = std::pair<double, double>;

// Event x, or the stop "boom" when x + c > 1.
Event<double> eventOrBoom(const Pair& p)
{
    if (p.first + p.second > 1.0)
        throw Failure("boom");
    return Event(p.first);
}

// Events of the input x: eventOrBoom of (x, the previous input), fed back through a loop.
SF<double, Event<double>> loopedEvents()
{
    const auto inner = velm::fanout(velm::arr(eventOrBoom),
                                    velm::andThen(velm::arr([](const Pair& p) { return p.first; }), velm::iPre(0.0)));
    return velm::loop(inner);
}

// The same events of the input alone, without a loop: the stop "boom" for x > 1.
SF<double, Event<double>> plainEvents()
{
    return velm::arr([](double x) { return eventOrBoom({x, 0.0}); });
}

// events >>> accumBy (+) 0 >>> lift0 7: the accumulated state is never read.
SF<double, int> sevenAfterAccumulating(const SF<double, Event<double>>& events)
{
    const auto sum = velm::accumBy<double>([](double s, double a) { return s + a; }, 0.0);
    return velm::andThen(velm::andThen(events, sum), velm::lift0<velm::SFArrow, Event<double>>(7));
}

// net, until the input rises above 1; constant 9 from that sample on.
SF<double, int> droppedAboveOne(const SF<double, int>& net)
{
    const auto aboveOne = velm::arr([](double x) { return x > 1.0 ? Event(velm::Unit{}) : Event<velm::Unit>(NoEvent); });
    return velm::switchSF(velm::fanout(net, aboveOne), [](velm::Unit) { return velm::constant<double>(9); });
}

// What reactimate did with the inputs 0, 2, 0, 0 at dt 0.1, stopping after the fourth
// actuation.
struct Reactimated {
    std::vector<int> actuated;
    int sensed = 0;
    std::string stop = "<no failure>";
};

Reactimated reactimated(const SF<double, int>& sf)
{
    const std::vector<double> later = {2.0, 0.0, 0.0};
    Reactimated run;
    run.stop = messageOf([&] {
        velm::reactimate([] { return 0.0; },
                         [&](bool) { return std::pair<TimeStep, std::optional<double>>{0.1, later.at(run.sensed++)}; },
                         [&](bool, int out) {
                             run.actuated.push_back(out);
                             return run.actuated.size() == 4;
                         },
                         sf);
    });
    return run;
}

struct ReactimateCase {
    const char* what;
    SF<double, int> sf;
    std::vector<int> actuated;
    int sensed;
    std::string stop;
};

TEST(ErrorValues, StopAtTheStepThatNeedsTheFailedStateAndNotBefore)
{
    // Sample 1 (input 2) makes the event an error value. Nothing reads the accumulator's
    // output; its step of sample 1 waits on that event, so sample 2's step, which needs the
    // accumulator's node, is the first read.
    const ReactimateCase cases[] = {
        {"fed back through a loop", sevenAfterAccumulating(loopedEvents()), {7, 7}, 2, "boom"},
        {"without a loop", sevenAfterAccumulating(plainEvents()), {7, 7}, 2, "boom"},
        {"fed back, dropped by a switch at sample 1", droppedAboveOne(sevenAfterAccumulating(loopedEvents())),
         {7, 9, 9, 9}, 3, "<no failure>"},
        {"without a loop, dropped by a switch at sample 1", droppedAboveOne(sevenAfterAccumulating(plainEvents())),
         {7, 9, 9, 9}, 3, "<no failure>"},
    };
    for (const ReactimateCase& c : cases) {
        const Reactimated run = reactimated(c.sf);
        EXPECT_EQ(run.actuated, c.actuated) << c.what;
        EXPECT_EQ(run.sensed, c.sensed) << c.what;
        EXPECT_EQ(run.stop, c.stop) << c.what;
    }
}

// What one step of a node on an input that holds a report leaves: the step itself raises
// nothing, and reading the next node or the output in full gives a report or "<no failure>".
struct AfterStep {
    std::string node;
    std::string output;
};

template <class A, class B>
AfterStep stepOn(const SF<A, B>& sf, const Sample<A>& first, const Sample<A>& failing)
{
    const StepResult<A, B> start = sf.sfTF(first);
    std::optional<StepResult<A, B>> step;
    const std::string raised = messageOf([&] { step = start.node.get()->sfTFStep(0.1, failing); });
    if (!step)
        return {"step raised " + raised, "step raised " + raised};
    return {messageOf([&] { step->node.get(); }), messageOf([&] { velm::force(velm::readSample(step->output)); })};
}

struct StepOnReportCase {
    const char* what;
    AfterStep left;
    std::string node;
    std::string output;
};

TEST(ErrorValues, AStepOnAnInputHoldingAReportLeavesTheReportToItsReaders)
{
    const auto sum = velm::accumBy<int>([](int s, int a) { return s + a; }, 0);
    const auto evens = velm::accumFilter<int>(
        [](int c, int a) { return std::pair{c + a, (c + a) % 2 == 0 ? std::optional<int>(c + a) : std::nullopt}; }, 0);
    const Cell<Event<int>> one = Event(1);
    const Cell<Event<int>> failedEvent = Cell<Event<int>>::failed(Failure("no event"));
    const Cell<Event<int>> failedPayload = Event(Cell<int>::failed(Failure("no payload")));
    const auto replay = velm::embedSynch(velm::arr([](int x) {
                                             if (x == 5)
                                                 throw Failure("five");
                                             return x;
                                         }),
                                         {0, {{1.0, 5}}});
    const StepOnReportCase cases[] = {
        {"accumBy, the event a report", stepOn(sum, one, failedEvent), "no event", "no event"},
        // The new state reads the payload; the node holds that state unread.
        {"accumBy, the payload a report", stepOn(sum, one, failedPayload), "<no failure>", "no payload"},
        {"accumFilter, the event a report", stepOn(evens, one, failedEvent), "no event", "no event"},
        // The function's result decides both the node and the output.
        {"accumFilter, the payload a report", stepOn(evens, one, failedPayload), "no payload", "no payload"},
        {"embedSynch, the ratio a report", stepOn(replay, Cell<double>(1.0), Cell<double>::failed(Failure("no ratio"))),
         "no ratio", "no ratio"},
        // The position moves on by the recorded times alone.
        {"embedSynch, reaching a recorded output that is a report", stepOn(replay, Cell<double>(1.0), Cell<double>(20.0)),
         "<no failure>", "five"},
    };
    for (const StepOnReportCase& c : cases) {
        EXPECT_EQ(c.left.node, c.node) << c.what;
        EXPECT_EQ(c.left.output, c.output) << c.what;
    }
}

TEST(ErrorValues, AParallelMemberWhoseNodeIsAReportStopsOnlyReadersOfTheOutputs)
{
    // The accumulator's step on a failed event leaves its next node failed; the collection
    // steps on and hands that report to whoever reads its outputs.
    const auto sum = velm::accumBy<int>([](int s, int a) { return s + a; }, 0);
    const auto both = velm::parB(std::vector<SF<Event<int>, Event<int>>>{sum, sum});
    const StepResult<Event<int>, std::vector<Event<int>>> start = both.sfTF(Cell<Event<int>>(Event(1)));
    const auto failing = start.node.get()->sfTFStep(0.1, Cell<Event<int>>::failed(Failure("no event")));
    EXPECT_EQ(messageOf([&] { failing.output.get(); }), "no event");
    std::optional<StepResult<Event<int>, std::vector<Event<int>>>> after;
    EXPECT_EQ(messageOf([&] { after = failing.node.get()->sfTFStep(0.1, Cell<Event<int>>(Event(2))); }), "<no failure>");
    ASSERT_TRUE(after);
    EXPECT_EQ(messageOf([&] { after->output.get(); }), "no event");
    EXPECT_EQ(messageOf([&] { after->node.get()->sfTFStep(0.1, Cell<Event<int>>(NoEvent)); }), "<no failure>");
}

} // namespace
