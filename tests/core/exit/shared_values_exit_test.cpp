// The core's process-wide values outlive main: pool threads that are never joined may still use them
// while the process exits.

#include <gtest/gtest.h>

#include "tests/support/exit_runs.hpp"

namespace {

TEST(SharedValuesExitTest, ReturningFromMainWhilePoolThreadsUseTheSharedValuesEndsCleanlyEveryTime) {
    com::kestro::testing::expectEveryExitClean(KESTRO_SHARED_VALUES_EXIT_PROGRAM, "20", 100);
}

}  // namespace
