// A host program that returns from main while I/O-pool threads keep using the core's process-wide
// values: the single failures, the no-op observer and the wire serializers. The exit test runs it many
// times; every run must end with status 0, since exit must not destroy what those threads still reach.
//
// Usage: shared_values_exit_program <milliseconds to run before returning from main>

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/check_result.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/core/failures/failure.hpp"
#include "kestro/core/manager/fraudulent_check_observer.hpp"
#include "kestro/runtime/executors.hpp"

namespace {

using namespace com::kestro;
using shared::common::exceptions::Failure;

// One round of work, which posts the next round, for as long as the process lives.
void useSharedValues() {
    const auto failure = Failure::NetworkConnection::instance();
    const auto observer = shared::core::FraudulentCheckObserver::empty();
    observer->onSuccess(shared::common::models::Action::SAFE, failure->toString());
    const auto json = view::JsonFormat::encode(view::tovik::CheckResult("MOCK_LOCATION", "OK", 1, "USER"));
    (void)view::JsonFormat::decode<view::tovik::CheckResponse>(R"({"action":"SAFE","ticket":"t"})");
    (void)json;
    boost::asio::post(runtime::Executors::io(), useSharedValues);
}

}  // namespace

int main(int argc, char** argv) {
    const auto runFor = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 20);
    for (std::size_t i = 0; i < runtime::Executors::ioThreads; ++i) {
        boost::asio::post(runtime::Executors::io(), useSharedValues);
    }
    std::this_thread::sleep_for(runFor);
    return 0;
}
