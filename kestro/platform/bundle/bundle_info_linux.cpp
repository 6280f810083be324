// Linux: the Info.json in the directory of /proc/self/exe, the file the process was started from
// (symbolic links resolved), so a launcher script or a link elsewhere still finds the right file.

#include <nlohmann/json.hpp>

#include <system_error>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/files/text_file.hpp"

namespace com::kestro::platform {

namespace {

// Standard JSON only (the library refuses anything else with json::parse_error); of a repeated key the
// last value counts.
BundleInfo parseBundleInfo(std::string_view document) {
    const auto json = nlohmann::json::parse(document);
    if (!json.is_object()) return {};
    const auto text = [&json](const char* key) -> std::optional<std::string> {
        const auto entry = json.find(key);
        if (entry == json.end() || !entry->is_string()) return std::nullopt;
        return entry->get<std::string>();
    };
    return BundleInfo{text("CFBundleIdentifier"), text("CFBundleShortVersionString"),
                      text("CFBundleVersion")};
}

class LinuxBundleInfoSource final : public BundleInfoSource {
  public:
    BundleInfo mainBundle() const override {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return {};
        return readBundleInfo(executable.parent_path() / "Info.json");
    }
};

}  // namespace

BundleInfo readBundleInfo(const std::filesystem::path& infoFile) {
    const auto document = readTextFile(infoFile, 1024 * 1024);
    if (!document) return {};
    try {
        return parseBundleInfo(*document);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

const BundleInfoSource& BundleInfoSource::system() {
    static const LinuxBundleInfoSource source;
    return source;
}

}  // namespace com::kestro::platform
