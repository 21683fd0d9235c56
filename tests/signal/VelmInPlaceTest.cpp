// Stepping nodes in place: a node handed over by its only owner (stepHandedOver) may update
// itself instead of building its successor. These tests check that this changes nothing
// that can be observed: the same outputs, bit for bit, and no change to a node that some
// other handle still owns.
#include "Velm.h"

#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using velm::TimeStep;
using Pair = std::pair<double, double>;

// A time step that changes from sample to sample, so that a state mixed up between steps shows.
TimeStep stepBefore(std::size_t n) { return 0.01 * static_cast<double>(1 + n % 3); }

// The input of sample n.
double inputAt(std::size_t n) { return 0.25 * static_cast<double>(n % 7) - 0.5; }

// The outputs of sf over `samples` samples, stepped like a caller that keeps every node's
// handle (handedOver false) or lets it go with each step (true).
std::vector<double> run(const SF<double, double>& sf, std::size_t samples, bool handedOver)
{
    StepResult<double, double> r = sf.sfTF(inputAt(0));
    std::vector<double> outputs{r.output.get()};
    for (std::size_t n = 1; n < samples; ++n) {
        if (handedOver) {
            r = velm::stepHandedOver(std::move(r.node).take(), stepBefore(n), inputAt(n));
        } else {
            const SFNodePtr<double, double> node = r.node.get();
            r = node->sfTFStep(stepBefore(n), inputAt(n));
        }
        outputs.push_back(r.output.get());
    }
    return outputs;
}

double sumOf(const std::vector<double>& xs)
{
    double sum = 0.0;
    for (double x : xs)
        sum += x;
    return sum;
}

// A stateful node written by a user, without a step in place: counts its samples.
SF<double, double> counter()
{
    struct Count {
        double n;
        StepResult<double, double> operator()(TimeStep, const Sample<double>& x) const
        {
            return {velm::sfTIVar<double, double>(Count{n + 1.0}), n + x.get()};
        }
    };
    return SF<double, double>([](const Sample<double>& x) {
        return StepResult<double, double>{velm::sfTIVar<double, double>(Count{1.0}), x};
    });
}

// An integral of v times the input until the input rises above 0.5, then bouncing(-v).
SF<double, double> bouncing(double v)
{
    const auto rises = velm::andThen(velm::arr([](double x) { return x > 0.5; }), velm::edge());
    const auto scaled = velm::andThen(velm::arr([v](double x) { return v * x; }), velm::integral<double>());
    return velm::switchSF(velm::fanout(scaled, rises), [v](const velm::Unit&) { return bouncing(-v); });
}

struct Network {
    std::string name;
    std::function<SF<double, double>()> make;
};

const auto integralD = [] { return velm::integral<double>(); };
const auto derivativeD = [] { return velm::derivative<double>(); };
const auto sumPair = [] { return velm::arr([](const Pair& p) { return p.first + p.second; }); };

const std::vector<Network> networks = {
    {"integral then iPre", [] { return velm::andThen(integralD(), velm::iPre(0.5)); }},
    {"fanout of integral and derivative",
     [] { return velm::andThen(velm::fanout(integralD(), derivativeD()), sumPair()); }},
    {"first and second",
     [] {
         const auto split = velm::fanout(integralD(), velm::identity<double>());
         return velm::andThen(velm::andThen(velm::andThen(split, velm::first<double>(integralD())),
                                            velm::second<double>(velm::iPre(1.0))),
                              sumPair());
     }},
    {"parallel split",
     [] {
         const auto split = velm::arr([](double x) { return Pair(x, -x); });
         return velm::andThen(velm::andThen(split, velm::parallelSplit(integralD(), velm::iPre(0.0))), sumPair());
     }},
    {"running sum through loop",
     [] {
         return velm::loop(velm::andThen(sumPair(), velm::fanout(velm::identity<double>(), velm::iPre(0.0))));
     }},
    {"parB of integrals",
     [] {
         std::vector<SF<double, double>> members;
         for (int i = 0; i < 4; ++i) {
             const double gain = 1.0 + i;
             members.push_back(velm::andThen(velm::arr([gain](double x) { return gain * x; }), integralD()));
         }
         return velm::andThen(velm::parB(members), velm::arr([](const std::vector<double>& v) { return sumOf(v); }));
     }},
    {"user node among library nodes",
     [] {
         return velm::andThen(velm::andThen(velm::andThen(counter(), integralD()), velm::fanout(counter(), velm::iPre(0.0))),
                              sumPair());
     }},
    {"switch to a constant drops the composition",
     [] {
         const auto detect = velm::arr([](double v) {
             return std::pair<double, Event<int>>(v, v > 0.02 ? Event<int>(1) : Event<int>(velm::NoEvent));
         });
         const auto switched = velm::switchSF(velm::andThen(integralD(), detect),
                                              [](const int&) { return velm::constant<double>(-1.0); });
         return velm::andThen(velm::andThen(velm::iPre(0.0), switched), velm::iPre(2.0));
     }},
    {"switch on an after, before and after it fires",
     [] {
         const auto timed = velm::fanout(integralD(), velm::after<double>(0.2, 3.0));
         return velm::switchSF(timed, [](const double& c) {
             return velm::andThen(velm::arr([c](double x) { return c * x; }), velm::andThen(integralD(), velm::iPre(c)));
         });
     }},
    {"switches on edges, again and again", [] { return bouncing(1.0); }},
    {"delayed switch on an after",
     [] {
         return velm::dSwitch(velm::fanout(integralD(), velm::after<double>(0.15, 2.0)),
                              [](const double& c) { return velm::andThen(integralD(), velm::iPre(c)); });
     }},
    {"kSwitch continuing its suspended subordinate",
     [] {
         // The detector fires where the integral passes 0.1; the subordinate goes on from
         // where it was before that sample.
         const auto detector = velm::andThen(velm::arr([](const Pair& p) { return p.second > 0.1; }), velm::edge());
         return velm::kSwitch(velm::andThen(integralD(), velm::iPre(0.0)), detector,
                              [](const SF<double, double>& suspended, const velm::Unit&) {
                                  return velm::andThen(suspended, velm::iPre(5.0));
                              });
     }},
    {"repeatedly beside an integral",
     [] {
         const auto ticks = velm::fanout(integralD(), velm::repeatedly<double>(0.05, 1.0));
         return velm::andThen(ticks, velm::arr([](const std::pair<double, Event<double>>& p) {
                                  return p.first + (p.second.occurs() ? p.second.payload().get() : 0.0);
                              }));
     }},
};

TEST(VelmInPlace, HandedOverStepsGiveTheSameOutputsAsStepsOfKeptNodes)
{
    for (const Network& network : networks) {
        SCOPED_TRACE(network.name);
        const SF<double, double> sf = network.make();
        EXPECT_EQ(run(sf, 40, true), run(sf, 40, false));
    }
}

TEST(VelmInPlace, LibraryNodesHandedOverStepWithoutAllocatingAndStayTheSameNode)
{
    // Compositions, fan-out, first, second, integrals and iPre; no pair is made by arr (a pair
    // kept whole is a block of its own).
    const SF<double, double> sf = networks[2].make();
    StepResult<double, double> r = sf.sfTF(1.0);
    const auto* top = r.node.get().get();
    const std::size_t before = velm::BlockPool::blocksHandedOut();
    for (std::size_t n = 1; n < 20; ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), 0.01, inputAt(n));
        ASSERT_EQ(r.node.get().get(), top);
    }
    EXPECT_EQ(velm::BlockPool::blocksHandedOut(), before);
}

TEST(VelmInPlace, SwitchesAndEventSourcesHandedOverStepWithoutAllocatingAndStayTheSameNode)
{
    // A switch on an after that has not fired yet, over a switch on an edge that has not
    // risen yet (the input stays below 0.5).
    const auto rises = velm::andThen(velm::arr([](double x) { return x > 0.5; }), velm::edge());
    const auto inner = velm::switchSF(velm::fanout(integralD(), rises),
                                      [](const velm::Unit&) { return velm::constant<double>(1.0); });
    const SF<double, double> sf = velm::switchSF(velm::fanout(inner, velm::after<double>(100.0, 2.0)),
                                                 [](const double& c) { return velm::constant<double>(c); });
    StepResult<double, double> r = sf.sfTF(0.0);
    const auto* top = r.node.get().get();
    const std::size_t before = velm::BlockPool::blocksHandedOut();
    for (std::size_t n = 1; n < 20; ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), 0.01, 0.25);
        ASSERT_EQ(r.node.get().get(), top);
    }
    EXPECT_EQ(velm::BlockPool::blocksHandedOut(), before);
}

// The output of a step of `node` with a kept handle: the node's state as it is.
double outputOfStep(const SFNodePtr<double, double>& node) { return node->sfTFStep(0.1, 3.0).output.get(); }

TEST(VelmInPlace, ANodeWithAnotherOwnerIsNotChanged)
{
    const SF<double, double> sf = velm::andThen(integralD(), velm::iPre(0.5));
    const SFNodePtr<double, double> kept = sf.sfTF(1.0).node.get();
    const double expected = outputOfStep(kept);

    // The top node has two owners here: `kept` and the handle handed over.
    velm::stepHandedOver(kept, 0.1, 7.0);
    EXPECT_EQ(outputOfStep(kept), expected);
}

TEST(VelmInPlace, APartWithAnotherOwnerIsNotChanged)
{
    // The parent is handed over by its only owner, but its left part is owned by `part` too.
    const SFNodePtr<double, double> part = velm::integralAux(0.0, 1.0);
    SFNodePtr<double, double> parent = velm::cpAux(part, velm::preAux(0.5));
    const double expected = outputOfStep(part);

    const StepResult<double, double> r = velm::stepHandedOver(std::move(parent), 0.1, 7.0);
    EXPECT_EQ(r.output.get(), 0.5);
    EXPECT_EQ(outputOfStep(part), expected);
}

// A signal function whose every start hands out one result, as `constant` does: its first
// output and one node, deferred (an integral of its input started on 1), made once.
SF<double, double> oneStartForAll()
{
    const SF<double, double> integral = integralD();
    const StepResult<double, double> result{
        velm::SFNodeCell<double, double>::lazy([integral] { return integral.sfTF(1.0).node.get(); }), 0.0};
    return SF<double, double>([result](const Sample<double>&) { return result; });
}

TEST(VelmInPlace, ADeferredNodeThatSeveralPlacesReachIsNotChanged)
{
    // Both members reach the one node through one deferred cell: each steps it as it is.
    const SF<double, double> shared = oneStartForAll();
    const SF<double, double> sf = velm::andThen(velm::parB(std::vector<SF<double, double>>{shared, shared}),
                                                velm::arr([](const std::vector<double>& xs) { return xs.at(0) - xs.at(1); }));
    EXPECT_EQ(run(sf, 12, true), run(sf, 12, false));
    EXPECT_EQ(run(sf, 12, true), std::vector<double>(12, 0.0));
}

// A member that stops on inputs above `limit`.
SF<double, double> failingAbove(double limit, std::string message)
{
    return velm::arr([limit, message](double x) {
        if (x > limit)
            throw velm::Failure(message);
        return x;
    });
}

TEST(VelmInPlace, ParBStepsLikeTheSameCollectionRoutedOneByOne)
{
    // A routing function of its own type takes the general path; Broadcast the direct one.
    const auto routeEach = [](const auto& a, const auto& members) { return velm::broadcast(a, members); };
    std::vector<SF<double, double>> members{velm::andThen(failingAbove(1.0, "first member"), integralD()),
                                            failingAbove(0.5, "second member"), failingAbove(0.5, "third member"),
                                            velm::iPre(4.0)};
    const auto direct = velm::parB(members);
    const auto routed = velm::par<double>(routeEach, members);
    StepResult<double, std::vector<double>> a = direct.sfTF(0.0);
    StepResult<double, std::vector<double>> b = routed.sfTF(0.0);
    const std::vector<double> inputs{0.25, 0.75, 2.0, 0.0};
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        SCOPED_TRACE(n);
        a = velm::stepHandedOver(std::move(a.node).take(), 0.1, inputs[n]);
        b = b.node.get()->sfTFStep(0.1, inputs[n]);
        const std::string message = testsupport::messageOf([&] { a.output.get(); });
        EXPECT_EQ(message, testsupport::messageOf([&] { b.output.get(); }));
        if (message == "<no failure>") {
            EXPECT_EQ(a.output.get(), b.output.get());
        }
    }
    // The first failing member's report is the collection's, whatever members fail after it.
    EXPECT_EQ(testsupport::messageOf([&] { velm::stepHandedOver(std::move(a.node).take(), 0.1, 3.0).output.get(); }),
              "first member");
}

} // namespace
