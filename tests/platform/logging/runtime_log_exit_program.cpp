// A host program that switches the console sink on and returns from main while tasks keep failing on the
// process-wide executors, so the runtime's records pass through the facade and its console sink while
// the process exits. The exit test runs it many times; every run must end with status 0.
//
// Usage: runtime_log_exit_program <milliseconds to run before returning from main>

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/task_scope.hpp"

namespace {

using namespace com::kestro;
using namespace std::chrono_literals;

boost::asio::awaitable<void> fail() {
    throw std::runtime_error("detector\nexploded");
    co_return;
}

// Every millisecond: a failing task and a plain handler that throws on the I/O pool.
boost::asio::awaitable<void> churn(runtime::TaskScope& lasting) {
    for (;;) {
        lasting.launch(fail());
        boost::asio::post(runtime::Executors::io(), [] { throw std::runtime_error("handler exploded"); });
        co_await runtime::delay(1ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto runFor = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 20);
    platform::logging::Facade::shared().addSink(std::make_shared<platform::logging::ConsoleSink>());
    // Never destroyed, like the SDK's own process-wide scopes.
    static runtime::TaskScope& lasting = *new runtime::TaskScope(runtime::Executors::background());
    lasting.launch(churn(lasting));
    std::this_thread::sleep_for(runFor);
    return 0;
}
