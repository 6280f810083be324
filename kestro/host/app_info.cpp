/*
 * Reads the host application's identity from its bundle and keeps install and update times in user
 * defaults. Each value is computed on first use through once(), which guards one optional member
 * with its own once_flag. launchTimestamp comes from the clock and feeds both firstInstallTime and
 * lastUpdateTime, so a fresh install stores one number twice. The version texts are references
 * into the cached bundle copy.
 */
#include "kestro/host/app_info.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "kestro/platform/defaults/file_user_defaults.hpp"

namespace Tolvane {
namespace platform = com::kestro::platform;

std::string AppInfo::LastUpdate::toJson() const {
    const nlohmann::ordered_json json{{"timestamp", timestamp}, {"version", version}, {"build", build}};
    // Indent -1 gives compact output; the replace handler puts U+FFFD in place of invalid UTF-8 in
    // version or build instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<AppInfo::LastUpdate> AppInfo::LastUpdate::fromJson(std::string_view json) {
    try {
        const auto value = nlohmann::json::parse(json);
        if (!value.is_object()) return std::nullopt;
        const auto timestamp = value.find("timestamp");
        const auto version = value.find("version");
        const auto build = value.find("build");
        // is_number_integer rejects fractions such as 1.5. An unsigned value above INT64_MAX, such
        // as 9223372036854775808, is rejected as well, so get<std::int64_t> cannot wrap it.
        if (timestamp == value.end() || !timestamp->is_number_integer() ||
            (timestamp->is_number_unsigned() &&
             timestamp->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) ||
            version == value.end() || !version->is_string() || build == value.end() || !build->is_string()) {
            return std::nullopt;
        }
        return LastUpdate{timestamp->get<std::int64_t>(), version->get<std::string>(),
                          build->get<std::string>()};
    } catch (const nlohmann::json::exception&) {
        // Malformed text reads as absent rather than failing.
        return std::nullopt;
    }
}

AppInfo::AppInfo(platform::UserDefaults& defaults, const platform::BundleInfoSource& bundle,
                 const com::kestro::runtime::Clock& clock)
    : defaults_(defaults), bundle_(bundle), clock_(clock) {}

AppInfo& AppInfo::shared() {
    // Allocated and never deleted, so references handed out stay valid while other statics are
    // destroyed.
    static AppInfo* const instance =
        new AppInfo(platform::UserDefaults::standard(), platform::BundleInfoSource::system(),
                    com::kestro::runtime::Clock::system());
    return *instance;
}

template <class T, class Compute>
const T& AppInfo::once(std::once_flag& flag, std::optional<T>& value, Compute compute) {
    // Concurrent first callers block until one compute finishes. If compute throws, the flag stays
    // unset and the next call computes again.
    std::call_once(flag, [&] { value = compute(); });
    return *value;
}

std::int64_t AppInfo::launchTimestamp() {
    return once(launchOnce_, launchTimestamp_, [this] { return clock_.roundedTimeMillis(); });
}

const platform::BundleInfo& AppInfo::bundleInfo() {
    return once(bundleOnce_, bundleInfo_, [this] { return bundle_.mainBundle(); });
}

namespace {

const std::string& textOrEmpty(const std::optional<std::string>& text) {
    static const std::string* const empty = new std::string;  // never destroyed, as the values it stands for
    return text ? *text : *empty;
}

}  // namespace

const std::string& AppInfo::appBundleIdentifier() {
    return textOrEmpty(bundleInfo().identifier);
}

const std::string& AppInfo::appShortVersion() {
    return textOrEmpty(bundleInfo().shortVersion);
}

const std::string& AppInfo::appBuildVersion() {
    return textOrEmpty(bundleInfo().version);
}

namespace {

// An integer, or a number with its fraction dropped; anything else reads as 0, as a missing key does.
std::int64_t storedInteger(const std::optional<platform::UserDefaults::Value>& value) {
    if (!value) return 0;
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer;
    if (const auto* number = std::get_if<double>(&*value)) {
        // 9.2e18 is just under 2^63, so the truncating cast stays in range; NaN, infinities and
        // larger magnitudes fall through to 0.
        if (std::isfinite(*number) && std::fabs(*number) < 9.2e18) return static_cast<std::int64_t>(*number);
    }
    return 0;
}

}  // namespace

std::int64_t AppInfo::firstInstallTime() {
    return once(firstInstallOnce_, firstInstallTime_, [this] {
        // A stored 0 counts as missing, so it is overwritten with the launch time.
        if (const std::int64_t stored = storedInteger(defaults_.object(kFirstInstallKey)); stored != 0)
            return stored;
        const std::int64_t now = launchTimestamp();
        defaults_.set(kFirstInstallKey, now);
        return now;
    });
}

std::int64_t AppInfo::lastUpdateTime() {
    return once(lastUpdateOnce_, lastUpdateTime_, [this] {
        const LastUpdate current{launchTimestamp(), appShortVersion(), appBuildVersion()};
        std::optional<LastUpdate> stored;
        if (const auto bytes = defaults_.data(kLastUpdateKey)) {
            stored = LastUpdate::fromJson(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
        // Equality ignores the time. With stored {1000,"1.2","7"} and the app at 1.2 build 7, this
        // returns 1000. At build 8 the record is rewritten with the launch time, which is
        // returned.
        if (stored && *stored == current) return stored->timestamp;
        const std::string json = current.toJson();
        defaults_.set(kLastUpdateKey, platform::UserDefaults::Data(json.begin(), json.end()));
        return current.timestamp;
    });
}

}  // namespace Tolvane
