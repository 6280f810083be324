// Linux: the Info.json in the directory of /proc/self/exe, the file the process was started from
// (symbolic links resolved), so a launcher script or a link elsewhere still finds the right file.

#include <system_error>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/files/text_file.hpp"
#include "kestro/platform/json/plain_json_reader.hpp"

namespace com::kestro::platform {

namespace {

BundleInfo parseBundleInfo(std::string_view document) {
    BundleInfo info;
    PlainJsonReader reader(document);
    reader.beginObject();
    while (auto key = reader.nextKey()) {
        std::optional<std::string>* field = *key == "CFBundleIdentifier"           ? &info.identifier
                                            : *key == "CFBundleShortVersionString" ? &info.shortVersion
                                            : *key == "CFBundleVersion"            ? &info.version
                                                                                   : nullptr;
        if (field != nullptr && reader.peek() == PlainJsonReader::Kind::Text) {
            *field = reader.readText();
        } else {
            // A repeated key with a value of another kind makes the entry absent, as the last one counts.
            if (field != nullptr) field->reset();
            reader.skipValue();
        }
    }
    reader.expectEnd();
    return info;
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
    } catch (const JsonFormatError&) {
        return {};
    }
}

const BundleInfoSource& BundleInfoSource::system() {
    // Never destroyed, like the system's device facts that refer to it.
    static const LinuxBundleInfoSource* const source = new LinuxBundleInfoSource;
    return *source;
}

}  // namespace com::kestro::platform
