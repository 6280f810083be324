#include "runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <future>
#include <stdexcept>
#include <string>

#include "tests/runtime/captured_log.hpp"

namespace com::kestro::runtime {
namespace {

TEST(WorkerPoolTest, ErrorThatEscapesAHandlerIsLoggedAndThePoolRunsOn) {
    CapturedLog log;
    WorkerPool pool("throwing", 1);
    boost::asio::post(pool.executor(), [] { throw std::runtime_error("handler exploded"); });
    boost::asio::post(pool.executor(), [] { throw 42; });
    std::promise<void> ranAfter;
    boost::asio::post(pool.executor(), [&] { ranAfter.set_value(); });
    ranAfter.get_future().get();
    const std::string text = log.text();
    EXPECT_NE(text.find("error Error escaped a handler on throwing: handler exploded"), std::string::npos)
        << text;
    EXPECT_NE(text.find("error Non-standard error escaped a handler on throwing"), std::string::npos) << text;
}

}  // namespace
}  // namespace com::kestro::runtime
