/*
 * Checks velm's error reporters and the deferred Cell. messageOf runs a callable and returns the
 * message of the stop it raises. usrErr and intErr join module, function and text into that
 * message, and reportFailure prints a failure and returns an exit status. A Cell holds a ready
 * value, a failed report, or a computation run on first read.
 */
#include "VelmDeferred.h"
#include "VelmDiagnostics.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using velm::Cell;
using velm::Failure;

using testsupport::messageOf;

// One reporter call: whether it is internal, the three pieces passed in, and the exact message
// expected.
struct ReporterCase {
    const char* what;
    bool internal;
    const char* module;
    const char* function;
    const char* text;
    const char* message;
};

TEST(VelmDiagnostics, ReportersJoinTheirPiecesExactly)
{
    const ReporterCase cases[] = {
        {"user error", false, "Velm", "merge", "Simultaneous event occurrence.",
         "Velm.merge: Simultaneous event occurrence."},
        {"internal error", true, "Velm", "embedSynch", "Empty list!", "[internal error] Velm.embedSynch: Empty list!"},
        {"empty pieces keep the separators", false, "", "", "", ".: "},
        {"empty internal pieces", true, "", "", "", "[internal error] .: "},
    };
    for (const auto& c : cases) {
        const std::string got = messageOf([&] {
            // intErr is expected to stop by itself; if it returned, usrErr would run and the
            // message would lack the "[internal error]" prefix.
            if (c.internal)
                velm::intErr(c.module, c.function, c.text);
            velm::usrErr(c.module, c.function, c.text);
        });
        EXPECT_EQ(got, c.message) << c.what;
    }
}

TEST(VelmDiagnostics, ReportFailurePrintsTheStopAndReturnsStatusOne)
{
    std::ostringstream out;
    // reportFailure returns 1 and writes only to the stream it is given.
    EXPECT_EQ(velm::reportFailure(Failure("normalize: zero vector"), out), 1);
    EXPECT_EQ(out.str(), "\nFail: normalize: zero vector\n");
}

TEST(VelmDeferred, ReadyValueIsReadAsIs)
{
    // A plain int converts into a ready cell.
    const Cell<int> cell = 42;
    EXPECT_TRUE(cell.isReady());
    EXPECT_EQ(cell.get(), 42);
}

TEST(VelmDeferred, PendingReportStopsOnlyWhenRead)
{
    // A failed cell holds its report without raising it.
    const Cell<int> cell = Cell<int>::failed(Failure("Velm.pre: Uninitialized pre operator."));
    EXPECT_FALSE(cell.isReady());
    EXPECT_TRUE(cell.isFailed());
    // Reading a failed cell raises its report, and it does so on every read.
    EXPECT_EQ(messageOf([&] { (void)cell.get(); }), "Velm.pre: Uninitialized pre operator.");
    // Reading again stops again, with the same message.
    EXPECT_EQ(messageOf([&] { (void)cell.get(); }), "Velm.pre: Uninitialized pre operator.");
}

TEST(VelmDeferred, ComputationRunsOnceOnFirstReadAndIsSharedByCopies)
{
    int runs = 0;
    // The computation is not run when the cell is built; runs stays 0 until a read.
    const Cell<int> cell = Cell<int>::later([&runs] {
        ++runs;
        return 7;
    });
    // The copy shares the pending computation, so reading both runs it only once.
    const Cell<int> copy = cell;
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(copy.isReady());
    EXPECT_EQ(copy.get(), 7);
    EXPECT_EQ(cell.get(), 7);
    EXPECT_TRUE(cell.isReady());
    EXPECT_EQ(runs, 1);
}

TEST(VelmDeferred, FailingComputationKeepsItsReport)
{
    int runs = 0;
    // usrErr stops, so the lambda never returns; -> int gives it the cell's value type.
    const Cell<int> cell = Cell<int>::later([&runs]() -> int {
        ++runs;
        velm::usrErr("Velm", "fromEvent", "Not an event.");
    });
    EXPECT_EQ(messageOf([&] { (void)cell.get(); }), "Velm.fromEvent: Not an event.");
    EXPECT_EQ(messageOf([&] { (void)cell.get(); }), "Velm.fromEvent: Not an event.");
    EXPECT_TRUE(cell.isFailed());
    // The failure of the first run is kept; the second read raises it without running again.
    EXPECT_EQ(runs, 1);
}

TEST(VelmDeferred, NowComputesAtOnceAndTurnsAStopIntoAPendingReport)
{
    const Cell<int> ok = Cell<int>::now([] { return 3; });
    EXPECT_TRUE(ok.isReady());
    // now runs the computation at once and turns its stop into a failed cell instead of raising
    // it.
    const Cell<int> bad = Cell<int>::now([]() -> int { velm::usrErr("Velm", "merge", "Simultaneous event occurrence."); });
    EXPECT_TRUE(bad.isFailed());
    EXPECT_EQ(messageOf([&] { (void)bad.get(); }), "Velm.merge: Simultaneous event occurrence.");
}

TEST(VelmDeferred, CircularReadStopsWithItsOwnMessage)
{
    // A cell whose computation reads the cell itself, as a feedback loop would that reads
    // its fed-back value before producing it.
    auto self = std::make_shared<Cell<int>>(0);
    *self = Cell<int>::later([self = std::weak_ptr<Cell<int>>(self)] { return self.lock()->get() + 1; });
    // The weak_ptr keeps the cell from owning itself; reading the cell from inside its own
    // computation raises a circular-read report.
    EXPECT_EQ(messageOf([&] { (void)self->get(); }), "Velm.Cell: Circular read of a deferred value.");
}

} // namespace
