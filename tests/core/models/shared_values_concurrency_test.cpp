/*
 * Starts eight threads, any of which may be the first to ask for two failure singletons. Each
 * thread maps one of them to its public failure and hashes an internally stored seed. The test
 * then checks that every thread got the same pointers, the same mapping and the same prefixed
 * hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kestro/core/failures/failure.hpp"
#include "kestro/core/failures/public_failure.hpp"
#include "kestro/core/models/seed.hpp"

namespace com::kestro::shared::common::models {
namespace {

namespace ex = exceptions;

// Process-wide values are made on first use; many threads may be the first.
TEST(SharedValuesConcurrencyTest, FirstUseFromManyThreadsGivesOneValueAndOneHash) {
    constexpr int threads = 8;
    std::vector<ex::FailurePtr> network(threads);
    std::vector<ex::FailurePtr> apiKey(threads);
    std::vector<std::string> hashes(threads);
    std::vector<core::Failure> mapped(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // Each thread writes only its own slots, so the vectors need no lock.
        workers.emplace_back([&, i] {
            network[i] = ex::Failure::NetworkConnection::instance();
            apiKey[i] = ex::AuthFailure::NoActiveApiKey::instance();
            mapped[i] = core::toPublicFailure(apiKey[i]);
            hashes[i] = Seed("seed", false, true).hashContent();
        });
    }
    // Joining before reading makes every thread's writes visible here.
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(network[i], network[0]);
        EXPECT_EQ(apiKey[i], apiKey[0]);
        EXPECT_EQ(mapped[i], core::Failure::NoActiveApiKey);
        EXPECT_EQ(hashes[i], hashes[0]);
    }
    EXPECT_EQ(hashes[0].rfind("internal_", 0), 0u);
}

}  // namespace
}  // namespace com::kestro::shared::common::models
