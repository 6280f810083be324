#include "kestro/contract/client/curl_initialisation.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kestro/contract/client/curl_http_engine.hpp"

namespace {

using namespace com::kestro::backend::client;

// libcurl is initialised once per process, so each case runs in a process of its own (the death-test
// style that starts the test binary afresh, not one forked from a process that may have made it already).
class CurlInitialisationTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(CurlInitialisationDecisionTest, OnlyTheThreadSafeFeatureAllowsAnotherThread) {
    struct Case {
        const char* name;
        int features;
        bool threadSafe;
    };
    for (const auto& [name, features, threadSafe] : std::vector<Case>{
             {"no feature", 0, false},
             {"thread-safe alone", CURL_VERSION_THREADSAFE, true},
             {"a usual build before 7.84", CURL_VERSION_IPV6 | CURL_VERSION_SSL | CURL_VERSION_LIBZ, false},
             {"a usual build since 7.84",
              CURL_VERSION_IPV6 | CURL_VERSION_SSL | CURL_VERSION_LIBZ | CURL_VERSION_THREADSAFE, true},
             {"every feature but thread safety", ~CURL_VERSION_THREADSAFE, false},
         }) {
        EXPECT_EQ(initialisationIsThreadSafe(features), threadSafe) << name;
    }
}

// Where the initialisation is not thread-safe, the starter runs it itself: nothing reaches the executor
// (which no thread runs here), and neither the starter's end nor an engine waits for it.
TEST_F(CurlInitialisationTest, WithoutThreadSafetyTheStarterRunsItOnItsOwnThread) {
    EXPECT_EXIT(
        {
            ::alarm(10);  // a wait for the executor would never end
            boost::asio::io_context pool;
            {
                const CurlInitialisation initialisation(pool.get_executor(), false);
                if (pool.poll() != 0) std::_Exit(1);  // handed to the executor
                const CurlHttpEngine engine;
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Started on an executor that runs it only later, the initialisation is waited for both by an engine
// made meanwhile and when it is destroyed: neither returns before that executor has run it.
TEST_F(CurlInitialisationTest, AnEngineAndTheStartersEndWaitForTheInitialisationStartedElsewhere) {
    EXPECT_EXIT(
        {
            boost::asio::io_context pool;
            std::atomic<bool> running{false};
            std::thread later;
            {
                const CurlInitialisation initialisation(pool.get_executor(), true);
                later = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    running = true;
                    pool.run();
                });
                const CurlHttpEngine engine;
                if (!running) std::_Exit(1);  // the engine did not wait
            }
            later.join();
            std::_Exit(pool.stopped() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CurlInitialisationTest, TheStartersEndWaitsWhenNoEngineIsMade) {
    EXPECT_EXIT(
        {
            boost::asio::io_context pool;
            std::atomic<bool> running{false};
            std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                running = true;
                pool.run();
            });
            { const CurlInitialisation initialisation(pool.get_executor(), true); }
            const bool waited = running;
            later.join();
            std::_Exit(waited ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
