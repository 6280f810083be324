#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "kestro/platform/defaults/file_user_defaults.hpp"
#include "kestro/platform/files/text_file.hpp"
#include "kestro/platform/files/user_directories.hpp"
#include "kestro/runtime/executors.hpp"

namespace com::kestro::platform {

namespace {

using Entries = std::vector<std::pair<std::string, UserDefaults::Value>>;
// Keeps the entries in the order they were stored.
using Json = nlohmann::ordered_json;
// A value to store under a key, or none to remove the key.
using Change = std::pair<std::string, std::optional<UserDefaults::Value>>;

// Defaults hold small values; a file beyond this is not one this code wrote.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// A file that is standard JSON but not the shape this code writes.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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
        throw FormatError("malformed base64 data");
    }
    data.resize(length);
    return data;
}

// An entry is an object with one member, named after the value's type.
UserDefaults::Value readValue(const Json& entry) {
    if (!entry.is_object() || entry.empty()) throw FormatError("an entry without a type");
    if (entry.size() > 1) throw FormatError("an entry with more than one value");
    const auto& type = entry.begin().key();
    const auto& value = entry.begin().value();
    const bool fitsInt64 =
        value.is_number_integer() &&
        !(value.is_number_unsigned() &&
          value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()});
    if (type == "integer" && fitsInt64) return value.get<std::int64_t>();
    if (type == "number" && value.is_number()) return value.get<double>();
    if (type == "text" && value.is_string()) return value.get<std::string>();
    if (type == "boolean" && value.is_boolean()) return value.get<bool>();
    if (type == "data" && value.is_string()) return decodeBase64(value.get<std::string>());
    throw FormatError("an entry of type " + type + " that does not hold one");
}

// Standard JSON only (the library refuses anything else with json::parse_error); of a repeated key the
// last value counts.
Entries parse(std::string_view document) {
    const auto json = Json::parse(document);
    if (!json.is_object()) throw FormatError("not an object");
    Entries entries;
    for (const auto& [key, value] : json.items()) entries.emplace_back(key, readValue(value));
    return entries;
}

// Texts that are not UTF-8 are written with U+FFFD in place of each bad sequence, so the file always
// reads back.
std::string serialize(const Entries& entries) {
    Json document = Json::object();
    for (const auto& [key, value] : entries) {
        document[key] = std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) return Json{{"integer", v}};
                if constexpr (std::is_same_v<T, double>) return Json{{"number", v}};
                if constexpr (std::is_same_v<T, std::string>) return Json{{"text", v}};
                if constexpr (std::is_same_v<T, bool>) return Json{{"boolean", v}};
                if constexpr (std::is_same_v<T, UserDefaults::Data>) return Json{{"data", encodeBase64(v)}};
            },
            value);
    }
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Entries load(const std::filesystem::path& file) {
    const auto document = readTextFile(file, kMaxFileSize);
    if (!document) return {};
    try {
        return parse(*document);
    } catch (const nlohmann::json::exception&) {
        return {};
    } catch (const FormatError&) {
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

// Applies `changes` in order to the file under its lock and replaces the file with the result.
bool writeChanges(const std::filesystem::path& file, const std::vector<Change>& changes,
                  const FileUserDefaults::BeforeReplace& beforeReplace) {
    const auto directory = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return false;

    Descriptor lock(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }

    const Entries before = load(file);
    Entries entries = before;
    for (const auto& [key, value] : changes) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (!value) {
            if (found != entries.end()) entries.erase(found);
        } else if (found != entries.end()) {
            found->second = *value;
        } else {
            entries.emplace_back(key, *value);
        }
    }
    if (entries == before) return true;
    removeLeftovers(file);

    std::string temporary = file.string() + ".tmp-XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) return false;
    const bool durable = writeAll(out.get(), serialize(entries)) && ::fsync(out.get()) == 0 && out.reset();
    if (durable && beforeReplace) beforeReplace();
    if (!durable || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable only once the directory is.
    Descriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid()) ::fsync(parent.get());
    return true;
}

}  // namespace

class FileUserDefaults::Store : public std::enable_shared_from_this<Store> {
  public:
    Store(std::filesystem::path file, BeforeReplace beforeReplace)
        : file_(std::move(file)), beforeReplace_(std::move(beforeReplace)) {}

    const std::filesystem::path& file() const { return file_; }

    // The latest change to `key` that may not be in the file yet.
    std::optional<Change> pendingChange(std::string_view key) const {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(pending_.rbegin(), pending_.rend(),
                                        [key](const Change& change) { return change.first == key; });
        if (found == pending_.rend()) return std::nullopt;
        return *found;
    }

    // Records `change` and queues a write on the I/O pool unless one is queued and has not started yet.
    void record(Change change) {
        bool queue = false;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(change));
            queue = !std::exchange(writeQueued_, true);
            first = !std::exchange(writtenAtExit_, true);
        }
        if (first) writeAtExit(weak_from_this());
        if (queue)
            boost::asio::post(runtime::Executors::io(), [self = shared_from_this()] { self->write(true); });
    }

    // Writes the pending changes, after any write already under way; false when that failed. `queued`
    // when this is the write record() queued: changes recorded from now on need another.
    bool write(bool queued) {
        std::lock_guard writing(writing_);
        std::vector<Change> changes;
        {
            std::lock_guard lock(mutex_);
            if (queued) writeQueued_ = false;
            changes = pending_;
        }
        if (changes.empty()) return true;
        // A write that fails stays silent: the changes stay pending and reads still give them.
        if (!writeChanges(file_, changes, beforeReplace_)) return false;
        // Only this write removes changes, and later ones were appended after those it wrote.
        std::lock_guard lock(mutex_);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(changes.size()));
        return true;
    }

  private:
    // Stores that have recorded changes, written by a handler registered with std::atexit and
    // std::at_quick_exit on the first one. Never destroyed, so that the handler can run whatever static
    // objects are already gone.
    struct AtExit {
        std::mutex mutex;
        std::vector<std::weak_ptr<Store>> stores;
    };

    static AtExit& atExit() {
        static AtExit* const instance = new AtExit;
        return *instance;
    }

    static void writeAtExit(std::weak_ptr<Store> store) {
        static std::once_flag registered;
        std::call_once(registered, [] {
            std::atexit(&writeAllAtExit);
            std::at_quick_exit(&writeAllAtExit);
        });
        auto& at = atExit();
        std::lock_guard lock(at.mutex);
        std::erase_if(at.stores, [](const std::weak_ptr<Store>& each) { return each.expired(); });
        at.stores.push_back(std::move(store));
    }

    static void writeAllAtExit() {
        std::vector<std::weak_ptr<Store>> stores;
        {
            auto& at = atExit();
            std::lock_guard lock(at.mutex);
            stores = at.stores;
        }
        for (const auto& each : stores) {
            if (const auto store = each.lock()) store->write(false);
        }
    }

    const std::filesystem::path file_;
    const BeforeReplace beforeReplace_;
    std::mutex writing_;  // one write at a time; taken before mutex_
    mutable std::mutex mutex_;
    std::vector<Change> pending_;  // oldest first
    bool writeQueued_ = false;     // a write queued by record() has not taken its changes yet
    bool writtenAtExit_ = false;   // the store is known to the handler at exit
};

FileUserDefaults::FileUserDefaults(std::filesystem::path file, BeforeReplace beforeReplace)
    : store_(std::make_shared<Store>(std::move(file), std::move(beforeReplace))) {}

FileUserDefaults::~FileUserDefaults() {
    store_->write(false);
}

std::filesystem::path FileUserDefaults::defaultFile(const BundleInfoSource& bundle) {
    return userBaseDirectory("XDG_CONFIG_HOME", ".config") /
           applicationFolderName(bundle.mainBundle().identifier.value_or("")) / "defaults.json";
}

const std::filesystem::path& FileUserDefaults::file() const {
    return store_->file();
}

std::optional<UserDefaults::Value> FileUserDefaults::object(std::string_view key) const {
    if (auto change = store_->pendingChange(key)) return std::move(change->second);
    for (auto& [name, value] : load(store_->file())) {
        if (name == key) return std::move(value);
    }
    return std::nullopt;
}

bool FileUserDefaults::set(std::string_view key, Value value) {
    if (const double* number = std::get_if<double>(&value); number != nullptr && !std::isfinite(*number)) {
        throw std::invalid_argument("user defaults hold finite numbers only");
    }
    store_->record({std::string(key), std::move(value)});
    return true;
}

bool FileUserDefaults::remove(std::string_view key) {
    store_->record({std::string(key), std::nullopt});
    return true;
}

bool FileUserDefaults::synchronize() {
    return store_->write(false);
}

UserDefaults& UserDefaults::standard() {
    // Never destroyed: the I/O pool and the handler at exit may still write through it.
    static FileUserDefaults* const defaults = new FileUserDefaults(FileUserDefaults::defaultFile());
    return *defaults;
}

}  // namespace com::kestro::platform
