// What one reading of each platform fact costs on this machine: every device fact (each read afresh
// from the system), the bundle information, one read of the kernel's route table, and one read and
// one set of the user defaults, with and without waiting for its atomic write.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/defaults/file_user_defaults.hpp"
#include "kestro/platform/device/device_facts.hpp"
#include "kestro/platform/network/route_table.hpp"

namespace {

namespace platform = com::kestro::platform;

const platform::DeviceFacts& facts() {
    return platform::DeviceFacts::system();
}

template <auto Fact>
void BM_DeviceFact(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize((facts().*Fact)());
}

BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::systemName>)->Name("systemName");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::systemVersion>)->Name("systemVersion");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::name>)->Name("name");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::identifierForVendor>)->Name("identifierForVendor");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::batteryLevel>)->Name("batteryLevel");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::captureDevices>)->Name("captureDevices");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::physicalMemory>)->Name("physicalMemory");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::processorCount>)->Name("processorCount");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::operatingSystemVersionString>)
    ->Name("operatingSystemVersionString");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::architectureName>)->Name("architectureName");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::machine>)->Name("machine");
BENCHMARK(BM_DeviceFact<&platform::DeviceFacts::locale>)->Name("locale");

void BM_MainBundle(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::BundleInfoSource::system().mainBundle());
}
BENCHMARK(BM_MainBundle)->Name("mainBundle");

void BM_RouteTable(benchmark::State& state) {
    platform::RouteTableReader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.read());
}
BENCHMARK(BM_RouteTable)->Name("routeTable");

class DefaultsFixture : public benchmark::Fixture {
  public:
    void SetUp(benchmark::State&) override {
        directory_ = std::filesystem::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
        defaults_.emplace(directory_ / "defaults.json");
        for (int i = 0; i < 8; ++i) defaults_->set("key" + std::to_string(i), std::int64_t{i});
    }
    void TearDown(benchmark::State&) override {
        defaults_.reset();
        std::filesystem::remove_all(directory_);
    }

  protected:
    std::filesystem::path directory_;
    std::optional<platform::FileUserDefaults> defaults_;
};

BENCHMARK_F(DefaultsFixture, defaultsRead)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(defaults_->integer("key5"));
}

// What the caller of set pays: the change is recorded and the file's write left to the I/O pool.
BENCHMARK_F(DefaultsFixture, defaultsSet)(benchmark::State& state) {
    std::int64_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(defaults_->set("key5", ++value));
    defaults_->synchronize();
}

// A durable write, waited for: dominated by the two fsync calls, so it measures the disk as much as the code.
BENCHMARK_F(DefaultsFixture, defaultsWrite)(benchmark::State& state) {
    std::int64_t value = 0;
    for (auto _ : state) {
        defaults_->set("key5", ++value);
        benchmark::DoNotOptimize(defaults_->synchronize());
    }
}

}  // namespace

BENCHMARK_MAIN();
