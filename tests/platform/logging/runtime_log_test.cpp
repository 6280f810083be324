// The task runtime's records reach the host only through the process-wide facade.

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/runtime_logger.hpp"
#include "kestro/runtime/task_scope.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/platform/logging/console_file.hpp"
#include "tests/platform/logging/recording_sink.hpp"

namespace com::kestro::platform::logging {
namespace {

using testing::ConsoleFile;
using testing::Record;
using testing::RecordingSink;

// The text of an error from outside: a line break, a terminal escape and a backslash.
constexpr const char* kHostileText = "bad\nline\x1b[2J\\";
// The expected form after escaping: the line break becomes a backslash and n, the escape byte
// becomes \x1B, and the lone backslash stays single.
constexpr const char* kEscapedText = "bad\\nline\\x1B[2J\\";

// One task that fails and one handler that throws, on a pool of one thread named "runtime-log"; returns
// once both have been reported.
void failOnce() {
    // The pool's name appears in the report for the throwing handler, as the expected record text
    // shows.
    runtime::WorkerPool pool("runtime-log", 1);
    {
        runtime::TaskScope scope(pool.executor());
        scope.launch([]() -> boost::asio::awaitable<void> {
            throw std::runtime_error(kHostileText);
            co_return;
        });
        // Waits for the failed task to be handled before the scope ends and before the handler is
        // posted, so the two reports come in a known order.
        scope.waitUntilIdle();
    }
    boost::asio::post(pool.executor(), [] { throw std::runtime_error(kHostileText); });
    std::promise<void> reported;  // the one thread runs this after reporting the throw
    boost::asio::post(pool.executor(), [&] { reported.set_value(); });
    reported.get_future().wait();
}

// Sends the process's standard output and error to a file while it lives.
class StandardStreamsCapture {
  public:
    StandardStreamsCapture() {
        // Flushes first so output buffered before the capture goes to the real streams, not to the
        // file.
        std::fflush(stdout);
        std::fflush(stderr);
        // Keeps duplicates of the original descriptors so restore can put them back.
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        // Both streams are pointed at the same file, so text() returns what went to either one.
        if (savedOut_ < 0 || savedErr_ < 0 || dup2(fileno(file_.stream()), STDOUT_FILENO) < 0 ||
            dup2(fileno(file_.stream()), STDERR_FILENO) < 0) {
            throw std::runtime_error("cannot redirect the standard streams");
        }
    }
    ~StandardStreamsCapture() { restore(); }
    StandardStreamsCapture(const StandardStreamsCapture&) = delete;
    StandardStreamsCapture& operator=(const StandardStreamsCapture&) = delete;

    /// Restores the streams and returns what was written to them meanwhile.
    std::string text() {
        restore();
        return file_.text();
    }

  private:
    void restore() {
        // Returns when the streams are already restored: text() calls this before the destructor
        // does, and the second call must not close the descriptors again.
        if (savedOut_ < 0) return;
        // Flushes what was written during the capture into the file before switching the
        // descriptors back.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }

    ConsoleFile file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

TEST(RuntimeLogTest, WithoutFacadeSinksFailuresWriteNothing) {
    // Relies on each test in this file removing the sinks it added to the shared facade.
    ASSERT_FALSE(Facade::shared().hasSinks());
    StandardStreamsCapture capture;
    failOnce();
    // Neither stream shows anything from either failure.
    EXPECT_EQ(capture.text(), "");
}

TEST(RuntimeLogTest, FailuresReachTheFacadeSinksAtErrorLevelEscaped) {
    auto sink = std::make_shared<RecordingSink>();
    Facade::shared().addSink(sink);
    failOnce();
    // Removed before the check so the shared facade is empty again for the next test, even when
    // the expectation fails.
    Facade::shared().removeAllSinks();
    // Both failures arrive as Error records with no tag and no error object, their text escaped
    // and prefixed by what failed.
    EXPECT_EQ(sink->records(),
              (std::vector<Record>{
                  {Priority::Error, std::nullopt, std::nullopt, std::string("Task failed: ") + kEscapedText},
                  {Priority::Error, std::nullopt, std::nullopt,
                   std::string("Error escaped a handler on runtime-log: ") + kEscapedText},
              }));
}

TEST(RuntimeLogTest, EachRuntimeLevelArrivesAtTheFacadeLevelOfTheSameName) {
    auto sink = std::make_shared<RecordingSink>();
    Facade::shared().addSink(sink);
    // Saved and restored at the end so the trace level set here does not carry over into other
    // tests.
    const auto level = runtime::runtimeLogger().level();
    runtime::runtimeLogger().set_level(spdlog::level::trace);
    // Each spdlog level maps to the facade level of the same name: trace goes to Verbose and
    // critical to Assert.
    const std::vector<std::pair<spdlog::level::level_enum, Priority>> levels{
        {spdlog::level::trace, Priority::Verbose}, {spdlog::level::debug, Priority::Debug},
        {spdlog::level::info, Priority::Info},     {spdlog::level::warn, Priority::Warning},
        {spdlog::level::err, Priority::Error},     {spdlog::level::critical, Priority::Assert},
    };
    std::vector<Record> expected;
    for (const auto& [engineLevel, priority] : levels) {
        runtime::runtimeLogger().log(engineLevel, "record {}", support::ordinal(priority));
        expected.push_back(
            {priority, std::nullopt, std::nullopt, "record " + std::to_string(support::ordinal(priority))});
    }
    runtime::runtimeLogger().set_level(level);
    Facade::shared().removeAllSinks();
    EXPECT_EQ(sink->records(), expected);
}

TEST(RuntimeLogTest, RecordsBelowTheRuntimeLoggersLevelGoNowhere) {
    auto sink = std::make_shared<RecordingSink>();
    Facade::shared().addSink(sink);
    // At the runtime logger's unchanged level this debug record is dropped before the facade sees
    // it.
    runtime::runtimeLogger().debug("Task cancelled");
    Facade::shared().removeAllSinks();
    EXPECT_TRUE(sink->records().empty());
}

}  // namespace
}  // namespace com::kestro::platform::logging
