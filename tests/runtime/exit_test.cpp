// A host may return from main while SDK tasks are still failing or being cancelled on pool threads that
// are never joined. Whatever those threads log while the process exits must not reach anything that
// exit has already destroyed: every run of such a program ends with status 0, neither crashing nor
// hanging.

#include <gtest/gtest.h>

#include "tests/support/exit_runs.hpp"

namespace {

TEST(ExitTest, ReturningFromMainWhileTasksFailAndAreCancelledEndsCleanlyEveryTime) {
    com::kestro::testing::expectEveryExitClean(KESTRO_EXIT_PROGRAM, "20", 100);
}

}  // namespace
