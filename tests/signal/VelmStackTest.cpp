// Deep networks run on the caller's thread: once a stack is used up, the recursion goes on
// on a stack segment of the same thread, reused from step to step, and an exception thrown
// deep down reaches the caller with its message.
#include "Velm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#if VELM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using velm::SF;
using velm::StepResult;
using velm::TimeStep;

constexpr TimeStep dt = 0.01;

// Chains are shorter under the sanitizers, whose frames are larger and slower; both sizes
// need several stack segments.
constexpr int shallowDepth = 20000;
constexpr int deepDepth = VELM_SANITIZED ? 100000 : 1000000;

// Set on the thread that runs a test; a function that runs on another thread sees 0.
thread_local int callersMarker = 0;

// True while the library's window is on one of this thread's stack segments: in a user
// function, while it runs on one.
bool onASegment()
{
    return velm::detail::windowUse != nullptr && velm::detail::windowUse != &velm::detail::ownStackOfThread.use;
}

// Minor page faults of this thread so far: a memory page touched for the first time.
long pageFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

int threadsOfThisProcess()
{
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++threads;
    return threads;
}

// What the user functions placed along a chain saw of the thread they ran on.
struct Sightings {
    std::thread::id caller = std::this_thread::get_id();
    int calls = 0;
    int onOtherThread = 0;   // calls on another thread than the caller's
    int withoutMarker = 0;   // calls that did not see the caller's thread_local marker
    int onSegment = 0;       // calls on one of the caller's stack segments
    int mostThreads = 0;     // the most entries of /proc/self/task that a call saw
    long faultsBeforeStep = 0;  // this thread's page faults before the latest step began
    long faultsOfLastStep = 0;  // the page faults of the last step that ended

    void record()
    {
        ++calls;
        onOtherThread += std::this_thread::get_id() != caller ? 1 : 0;
        withoutMarker += callersMarker != 1 ? 1 : 0;
        onSegment += onASegment() ? 1 : 0;
        mostThreads = std::max(mostThreads, threadsOfThisProcess());
    }

    void nextSample() { faultsBeforeStep = pageFaultsOfThisThread(); }
    void stepEnded() { faultsOfLastStep = pageFaultsOfThisThread() - faultsBeforeStep; }
};

// `depth` composed nodes: delays, with a function that records what it sees at the deepest
// level and at 19 more levels spread over the chain.
SF<double, double> recordedChain(int depth, Sightings& seen)
{
    const auto recording = velm::arr([&seen](double x) {
        seen.record();
        return x;
    });
    const int spacing = depth / 20;
    SF<double, double> chain = recording;
    for (int level = 1; level < depth; ++level)
        chain = velm::andThen(chain, level % spacing == 0 ? recording : velm::iPre(0.0));
    return chain;
}

// Starts `sf` and steps it `steps` times, the caller keeping each node, as a switch does.
void startAndStep(const SF<double, double>& sf, int steps, Sightings& seen)
{
    StepResult<double, double> r = sf.sfTF(1.0);
    for (int n = 1; n <= steps; ++n) {
        seen.nextSample();
        r = r.node.get()->sfTFStep(dt, 1.0 + n);
        (void)r.output.get();
        seen.stepEnded();
    }
}

// Runs `sf` under reactimate for 1 + `steps` samples.
void reactimateSteps(const SF<double, double>& sf, int steps, Sightings& seen)
{
    int actuated = 0;
    velm::reactimate([] { return 1.0; },
                     [&](bool) {
                         seen.nextSample();
                         return std::pair<TimeStep, std::optional<double>>{dt, 2.0};
                     },
                     [&](bool, double) {
                         seen.stepEnded();
                         return ++actuated > steps;
                     },
                     sf);
}

struct DeepRun {
    const char* what;
    int depth;
    void (*run)(const SF<double, double>&, int, Sightings&);
};

void PrintTo(const DeepRun& run, std::ostream* out) { *out << run.what; }

class VelmStackDeepRun : public testing::TestWithParam<DeepRun> {};

TEST_P(VelmStackDeepRun, EveryUserFunctionRunsOnTheCallersThreadWhichStartsNoOther)
{
    const DeepRun& run = GetParam();
    callersMarker = 1;
    Sightings seen;
    const SF<double, double> chain = recordedChain(run.depth, seen);
    const int threadsBefore = threadsOfThisProcess();
    run.run(chain, 3, seen);

    EXPECT_EQ(seen.calls, 20 * 4);
    EXPECT_GT(seen.onSegment, 0) << "the chain is not deep enough to need a stack segment";
    EXPECT_EQ(seen.onOtherThread, 0);
    EXPECT_EQ(seen.withoutMarker, 0);
    EXPECT_EQ(seen.mostThreads, threadsBefore);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
    // A stack segment mapped anew would fault in every page of the stack a step used on
    // it, hundreds per segment: once the network is steady, a step touches memory it has
    // touched before. The allocator may still fault in a page or two where its heap grows
    // back after a trim. (Under the sanitizers their allocators and shadow memory touch
    // fresh pages at every step.)
    constexpr long pagesOfABudget = static_cast<long>(velm::detail::stackBudget / 4096);
    if (!VELM_SANITIZED) {
        EXPECT_LT(seen.faultsOfLastStep, pagesOfABudget / 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, VelmStackDeepRun,
                         testing::Values(DeepRun{"Shallow_StepsKeepingNodes", shallowDepth, startAndStep},
                                         DeepRun{"Shallow_Reactimate", shallowDepth, reactimateSteps},
                                         DeepRun{"Deep_Reactimate", deepDepth, reactimateSteps}),
                         [](const testing::TestParamInfo<DeepRun>& info) { return info.param.what; });

// A signal function that passes its first input on and whose node throws from every step.
SF<double, double> throwingFromItsStep(void (*thrower)())
{
    return SF<double, double>([thrower](const velm::Sample<double>& x) {
        return StepResult<double, double>{
            velm::sfTIVar<double, double>([thrower](TimeStep, const velm::Sample<double>&) -> StepResult<double, double> {
                thrower();
                throw std::logic_error("the thrower returned");
            }),
            x};
    });
}

struct DeepThrow {
    const char* what;
    void (*thrower)();
    const std::type_info& type;
    const char* message;
};

TEST(VelmStack, AnExceptionThrownByAStepDeepDownReachesTheCallerAsItWas)
{
    const DeepThrow cases[] = {
        {"a stop", [] { velm::usrErr("Test", "deepest", "Step refused."); }, typeid(velm::Failure),
         "Test.deepest: Step refused."},
        {"another exception", [] { throw std::runtime_error("Step refused."); }, typeid(std::runtime_error),
         "Step refused."},
        {"a range check", [] { (void)std::vector<int>{}.at(0); }, typeid(std::out_of_range),
         "vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)"},
    };
    callersMarker = 1;
    for (const DeepThrow& deep : cases) {
        SCOPED_TRACE(deep.what);
        SF<double, double> chain = throwingFromItsStep(deep.thrower);
        for (int level = 1; level < shallowDepth; ++level)
            chain = velm::andThen(chain, velm::iPre(0.0));
        const StepResult<double, double> started = chain.sfTF(1.0);
        try {
            (void)started.node.get()->sfTFStep(dt, 2.0);
            ADD_FAILURE() << "the step did not throw";
        } catch (const std::exception& error) {
            EXPECT_EQ(typeid(error), deep.type);
            EXPECT_STREQ(error.what(), deep.message);
        }
    }
    // The thread goes on as before: deep calls on its own segments.
    Sightings seen;
    startAndStep(recordedChain(shallowDepth, seen), 2, seen);
    EXPECT_GT(seen.onSegment, 0);
    EXPECT_EQ(seen.onOtherThread + seen.withoutMarker, 0);
}

// Each thread has segments of its own: two threads stepping deep networks at once each run
// their functions on themselves, and their segments go when they end (the leak checker of
// the sanitizer build would report them otherwise).
TEST(VelmStack, ThreadsSteppingDeepNetworksAtOnceEachKeepTheirOwnCalls)
{
    const auto runOnNewThread = [] {
        return std::async(std::launch::async, [] {
            callersMarker = 1;
            Sightings seen;
            reactimateSteps(recordedChain(shallowDepth, seen), 20, seen);
            return seen;
        });
    };
    std::future<Sightings> first = runOnNewThread();
    std::future<Sightings> second = runOnNewThread();
    for (std::future<Sightings>* result : {&first, &second}) {
        const Sightings seen = result->get();
        EXPECT_EQ(seen.calls, 20 * 21);
        EXPECT_GT(seen.onSegment, 0);
        EXPECT_EQ(seen.onOtherThread + seen.withoutMarker, 0);
    }
}

// A thread_local object made before the thread's first deep call is destroyed after the
// thread's segments: a deep network it steps then still runs, on a segment of its own.
struct StepsWhenDestroyed {
    std::promise<Sightings>* done = nullptr;
    std::optional<SF<double, double>> chain;
    Sightings seen;

    ~StepsWhenDestroyed()
    {
        if (done == nullptr)
            return;
        seen = Sightings{};
        startAndStep(*chain, 2, seen);
        done->set_value(seen);
    }
};

TEST(VelmStack, ADeepNetworkSteppedWhileItsThreadEndsStillRuns)
{
    std::promise<Sightings> done;
    std::thread([&] {
        thread_local StepsWhenDestroyed holder;
        holder.chain = recordedChain(shallowDepth, holder.seen);
        callersMarker = 1;
        startAndStep(*holder.chain, 1, holder.seen);
        holder.done = &done;
    }).join();
    const Sightings seen = done.get_future().get();
    EXPECT_EQ(seen.calls, 20 * 3);
    EXPECT_GT(seen.onSegment, 0);
    EXPECT_EQ(seen.onOtherThread, 0);
}

// The networks of the tests below: 100,000 levels, fewer under the sanitizers; either
// needs several stack segments on a thread's 8 MB stack, and many on a small one.
constexpr int networkDepth = VELM_SANITIZED ? shallowDepth : 100000;
constexpr int fewLevels = 10;

// `bottom` under depth - 1 delays whose initial values number their levels from 1: at sample
// n < depth - 1 the network gives depth - 1 - n, whatever `bottom` gives.
SF<double, double> overDelays(const SF<double, double>& bottom, int depth)
{
    SF<double, double> chain = bottom;
    for (int level = 1; level < depth; ++level)
        chain = velm::andThen(chain, velm::iPre(static_cast<double>(level)));
    return chain;
}

// What a program deep in a network printed before it ended with std::exit(3).
[[noreturn]] void exitSayingWhere()
{
    std::printf("exiting %s\n", onASegment() ? "on a segment" : "on the thread's own stack");
    std::exit(3);
}

// Steps `sf` once after its start, at the input 2.
void startAndStepOnce(const SF<double, double>& sf)
{
    const StepResult<double, double> started = sf.sfTF(1.0);
    (void)started.node.get()->sfTFStep(dt, 2.0).output.get();
}

// A network whose user function at the bottom calls `end`, which does not return: at the
// network's start, at its first step, while its output is read, at its first step on
// another thread, or while the feedback loop at the bottom settles what its start left
// pending.
void endFromAStart(void (*end)(), int depth)
{
    (void)overDelays(velm::arr([end](double x) {
                         end();
                         return x;
                     }),
                     depth)
        .sfTF(1.0);
}

void endFromAStep(void (*end)(), int depth)
{
    startAndStepOnce(overDelays(velm::arr([end](double x) {
                                    if (x > 1.5)
                                        end();
                                    return x;
                                }),
                                depth));
}

// Every level's output is computed when read: the read goes down all the levels at once.
void endFromARead(void (*end)(), int depth)
{
    SF<double, double> chain = velm::arrCells<double>([end](const velm::Sample<double>& x) {
        return velm::Cell<double>::later([x, end] {
            end();
            return x.get();
        });
    });
    for (int level = 1; level < depth; ++level)
        chain = velm::andThen(chain, velm::arr([](double x) { return x + 1.0; }));
    (void)chain.sfTF(1.0).output.get();
}

void endFromAStepOnAnotherThread(void (*end)(), int depth)
{
    std::thread([end, depth] { endFromAStep(end, depth); }).join();
}

// The function reads the fed-back value, so the loop's start leaves it pending, and the
// loop computes it as the start ends.
void endWhileSettling(void (*end)(), int depth)
{
    using Both = std::pair<double, double>;
    const SF<Both, Both> ending = velm::arr([end](Both both) {
        end();
        return both;
    });
    (void)overDelays(velm::loop(velm::andThen(ending, velm::second<double>(velm::iPre(0.0)))), depth).sfTF(1.0);
}

// At its first step the loop's body leaves a computation pending that ends the thread when
// computed, then ends the thread itself before the step is complete: the pending one is not
// run while the thread ends.
void endFromAStepWithAnotherPending(void (*end)(), int depth)
{
    using Both = std::pair<double, double>;
    const SF<double, double> endingLater = velm::arrCells<double>([end](const velm::Sample<double>& x) {
        return velm::Cell<double>::later([x, end] {
            if (x.get() > 1.5)
                end();
            return x.get();
        });
    });
    const SF<double, double> endingNow = velm::arr([end](double x) {
        if (x > 1.5)
            end();
        return x;
    });
    const SF<double, double> both =
        velm::andThen(velm::fanout(endingLater, endingNow), velm::arr([](Both sum) { return sum.first + sum.second; }));
    startAndStepOnce(overDelays(velm::loop(velm::andThen(velm::first<double>(both), velm::second<double>(velm::iPre(0.0)))), depth));
}

struct DeepExit {
    const char* what;
    void (*network)(void (*end)(), int depth);
};

void PrintTo(const DeepExit& deep, std::ostream* out) { *out << deep.what; }

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The body of a child process: its output goes to `path`, and a line through each of
// printf and std::cout waits in the buffers when the network ends the program.
void printThenExitDeep(const DeepExit& deep, const std::string& path)
{
    std::fflush(stdout);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
    std::printf("printed before the network\n");
    std::cout << "written to std::cout before the network\n";
    deep.network(exitSayingWhere, networkDepth);
}

class VelmStackDeepExit : public testing::TestWithParam<DeepExit> {};

// std::exit runs the thread's thread_local destructors and the rest of the program's exit
// on the segment the user function runs on, and flushes the output.
TEST_P(VelmStackDeepExit, EndsTheProgramWithItsStatusAndItsOutput)
{
    const DeepExit& deep = GetParam();
    const std::string path = testing::TempDir() + "velm_stack_exit_" + deep.what + ".txt";
    EXPECT_EXIT(printThenExitDeep(deep, path), testing::ExitedWithCode(3), "");
    EXPECT_EQ(contentsOf(path), "printed before the network\n"
                                "written to std::cout before the network\n"
                                "exiting on a segment\n");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Exits, VelmStackDeepExit,
                         testing::Values(DeepExit{"FromAStart", endFromAStart}, DeepExit{"FromAStep", endFromAStep},
                                         DeepExit{"FromARead", endFromARead},
                                         DeepExit{"FromAStepOnAnotherThread", endFromAStepOnAnotherThread}),
                         [](const testing::TestParamInfo<DeepExit>& info) { return info.param.what; });

// Starts and steps a deep network on the thread that calls it and checks what its user
// functions saw.
void stepDeepNetworkHere()
{
    callersMarker = 1;
    Sightings seen;
    startAndStep(recordedChain(networkDepth, seen), 2, seen);
    EXPECT_EQ(seen.calls, 20 * 3);
    EXPECT_GT(seen.onSegment, 0);
    EXPECT_EQ(seen.onOtherThread + seen.withoutMarker, 0);
}

// Runs stepDeepNetworkHere on a new thread whose stack is `bytes` long.
void onThreadWithStack(std::size_t bytes)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    const auto body = [](void*) -> void* {
        stepDeepNetworkHere();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// onThreadWithStack in a child process, for the smallest stack a thread can have: an
// overflow is reported instead of ending the test program.
void onThreadWithStackInAChild(std::size_t bytes)
{
    EXPECT_EXIT(
        {
            onThreadWithStack(bytes);
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// Set in the environment of the process that inNewProcess starts.
constexpr const char* underLimitVariable = "VELM_STACK_TEST_UNDER_LIMIT";

// Runs `body` on the main thread of a new process whose stack limit is `bytes`: the test
// program itself, running only the current test, with nothing of the library used yet on a
// stack that nothing has used yet. The test fails unless that process exits with status 0.
void inNewProcess(std::size_t bytes, const std::function<void()>& body)
{
    if (std::getenv(underLimitVariable) != nullptr) {
        body();
        return;
    }
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    const std::string marker = std::string(underLimitVariable) + "=1";
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    environment.push_back(const_cast<char*>(marker.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* const arguments[] = {program, const_cast<char*>(filter.c_str()), nullptr};

    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_STACK, &limit);
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_STACK, &limit) == 0)
            execve(program, arguments, environment.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the new process "
                        << (WIFEXITED(status) ? "exited with status " : "was killed by signal ")
                        << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
}

// Runs stepDeepNetworkHere on the main thread of a new process whose stack limit is `bytes`.
void underMainStackLimit(std::size_t bytes)
{
    inNewProcess(bytes, stepDeepNetworkHere);
}

struct SmallStack {
    const char* what;
    std::size_t bytes;
    void (*run)(std::size_t bytes);
};

void PrintTo(const SmallStack& stack, std::ostream* out) { *out << stack.what; }

class VelmStackSmallStack : public testing::TestWithParam<SmallStack> {};

TEST_P(VelmStackSmallStack, RunsADeepNetwork)
{
    GetParam().run(GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Stacks, VelmStackSmallStack,
                         testing::Values(SmallStack{"Thread16KB", std::size_t{16} << 10, onThreadWithStackInAChild},
                                         SmallStack{"Thread64KB", std::size_t{64} << 10, onThreadWithStack},
                                         SmallStack{"Thread256KB", std::size_t{256} << 10, onThreadWithStack},
                                         SmallStack{"Thread512KB", std::size_t{512} << 10, onThreadWithStack},
                                         SmallStack{"Thread1MB", std::size_t{1} << 20, onThreadWithStack},
                                         SmallStack{"MainThreadUnder1MBLimit", std::size_t{1} << 20, underMainStackLimit}),
                         [](const testing::TestParamInfo<SmallStack>& info) { return info.param.what; });

// The usual stack limit, under which the tests below start new processes.
constexpr std::size_t defaultLimit = std::size_t{8} << 20;

// The main thread's stack is mapped on demand up to the stack limit, which a program may
// lower or raise while it runs: the pages mapped before stay mapped, and the system refuses
// to map any past the limit in force. Each row starts a new process under `startLimit`,
// steps networks and changes the limit between or inside their steps.
struct LimitChange {
    const char* what;
    std::size_t startLimit;
    void (*body)();
};

void PrintTo(const LimitChange& change, std::ostream* out) { *out << change.what; }

constexpr std::size_t lowLimit = std::size_t{512} << 10;
// A network whose recursion would go far past lowLimit down the main thread's stack, and
// one whose recursion goes part of the way.
constexpr int pastTheLimitDepth = VELM_SANITIZED ? 50000 : 200000;
constexpr int fewThousandLevels = 2000;

void setStackLimit(std::size_t bytes)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    limit.rlim_cur = std::min<rlim_t>(bytes, limit.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &limit), 0);
}

// Starts a network of delays `depth` deep (overDelays), steps it twice and checks its outputs.
void stepDelays(int depth)
{
    StepResult<double, double> r = overDelays(velm::identity<double>(), depth).sfTF(1.0);
    EXPECT_EQ(r.output.get(), depth - 1.0);
    for (int n = 1; n <= 2; ++n) {
        r = r.node.get()->sfTFStep(dt, 1.0 + n);
        EXPECT_EQ(r.output.get(), depth - 1.0 - n);
    }
}

void lowerAfterAShallowStep()
{
    stepDelays(fewThousandLevels);
    setStackLimit(lowLimit);
    stepDelays(pastTheLimitDepth);
}

void lowerAfterADeepStep()
{
    stepDelays(pastTheLimitDepth);
    setStackLimit(lowLimit);
    stepDelays(pastTheLimitDepth);
}

void raiseAfterADeepStep()
{
    stepDelays(pastTheLimitDepth);
    setStackLimit(defaultLimit);
    stepDelays(pastTheLimitDepth);
}

// A function between two deep parts of one network lowers the limit: the first part has
// taken the library's recursion a little way down the stack, the second goes on past it.
void lowerInsideAStep()
{
    const SF<double, double> lowering = velm::arr([](double x) {
        setStackLimit(lowLimit);
        return x;
    });
    const SF<double, double> network = velm::andThen(
        velm::andThen(overDelays(velm::identity<double>(), fewThousandLevels), lowering),
        overDelays(velm::identity<double>(), pastTheLimitDepth));
    StepResult<double, double> r = network.sfTF(1.0);
    EXPECT_EQ(r.output.get(), pastTheLimitDepth - 1.0);
    r = r.node.get()->sfTFStep(dt, 2.0);
    EXPECT_EQ(r.output.get(), pastTheLimitDepth - 2.0);
}

class VelmStackLimitChange : public testing::TestWithParam<LimitChange> {};

TEST_P(VelmStackLimitChange, DeepNetworksRunOnAsTheLimitChanges)
{
    inNewProcess(GetParam().startLimit, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, VelmStackLimitChange,
    testing::Values(LimitChange{"LoweredAfterAShallowStep", defaultLimit, lowerAfterAShallowStep},
                    LimitChange{"LoweredAfterADeepStep", defaultLimit, lowerAfterADeepStep},
                    LimitChange{"RaisedAfterADeepStep", lowLimit, raiseAfterADeepStep},
                    LimitChange{"LoweredInsideAStep", defaultLimit, lowerInsideAStep}),
    [](const testing::TestParamInfo<LimitChange>& info) { return info.param.what; });

// Fibers of the test's own making: contexts on stacks of their own, switched with
// swapcontext as a fiber library does, all on the test's thread. A user function that waits
// for something (a fiber-aware lock or channel) lets the others run meanwhile, and each
// fiber's network goes on from where it waited.

// The notes that AddressSanitizer asks for at a switch between stacks. A fiber is resumed on
// the stack it waited on, which may be one of the library's segments: the bounds that
// finishSwitch reports when a fiber waits are the ones to give when it is resumed.
void startSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size)
{
#if VELM_ASAN
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#endif
}

void finishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** bottom,
                  [[maybe_unused]] std::size_t* size)
{
#if VELM_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#endif
}

// Runs `body` on a stack of its own, from resume() until the body waits (wait()) or ends,
// and on from there at the next resume(), by whichever context calls it.
class Fiber {
public:
    Fiber(std::size_t stackBytes, std::function<void()> body)
        : stack_(stackBytes), body_(std::move(body)), bottom_(stack_.data()), size_(stack_.size())
    {
        getcontext(&context_);
        context_.uc_stack.ss_sp = stack_.data();
        context_.uc_stack.ss_size = stack_.size();
        context_.uc_link = nullptr;
        makecontext(&context_, &Fiber::start, 0);
    }
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the fiber until it waits or ends; false once it has ended.
    bool resume()
    {
        Fiber* const resumer = std::exchange(running, this);
        startSwitch(&resumersFakeStack_, bottom_, size_);
        swapcontext(&resumersContext_, &context_);
        finishSwitch(resumersFakeStack_, &bottom_, &size_);
        running = resumer;
        return !ended_;
    }

    // Inside a fiber: lets the one that resumed it go on.
    static void wait()
    {
        Fiber& self = *running;
        startSwitch(&self.fakeStack_, self.resumersBottom_, self.resumersSize_);
        swapcontext(&self.context_, &self.resumersContext_);
        finishSwitch(self.fakeStack_, &self.resumersBottom_, &self.resumersSize_);
    }

    static bool inAFiber() { return running != nullptr; }

private:
    static void start()
    {
        Fiber& self = *running;
        finishSwitch(nullptr, &self.resumersBottom_, &self.resumersSize_);
        self.body_();
        self.ended_ = true;
        startSwitch(nullptr, self.resumersBottom_, self.resumersSize_);
        setcontext(&self.resumersContext_);
    }

    static inline Fiber* running = nullptr;

    std::vector<char> stack_;
    std::function<void()> body_;
    bool ended_ = false;
    ucontext_t context_{};
    ucontext_t resumersContext_{};
    // The stack the fiber goes on on when resumed, and its resumer's.
    const void* bottom_;
    std::size_t size_;
    const void* resumersBottom_ = nullptr;
    std::size_t resumersSize_ = 0;
    void* fakeStack_ = nullptr;
    void* resumersFakeStack_ = nullptr;
};

// A user function that waits once, at the first step (its input is 2 there), when it runs
// in a fiber.
SF<double, double> waitingOnce()
{
    return velm::arr([](double x) {
        if (x == 2.0 && Fiber::inAFiber())
            Fiber::wait();
        return x;
    });
}

// `depth` levels of delays numbered as overDelays numbers them, with a waiting function at
// the bottom and, with `spacing`, at every spacing-th level in place of a delay.
SF<double, double> waitingNetwork(int depth, int spacing)
{
    SF<double, double> chain = waitingOnce();
    for (int level = 1; level < depth; ++level) {
        const bool waits = spacing != 0 && level % spacing == 0;
        chain = velm::andThen(chain, waits ? waitingOnce() : velm::iPre(static_cast<double>(level)));
    }
    return chain;
}

// The outputs of `sf` at its start and two steps.
std::vector<double> outputsOf(const SF<double, double>& sf)
{
    StepResult<double, double> r = sf.sfTF(1.0);
    std::vector<double> outputs{r.output.get()};
    for (int n = 1; n <= 2; ++n) {
        r = r.node.get()->sfTFStep(dt, 1.0 + n);
        outputs.push_back(r.output.get());
    }
    return outputs;
}

// Runs `sf` in a fiber of its own: its outputs, compared with those of a run on the test's
// thread without waiting.
struct FiberRun {
    SF<double, double> sf;
    std::vector<double> outputs;
    Fiber fiber;

    FiberRun(std::size_t stackBytes, SF<double, double> network)
        : sf(std::move(network)), fiber(stackBytes, [this] { outputs = outputsOf(sf); })
    {
    }

    // What differs from the outputs without fibers, said in words; empty when nothing does.
    std::string differences(const char* name) const
    {
        const std::vector<double> expected = outputsOf(sf);
        if (outputs == expected)
            return "";
        std::ostringstream said;
        said << name << " gave";
        for (double output : outputs)
            said << ' ' << output;
        said << " instead of";
        for (double output : expected)
            said << ' ' << output;
        said << '\n';
        return said.str();
    }
};

// A network of a fiber in the rows below: how deep, and where it waits (0: nowhere; the
// depth: at the bottom only; less: at the bottom and at every spacing-th level).
struct FiberNetwork {
    int depth;
    int waitSpacing;
};

struct FiberOrder {
    const char* what;
    std::size_t fiberStack;  // bytes
    FiberNetwork a;
    FiberNetwork b;
    const char* order;  // the fibers resumed first, in this order; then each in turn to the end
};

void PrintTo(const FiberOrder& order, std::ostream* out) { *out << order.what; }

SF<double, double> networkOf(const FiberNetwork& network)
{
    if (network.waitSpacing == 0)
        return overDelays(velm::identity<double>(), network.depth);
    return waitingNetwork(network.depth, network.waitSpacing);
}

// The body of a new process: runs the row's fibers and exits with status 0 when every
// network gave its outputs, 1 otherwise.
[[noreturn]] void runFibersInOrder(const FiberOrder& row)
{
    FiberRun a(row.fiberStack, networkOf(row.a));
    FiberRun b(row.fiberStack, networkOf(row.b));
    FiberRun* const fibers[] = {&a, &b};
    bool goesOn[] = {true, true};
    for (const char* next = row.order; *next != '\0'; ++next) {
        const int which = *next - 'A';
        goesOn[which] = fibers[which]->fiber.resume();
    }
    while (goesOn[0] || goesOn[1]) {
        for (int which : {0, 1})
            goesOn[which] = goesOn[which] && fibers[which]->fiber.resume();
    }
    const std::string differences = a.differences("A") + b.differences("B");
    std::fputs(differences.c_str(), stderr);
    std::_Exit(differences.empty() ? 0 : 1);
}

class VelmStackFibers : public testing::TestWithParam<FiberOrder> {};

// Each fiber's network runs its steps as if alone, whichever fiber waits where, in
// whatever order they are resumed.
TEST_P(VelmStackFibers, EachNetworkStepsAsIfAlone)
{
    inNewProcess(defaultLimit, [] { runFibersInOrder(GetParam()); });
}

// Under the sanitizers the fibers' own frames are larger.
constexpr std::size_t smallFiberStack = std::size_t{VELM_SANITIZED ? 64 : 16} << 10;
constexpr std::size_t poolFiberStack = std::size_t{256} << 10;

INSTANTIATE_TEST_SUITE_P(
    Orders, VelmStackFibers,
    testing::Values(
        FiberOrder{"SecondStartsWhileFirstWaits", poolFiberStack, {networkDepth, networkDepth}, {networkDepth, 0}, "ABA"},
        FiberOrder{"BothWaitFirstToWaitEndsFirst", poolFiberStack, {networkDepth, networkDepth},
                   {networkDepth, networkDepth}, "ABAB"},
        FiberOrder{"BothWaitLastToWaitEndsFirst", poolFiberStack, {networkDepth, networkDepth},
                   {networkDepth, networkDepth}, "ABBA"},
        FiberOrder{"DeepStartsWhileShallowWaits", poolFiberStack, {networkDepth, 0}, {fewLevels, fewLevels}, "BAB"},
        FiberOrder{"BothWaitAtManyDepths", poolFiberStack, {networkDepth, networkDepth / 100},
                   {networkDepth, networkDepth / 100}, ""},
        FiberOrder{"SmallStacksWaitAtManyDepths", smallFiberStack, {networkDepth, networkDepth / 100},
                   {networkDepth, networkDepth / 100}, ""}),
    [](const testing::TestParamInfo<FiberOrder>& info) { return info.param.what; });

// A fiber is started from inside another network's step and waits there; that network's
// step goes on, down a deep part of it, and the fiber is resumed to its end afterwards. The
// step that starts the fiber runs on the test's thread, on its own stack or deep on
// segments, or in a fiber of its own. Both networks step as if alone.
struct StartedInside {
    const char* what;
    int outerDepth;       // the part of the outer network whose bottom function starts the fiber
    bool outerInAFiber;   // the outer network runs in a fiber of its own, or on the test's thread
};

void PrintTo(const StartedInside& row, std::ostream* out) { *out << row.what; }

[[noreturn]] void startFiberInsideAStep(const StartedInside& row)
{
    FiberRun inner(poolFiberStack, waitingNetwork(networkDepth, networkDepth));
    bool started = false;
    const SF<double, double> starting = velm::arr([&](double x) {
        if (x == 2.0 && !started) {
            started = true;
            inner.fiber.resume();
        }
        return x;
    });
    // The part that starts the fiber and the deep part are stepped inside one call of the
    // library: the step of the composition around them.
    const SF<double, double> outer = velm::andThen(
        velm::andThen(overDelays(starting, row.outerDepth), overDelays(velm::identity<double>(), deepDepth)),
        velm::arr([](double x) { return x; }));
    std::vector<double> outerOutputs;
    if (row.outerInAFiber) {
        Fiber outerFiber(poolFiberStack, [&] { outerOutputs = outputsOf(outer); });
        while (outerFiber.resume()) {
        }
    } else {
        outerOutputs = outputsOf(outer);
    }
    while (inner.fiber.resume()) {
    }
    std::string differences = inner.differences("the waiting fiber");
    const double last = deepDepth - 1.0;
    if (outerOutputs != std::vector<double>{last, last - 1.0, last - 2.0})
        differences += "the outer network's outputs differ\n";
    std::fputs(differences.c_str(), stderr);
    std::_Exit(differences.empty() ? 0 : 1);
}

class VelmStackFiberInsideAStep : public testing::TestWithParam<StartedInside> {};

TEST_P(VelmStackFiberInsideAStep, BothNetworksStepAsIfAlone)
{
    inNewProcess(defaultLimit, [] { startFiberInsideAStep(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Starters, VelmStackFiberInsideAStep,
                         testing::Values(StartedInside{"FromTheThreadsOwnStack", fewLevels, false},
                                         StartedInside{"FromTheThreadsSegments", networkDepth, false},
                                         StartedInside{"FromAnotherFiber", networkDepth, true}),
                         [](const testing::TestParamInfo<StartedInside>& info) { return info.param.what; });

// What a step keeps open while a user function in it waits stays its own fiber's: the
// settling of a feedback loop, and a switch's record of the steps it has just taken. Two
// fibers step the same kind of network, each waiting in the step of sample 2 while that
// is open, and each resumed while the other waits. Each must see its own: the count of
// calls of its network's counting function after the start and each step, before any
// output is read, is what a run without fibers gives. The part that opens it is the node
// the fiber steps (its step runs on the fiber's own stack) or a part below it (on a
// segment).
struct OpenWhileWaiting {
    const char* what;
    SF<double, double> (*network)(int& calls);
    bool belowTheTop;
    const char* order;  // as in FiberOrder
};

void PrintTo(const OpenWhileWaiting& row, std::ostream* out) { *out << row.what; }

void waitAtTwo(double x)
{
    if (x == 2.0 && Fiber::inAFiber())
        Fiber::wait();
}

// A feedback loop whose body counts its calls and, at sample 2, waits. Its body reads the
// fed-back value, so it runs when the loop's step settles.
SF<double, double> waitingWhileSettling(int& calls)
{
    using Pair = std::pair<double, double>;
    const SF<Pair, Pair> body = velm::arr([&calls](const Pair& xc) {
        ++calls;
        waitAtTwo(xc.first);
        return Pair{xc.first + xc.second, xc.first};
    });
    return velm::loop(velm::andThen(body, velm::second<double>(velm::iPre(0.0))));
}

// A kSwitch whose counting subordinate is resumed at sample 2: the replacement waits, then
// resumes it, which reuses the step the switch has just taken.
SF<double, double> waitingWhileResuming(int& calls)
{
    const SF<double, double> counting = velm::arr([&calls](double x) {
        ++calls;
        return x;
    });
    const SF<std::pair<double, double>, velm::Event<velm::Unit>> atTwo =
        velm::arr([](const std::pair<double, double>& xb) -> velm::Event<velm::Unit> {
            if (xb.first == 2.0 && xb.second == 2.0)
                return velm::Event(velm::Unit{});
            return velm::NoEvent;
        });
    const auto resume = [](const SF<double, double>& suspended, velm::Unit) {
        const SF<double, double> waiting = velm::arr([](double x) {
            waitAtTwo(x);
            return x;
        });
        return velm::andThen(velm::fanout(waiting, suspended),
                             velm::arr([](const std::pair<double, double>& both) { return both.second; }));
    };
    return velm::kSwitch(counting, atTwo, resume);
}

// The calls counted after the start and each of two steps, read before the outputs.
std::vector<int> callsAfterEachStep(const SF<double, double>& sf, const int& calls)
{
    StepResult<double, double> r = sf.sfTF(1.0);
    std::vector<int> seen{calls};
    (void)r.output.get();
    for (int n = 1; n <= 2; ++n) {
        r = r.node.get()->sfTFStep(dt, 1.0 + n);
        seen.push_back(calls);
        (void)r.output.get();
    }
    return seen;
}

SF<double, double> networkOf(const OpenWhileWaiting& row, int& calls)
{
    const SF<double, double> network = row.network(calls);
    return row.belowTheTop ? velm::andThen(velm::identity<double>(), network) : network;
}

[[noreturn]] void stepWhileTheOtherWaits(const OpenWhileWaiting& row)
{
    int alone = 0;
    const std::vector<int> expected = callsAfterEachStep(networkOf(row, alone), alone);
    int calls[2] = {0, 0};
    std::vector<int> seen[2];
    const SF<double, double> networks[2] = {networkOf(row, calls[0]), networkOf(row, calls[1])};
    Fiber a(poolFiberStack, [&] { seen[0] = callsAfterEachStep(networks[0], calls[0]); });
    Fiber b(poolFiberStack, [&] { seen[1] = callsAfterEachStep(networks[1], calls[1]); });
    Fiber* const fibers[] = {&a, &b};
    bool goesOn[] = {true, true};
    for (const char* next = row.order; *next != '\0'; ++next) {
        const int which = *next - 'A';
        goesOn[which] = fibers[which]->resume();
    }
    while (goesOn[0] || goesOn[1]) {
        for (int which : {0, 1})
            goesOn[which] = goesOn[which] && fibers[which]->resume();
    }
    std::ostringstream differences;
    for (int which : {0, 1}) {
        if (seen[which] != expected) {
            differences << static_cast<char>('A' + which) << " counted";
            for (int count : seen[which])
                differences << ' ' << count;
            differences << " instead of";
            for (int count : expected)
                differences << ' ' << count;
            differences << '\n';
        }
    }
    std::fputs(differences.str().c_str(), stderr);
    std::_Exit(differences.str().empty() ? 0 : 1);
}

class VelmStackOpenWhileWaiting : public testing::TestWithParam<OpenWhileWaiting> {};

TEST_P(VelmStackOpenWhileWaiting, EachFiberSeesWhatItsOwnStepOpened)
{
    inNewProcess(defaultLimit, [] { stepWhileTheOtherWaits(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(
    Opened, VelmStackOpenWhileWaiting,
    testing::Values(OpenWhileWaiting{"SettlingFirstToWaitEndsFirst", waitingWhileSettling, false, "ABAB"},
                    OpenWhileWaiting{"SettlingLastToWaitEndsFirst", waitingWhileSettling, false, "ABBA"},
                    OpenWhileWaiting{"SettlingBelowTheTopFirstToWaitEndsFirst", waitingWhileSettling, true, "ABAB"},
                    OpenWhileWaiting{"TakenStepsFirstToWaitEndsFirst", waitingWhileResuming, false, "ABAB"},
                    OpenWhileWaiting{"TakenStepsLastToWaitEndsFirst", waitingWhileResuming, false, "ABBA"},
                    OpenWhileWaiting{"TakenStepsBelowTheTopFirstToWaitEndsFirst", waitingWhileResuming, true, "ABAB"}),
    [](const testing::TestParamInfo<OpenWhileWaiting>& info) { return info.param.what; });

// A user function changes its thread's floating-point environment and signal mask, as
// from a plain call: the changes stay in force after the call, wherever the function ran.
struct ThreadState {
    const char* what;
    int depth;
    bool onSegment;  // whether the function runs on a segment
};

void PrintTo(const ThreadState& state, std::ostream* out) { *out << state.what; }

sigset_t signalMask()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

void changeMask(int how, int signal)
{
    sigset_t change;
    sigemptyset(&change);
    sigaddset(&change, signal);
    pthread_sigmask(how, &change, nullptr);
}

// Puts the test thread's environment and mask back as they were.
class VelmStackThreadState : public testing::TestWithParam<ThreadState> {
protected:
    void SetUp() override
    {
        std::fegetenv(&environment_);
        mask_ = signalMask();
    }
    void TearDown() override
    {
        std::fesetenv(&environment_);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    std::fenv_t environment_{};
    sigset_t mask_{};
};

TEST_P(VelmStackThreadState, WhatAUserFunctionChangesStaysInForce)
{
    const ThreadState& state = GetParam();
    std::fesetround(FE_DOWNWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    changeMask(SIG_BLOCK, SIGUSR2);
    struct Seen {
        int rounding = -1;
        bool usr2Blocked = false;
        bool onSegment = false;
    } seen;
    const auto changing = velm::arr([&seen](double x) {
        const sigset_t mask = signalMask();
        seen = {std::fegetround(), sigismember(&mask, SIGUSR2) == 1, onASegment()};
        std::fesetround(FE_UPWARD);
        std::feraiseexcept(FE_DIVBYZERO);
        changeMask(SIG_BLOCK, SIGUSR1);
        changeMask(SIG_UNBLOCK, SIGUSR2);
        return x;
    });
    (void)overDelays(changing, state.depth).sfTF(1.0);

    // The caller's state reached the function.
    EXPECT_EQ(seen.rounding, FE_DOWNWARD);
    EXPECT_TRUE(seen.usr2Blocked);
    EXPECT_EQ(seen.onSegment, state.onSegment);
    // The function's changes came back.
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    const sigset_t mask = signalMask();
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&mask, SIGUSR2), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, VelmStackThreadState,
                         testing::Values(ThreadState{"PlainCall", 10, false},
                                         ThreadState{"OnSegments", networkDepth, true}),
                         [](const testing::TestParamInfo<ThreadState>& info) { return info.param.what; });

// A user function ends its thread: with pthread_exit, or by waiting at a cancellation point
// until the test cancels the thread. The thread ends with the function's value, having
// unwound every frame on its way, the library's and its own, on whatever stack they were;
// and the process goes on.
struct ThreadEndCase {
    const char* what;
    void (*network)(void (*end)(), int depth);
    int depth;
    bool cancelled;  // the test cancels the thread, the function does not end it itself
};

void PrintTo(const ThreadEndCase& end, std::ostream* out) { *out << end.what; }

// What became of the thread that a row ends; written by that thread, read once it is joined.
struct EndedThread {
    bool onSegment = false;      // the function that ends it ran on a stack segment
    bool unwound = false;        // the frame that runs the network was left by unwinding
    bool libraryLeft = false;    // ... and the thread's window was then on its own stack again
    bool returned = false;       // the network returned to that frame
    std::promise<void> waiting;  // the function waits to be cancelled
};

EndedThread* endedThread = nullptr;

// The value the thread's joiner sees is the address of this.
int threadsValue = 0;

[[noreturn]] void exitThread()
{
    endedThread->onSegment = onASegment();
    pthread_exit(&threadsValue);
}

[[noreturn]] void awaitCancellation()
{
    endedThread->onSegment = onASegment();
    endedThread->waiting.set_value();
    for (;;)
        pause();  // a cancellation point
}

void* runEndingNetwork(void* row)
{
    const ThreadEndCase& end = *static_cast<const ThreadEndCase*>(row);
    struct Unwinding {
        ~Unwinding()
        {
            endedThread->unwound = true;
            endedThread->libraryLeft = velm::detail::windowUse == &velm::detail::ownStackOfThread.use;
        }
    } frame;
    end.network(end.cancelled ? awaitCancellation : exitThread, end.depth);
    endedThread->returned = true;
    return nullptr;
}

class VelmStackThreadEnd : public testing::TestWithParam<ThreadEndCase> {};

TEST_P(VelmStackThreadEnd, EndsTheThreadWithItsValueAfterUnwindingIt)
{
    const ThreadEndCase& end = GetParam();
    EndedThread ended;
    endedThread = &ended;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, runEndingNetwork, const_cast<ThreadEndCase*>(&end)), 0);
    if (end.cancelled) {
        ended.waiting.get_future().wait();
        ASSERT_EQ(pthread_cancel(thread), 0);
    }
    void* value = nullptr;
    ASSERT_EQ(pthread_join(thread, &value), 0);
    endedThread = nullptr;

    EXPECT_EQ(value, end.cancelled ? PTHREAD_CANCELED : &threadsValue);
    EXPECT_EQ(ended.onSegment, end.depth == networkDepth);
    EXPECT_TRUE(ended.unwound);
    EXPECT_TRUE(ended.libraryLeft);
    EXPECT_FALSE(ended.returned);
    // The process goes on: another thread runs a deep network.
    std::thread(stepDeepNetworkHere).join();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, VelmStackThreadEnd,
    testing::Values(ThreadEndCase{"ExitFromAStart", endFromAStart, fewLevels, false},
                    ThreadEndCase{"ExitFromAStep", endFromAStep, fewLevels, false},
                    ThreadEndCase{"ExitFromARead", endFromARead, fewLevels, false},
                    ThreadEndCase{"ExitWhileSettling", endWhileSettling, fewLevels, false},
                    ThreadEndCase{"ExitFromAStepWithAnotherPending", endFromAStepWithAnotherPending, fewLevels, false},
                    ThreadEndCase{"ExitFromAStartOnSegments", endFromAStart, networkDepth, false},
                    ThreadEndCase{"ExitFromAStepOnSegments", endFromAStep, networkDepth, false},
                    ThreadEndCase{"ExitFromAReadOnSegments", endFromARead, networkDepth, false},
                    ThreadEndCase{"ExitWhileSettlingOnSegments", endWhileSettling, networkDepth, false},
                    ThreadEndCase{"CancelledInAStepOnSegments", endFromAStep, networkDepth, true}),
    [](const testing::TestParamInfo<ThreadEndCase>& info) { return info.param.what; });

} // namespace
