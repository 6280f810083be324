// Cost of writing and reading the three largest wire bodies with the record serializers, next to a bare
// nlohmann::ordered_json dump (same indent) of the same document, and a parse whose values are taken into the
// same record (both readers are checked to read the same values first). Each comparison alternates the two
// sides over 7 rounds and prints wall and CPU time per operation with the spread of the ratio; the target is
// at most 1.5x the bare library.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_rounds.hpp"
#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/register_device_request.hpp"
#include "kestro/core/models/check_type.hpp"
#include "kestro/support/enum.hpp"

namespace {

using com::kestro::bench::PairedRounds;
using com::kestro::shared::common::models::CheckType;
using com::kestro::view::JsonFormat;
using namespace com::kestro::view::tovik;

// One recipe entry and one check result per check kind the model knows.
const std::vector<std::string> kCheckTypes = [] {
    // Built once during static initialisation from every CheckType entry, so its size sets the
    // number of results in checks() and entries in recipe(); the labels in main expect 16.
    std::vector<std::string> names;
    for (const auto type : com::kestro::support::entries<CheckType>()) {
        names.emplace_back(com::kestro::support::name(type));
    }
    return names;
}();

RegisterDeviceRequest registration() {
    // Nineteen pairs, matching the label in main; the model value carries quotes and parentheses
    // so the writers' escaping is exercised, and "[]" is a plain string, not an array.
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
        // Every third entry from index 1 fails: of i = 0..5, indices 1 and 4 are NOT_OK and carry
        // error text, the rest are OK with no error; durations run 3, 20, 37 and so on, and
        // triggered_by is USER for even i and PERIODIC for odd i.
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
        // Only even entries get a two-key configuration; odd ones keep an empty map, so both
        // shapes are written and read.
        if (i % 2 == 0) configuration = {{"threshold", std::to_string(i)}, {"mode", "strict"}};
        std::optional<OsVersionRange> range;
        // The range is left out when i % 4 == 3 (i = 3, 7, 11, 15); otherwise min is 14 and max is
        // 17 for odd i and absent for even i, e.g. i = 0 gives {14, none} and i = 1 gives {14,
        // 17}.
        if (i % 4 != 3) range = OsVersionRange(14, i % 2 ? std::optional<std::int32_t>(17) : std::nullopt);
        entries.emplace_back(kCheckTypes[i], std::move(configuration), range);
    }
    return DeviceResponse("a7c0e1d2-5b9f-4c3e-8d6a-0f1e2d3c4b5a", std::move(entries));
}

// The bare read: nlohmann's parse, then every value taken from the tree into
// the same record, so that both sides deliver the same thing.
std::optional<std::string> optionalText(const nlohmann::ordered_json& value) {
    // JSON null becomes nullopt; any other non-string value makes get throw.
    return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

std::optional<std::int32_t> optionalInt(const nlohmann::ordered_json& value) {
    return value.is_null() ? std::nullopt : std::optional<std::int32_t>(value.get<std::int32_t>());
}

// Only declared: each record type has its own explicit specialisation below, and any other R fails
// to link.
template <class R>
R fromTree(const nlohmann::ordered_json& tree);

template <>
RegisterDeviceRequest fromTree(const nlohmann::ordered_json& tree) {
    std::vector<KeyValue> params;
    // at throws if "device_params" or an entry's "k" or "v" is missing; a null "v" becomes
    // nullopt.
    for (const auto& entry : tree.at("device_params"))
        params.emplace_back(entry.at("k").get<std::string>(), optionalText(entry.at("v")));
    return RegisterDeviceRequest(std::move(params));
}

template <>
CheckRequest fromTree(const nlohmann::ordered_json& tree) {
    std::vector<CheckResult> results;
    for (const auto& entry : tree.at("checks")) {
        // "error" may be missing or null, and both give nullopt.
        const auto error = entry.find("error");
        results.emplace_back(entry.at("check_type").get<std::string>(), entry.at("status").get<std::string>(),
                             entry.at("duration_ms").get<std::int32_t>(),
                             entry.at("triggered_by").get<std::string>(),
                             error == entry.end() ? std::nullopt : optionalText(*error));
    }
    return CheckRequest(std::move(results));
}

template <>
DeviceResponse fromTree(const nlohmann::ordered_json& tree) {
    std::vector<DeviceCheck> checks;
    for (const auto& entry : tree.at("checks")) {
        com::kestro::view::TextMap configuration;
        // A missing "configuration" leaves the map empty, matching the odd entries in recipe().
        if (const auto found = entry.find("configuration"); found != entry.end()) {
            for (const auto& [key, value] : found->items()) configuration[key] = value.get<std::string>();
        }
        std::optional<OsVersionRange> range;
        // A missing or null "os_version" gives no range; when it is present, both "min_version"
        // and "max_version" keys must exist (at throws), though either may be null.
        if (const auto found = entry.find("os_version"); found != entry.end() && !found->is_null())
            range =
                OsVersionRange(optionalInt(found->at("min_version")), optionalInt(found->at("max_version")));
        checks.emplace_back(entry.at("check_type").get<std::string>(), std::move(configuration), range);
    }
    return DeviceResponse(tree.at("application_bundle").get<std::string>(), std::move(checks));
}

template <class R>
void compare(const std::string& label, const R& record) {
    constexpr int kRounds = 7;
    constexpr int kOperations = 5000;
    // The tree is parsed from the encoder's own output, so both write sides serialise the same
    // document.
    const std::string document = JsonFormat::encode(record);
    const auto tree = nlohmann::ordered_json::parse(document);
    // Requires the encoder's output to match dump(4) byte for byte, so the write comparison times
    // two ways of producing identical text.
    if (tree.dump(4) != document) throw std::logic_error(label + ": writer output differs from dump(4)");
    // Both readers must rebuild a record equal to the original before anything is timed, so the
    // read comparison times the same result.
    if (!(JsonFormat::decode<R>(document) == record) || !(fromTree<R>(tree) == record))
        throw std::logic_error(label + ": the two readers read different values");

    PairedRounds writes(label + ", write", "nlohmann dump(4)", "JsonFormat::encode");
    writes.run(
        kRounds, kOperations,
        [&](int count) {
            // Dumps an already built tree, so only serialisation is counted on this side, not
            // building the tree from the record.
            for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(tree.dump(4));
        },
        [&](int count) {
            for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(JsonFormat::encode(record));
        });
    writes.print("<= 1.5x", "<= 1.5x");
    PairedRounds reads(label + ", read into the record", "nlohmann parse + fill", "JsonFormat::decode");
    reads.run(
        kRounds, kOperations,
        [&](int count) {
            // The parse is inside the loop because decode also starts from text on each call.
            for (int i = 0; i < count; ++i)
                benchmark::DoNotOptimize(fromTree<R>(nlohmann::ordered_json::parse(document)));
        },
        [&](int count) {
            for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(JsonFormat::decode<R>(document));
        });
    reads.print("<= 1.5x", "<= 1.5x");
}

}  // namespace

int main() {
    // Each comparison throws logic_error if its writer or readers disagree, which ends the run
    // before the later records.
    compare("RegisterDeviceRequest, 19 pairs", registration());
    compare("CheckRequest, 16 results", checks());
    compare("DeviceResponse, 16 checks", recipe());
    return 0;
}
