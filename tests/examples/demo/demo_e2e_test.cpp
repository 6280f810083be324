// The example host as a user runs it: no flags, so it starts the bundled backend itself, registers,
// checks, feeds a simulated fix and checks again; its command line; and where the SDK's log goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// Everything one run leaves behind; exitStatus holds whatever waitForExit reported.
struct DemoRun {
    std::vector<std::string> lines;       // standard output
    std::vector<std::string> errorLines;  // standard error
    std::optional<int> exitStatus;
};

// A missing file gives no lines, because the stream fails at the first getline.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

DemoRun runDemo(const std::vector<std::string>& arguments) {
    // The shell sends the demo's standard error to a file and then becomes the demo.
    const auto errors = std::filesystem::temp_directory_path() /
                        ("kestro-demo-stderr-" + std::to_string(::getpid()) + ".txt");
    // $0 is the demo program and $@ its arguments; exec replaces the shell, so the process
    // ChildProcess waits on is the demo itself. The process id in the file name keeps concurrent
    // test processes apart.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + errors.string() + "\"",
                                  KESTRO_DEMO_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess demo(argv, {}, /*captureStdout=*/true);
    DemoRun run;
    // One deadline covers both phases: lines are read until the output closes or time runs out,
    // and the exit is then awaited for whatever time is left.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        auto line = demo.readLine(left);
        if (!line) break;  // the demo closed its output, or the time ran out
        run.lines.push_back(std::move(*line));
    }
    // At least 1 ms, so a spent budget still asks once for the exit status.
    run.exitStatus = demo.waitForExit(std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        1ms));
    // Read after the exit, so the file holds everything the demo wrote to standard error.
    run.errorLines = readLines(errors);
    std::filesystem::remove(errors);
    return run;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A line of the SDK's debug log: time stamp, level, text.
const std::string kLogLine = "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ [A-Z]+ ";

/// The index of the first line from `from` on that matches `pattern`, or lines.size().
std::size_t findLine(const std::vector<std::string>& lines, const std::string& pattern,
                     std::size_t from = 0) {
    // regex_search matches anywhere in a line, so the anchors in each pattern decide where the
    // match may fall.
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
    const std::string transcript = joined(lines);

    const auto started = findLine(lines, "^SDK: Initialising iOS OrvoSDK\\.\\.\\.$");
    const auto backend = findLine(lines, "^demo: backend http://127\\.0\\.0\\.1:[0-9]+/$");
    // Each milestone is searched from the one before it, so an index equal to lines.size() means
    // the milestone is missing or out of order.
    const auto registered = findLine(lines, "^SDK: Application Bundle ", started);
    const auto firstVerdict = findLine(lines, "^demo: verdict safe, signature ticket-", registered);
    const auto fix = findLine(lines, "^demo: fix 52\\.52,13\\.405 simulated$", firstVerdict);
    const auto secondVerdict = findLine(lines, "^demo: verdict notSafe, signature ticket-", fix);

    // backend is searched from the first line, so its place before started is checked here on its
    // own.
    EXPECT_LT(backend, started) << "the bundled backend is up before the SDK starts\n" << transcript;
    EXPECT_LT(started, lines.size()) << transcript;
    EXPECT_LT(registered, lines.size()) << "registration, after the start\n" << transcript;
    EXPECT_LT(firstVerdict, lines.size()) << "a SAFE verdict after registration\n" << transcript;
    EXPECT_LT(fix, lines.size()) << "the simulated fix after the first verdict\n" << transcript;
    ASSERT_LT(secondVerdict, lines.size()) << "NOT_SAFE after the fix\n" << transcript;
    // Comparing the text from ticket- onward shows that the two verdicts carry different tickets.
    EXPECT_NE(lines[firstVerdict].substr(lines[firstVerdict].find("ticket-")),
              lines[secondVerdict].substr(lines[secondVerdict].find("ticket-")))
        << "each verdict carries a ticket of its own";
    EXPECT_EQ(findLine(lines, "^demo: failure "), lines.size()) << transcript;
    // The final line sums up the run: two checks, two verdicts and no failures.
    EXPECT_EQ(lines.back(), "demo: 2 checks asked, 2 verdicts received, 0 failures") << transcript;
}

TEST(ExampleHost, KeepsTheSdkLogOffByDefaultAndOnStandardErrorWithVerbose) {
    const DemoRun quiet = runDemo({});
    ASSERT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(findLine(quiet.lines, kLogLine), quiet.lines.size()) << "no log line on standard output\n"
                                                                   << joined(quiet.lines);
    // Without --verbose, DEBUG and INFO lines must not reach standard error either.
    EXPECT_EQ(findLine(quiet.errorLines, "(DEBUG|INFO) "), quiet.errorLines.size())
        << "the log is switched off right after initialize\n"
        << joined(quiet.errorLines);

    const DemoRun verbose = runDemo({"--verbose"});
    ASSERT_EQ(verbose.exitStatus, 0);
    // Even with --verbose the log stays off standard output; only standard error gets it.
    EXPECT_EQ(findLine(verbose.lines, kLogLine), verbose.lines.size()) << joined(verbose.lines);
    // The registration may finish before initialize switches the log on; the demo's own checks come
    // after it, so their verdicts are always logged.
    EXPECT_LT(findLine(verbose.errorLines, kLogLine + "Action received \\[SAFE\\]$"),
              verbose.errorLines.size())
        << joined(verbose.errorLines);
    EXPECT_LT(findLine(verbose.errorLines, kLogLine + "REQUEST: http://127"), verbose.errorLines.size())
        << "the request log comes with it\n"
        << joined(verbose.errorLines);
}

TEST(ExampleHost, HelpGoesToStandardOutputAndABadFlagGetsTheUsageOnStandardError) {
    const DemoRun help = runDemo({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // Each flag must start its own help line, indented by two spaces and followed by a blank.
    for (const std::string flag :
         {"--url", "--api-key", "--user", "--checks", "--fix", "--background-at", "--foreground-at",
          "--linger", "--state", "--quiet", "--verbose", "--help"}) {
        EXPECT_LT(findLine(help.lines, "^  " + flag + " "), help.lines.size()) << flag << "\n"
                                                                               << joined(help.lines);
    }
    EXPECT_TRUE(help.errorLines.empty()) << joined(help.errorLines);

    const DemoRun bad = runDemo({"--no-such-flag"});
    // An unknown flag exits with status 2, prints nothing on standard output and begins standard
    // error with the usage line.
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_TRUE(bad.lines.empty()) << joined(bad.lines);
    ASSERT_FALSE(bad.errorLines.empty());
    EXPECT_EQ(bad.errorLines.front(), "usage: kestro-demo [options]");
}

}  // namespace
