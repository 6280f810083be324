// A host may return from main while tasks fail on pool threads that are never joined, with logging on:
// the runtime's records then pass through the facade and its console sink while the process exits, and
// nothing they reach may have been destroyed.

#include <gtest/gtest.h>

#include "tests/support/exit_runs.hpp"

namespace {

TEST(RuntimeLogExitTest, ReturningFromMainWhileFailuresAreLoggedEndsCleanlyEveryTime) {
    com::kestro::testing::expectEveryExitClean(KESTRO_RUNTIME_LOG_EXIT_PROGRAM, "20", 100);
}

}  // namespace
