/*
 * Builds a Device of the running Linux machine from uname, sysconf, LANG and two DMI files,
 * leaving what it cannot learn empty or at -1.
 */
#include "examples/demo/this_machine.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kestro::demo {
namespace models = com::kestro::shared::common::models;
namespace {

// Empty when the file cannot be read; only its first line is kept.
std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// An unset variable gives the empty text, and then locale, language and country all come out
// empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

models::Device describeThisMachine() {
    utsname system{};
    uname(&system);
    // Bytes of physical memory: 4,194,304 pages of 4096 bytes give 17,179,869,184.
    const auto memory = static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    // "en_GB.UTF-8" -> locale "en_GB", language "en", country "GB".
    std::string locale = environment("LANG");
    locale = locale.substr(0, locale.find('.'));
    const auto separator = locale.find('_');
    const std::string language = locale.substr(0, separator);
    // Without an underscore, as in "C", language is the whole locale and country is empty.
    const std::string country = separator == std::string::npos ? "" : locale.substr(separator + 1);

    return models::Device(
        /*applicationBundle=*/"", /*deviceSeed=*/"", /*advertisingId=*/{}, /*connectionType=*/"Unknown",
        /*location=*/std::nullopt, models::OS{system.sysname, system.release}, /*batteryLevel=*/-1,
        /*cameraCount=*/-1, /*mdmID=*/"", /*telephonyCarrier=*/"", std::to_string(memory),
        std::string(system.version), static_cast<std::int32_t>(std::thread::hardware_concurrency()),
        system.machine, country, language, locale, firstLine("/sys/class/dmi/id/sys_vendor"),
        firstLine("/sys/class/dmi/id/product_name"));
}

}  // namespace kestro::demo
