// A host program that returns from main while the process-wide executors are busy: every millisecond
// tasks fail, tasks are cancelled and plain handlers throw, each of which the runtime logs. The exit
// test runs it many times; every run must end with status 0, neither crashing nor hanging.
//
// Usage: exit_in_flight_program <milliseconds to run before returning from main>

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/task_scope.hpp"

namespace {

using namespace com::kestro::runtime;
using namespace std::chrono_literals;

boost::asio::awaitable<void> fail() {
    throw std::runtime_error("detector exploded");
    co_return;
}

boost::asio::awaitable<void> waitForever() {
    co_await delay(std::chrono::hours(1));
}

// Every millisecond: two failing tasks in the process-wide scope, one waiting task in the scope that
// main destroys on return (so it is cancelled while the process exits), and a plain handler that throws
// on the I/O pool.
boost::asio::awaitable<void> churn(TaskScope& lasting, std::shared_ptr<TaskScope> ending) {
    for (;;) {
        lasting.launch(fail());
        lasting.launch(fail());
        ending->launch(waitForever());
        boost::asio::post(Executors::io(), [] { throw std::runtime_error("handler exploded"); });
        co_await delay(1ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto runFor = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 20);
    // Never destroyed, like the SDK's own process-wide scopes.
    static TaskScope& lasting = *new TaskScope(Executors::background());
    auto ending = std::make_shared<TaskScope>(Executors::io());
    lasting.launch(churn(lasting, ending));
    std::this_thread::sleep_for(runFor);
    ending->cancel();
    return 0;
}
