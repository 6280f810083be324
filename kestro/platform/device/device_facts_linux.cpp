#include <fcntl.h>
#include <linux/videodev2.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "kestro/platform/device/linux_device_facts.hpp"
#include "kestro/platform/files/text_file.hpp"

namespace com::kestro::platform {

namespace {

std::optional<utsname> systemNames() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    return names;
}

std::string kernelRelease() {
    const auto names = systemNames();
    return names ? names->release : "";
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The entries of a directory, sorted by name so "the first" means the same on every call.
std::vector<std::string> sortedEntries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<double> readNumber(const std::filesystem::path& path) {
    const auto text = readFirstLine(path);
    if (!text) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return static_cast<double>(value);
}

// The battery's charge: the kernel's percentage when the driver gives one, else the ratio of what is
// stored to what the battery holds when full, in energy or in charge units.
std::optional<double> chargeOf(const std::filesystem::path& battery) {
    if (auto capacity = readNumber(battery / "capacity")) return *capacity / 100.0;
    for (const char* unit : {"energy", "charge"}) {
        const auto now = readNumber(battery / (std::string(unit) + "_now"));
        const auto full = readNumber(battery / (std::string(unit) + "_full"));
        if (now && full && *full > 0) return *now / *full;
    }
    return std::nullopt;
}

bool isSoundCaptureName(std::string_view name) {
    // pcmC<card>D<device>c: the kernel names playback streams with a trailing p, capture with c.
    return name.starts_with("pcmC") && name.size() > 4 && name.back() == 'c';
}

}  // namespace

LinuxDeviceFacts::LinuxDeviceFacts(std::filesystem::path root, const BundleInfoSource& bundle,
                                   VideoCaptureProbe canCaptureVideo)
    : root_(std::move(root)), bundle_(bundle), canCaptureVideo_(std::move(canCaptureVideo)) {}

std::optional<std::string> LinuxDeviceFacts::osRelease(std::string_view key) const {
    // /etc/os-release takes precedence; /usr/lib/os-release is the vendor's copy it may point to.
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        if (auto content = readTextFile(root_ / file)) return osReleaseValue(*content, key);
    }
    return std::nullopt;
}

std::optional<std::string> LinuxDeviceFacts::systemName() const {
    if (auto name = osRelease("NAME")) return name;
    // os-release's own rule: a file without NAME means "Linux".
    const bool hasFile = readTextFile(root_ / "etc/os-release") || readTextFile(root_ / "usr/lib/os-release");
    return hasFile ? std::optional<std::string>("Linux") : std::nullopt;
}

std::string LinuxDeviceFacts::systemVersion() const {
    // A VERSION_ID that is not a number ("rolling") would leave the SDK unable to rank the system
    // against the backend's version ranges, so the kernel release stands in for it as for none.
    const auto version = osRelease("VERSION_ID");
    if (version && !version->empty() && version->front() >= '0' && version->front() <= '9') return *version;
    return leadingMajorMinor(kernelRelease());
}

std::optional<std::string> LinuxDeviceFacts::name() const {
    const auto names = systemNames();
    if (!names) return std::nullopt;
    return std::string(names->nodename);
}

std::optional<std::string> LinuxDeviceFacts::identifierForVendor() const {
    // An "uninitialized" /etc/machine-id (first boot) is passed over like a missing one.
    for (const char* file : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
        const auto machineId = readFirstLine(root_ / file);
        if (!machineId) continue;
        const auto identifier = bundle_.mainBundle().identifier;
        if (auto uuid = vendorIdentifier(*machineId, vendorOf(identifier.value_or("")))) return uuid;
    }
    return std::nullopt;
}

float LinuxDeviceFacts::batteryLevel() const {
    const auto supplies = root_ / "sys/class/power_supply";
    for (const auto& name : sortedEntries(supplies)) {
        const auto supply = supplies / name;
        if (readFirstLine(supply / "type") != "Battery") continue;
        // A mouse's or headset's battery reports scope Device; the system's own has System or none.
        if (readFirstLine(supply / "scope") == "Device") continue;
        const auto charge = chargeOf(supply);
        return charge ? static_cast<float>(std::clamp(*charge, 0.0, 1.0)) : -1.0f;
    }
    return -1.0f;
}

std::vector<CaptureDevice> LinuxDeviceFacts::captureDevices() const {
    std::vector<CaptureDevice> devices;
    for (const auto& name : sortedEntries(root_ / "sys/class/video4linux")) {
        if (name.starts_with("video") && canCaptureVideo_(root_ / "dev" / name)) {
            devices.push_back({name, CaptureDevice::Media::Video});
        }
    }
    for (const auto& name : sortedEntries(root_ / "sys/class/sound")) {
        if (isSoundCaptureName(name)) devices.push_back({name, CaptureDevice::Media::Audio});
    }
    return devices;
}

bool LinuxDeviceFacts::queryVideoCapture(const std::filesystem::path& node) {
    // Non-blocking, so a node busy in another program still answers the query.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability capability{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!answered) return false;
    // device_caps describes this node; capabilities describes the whole device and all its nodes.
    const auto caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                            : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::uint64_t LinuxDeviceFacts::physicalMemory() const {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

unsigned LinuxDeviceFacts::processorCount() const {
    const long count = ::sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

std::string LinuxDeviceFacts::operatingSystemVersionString() const {
    return "Version " + systemVersion() + " (Build " + kernelRelease() + ")";
}

std::optional<std::string> LinuxDeviceFacts::architectureName() const {
    const auto names = systemNames();
    if (!names || names->machine[0] == '\0') return std::nullopt;
    return architectureFor(names->machine);
}

std::string LinuxDeviceFacts::machine() const {
    const auto names = systemNames();
    return names ? names->machine : "";
}

LocaleFacts LinuxDeviceFacts::locale() const {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return localeFacts(value);
    }
    return {};
}

const DeviceFacts& DeviceFacts::system() {
    // Never destroyed: pool threads may still read it (the recipe selection asks for the system version)
    // while the process exits.
    static const LinuxDeviceFacts* const facts = new LinuxDeviceFacts;
    return *facts;
}

std::optional<std::string> osReleaseValue(std::string_view content, std::string_view key) {
    std::optional<std::string> found;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
        std::string_view raw = line.substr(key.size() + 1);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.remove_suffix(1);
        std::string value;
        const char quote = raw.empty() ? '\0' : raw.front();
        if ((quote == '"' || quote == '\'') && raw.size() >= 2 && raw.back() == quote) {
            raw = raw.substr(1, raw.size() - 2);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Inside double quotes a backslash escapes only these four, as in the shell.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size() &&
                    std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                value += raw[i];
            }
        } else {
            value = raw;
        }
        found = std::move(value);  // the last assignment wins, as when the shell sources the file
    }
    return found;
}

std::string leadingMajorMinor(std::string_view kernelRelease) {
    auto digitsFrom = [&](std::size_t from) {
        std::size_t to = from;
        while (to < kernelRelease.size() && kernelRelease[to] >= '0' && kernelRelease[to] <= '9') ++to;
        return to;
    };
    const std::size_t majorEnd = digitsFrom(0);
    if (majorEnd == 0) return "";
    if (majorEnd < kernelRelease.size() && kernelRelease[majorEnd] == '.') {
        const std::size_t minorEnd = digitsFrom(majorEnd + 1);
        if (minorEnd > majorEnd + 1) return std::string(kernelRelease.substr(0, minorEnd));
    }
    return std::string(kernelRelease.substr(0, majorEnd));
}

std::string architectureFor(std::string_view machine) {
    if (machine == "aarch64" || machine == "arm64") return "arm64";
    if (machine == "amd64") return "x86_64";
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "i386";
    // armv7l, armv6l and the like: the platforms drop the endianness letter.
    if (machine.starts_with("armv") && (machine.ends_with('l') || machine.ends_with('b'))) {
        return std::string(machine.substr(0, machine.size() - 1));
    }
    return std::string(machine);
}

LocaleFacts localeFacts(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]
    std::string_view name = localeName.substr(0, localeName.find('@'));
    name = name.substr(0, name.find('.'));
    if (name == "C" || name == "POSIX" || name.empty()) return {};
    const auto separator = name.find('_');
    if (separator == std::string_view::npos) return {"", std::string(name)};
    return {std::string(name.substr(separator + 1)), std::string(name.substr(0, separator))};
}

std::string vendorOf(std::string_view bundleIdentifier) {
    const auto lastDot = bundleIdentifier.rfind('.');
    return lastDot == std::string_view::npos ? "" : std::string(bundleIdentifier.substr(0, lastDot));
}

std::optional<std::string> vendorIdentifier(std::string_view machineId, std::string_view vendor) {
    if (machineId.size() != 32 || !std::all_of(machineId.begin(), machineId.end(), isHexDigit))
        return std::nullopt;
    std::array<unsigned char, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        std::from_chars(machineId.data() + 2 * i, machineId.data() + 2 * i + 2, key[i], 16);
    }
    // The machine id is a secret of the machine: keyed by it, the hash of the vendor reveals neither the id
    // nor, across machines, any link between the identifiers. The prefix keeps this use of the id apart from
    // any other keyed hash of it.
    const std::string message = "kestro.identifier-for-vendor:" + std::string(vendor);
    static const bool sodiumReady = sodium_init() >= 0;
    if (!sodiumReady) return std::nullopt;
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.data(), key.size());
    // Shaped as a random (version 4) UUID, the form such identifiers take elsewhere.
    hash[6] = static_cast<unsigned char>((hash[6] & 0x0F) | 0x40);
    hash[8] = static_cast<unsigned char>((hash[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < hash.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[hash[i] >> 4];
        text += digits[hash[i] & 0x0F];
    }
    return text;
}

}  // namespace com::kestro::platform
