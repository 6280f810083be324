#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "kestro/platform/defaults/file_user_defaults.hpp"
#include "kestro/platform/files/text_file.hpp"
#include "kestro/platform/files/user_directories.hpp"
#include "kestro/platform/json/plain_json_reader.hpp"
#include "kestro/platform/json/plain_json_writer.hpp"

namespace com::kestro::platform {

namespace {

using Entries = std::vector<std::pair<std::string, UserDefaults::Value>>;

// Defaults hold small values; a file beyond this is not one this code wrote.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting whether the close (which may flush) succeeded.
    bool reset() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

std::string encodeBase64(const UserDefaults::Data& data) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_ENCODED_LEN(data.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), data.data(), data.size(), variant);
    text.pop_back();  // the terminating NUL
    return text;
}

UserDefaults::Data decodeBase64(const std::string& text) {
    UserDefaults::Data data(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(data.data(), data.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        throw JsonFormatError("malformed base64 data");
    }
    data.resize(length);
    return data;
}

UserDefaults::Value readValue(PlainJsonReader& reader) {
    reader.beginObject();
    const auto type = reader.nextKey();
    if (!type) throw JsonFormatError("an entry without a type");
    UserDefaults::Value value;
    if (*type == "integer") {
        value = reader.readInteger();
    } else if (*type == "number") {
        value = reader.readNumber();
    } else if (*type == "text") {
        value = reader.readText();
    } else if (*type == "boolean") {
        value = reader.readBoolean();
    } else if (*type == "data") {
        value = decodeBase64(reader.readText());
    } else {
        throw JsonFormatError("unknown type " + *type);
    }
    if (reader.nextKey()) throw JsonFormatError("an entry with more than one value");
    return value;
}

Entries parse(std::string_view document) {
    Entries entries;
    PlainJsonReader reader(document);
    reader.beginObject();
    while (auto key = reader.nextKey()) {
        auto value = readValue(reader);
        std::erase_if(entries, [&](const auto& entry) { return entry.first == *key; });
        entries.emplace_back(std::move(*key), std::move(value));
    }
    reader.expectEnd();
    return entries;
}

std::string serialize(const Entries& entries) {
    std::string out = "{";
    const char* separator = "\n  ";
    for (const auto& [key, value] : entries) {
        out += separator;
        separator = ",\n  ";
        appendJsonText(out, key);
        out += ": {";
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    out += "\"integer\": " + std::to_string(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    char buffer[32];
                    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
                    out += "\"number\": ";
                    out.append(buffer, result.ptr);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out += "\"text\": ";
                    appendJsonText(out, v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += v ? "\"boolean\": true" : "\"boolean\": false";
                } else {
                    out += "\"data\": \"" + encodeBase64(v) + "\"";
                }
            },
            value);
        out += "}";
    }
    out += entries.empty() ? "}\n" : "\n}\n";
    return out;
}

Entries load(const std::filesystem::path& file) {
    const auto document = readTextFile(file, kMaxFileSize);
    if (!document) return {};
    try {
        return parse(*document);
    } catch (const JsonFormatError&) {
        return {};
    }
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The temporary files of writes that never reached their rename: a process that died between the two.
// Only the holder of the lock calls this, so none of them belongs to a write still under way.
void removeLeftovers(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, BeforeReplace beforeReplace)
    : file_(std::move(file)), beforeReplace_(std::move(beforeReplace)) {}

std::filesystem::path FileUserDefaults::defaultFile(const BundleInfoSource& bundle) {
    return userBaseDirectory("XDG_CONFIG_HOME", ".config") /
           applicationFolderName(bundle.mainBundle().identifier.value_or("")) / "defaults.json";
}

std::optional<UserDefaults::Value> FileUserDefaults::object(std::string_view key) const {
    for (auto& [name, value] : load(file_)) {
        if (name == key) return std::move(value);
    }
    return std::nullopt;
}

bool FileUserDefaults::set(std::string_view key, Value value) {
    if (const double* number = std::get_if<double>(&value); number != nullptr && !std::isfinite(*number)) {
        throw std::invalid_argument("user defaults hold finite numbers only");
    }
    return update(key, std::move(value));
}

bool FileUserDefaults::remove(std::string_view key) {
    return update(key, std::nullopt);
}

bool FileUserDefaults::update(std::string_view key, std::optional<Value> value) {
    const auto directory = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return false;

    Descriptor lock(::open((file_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }

    Entries entries = load(file_);
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (!value && found == entries.end()) return true;
    if (!value) {
        entries.erase(found);
    } else if (found != entries.end()) {
        found->second = std::move(*value);
    } else {
        entries.emplace_back(std::string(key), std::move(*value));
    }
    removeLeftovers(file_);

    std::string temporary = file_.string() + ".tmp-XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) return false;
    const bool durable = writeAll(out.get(), serialize(entries)) && ::fsync(out.get()) == 0 && out.reset();
    if (durable && beforeReplace_) beforeReplace_();
    if (!durable || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable only once the directory is.
    Descriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid()) ::fsync(parent.get());
    return true;
}

UserDefaults& UserDefaults::standard() {
    static FileUserDefaults defaults(FileUserDefaults::defaultFile());
    return defaults;
}

}  // namespace com::kestro::platform
