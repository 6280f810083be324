/*
 * Collects facts for the device description. Most getters read DeviceFacts, print one line through
 * the Console and return the value, often reading the fact a second time for the return.
 * probeConnectionType is the one blocking step: it starts a path monitor on a serial executor and
 * waits on a condition variable shared with the monitor's handler, until the first report or the
 * timeout. getConnectionType turns that probe into a raw value, defaulting to unknown.
 */
#include "kestro/host/device_info.hpp"

#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <mutex>

#include "kestro/host/debug_text.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/support/utf8.hpp"

namespace Tolvane {
namespace platform = com::kestro::platform;
namespace models = com::kestro::shared::common::models;
using com::kestro::support::name;

DeviceInfo::DeviceInfo(const platform::DeviceFacts& facts, platform::NetworkPathMonitor::Factory monitors,
                       Console& console, std::chrono::milliseconds probeTimeout,
                       std::optional<boost::asio::any_io_executor> monitorExecutor)
    : facts_(&facts),
      monitors_(std::move(monitors)),
      console_(&console),
      probeTimeout_(probeTimeout),
      monitorExecutor_(std::move(monitorExecutor)) {}

ConnectionType DeviceInfo::classify(const platform::NetworkPath& path) {
    if (path.status != platform::NetworkPath::Status::Satisfied) return ConnectionType::noConnection;
    // The order decides mixed paths: a path using both Wi-Fi and cellular is wiFi.
    if (path.usesInterfaceType(platform::InterfaceType::Wifi)) return ConnectionType::wiFi;
    if (path.usesInterfaceType(platform::InterfaceType::Cellular)) return ConnectionType::cellular;
    if (path.usesInterfaceType(platform::InterfaceType::WiredEthernet)) return ConnectionType::ethernet;
    return ConnectionType::unknown;
}

void DeviceInfo::probeConnectionType(const std::function<void(ConnectionType)>& completion) const {
    // Shared with the monitor's handler, which may still run (and must find nothing to do) after the
    // wait has given up.
    struct Probe {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        std::function<void(ConnectionType)> completion;
    };
    // Held through a shared pointer so the handler's copy keeps the mutex and flag alive if it
    // runs after this call has returned.
    auto probe = std::make_shared<Probe>();
    probe->completion = completion;

    const auto executor =
        monitorExecutor_
            ? *monitorExecutor_
            : boost::asio::any_io_executor(boost::asio::make_strand(com::kestro::runtime::Executors::io()));
    const std::shared_ptr<platform::NetworkPathMonitor> monitor = monitors_(executor);
    // The handler holds the monitor only weakly, so it takes no ownership of it; the lock fails
    // once the monitor is gone.
    monitor->start([probe, weakMonitor = std::weak_ptr(monitor)](const platform::NetworkPath& path) {
        // Only the first report counts.
        if (const auto self = weakMonitor.lock()) self->cancel();
        std::lock_guard lock(probe->mutex);
        // done is set either by an earlier report or by the waiter after its timeout, so a late
        // report calls nothing.
        if (probe->done) return;
        // The completion runs under the lock, so it has finished before the waiter can see done.
        probe->completion(classify(path));
        probe->done = true;
        probe->answered.notify_all();
    });

    {
        std::unique_lock lock(probe->mutex);
        // The predicate covers a report that arrived before the wait began, as well as spurious
        // wakeups.
        probe->answered.wait_for(lock, probeTimeout_, [&] { return probe->done; });
        // Set even on timeout, so no later report calls a completion that may reference the
        // caller's locals, as getConnectionType's does.
        probe->done = true;
    }
    monitor->cancel();
}

std::string DeviceInfo::getConnectionType() const {
    // Stays unknown when the probe times out without calling back.
    ConnectionType type = ConnectionType::unknown;
    probeConnectionType([&type](ConnectionType answer) { type = answer; });
    console_->print("SDK: Connection Type: " + std::string(name(type)));
    return std::string(rawValue(type));
}

models::OS DeviceInfo::getOperatingSystem() const {
    console_->print("SDK: System Name: " + facts_->systemName().value_or("") +
                    ", System Version: " + facts_->systemVersion());
    return models::OS{facts_->systemName().value_or(""), facts_->systemVersion(), {}};
}

std::int64_t DeviceInfo::getBatteryLevel() const {
    const float percent = facts_->batteryLevel() * 100.0f;
    // The cast truncates: a level of 0.5 prints and returns 50, and -1.0 gives -100.
    const auto level = static_cast<std::int64_t>(percent);
    console_->print("SDK: battery Level: " + std::to_string(level));
    return level;
}

std::int64_t DeviceInfo::getCameraCount() const {
    const auto count = static_cast<std::int64_t>(facts_->captureDevices().size());
    console_->print("SDK: Camera Count: " + std::to_string(count));
    return count;
}

std::string DeviceInfo::getMdmId() const {
    console_->print("SDK: mdmID: " + optionalDebugText(facts_->identifierForVendor()));
    // The print shows nil for a missing identifier, while the return gives "Unavailable".
    return facts_->identifierForVendor().value_or("Unavailable");
}

std::string DeviceInfo::getTotalRam() const {
    console_->print("SDK: Total Ram: " + std::to_string(facts_->physicalMemory()));
    return std::to_string(facts_->physicalMemory());
}

std::string DeviceInfo::getBuildId() const {
    console_->print("SDK: BuildID: " + facts_->operatingSystemVersionString());
    return facts_->operatingSystemVersionString();
}

std::int64_t DeviceInfo::getCpuCores() const {
    console_->print("SDK: CPU Cores: " + std::to_string(facts_->processorCount()));
    return facts_->processorCount();
}

namespace {

bool isUtf8(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        // ASCII bytes advance by one; a lead byte takes the whole sequence that sequenceLength
        // checks, and a 0 from it rejects the text.
        const std::size_t length = com::kestro::support::utf8::sequenceLength(at, end);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace

std::string DeviceInfo::getCpuType() const {
    const auto architecture = facts_->architectureName();
    // With no architecture name, it returns before printing anything.
    if (!architecture) return "";
    std::optional<std::string> decoded;
    if (isUtf8(*architecture)) decoded = *architecture;
    console_->print("SDK: CPY Type: " + optionalDebugText(decoded));
    return decoded.value_or("");
}

std::string DeviceInfo::region() const {
    return facts_->locale().regionCode;
}

std::string DeviceInfo::language() const {
    return facts_->locale().languageCode;
}

std::string DeviceInfo::getCountry() const {
    const std::string country = region();
    console_->print("SDK: Country: " + country);
    return country;
}

std::string DeviceInfo::getLanguage() const {
    const std::string text = language();
    console_->print("SDK: Language: " + text);
    return text;
}

std::string DeviceInfo::getLocale() const {
    const std::string regionText = region();
    const std::string languageText = language();
    console_->print("SDK: Region Code: " + regionText + ", Language Code: " + languageText);
    // Region comes first: "US" and "en" give "US-en", and an empty region gives "-en".
    return regionText + "-" + languageText;
}

std::string DeviceInfo::getMachineIdentifier() const {
    std::string identifier;
    for (const char c : facts_->machine()) {
        // Every zero byte is dropped, not only trailing ones: "ab\0\0" gives "ab".
        if (c != '\0') identifier += c;
    }
    return identifier;
}

std::string DeviceInfo::getModel() const {
    console_->print("SDK: Model: " + getMachineIdentifier());
    return getMachineIdentifier();
}

}  // namespace Tolvane
