// Random networks of the library's combinators, some of whose functions stop on some
// inputs, each run twice over the same inputs: once reading every output at every sample,
// once reading only some outputs, some of them samples later. Whatever the second run
// reads must be what the first read at that sample, its value or its stop; and no step
// may stop by itself: a stop comes only from a read (of an output, or of the node that the
// next step needs).
//
// The same networks run under every driver (kept handles, handed over, reactimate, embed)
// and with the reuse of the steps that switches have just taken turned off: all give the
// same samples. Nests of switches that fire at one sample and resume what they suspend
// (twice, after a function, in a new collection or a new switch) are among them.
#include "Velm.h"
#include "VelmUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

using Net = SF<double, double>;
using Nets = std::vector<Net>;
using Doubles = std::vector<double>;
using Pair = std::pair<double, double>;

// The combinators a network may be built of, beside its leaves (arr, constant).
enum class Form {
    Sequence,   // a >>> b
    Fanout,     // (a &&& b) >>> combine
    Split,      // split the input, (a *** b) >>> combine
    FirstOf,    // (first a) on (x, x) >>> combine
    SecondOf,   // (second a) on (x, x) >>> combine
    Loop,       // loop over (combine >>> (a &&& (b >>> iPre c)))
    Pre,        // a >>> iPre c
    Fby,        // fby c a: c, then a's outputs a sample late (its node comes deferred)
    Integral,   // a >>> integral
    Accumulate, // events >>> accumBy f 0 >>> hold 0
    Hold,       // events >>> hold c
    Edge,       // a >>> (above a threshold) >>> edgeTag v >>> hold c
    Switch,     // switch (a &&& events) (\c -> b >>> (+ c))
    DSwitch,    // the same with dSwitch
    ParB,       // parB [a, b] >>> sum
    KSwitch,    // kSwitch a (watch >>> events) (\s c -> resumed s c)
    DkSwitch,   // the same with dkSwitch
    PSwitchB,   // pSwitchB [a, b] (watch >>> events) (\ss c -> resumed ss c) >>> fold
    DpSwitchB,  // the same with dpSwitchB
    RpSwitchB,  // (x, change event) >>> rpSwitchB [a, b] >>> fold
    DrpSwitchB, // the same with drpSwitchB
};

// A signal function and how it was made, for the report of a mismatch.
template <class A, class B>
struct MadeSF {
    SF<A, B> sf;
    std::string text;
};

using Made = MadeSF<double, double>;
using MadeEvents = MadeSF<double, Event<double>>;
using MadeCombine = MadeSF<Pair, double>;

// Makes random networks from a seeded generator, so that every run makes the same ones.
class NetworkMaker {
public:
    NetworkMaker(unsigned seed, std::vector<Form> forms) : rng_(seed), forms_(std::move(forms)) {}

    Made network(int depth)
    {
        if (depth == 0 || chance(0.2))
            return leaf();
        const Form form = forms_[pick(forms_.size())];
        switch (form) {
        case Form::Pre:
        case Form::Fby:
        case Form::Integral:
        case Form::Accumulate:
        case Form::Hold:
        case Form::Edge:
            return stateful(form, depth);
        case Form::Switch:
        case Form::DSwitch:
            return switched(form == Form::Switch, depth);
        case Form::KSwitch:
        case Form::DkSwitch:
        case Form::PSwitchB:
        case Form::DpSwitchB:
        case Form::RpSwitchB:
        case Form::DrpSwitchB:
            return resuming(form, network(depth - 1), chance(0.5), depth);
        default:
            return combined(form, depth);
        }
    }

    // A nest of `levels` switches that resume what they suspend, each over the nest below
    // it, above a network of the given depth. Most detectors watch the input alone, so that
    // the levels fire at one sample.
    Made nest(int levels, int depth)
    {
        if (levels == 0)
            return network(depth);
        constexpr Form switches[] = {Form::KSwitch,  Form::DkSwitch,  Form::PSwitchB,
                                     Form::DpSwitchB, Form::RpSwitchB, Form::DrpSwitchB};
        const Form form = switches[pick(std::size(switches))];
        return resuming(form, nest(levels - 1, depth), chance(0.85), depth);
    }

private:
    // One of the switches that resume what they suspend, over `a`; `together`: its detector
    // watches the input alone.
    Made resuming(Form form, const Made& a, bool together, int depth)
    {
        switch (form) {
        case Form::KSwitch:
        case Form::DkSwitch:
            return suspendingOne(form == Form::KSwitch, a, together, depth);
        case Form::PSwitchB:
        case Form::DpSwitchB:
            return suspendingMembers(form == Form::PSwitchB, a, together, depth);
        default:
            return changingMembers(form == Form::RpSwitchB, a, depth);
        }
    }

    // Networks combined by a combinator without state of its own (two of them; one for
    // first and second), or by a loop through a delay.
    Made combined(Form form, int depth)
    {
        switch (form) {
        case Form::Sequence: {
            const Made a = network(depth - 1);
            const Made b = network(depth - 1);
            return {velm::andThen(a.sf, b.sf), "(" + a.text + " >>> " + b.text + ")"};
        }
        case Form::Fanout: {
            const Made a = network(depth - 1);
            const Made b = network(depth - 1);
            const MadeCombine c = combine();
            return {velm::andThen(velm::fanout(a.sf, b.sf), c.sf), "((" + a.text + " &&& " + b.text + ") >>> " + c.text + ")"};
        }
        case Form::Split: {
            const Made a = network(depth - 1);
            const Made b = network(depth - 1);
            const MadeCombine c = combine();
            const auto halves = velm::arr([](double x) { return Pair{x, x * 0.5 - 0.25}; });
            return {velm::andThen(velm::andThen(halves, velm::parallelSplit(a.sf, b.sf)), c.sf),
                    "(halves >>> (" + a.text + " *** " + b.text + ") >>> " + c.text + ")"};
        }
        case Form::FirstOf:
        case Form::SecondOf: {
            const Made a = network(depth - 1);
            const MadeCombine c = combine();
            const auto twice = velm::arr([](double x) { return Pair{x, x}; });
            const bool first = form == Form::FirstOf;
            const auto part = first ? velm::first<double>(a.sf) : velm::second<double>(a.sf);
            return {velm::andThen(velm::andThen(twice, part), c.sf),
                    std::string(first ? "(first " : "(second ") + a.text + " >>> " + c.text + ")"};
        }
        case Form::Loop: {
            const Made a = network(depth - 1);
            const Made b = network(depth - 1);
            const MadeCombine c = combine();
            const double c0 = value();
            const auto inner = velm::andThen(c.sf, velm::fanout(a.sf, velm::andThen(b.sf, velm::iPre(c0))));
            return {velm::loop(inner),
                    "loop (" + c.text + " >>> (" + a.text + " &&& (" + b.text + " >>> iPre " + number(c0) + ")))"};
        }
        case Form::ParB: {
            const Made a = network(depth - 1);
            const Made b = network(depth - 1);
            const auto sum = velm::arr([](const std::vector<double>& xs) { return xs.at(0) + xs.at(1); });
            return {velm::andThen(velm::parB(std::vector<Net>{a.sf, b.sf}), sum),
                    "(parB [" + a.text + ", " + b.text + "] >>> sum)"};
        }
        default:
            return leaf();
        }
    }

    // A network followed by a node with state: a delay, an integral, an accumulator or a
    // hold of its events.
    Made stateful(Form form, int depth)
    {
        switch (form) {
        case Form::Pre: {
            const Made a = network(depth - 1);
            const double c0 = value();
            return {velm::andThen(a.sf, velm::iPre(c0)), "(" + a.text + " >>> iPre " + number(c0) + ")"};
        }
        case Form::Fby: {
            const Made a = network(depth - 1);
            const double c0 = value();
            return {velm::fby(c0, a.sf), "fby " + number(c0) + " " + a.text};
        }
        case Form::Integral: {
            const Made a = network(depth - 1);
            return {velm::andThen(a.sf, velm::integral<double>()), "(" + a.text + " >>> integral)"};
        }
        case Form::Accumulate: {
            const MadeEvents e = events(depth - 1);
            const PairFunction f = pairFunction();
            const auto sum = velm::accumBy<double>([g = f.f](double s, double a) { return g(Pair{s, a}); }, 0.0);
            return {velm::andThen(velm::andThen(e.sf, sum), velm::hold(0.0)),
                    "(" + e.text + " >>> accumBy " + f.text + " 0 >>> hold 0)"};
        }
        case Form::Hold: {
            const MadeEvents e = events(depth - 1);
            const double c0 = value();
            return {velm::andThen(e.sf, velm::hold(c0)), "(" + e.text + " >>> hold " + number(c0) + ")"};
        }
        case Form::Edge: {
            const Made a = network(depth - 1);
            const double limit = value();
            const double v = value();
            const auto above = velm::arr([limit](double x) { return x > limit; });
            return {velm::andThen(velm::andThen(velm::andThen(a.sf, above), velm::edgeTag(v)), velm::hold(0.0)),
                    "(" + a.text + " >>> (> " + number(limit) + ") >>> edgeTag " + number(v) + " >>> hold 0)"};
        }
        default:
            return leaf();
        }
    }

    // switch or dSwitch over a network, watching events of another one; the replacement is
    // a third network plus the event's payload.
    Made switched(bool immediate, int depth)
    {
        const Made a = network(depth - 1);
        const MadeEvents e = events(depth - 1);
        const Made b = network(depth - 1);
        const auto replacement = [b = b.sf](double c) {
            return velm::andThen(b, velm::arr([c](double y) { return y + c; }));
        };
        const auto watched = velm::fanout(a.sf, e.sf);
        return {immediate ? velm::switchSF(watched, replacement) : velm::dSwitch(watched, replacement),
                std::string(immediate ? "switch (" : "dSwitch (") + a.text + " &&& " + e.text + ") (\\c -> " + b.text +
                    " >>> (+ c))"};
    }

    // kSwitch or dkSwitch over a; the detector watches the input and the subordinate's
    // output, or only the input (so that the levels of a nest fire at one sample). The continuation resumes the suspended subordinate: as it is (so that it
    // takes again the step the switch has just taken), after (+ c), twice side by side,
    // inside a new switch that fires at once, or on another input; or drops it.
    Made suspendingOne(bool immediate, const Made& a, bool together, int depth)
    {
        const MadeDetector<double> d = detector<double>([](double y) { return y; }, together, depth);
        const Made b = network(depth - 1);
        const std::size_t resume = pick(7);
        const auto resumed = [resume, b = b.sf](const Net& s, double c) -> Net {
            const auto plusC = velm::arr([c](double y) { return y + c; });
            switch (resume) {
            case 0:
                return s;
            case 1:
                return velm::andThen(s, plusC);
            case 2:
                return velm::andThen(b, plusC);
            case 3:
                return velm::andThen(velm::parB(Nets{s, s}), fold());
            case 4:
                return velm::andThen(velm::parB(Nets{velm::andThen(s, plusC), s}), fold());
            case 5: {
                const auto twice = [](const Net& s2, double) { return velm::andThen(velm::parB(Nets{s2, s2}), fold()); };
                return velm::kSwitch(s, inputAboveOne<double>(), twice);
            }
            default:
                return velm::andThen(plusC, s);
            }
        };
        const std::string resumedText = std::array{"s",
                                                   "s >>> (+ c)",
                                                   "b >>> (+ c)",
                                                   "parB [s, s] >>> fold",
                                                   "parB [s >>> (+ c), s] >>> fold",
                                                   "kSwitch s (input > 1) (\\s2 c2 -> parB [s2, s2] >>> fold)",
                                                   "(+ c) >>> s"}[resume];
        const std::string text = std::string(immediate ? "kSwitch " : "dkSwitch ") + a.text + " (" + d.text +
                                 ") (\\s c -> " + resumedText + ") with b = " + b.text;
        return {immediate ? velm::kSwitch(a.sf, d.sf, resumed) : velm::dkSwitch(a.sf, d.sf, resumed), text};
    }

    // pSwitchB or dpSwitchB over a and a network, the detector watching the input and the
    // first member's output, or only the input. The continuation resumes the suspended members:
    // as they are, twice over, after (+ c), reversed, or inside a new collection switch that
    // fires at once; or drops them.
    Made suspendingMembers(bool immediate, const Made& a, bool together, int depth)
    {
        const Made b = network(depth - 1);
        const MadeDetector<Doubles> d = detector<Doubles>([](const Doubles& ys) { return ys.at(0); }, together, depth);
        const std::size_t resume = pick(6);
        const auto resumed = [resume, a = a.sf, b = b.sf](const Nets& ss, double c) -> SF<double, Doubles> {
            const auto plusC = velm::arr([c](double y) { return y + c; });
            Nets next;
            switch (resume) {
            case 0:
                return velm::parB(ss);
            case 1:
                next = ss;
                next.insert(next.end(), ss.begin(), ss.end());
                return velm::parB(next);
            case 2:
                for (const Net& s : ss)
                    next.push_back(velm::andThen(s, plusC));
                return velm::parB(next);
            case 3:
                return velm::parB(Nets{velm::andThen(b, plusC), a});
            case 4: {
                next = ss;
                next.insert(next.end(), ss.begin(), ss.end());
                const auto again = [](const Nets& ss2, double) { return velm::parB(ss2); };
                return velm::pSwitchB(next, inputAboveOne<Doubles>(), again);
            }
            default:
                return velm::parB(Nets(ss.rbegin(), ss.rend()));
            }
        };
        const std::string resumedText = std::array{"parB ss",
                                                   "parB (ss ++ ss)",
                                                   "parB (map (>>> (+ c)) ss)",
                                                   "parB [b >>> (+ c), a]",
                                                   "pSwitchB (ss ++ ss) (input > 1) (\\ss2 c2 -> parB ss2)",
                                                   "parB (reverse ss)"}[resume];
        const Nets members{a.sf, b.sf};
        const auto switched =
            immediate ? velm::pSwitchB(members, d.sf, resumed) : velm::dpSwitchB(members, d.sf, resumed);
        return {velm::andThen(switched, fold()),
                std::string(immediate ? "(pSwitchB [" : "(dpSwitchB [") + a.text + ", " + b.text + "] (" + d.text +
                    ") (\\ss c -> " + resumedText + ") >>> fold)"};
    }

    // rpSwitchB or drpSwitchB over a and a network, changed where the input is above 1 (so
    // at many samples; the collection keeps its length): kept, reversed, the first member
    // twice in place of the last, or the first member dropped and a new network added.
    Made changingMembers(bool immediate, const Made& a, int depth)
    {
        const Made b = network(depth - 1);
        const Made added = network(depth - 1);
        const std::size_t choice = pick(4);
        const velm::CollectionChange<Nets> change = [choice, added = added.sf](const Nets& ss) {
            Nets next;
            switch (choice) {
            case 0:
                return ss;
            case 1:
                return Nets(ss.rbegin(), ss.rend());
            case 2:
                next = ss;
                if (!next.empty())
                    next.back() = next.front();
                return next;
            default:
                if (!ss.empty())
                    next.assign(ss.begin() + 1, ss.end());
                next.push_back(added);
                return next;
            }
        };
        using Input = velm::RPSwitchInput<double, Nets>;
        const auto changing = velm::arr([change](double x) {
            return Input(x, x > 1.0 ? Event(change) : Event<velm::CollectionChange<Nets>>(NoEvent));
        });
        const std::string changeText = std::array<std::string, 4>{"keep", "reverse", "init ss ++ [head ss]", "tail ++ [" + added.text + "]"}[choice];
        const Nets members{a.sf, b.sf};
        const auto switched = immediate ? velm::rpSwitchB(members) : velm::drpSwitchB(members);
        return {velm::andThen(velm::andThen(changing, switched), fold()),
                "((x, " + changeText + " where x > 1) >>> " +
                    (immediate ? "rpSwitchB [" : "drpSwitchB [") + a.text + ", " + b.text + "] >>> fold)"};
    }

    // A detector of a switch over outputs of type W: the input where it is above 1
    // (`together`), or events of a network watching the input plus half of `watched` of the
    // outputs.
    template <class W>
    struct MadeDetector {
        SF<std::pair<double, W>, Event<double>> sf;
        std::string text;
    };

    template <class W, class Watched>
    MadeDetector<W> detector(Watched watched, bool together, int depth)
    {
        if (together)
            return {inputAboveOne<W>(), "input > 1"};
        const MadeEvents e = events(depth - 1);
        const auto watch = velm::arr([watched](const std::pair<double, W>& p) { return p.first + 0.5 * watched(p.second); });
        return {velm::andThen(watch, e.sf), "(x + 0.5 first output) >>> " + e.text};
    }

    template <class W>
    static SF<std::pair<double, W>, Event<double>> inputAboveOne()
    {
        return velm::arr([](const std::pair<double, W>& p) { return p.first > 1.0 ? Event(p.first) : Event<double>(NoEvent); });
    }

    // s * 0.5 + y over the outputs of a collection, of whatever length.
    static SF<Doubles, double> fold()
    {
        return velm::arr([](const Doubles& ys) {
            double s = 0.0;
            for (const double y : ys)
                s = s * 0.5 + y;
            return s;
        });
    }

    // arr of an affine function, arr of a function that stops on some inputs, or constant.
    Made leaf()
    {
        const double a = value();
        const double b = value();
        switch (pick(4)) {
        case 0:
        case 1:
            return {velm::arr([a, b](double x) { return a * x + b; }), "(" + number(a) + " x + " + number(b) + ")"};
        case 2: {
            const std::string stop = nextStop();
            const double limit = 1.0 + value() * 0.75;
            return {velm::arr([a, stop, limit](double x) { return stopsNear(limit, stop, a * x); }),
                    "(" + number(a) + " x, " + stop + " near " + number(limit) + ")"};
        }
        default:
            return {velm::constant<double>(a), "constant " + number(a)};
        }
    }

    // The events of a network's output: Event x where x passes a test, or the stop of a
    // function that stops on some inputs.
    MadeEvents events(int depth)
    {
        const Made a = network(depth);
        const double limit = 1.0 + value() * 0.75;
        const auto occurs = [](double x) { return std::fmod(std::fabs(x), 1.0) > 0.5; };
        switch (pick(4)) {
        case 0:
        case 1: {
            const auto test = velm::arr([occurs](double x) { return occurs(x) ? Event(x) : Event<double>(NoEvent); });
            return {velm::andThen(a.sf, test), "(" + a.text + " >>> Event)"};
        }
        case 2: {
            // The whole event is the stop.
            const std::string stop = nextStop();
            const auto test = velm::arr([occurs, limit, stop](double x) {
                return occurs(x) ? Event(stopsNear(limit, stop, x)) : Event<double>(NoEvent);
            });
            return {velm::andThen(a.sf, test), "(" + a.text + " >>> Event, " + stop + " near " + number(limit) + ")"};
        }
        default: {
            // The event occurs; its payload is the stop.
            const std::string stop = nextStop();
            const auto test = velm::arr([occurs, limit, stop](double x) {
                if (!occurs(x))
                    return Event<double>(NoEvent);
                return Event(velm::Cell<double>::now([&] { return stopsNear(limit, stop, x); }));
            });
            return {velm::andThen(a.sf, test),
                    "(" + a.text + " >>> Event of payload " + stop + " near " + number(limit) + ")"};
        }
        }
    }

    // A signal function from a pair to a number: a sum that reads both components, the one
    // or the other component passed on unread, or a sum that stops on some inputs.
    MadeCombine combine()
    {
        const PairFunction f = pairFunction();
        switch (pick(3)) {
        case 0:
            return {velm::arrCells([](const Sample<Pair>& p) { return p.first; }), "fst"};
        case 1:
            return {velm::arrCells([](const Sample<Pair>& p) { return p.second; }), "snd"};
        default:
            return {velm::arr(f.f), f.text};
        }
    }

    // A plain function of a pair, perhaps stopping on some inputs.
    struct PairFunction {
        std::function<double(const Pair&)> f;
        std::string text;
    };

    PairFunction pairFunction()
    {
        const double a = value();
        if (chance(0.5))
            return {[a](const Pair& p) { return p.first + a * p.second; }, "(x + " + number(a) + " y)"};
        const std::string stop = nextStop();
        const double limit = 1.0 + value() * 0.75;
        return {[a, stop, limit](const Pair& p) { return stopsNear(limit, stop, p.first + a * p.second); },
                "(x + " + number(a) + " y, " + stop + " near " + number(limit) + ")"};
    }

    // x, or the stop `stop` where |x| modulo 2 lies in [limit, limit + 1/4): some values of
    // all sizes stop, most do not.
    static double stopsNear(double limit, const std::string& stop, double x)
    {
        const double m = std::fmod(std::fabs(x), 2.0);
        if (m >= limit && m < limit + 0.25)
            throw Failure(stop);
        return x;
    }

    std::string nextStop() { return "stop " + std::to_string(++stops_); }

    // A number in [-1, 1) in steps of 1/8, exact in the texts.
    double value() { return static_cast<double>(static_cast<int>(pick(16)) - 8) / 8; }

    static std::string number(double x)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        return text;
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    std::mt19937 rng_;
    std::vector<Form> forms_;
    int stops_ = 0;
};

// The outputs of a whole network under test: three networks side by side.
using Outputs = std::pair<double, std::pair<double, double>>;
using Whole = SF<double, Outputs>;
constexpr std::size_t outputCount = 3;

// What reading output k of a sample gives: its value, bit for bit, or its stop.
std::string readOutput(const Sample<Outputs>& out, std::size_t k)
{
    const velm::Cell<double>& cell = k == 0 ? out.first : k == 1 ? out.second.first : out.second.second;
    try {
        char text[40];
        std::snprintf(text, sizeof text, "%a", cell.get());
        return text;
    } catch (const Failure& stop) {
        return "stop: " + stop.message();
    }
}

// The node of the next step read from `r`: empty with its stop in `stop` when that read stops.
velm::SFNodePtr<double, Outputs> nextNodeOf(StepResult<double, Outputs>&& r, std::string& stop)
{
    try {
        return std::move(r.node).take();
    } catch (const Failure& failure) {
        stop = "stop: " + failure.message();
        return nullptr;
    }
}

// What the run that reads everything saw.
struct FullRun {
    std::vector<std::array<std::string, outputCount>> outputs;  // per sample reached
    std::string nodeStop;  // the stop of reading the node for sample outputs.size(), if any
};

// The inputs of a run: input samples, and the time step before each later one.
struct Inputs {
    std::vector<double> x;
    std::vector<TimeStep> dt;
};

// Steps the network, reporting a step that stops by itself (no read asked for it).
StepResult<double, Outputs> stepped(velm::SFNodePtr<double, Outputs> node, const Inputs& in, std::size_t n,
                                    bool handedOver, const std::string& text)
{
    const Sample<double> x = velm::readySample(in.x[n]);
    try {
        if (handedOver)
            return velm::stepHandedOver(std::move(node), in.dt[n], x);
        return node->sfTFStep(in.dt[n], x);
    } catch (const Failure& stop) {
        ADD_FAILURE() << "the step of sample " << n << " stopped with \"" << stop.message() << "\"\n" << text;
        throw;
    }
}

// Reads every output of every sample as soon as the sample is stepped, in order; the
// driver keeps each node it steps, or hands it over.
FullRun readingEverything(const Whole& sf, const Inputs& in, const std::string& text, bool handedOver = false)
{
    FullRun run;
    StepResult<double, Outputs> r = sf.sfTF(velm::readySample(in.x[0]));
    for (std::size_t n = 0;; ++n) {
        std::array<std::string, outputCount> read;
        for (std::size_t k = 0; k < outputCount; ++k)
            read[k] = readOutput(r.output, k);
        run.outputs.push_back(read);
        if (n + 1 == in.x.size())
            return run;
        auto node = nextNodeOf(std::move(r), run.nodeStop);
        if (!node)
            return run;
        r = stepped(std::move(node), in, n + 1, handedOver, text);
    }
}

// Reads only some outputs, in a random order, some of them after later steps, and steps
// as a driver loop does (handing the node over); compares each read with `full`.
void readingSome(const Whole& sf, const Inputs& in, const FullRun& full, std::mt19937& rng, const std::string& text)
{
    struct Pending {
        std::size_t sample;
        std::size_t output;
        std::size_t readAt;  // the sample after whose step it is read
    };
    std::vector<Sample<Outputs>> outputs;
    std::vector<Pending> pending;
    const auto readDue = [&](std::size_t now) {
        std::shuffle(pending.begin(), pending.end(), rng);
        std::erase_if(pending, [&](const Pending& p) {
            if (p.readAt > now)
                return false;
            EXPECT_EQ(readOutput(outputs[p.sample], p.output), full.outputs[p.sample][p.output])
                << "output " << p.output << " of sample " << p.sample << ", read after sample " << now << "\n"
                << text;
            return true;
        });
    };
    StepResult<double, Outputs> r = sf.sfTF(velm::readySample(in.x[0]));
    for (std::size_t n = 0;; ++n) {
        outputs.push_back(r.output);
        for (std::size_t k = 0; k < outputCount; ++k) {
            const std::size_t choice = std::uniform_int_distribution<std::size_t>(0, 3)(rng);
            if (choice == 0)
                pending.push_back({n, k, n});
            else if (choice == 1)
                pending.push_back({n, k, std::uniform_int_distribution<std::size_t>(n, in.x.size())(rng)});
        }
        readDue(n);
        std::string nodeStop;
        if (n + 1 == full.outputs.size()) {
            // Where the full run ended, this one ends too, and with the same stop.
            if (n + 1 < in.x.size())
                nextNodeOf(std::move(r), nodeStop);
            EXPECT_EQ(nodeStop, full.nodeStop) << "reading the node for sample " << n + 1 << "\n" << text;
            readDue(in.x.size());
            return;
        }
        auto node = nextNodeOf(std::move(r), nodeStop);
        if (!node) {
            ADD_FAILURE() << "reading the node for sample " << n + 1 << " stopped with \"" << nodeStop << "\"\n" << text;
            return;
        }
        r = stepped(std::move(node), in, n + 1, true, text);
    }
}

bool operator==(const FullRun& a, const FullRun& b) { return a.outputs == b.outputs && a.nodeStop == b.nodeStop; }

std::ostream& operator<<(std::ostream& out, const FullRun& run)
{
    for (const auto& sample : run.outputs)
        out << "[" << sample[0] << ", " << sample[1] << ", " << sample[2] << "] ";
    return out << (run.nodeStop.empty() ? "" : "then ") << run.nodeStop;
}

// The full run of a driver that reads the whole output sample before it goes on, as
// reactimate does: it ends at the first stop of an output (the first component first) or
// of the node.
FullRun endingAtTheFirstStop(const FullRun& full)
{
    FullRun run;
    for (const auto& sample : full.outputs) {
        for (const std::string& out : sample) {
            if (out.starts_with("stop: ")) {
                run.nodeStop = out;
                return run;
            }
        }
        run.outputs.push_back(sample);
    }
    run.nodeStop = full.nodeStop;
    return run;
}

std::string bitsOf(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// What reactimate hands to actuate, until its first stop.
FullRun underReactimate(const Whole& sf, const Inputs& in)
{
    FullRun run;
    std::size_t next = 1;
    const auto sense = [&](bool) {
        const std::size_t n = next++;
        return std::pair(in.dt[n], std::optional<double>(in.x[n]));
    };
    const auto actuate = [&](bool, const Outputs& out) {
        run.outputs.push_back({bitsOf(out.first), bitsOf(out.second.first), bitsOf(out.second.second)});
        return run.outputs.size() == in.x.size();
    };
    try {
        velm::reactimate([&] { return in.x[0]; }, sense, actuate, sf);
    } catch (const Failure& stop) {
        run.nodeStop = "stop: " + stop.message();
    }
    return run;
}

// What embed gives over the recorded inputs, every output read afterwards; embed itself
// reads only the nodes (and the outermost part of each output, here the pair), so it
// stops only where the full run stopped reading a node.
FullRun underEmbed(const Whole& sf, const Inputs& in)
{
    velm::RecordedInput<double> recorded{in.x[0], {}};
    for (std::size_t n = 1; n < in.x.size(); ++n)
        recorded.second.emplace_back(in.dt[n], in.x[n]);
    FullRun run;
    try {
        for (const Sample<Outputs>& out : velm::embed(sf, recorded))
            run.outputs.push_back({readOutput(out, 0), readOutput(out, 1), readOutput(out, 2)});
    } catch (const Failure& stop) {
        run.nodeStop = "stop: " + stop.message();
    }
    return run;
}

// The full run as embed sees it: everything, or only the stop of a node.
FullRun asEmbedSeesIt(const FullRun& full)
{
    if (full.nodeStop.empty())
        return full;
    return {{}, full.nodeStop};
}

// The full run with the reuse of taken steps turned off: every resumed subordinate and
// member steps again.
FullRun withoutReusedSteps(const Whole& sf, const Inputs& in, const std::string& text)
{
    struct Off {
        Off() { velm::detail::reuseTakenSteps = false; }
        ~Off() { velm::detail::reuseTakenSteps = true; }
    } off;
    return readingEverything(sf, in, text);
}

struct PropertyCase {
    const char* what;
    std::vector<Form> forms;
    unsigned seed;
    int nestLevels = 0;  // networks are nests of this many switch levels over networks of these forms
};

// Runs `check(sf, inputs, text)` on random networks of each kind.
template <class Check>
void onRandomNetworks(Check check)
{
    // Under the sanitizers fewer and smaller networks: the same kinds of case, cheaper.
    constexpr int networks = VELM_SANITIZED ? 40 : 400;
    constexpr int depth = VELM_SANITIZED ? 3 : 4;
    constexpr std::size_t samples = 12;
    const PropertyCase cases[] = {
        {"pure and stateless combinators", {Form::Sequence, Form::Fanout, Form::Split, Form::FirstOf, Form::SecondOf}, 1},
        {"delays and integrals", {Form::Sequence, Form::Fanout, Form::Pre, Form::Integral}, 2},
        {"feedback loops", {Form::Sequence, Form::Fanout, Form::Loop, Form::Pre}, 3},
        {"events, accumulators and holds", {Form::Sequence, Form::Fanout, Form::Accumulate, Form::Hold, Form::Edge}, 4},
        {"accumulators inside loops", {Form::Loop, Form::Accumulate, Form::Hold, Form::Edge}, 5},
        {"switches", {Form::Sequence, Form::Fanout, Form::Switch, Form::DSwitch, Form::Accumulate}, 6},
        {"parallel collections", {Form::Sequence, Form::ParB, Form::Accumulate, Form::Loop}, 7},
        {"everything",
         {Form::Sequence, Form::Fanout, Form::Split, Form::FirstOf, Form::SecondOf, Form::Loop, Form::Pre,
          Form::Integral, Form::Accumulate, Form::Hold, Form::Edge, Form::Switch, Form::DSwitch, Form::ParB},
         8},
        {"switches that suspend their subordinates",
         {Form::Sequence, Form::Fanout, Form::Pre, Form::Fby, Form::KSwitch, Form::DkSwitch, Form::PSwitchB,
          Form::DpSwitchB, Form::RpSwitchB, Form::DrpSwitchB},
         9},
        {"nests of switches resuming what they suspend", {Form::Sequence, Form::Fanout, Form::Fby, Form::Pre, Form::Integral}, 10, 3},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkMaker maker(c.seed, c.forms);
        std::mt19937 rng(c.seed);
        for (int i = 0; i < networks; ++i) {
            const auto make = [&] { return c.nestLevels > 0 ? maker.nest(c.nestLevels, depth - 2) : maker.network(depth); };
            const Made a = make();
            const Made b = make();
            const Made d = make();
            const Whole sf = velm::fanout(a.sf, velm::fanout(b.sf, d.sf));
            const std::string text = "network " + std::to_string(i) + ":\n  " + a.text + "\n  " + b.text + "\n  " + d.text;
            Inputs in;
            for (std::size_t n = 0; n < samples; ++n) {
                in.x.push_back(std::uniform_real_distribution<double>(0.0, 2.0)(rng));
                in.dt.push_back(std::array{0.05, 0.1, 0.2}[std::uniform_int_distribution<std::size_t>(0, 2)(rng)]);
            }
            try {
                check(sf, in, rng, text);
            } catch (const Failure&) {
                // a step stopped by itself; reported where it stopped
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ReadingProperty, WhatADriverReadsDoesNotDependOnWhatElseItReadsOrWhen)
{
    onRandomNetworks([](const Whole& sf, const Inputs& in, std::mt19937& rng, const std::string& text) {
        const FullRun full = readingEverything(sf, in, text);
        readingSome(sf, in, full, rng, text);
    });
}

// Kept handles, handed over, reactimate and embed give the same samples, and so does the
// library without the reuse of the steps that switches have just taken.
TEST(ReadingProperty, EveryDriverGivesWhatKeptHandlesGiveWithOrWithoutReusedSteps)
{
    onRandomNetworks([](const Whole& sf, const Inputs& in, std::mt19937&, const std::string& text) {
        const FullRun full = readingEverything(sf, in, text);
        EXPECT_EQ(readingEverything(sf, in, text, true), full) << "handed over\n" << text;
        EXPECT_EQ(underReactimate(sf, in), endingAtTheFirstStop(full)) << "reactimate\n" << text;
        EXPECT_EQ(underEmbed(sf, in), asEmbedSeesIt(full)) << "embed\n" << text;
        EXPECT_EQ(withoutReusedSteps(sf, in, text), full) << "without reused steps\n" << text;
    });
}

} // namespace
