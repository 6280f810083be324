#include "kestro/contract/client/curl_initialisation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kestro/contract/client/curl_http_engine.hpp"

namespace {

using namespace com::kestro::backend::client;

// libcurl is initialised once per process, so each case runs in a process of its own (the death-test
// style that starts the test binary afresh, not one forked from a process that may have made it already).
class CurlInitialisationTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Started on an executor that runs it only later, the initialisation is waited for both by an engine
// made meanwhile and when it is destroyed: neither returns before that executor has run it.
TEST_F(CurlInitialisationTest, AnEngineAndTheStartersEndWaitForTheInitialisationStartedElsewhere) {
    EXPECT_EXIT(
        {
            boost::asio::io_context pool;
            std::atomic<bool> running{false};
            std::thread later;
            {
                const CurlInitialisation initialisation(pool.get_executor());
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
            { const CurlInitialisation initialisation(pool.get_executor()); }
            const bool waited = running;
            later.join();
            std::_Exit(waited ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
