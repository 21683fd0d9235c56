// Switches that resume what they suspend at their event's sample: kSwitch and dkSwitch
// their subordinate, the parallel and list switches their members. A resumed part takes
// again the step that its switch has just taken: it gives that step's output and runs on
// from its next node as an independent copy wherever the continuation puts it (twice side
// by side, inside a new collection), under every driver; and the step is taken once,
// whatever the type of the input.
#include "Velm.h"
#include "VelmUtilities.h"

#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using testsupport::Driver;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::Unit;
using Doubles = std::vector<double>;

constexpr Driver drivers[] = {Driver::Kept, Driver::HandedOver, Driver::Reactimate, Driver::Embed};

// ---------------------------------------------------------------------------------------
// A part resumed twice runs on as two independent copies

using Members = std::vector<SF<double, double>>;

// s * 2 + x over the list: the outputs told apart by their places.
double folded(const Doubles& xs)
{
    double s = 0.0;
    for (const double x : xs)
        s = s * 2 + x;
    return s;
}

template <class Watched>
SF<std::pair<double, Watched>, Event<Unit>> firesAboveHalf()
{
    return velm::arr([](const std::pair<double, Watched>& x) {
        return x.first > 0.5 ? Event<Unit>(Unit{}) : Event<Unit>(NoEvent);
    });
}

// pSwitchB over one member whose continuation resumes the members twice over (m ++ m).
SF<double, double> doublingPSwitchB(const SF<double, double>& member)
{
    const auto twice = [](const Members& ms, const Unit&) {
        Members both = ms;
        both.insert(both.end(), ms.begin(), ms.end());
        return velm::parB(both);
    };
    return velm::andThen(velm::pSwitchB(Members{member}, firesAboveHalf<Doubles>(), twice), velm::arr(folded));
}

// kSwitch (dkSwitch) whose continuation runs the resumed subordinate twice side by side.
template <bool Delayed>
SF<double, double> doublingKSwitch(const SF<double, double>& subordinate)
{
    const auto twice = [](const SF<double, double>& s, const Unit&) {
        return velm::andThen(velm::parB(Members{s, s}), velm::arr(folded));
    };
    if constexpr (Delayed)
        return velm::dkSwitch(subordinate, firesAboveHalf<double>(), twice);
    else
        return velm::kSwitch(subordinate, firesAboveHalf<double>(), twice);
}

TEST(VelmSwitchResume, APartResumedTwiceRunsOnAsTwoIndependentCopiesUnderEveryDriver)
{
    struct Case {
        const char* what;
        std::function<SF<double, double>(const SF<double, double>&)> level;
        Doubles expected;
    };
    // Both levels fire at sample 0. At sample 1 every copy of the member outputs 3 * 1, so
    // each inner output is 3 * 2 + 3 and the outer one 9 * 2 + 9.
    const Case cases[] = {
        {"pSwitchB in pSwitchB, each resuming m ++ m", doublingPSwitchB, {4.5, 27, 0}},
        {"kSwitch in kSwitch, each resuming parB [s, s]", doublingKSwitch<false>, {4.5, 27, 0}},
        {"dkSwitch in dkSwitch, each resuming parB [s, s]", doublingKSwitch<true>, {0.5, 27, 0}},
    };
    const SF<double, double> member = velm::fby(0.5, velm::arr([](double x) { return x * 3; }));
    for (const Case& c : cases) {
        for (const Driver driver : drivers) {
            EXPECT_EQ(testsupport::outputsUnder(driver, c.level(c.level(member)), Doubles{1, 0, 0}, 0.25), c.expected)
                << c.what << ", " << driver;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Each part steps once per sample, whatever the input type

// Input types of every kind: plain bytes, a string, a long vector, a type without
// operator==, and a type that counts its copies. Each carries a number.
struct Opaque {
    std::string text;
};

struct CopyCounting {
    explicit CopyCounting(double v) : value(v) {}
    CopyCounting(const CopyCounting& other) : value(other.value) { ++copies; }
    CopyCounting& operator=(const CopyCounting& other)
    {
        value = other.value;
        ++copies;
        return *this;
    }

    double value;
    static inline long copies = 0;
};

double numberOf(double x) { return x; }
double numberOf(const std::string& x) { return std::stod(x); }
double numberOf(const Doubles& x) { return x.front(); }
double numberOf(const Opaque& x) { return std::stod(x.text); }
double numberOf(const CopyCounting& x) { return x.value; }

template <class T>
T inputOf(double n)
{
    if constexpr (std::is_same_v<T, double>)
        return n;
    else if constexpr (std::is_same_v<T, std::string>)
        return std::to_string(n);
    else if constexpr (std::is_same_v<T, Doubles>)
        return Doubles(1000, n);
    else if constexpr (std::is_same_v<T, Opaque>)
        return Opaque{std::to_string(n)};
    else
        return CopyCounting(n);
}

// The calls of the counting leaves so far.
int leafCalls = 0;

// The number the switches fire at.
constexpr double firing = 3.0;

// Switch levels over members with input T, each giving the sum of the members' outputs
// and resuming what it suspends at its event: the forms over broadcast, over a routing
// function of the tests' own, and over lists.
template <class T>
struct Levels {
    using Part = SF<T, double>;
    using Parts = std::vector<Part>;
    using Level = Part (*)(const Parts&);
    using Change = velm::CollectionChange<Parts>;

    static Part leaf()
    {
        return velm::arr([](const T& x) {
            ++leafCalls;
            return numberOf(x);
        });
    }

    static auto sum() { return velm::arr([](const Doubles& xs) { return std::accumulate(xs.begin(), xs.end(), 0.0); }); }

    template <class Watched>
    static SF<std::pair<T, Watched>, Event<Unit>> detector()
    {
        return velm::arr([](const std::pair<T, Watched>& x) {
            return numberOf(x.first) == firing ? Event<Unit>(Unit{}) : Event<Unit>(NoEvent);
        });
    }

    // kSwitch (dkSwitch) over the members side by side; the continuation resumes the
    // subordinate inside a collection of one.
    template <bool Delayed>
    static Part kSwitchLevel(const Parts& ms)
    {
        const Part subordinate = velm::andThen(velm::parB(ms), sum());
        const auto resume = [](const Part& s, const Unit&) { return velm::andThen(velm::parB(Parts{s}), sum()); };
        if constexpr (Delayed)
            return velm::dkSwitch(subordinate, detector<double>(), resume);
        else
            return velm::kSwitch(subordinate, detector<double>(), resume);
    }

    template <bool Delayed>
    static Part pSwitchBLevel(const Parts& ms)
    {
        const auto resume = [](const Parts& ss, const Unit&) { return velm::parB(ss); };
        if constexpr (Delayed)
            return velm::andThen(velm::dpSwitchB(ms, detector<Doubles>(), resume), sum());
        else
            return velm::andThen(velm::pSwitchB(ms, detector<Doubles>(), resume), sum());
    }

    // The input paired with a change that keeps the members, at the firing number.
    template <class Whole>
    static auto keepingAtFiring(Whole whole)
    {
        using Input = std::pair<velm::SampleValue<std::invoke_result_t<Whole&, const Sample<T>&>>, Event<Change>>;
        return velm::arrCells<T>([whole](const Sample<T>& x) {
            const Change keep = [](const Parts& ss) { return ss; };
            const bool fires = numberOf(x.get()) == firing;
            return Sample<Input>{whole(x), velm::Cell<Event<Change>>(fires ? Event<Change>(keep) : Event<Change>(NoEvent))};
        });
    }

    static Sample<T> itself(const Sample<T>& x) { return x; }

    template <bool Delayed>
    static Part rpSwitchBLevel(const Parts& ms)
    {
        const auto members = Delayed ? velm::drpSwitchB(ms) : velm::rpSwitchB(ms);
        return velm::andThen(velm::andThen(keepingAtFiring(itself), members), sum());
    }

    // A routing function of the tests' own: every member on the input of the whole.
    struct PassOn {
        template <class Members>
        auto operator()(const Sample<T>& a, const Members& members) const
        {
            std::vector<std::pair<Sample<T>, typename Members::value_type>> routed;
            for (const auto& m : members)
                routed.emplace_back(a, m);
            return routed;
        }
    };

    template <bool Delayed>
    static Part pSwitchLevel(const Parts& ms)
    {
        const auto resume = [](const Parts& ss, const Unit&) { return velm::par<T>(PassOn{}, ss); };
        if constexpr (Delayed)
            return velm::andThen(velm::dpSwitch(PassOn{}, ms, detector<Doubles>(), resume), sum());
        else
            return velm::andThen(velm::pSwitch(PassOn{}, ms, detector<Doubles>(), resume), sum());
    }

    template <bool Delayed>
    static Part rpSwitchLevel(const Parts& ms)
    {
        const auto members = Delayed ? velm::drpSwitch<T>(PassOn{}, ms) : velm::rpSwitch<T>(PassOn{}, ms);
        return velm::andThen(velm::andThen(keepingAtFiring(itself), members), sum());
    }

    // The input made a list of as many elements as there are members.
    static auto listOf(std::size_t n)
    {
        return [n](const Sample<T>& x) { return velm::readySample(std::vector<T>(n, x.get())); };
    }

    template <bool Delayed>
    static Part pSwitchZLevel(const Parts& ms)
    {
        using Inputs = std::vector<T>;
        const auto fires = velm::arr([](const std::pair<Inputs, Doubles>& x) {
            return numberOf(x.first.at(0)) == firing ? Event<Unit>(Unit{}) : Event<Unit>(NoEvent);
        });
        const auto resume = [](const Parts& ss, const Unit&) { return velm::parZ(ss); };
        const auto members = Delayed ? velm::dpSwitchZ(ms, fires, resume) : velm::pSwitchZ(ms, fires, resume);
        const auto lists = velm::arrCells<T>(listOf(ms.size()));
        return velm::andThen(velm::andThen(lists, members), sum());
    }

    template <bool Delayed>
    static Part rpSwitchZLevel(const Parts& ms)
    {
        const auto members = Delayed ? velm::drpSwitchZ(ms) : velm::rpSwitchZ(ms);
        return velm::andThen(velm::andThen(keepingAtFiring(listOf(ms.size())), members), sum());
    }

    struct Form {
        const char* name;
        Level level;
    };

    static constexpr Form forms[] = {
        {"kSwitch", kSwitchLevel<false>},     {"dkSwitch", kSwitchLevel<true>},     {"pSwitchB", pSwitchBLevel<false>},
        {"dpSwitchB", pSwitchBLevel<true>},   {"rpSwitchB", rpSwitchBLevel<false>}, {"drpSwitchB", rpSwitchBLevel<true>},
        {"pSwitch", pSwitchLevel<false>},     {"dpSwitch", pSwitchLevel<true>},     {"rpSwitch", rpSwitchLevel<false>},
        {"drpSwitch", rpSwitchLevel<true>},   {"pSwitchZ", pSwitchZLevel<false>},   {"dpSwitchZ", pSwitchZLevel<true>},
        {"rpSwitchZ", rpSwitchZLevel<false>}, {"drpSwitchZ", rpSwitchZLevel<true>},
    };
};

// What a run of a network gave: the leaves' calls and the output at each sample.
struct CountedRun {
    std::vector<int> leafCallsPerSample;
    Doubles outputs;
};

template <class T>
CountedRun countedRun(const SF<T, double>& network, const Doubles& numbers)
{
    CountedRun run;
    const auto record = [&run](const velm::StepResult<T, double>& r) {
        run.outputs.push_back(r.output.get());
        run.leafCallsPerSample.push_back(std::exchange(leafCalls, 0));
    };
    leafCalls = 0;
    velm::StepResult<T, double> r = network.sfTF(velm::readySample(inputOf<T>(numbers.at(0))));
    record(r);
    for (std::size_t n = 1; n < numbers.size(); ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), 0.1, velm::readySample(inputOf<T>(numbers[n])));
        record(r);
    }
    return run;
}

template <class T>
class VelmSwitchResumeTyped : public testing::Test {};

using InputTypes = testing::Types<double, std::string, Doubles, Opaque, CopyCounting>;
TYPED_TEST_SUITE(VelmSwitchResumeTyped, InputTypes);

// The events come at sample 0 (the first input fires) or at a later sample, and the
// recurring forms fire again at sample 3. Taken again at each level, the leaf's step would
// run 2^(levels - 1) times at an event.
TYPED_TEST(VelmSwitchResumeTyped, NestedLevelsThatFireTogetherStepTheirLeafOnce)
{
    using L = Levels<TypeParam>;
    constexpr int levels = VELM_SANITIZED ? 10 : 14;
    for (const auto& form : L::forms) {
        typename L::Part network = L::leaf();
        for (int i = 1; i < levels; ++i)
            network = form.level({network});
        for (const Doubles& numbers : {Doubles{firing, 1, 2, firing}, Doubles{1, firing, 2, firing}}) {
            const CountedRun run = countedRun(network, numbers);
            EXPECT_EQ(run.leafCallsPerSample, std::vector<int>(numbers.size(), 1)) << form.name;
            EXPECT_EQ(run.outputs, numbers) << form.name;
        }
    }
}

// One level over four members (for kSwitch and dkSwitch, a subordinate running the four
// side by side): each member steps once at the event, as at every other sample.
TYPED_TEST(VelmSwitchResumeTyped, EveryMemberStepsOnceAtTheEvent)
{
    using L = Levels<TypeParam>;
    for (const auto& form : L::forms) {
        const auto network = form.level({L::leaf(), L::leaf(), L::leaf(), L::leaf()});
        const CountedRun run = countedRun(network, Doubles{1, firing, 2, firing});
        EXPECT_EQ(run.leafCallsPerSample, std::vector<int>(4, 4)) << form.name;
        EXPECT_EQ(run.outputs, (Doubles{4, 4 * firing, 8, 4 * firing})) << form.name;
    }
}

} // namespace
