// Cost of writing and reading the three largest wire bodies with the record serializers, next to a bare
// nlohmann::ordered_json dump (same indent) and parse of the same document, measured in the same run.
// Prints a ratio table after Google Benchmark's own report; the target is at most 1.5x the bare library.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "contract/wire/check_request.hpp"
#include "contract/wire/device_response.hpp"
#include "contract/wire/json_format.hpp"
#include "contract/wire/register_device_request.hpp"
#include "core/models/check_type.hpp"
#include "support/enum.hpp"

namespace {

using com::kestro::shared::common::models::CheckType;
using com::kestro::view::JsonFormat;
using namespace com::kestro::view::tovik;

// One recipe entry and one check result per check kind the model knows.
const std::vector<std::string> kCheckTypes = [] {
    std::vector<std::string> names;
    for (const auto type : com::kestro::support::entries<CheckType>()) {
        names.emplace_back(com::kestro::support::name(type));
    }
    return names;
}();

RegisterDeviceRequest registration() {
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"app_bundle", "com.example.host"},
        {"device_seed", "9f1c2e7a4b8d4c11a0e3f5b6c7d8e9f0"},
        {"aid", "[]"},
        {"connection_type", "WiFi"},
        {"location", "45.8150,15.9819,12.5"},
        {"os_name", "Linux"},
        {"os_version", "6.1.0-18-amd64"},
        {"battery_level", "0.87"},
        {"camera_count", "2"},
        {"vendor_id", "2B6F0CC9-04A1-4E21-9F1E-3C5A7D1B2E44"},
        {"carrier", "Example Mobile"},
        {"total_memory", "17179869184"},
        {"build", "Debian 12 (bookworm)"},
        {"processor", "x86_64"},
        {"country", "HR"},
        {"language", "hr"},
        {"locale", "hr_HR"},
        {"brand", "Generic"},
        {"model", "Standard PC (Q35 + ICH9, 2009) \"virtual\""},
    };
    std::vector<KeyValue> params;
    for (const auto& [key, value] : pairs) params.emplace_back(key, value);
    return RegisterDeviceRequest(std::move(params));
}

CheckRequest checks() {
    std::vector<CheckResult> results;
    for (std::size_t i = 0; i < kCheckTypes.size(); ++i) {
        const bool failed = i % 3 == 1;
        results.emplace_back(
            kCheckTypes[i], failed ? "NOT_OK" : "OK", static_cast<std::int32_t>(17 * i + 3),
            i % 2 ? "PERIODIC" : "USER",
            failed ? std::optional<std::string>("location fix came from a simulator") : std::nullopt);
    }
    return CheckRequest(std::move(results));
}

DeviceResponse recipe() {
    std::vector<DeviceCheck> entries;
    for (std::size_t i = 0; i < kCheckTypes.size(); ++i) {
        com::kestro::view::TextMap configuration;
        if (i % 2 == 0) configuration = {{"threshold", std::to_string(i)}, {"mode", "strict"}};
        std::optional<OsVersionRange> range;
        if (i % 4 != 3) range = OsVersionRange(14, i % 2 ? std::optional<std::int32_t>(17) : std::nullopt);
        entries.emplace_back(kCheckTypes[i], std::move(configuration), range);
    }
    return DeviceResponse("a7c0e1d2-5b9f-4c3e-8d6a-0f1e2d3c4b5a", std::move(entries));
}

template <class R>
void registerPair(const std::string& label, R record) {
    const std::string document = JsonFormat::encode(record);
    const auto tree = nlohmann::ordered_json::parse(document);
    if (tree.dump(4) != document)
        std::fprintf(stderr, "%s: writer output differs from dump(4)\n", label.c_str());
    benchmark::RegisterBenchmark((label + "/write/ours").c_str(), [record](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(JsonFormat::encode(record));
    });
    benchmark::RegisterBenchmark((label + "/write/nlohmann_dump").c_str(), [tree](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(tree.dump(4));
    });
    benchmark::RegisterBenchmark((label + "/read/ours").c_str(), [document](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(JsonFormat::decode<R>(document));
    });
    benchmark::RegisterBenchmark((label + "/read/nlohmann_parse").c_str(),
                                 [document](benchmark::State& state) {
                                     for (auto _ : state)
                                         benchmark::DoNotOptimize(nlohmann::ordered_json::parse(document));
                                 });
}

// Keeps Google Benchmark's console output and remembers each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) nanos_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void printRatios(const std::vector<std::string>& labels) const {
        std::printf("\n%-24s %-6s %12s %12s %8s\n", "document", "op", "ours (ns)", "bare (ns)", "ratio");
        for (const std::string& label : labels) {
            printRow(label, "write", "/write/ours", "/write/nlohmann_dump");
            printRow(label, "read", "/read/ours", "/read/nlohmann_parse");
        }
        std::printf("target: ratio <= 1.50\n");
    }

  private:
    void printRow(const std::string& label, const char* op, const char* ours, const char* bare) const {
        const auto o = nanos_.find(label + ours);
        const auto b = nanos_.find(label + bare);
        if (o == nanos_.end() || b == nanos_.end()) return;
        std::printf("%-24s %-6s %12.0f %12.0f %7.2fx\n", label.c_str(), op, o->second, b->second,
                    o->second / b->second);
    }

    std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> labels{"RegisterDeviceRequest19", "CheckRequest16", "DeviceResponse16"};
    registerPair(labels[0], registration());
    registerPair(labels[1], checks());
    registerPair(labels[2], recipe());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(labels);
    benchmark::Shutdown();
    return 0;
}
