// The example host as a user runs it: no flags, so it starts the bundled backend itself, registers,
// checks, feeds a simulated fix and checks again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/location/child_process.hpp"

namespace {

using com::kestro::platform::testing::ChildProcess;
using namespace std::chrono_literals;

// Generous: the whole run takes about a second.
constexpr auto kRunLimit = 30s;

struct DemoRun {
    std::vector<std::string> lines;
    std::optional<int> exitStatus;
};

DemoRun runDemo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KESTRO_DEMO_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess demo(argv, {}, /*captureStdout=*/true);
    DemoRun run;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        auto line = demo.readLine(left);
        if (!line) break;  // the demo closed its output, or the time ran out
        run.lines.push_back(std::move(*line));
    }
    run.exitStatus = demo.waitForExit(std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        1ms));
    return run;
}

/// The index of the first line from `from` on that matches `pattern`, or lines.size().
std::size_t findLine(const std::vector<std::string>& lines, const std::string& pattern,
                     std::size_t from = 0) {
    const std::regex expression(pattern);
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (std::regex_search(lines[i], expression)) return i;
    }
    return lines.size();
}

TEST(ExampleHost, WithoutFlagsItRegistersShowsAVerdictFeedsASimulatedFixAndShowsTheVerdictTurn) {
    const DemoRun run = runDemo({});
    ASSERT_EQ(run.exitStatus, 0) << "the demo ends by itself, every check answered";
    const auto& lines = run.lines;
    std::string transcript;
    for (const auto& line : lines) transcript += line + "\n";

    const auto started = findLine(lines, "^SDK: Initialising iOS OrvoSDK\\.\\.\\.$");
    const auto backend = findLine(lines, "^demo: backend http://127\\.0\\.0\\.1:[0-9]+/$");
    const auto registered = findLine(lines, "Received \\[1\\] from server!$", started);
    const auto firstVerdict = findLine(lines, "^demo: verdict safe, signature ticket-", registered);
    const auto fix = findLine(lines, "^demo: fix 52\\.52,13\\.405 simulated$", firstVerdict);
    const auto secondVerdict = findLine(lines, "^demo: verdict notSafe, signature ticket-", fix);

    EXPECT_LT(backend, started) << "the bundled backend is up before the SDK starts\n" << transcript;
    EXPECT_LT(started, lines.size()) << transcript;
    EXPECT_LT(registered, lines.size()) << "registration, after the start\n" << transcript;
    EXPECT_LT(firstVerdict, lines.size()) << "a SAFE verdict after registration\n" << transcript;
    EXPECT_LT(fix, lines.size()) << "the simulated fix after the first verdict\n" << transcript;
    ASSERT_LT(secondVerdict, lines.size()) << "NOT_SAFE after the fix\n" << transcript;
    EXPECT_NE(lines[firstVerdict].substr(lines[firstVerdict].find("ticket-")),
              lines[secondVerdict].substr(lines[secondVerdict].find("ticket-")))
        << "each verdict carries a ticket of its own";
    EXPECT_EQ(findLine(lines, "^demo: failure "), lines.size()) << transcript;
}

}  // namespace
