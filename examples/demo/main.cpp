// An example host application: it links the SDK as an application would, starts it, asks for
// verdicts and feeds location fixes the way an app with its own location reader does. It includes only
// the SDK's host-facing headers, as an outside application does.
//
//   ./dev demo [options]     (./dev demo --help lists them)
//
// Every verdict is printed with its signature, every failure with its error, and a last line sums the
// run up. Exit status 0 when each check got an answer, 1 otherwise, 2 for a bad command line.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "examples/backend/local_backend.hpp"
#include "kestro/core/manager/orvo_sdk_interface.hpp"
#include "kestro/host/location_manager.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/platform/location/location_source_selection.hpp"
#include "kestro/platform/notification/notification_center.hpp"
#include "kestro/support/enum.hpp"

namespace platform = com::kestro::platform;
using namespace std::chrono_literals;

namespace {

struct FeedFix {
    int beforeCheck = 0;
    platform::LocationFix fix;
};

struct Switch {
    std::chrono::milliseconds at;
    std::string_view notification;
};

struct Options {
    std::optional<std::string> url;
    std::optional<std::string> apiKey;
    std::optional<std::string> user;
    int checks = 2;
    std::vector<FeedFix> fixes;
    std::vector<Switch> switches;
    std::chrono::milliseconds linger{0};
    std::optional<std::filesystem::path> state;
    bool verbose = false;
};

constexpr std::string_view kUsage =
    "usage: kestro-demo [options]\n"
    "  --url URL            backend base URL (default: start the bundled backend on a free loopback port)\n"
    "  --api-key KEY        API key (default: the bundled backend's key)\n"
    "  --user ID            user identifier handed to the SDK\n"
    "  --checks N           how many checks to run, one after the other (default 2)\n"
    "  --fix K:LAT,LON[,simulated][,accessory]\n"
    "                       feed this fix just before check K (1-based); repeatable\n"
    "                       (default, when no --fix is given: 2:52.52,13.405,simulated)\n"
    "  --background-at MS   the application resigns active MS ms after start; repeatable\n"
    "  --foreground-at MS   the application becomes active MS ms after start; repeatable\n"
    "  --linger MS          keep running MS ms after the last check, printing whatever arrives\n"
    "  --state DIR          keep the SDK's data and settings under DIR (a restart reuses the identity);\n"
    "                       default: a temporary directory removed at exit\n"
    "  --quiet              switch the SDK's debug log off after initialize, as a production host does\n"
    "                       (the default)\n"
    "  --verbose            keep the SDK's debug log on (it goes to standard error)\n"
    "  --help               print this and exit\n";

enum class Parsed { run, help, bad };

/// "K:LAT,LON[,simulated][,accessory]".
std::optional<FeedFix> parseFix(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    FeedFix feed;
    std::vector<std::string> parts;
    std::istringstream in(text.substr(colon + 1));
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (parts.size() < 2) return std::nullopt;
    try {
        feed.beforeCheck = std::stoi(text.substr(0, colon));
        feed.fix.latitude = std::stod(parts[0]);
        feed.fix.longitude = std::stod(parts[1]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    feed.fix.horizontalAccuracy = 5;
    feed.fix.speed = 0;
    platform::LocationSourceInfo source;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "simulated") {
            source.isSimulatedBySoftware = true;
        } else if (parts[i] == "accessory") {
            source.isProducedByAccessory = true;
        } else {
            return std::nullopt;
        }
    }
    feed.fix.sourceInfo = source;
    return feed;
}

Parsed parse(int argc, char** argv, Options& options) {
    bool fixGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--help") return Parsed::help;
        if (flag == "--quiet" || flag == "--verbose") {
            options.verbose = flag == "--verbose";
            continue;
        }
        if (i + 1 >= argc) return Parsed::bad;
        const std::string value = argv[++i];
        try {
            if (flag == "--url") {
                options.url = value;
            } else if (flag == "--api-key") {
                options.apiKey = value;
            } else if (flag == "--user") {
                options.user = value;
            } else if (flag == "--checks") {
                options.checks = std::stoi(value);
            } else if (flag == "--fix") {
                auto feed = parseFix(value);
                if (!feed) return Parsed::bad;
                options.fixes.push_back(*feed);
                fixGiven = true;
            } else if (flag == "--background-at" || flag == "--foreground-at") {
                options.switches.push_back({std::chrono::milliseconds(std::stoi(value)),
                                            flag == "--background-at"
                                                ? platform::kApplicationWillResignActive
                                                : platform::kApplicationDidBecomeActive});
            } else if (flag == "--linger") {
                options.linger = std::chrono::milliseconds(std::stoi(value));
            } else if (flag == "--state") {
                options.state = value;
            } else {
                return Parsed::bad;
            }
        } catch (const std::exception&) {
            return Parsed::bad;
        }
    }
    if (!fixGiven) options.fixes.push_back(*parseFix("2:52.52,13.405,simulated"));
    return Parsed::run;
}

/// Prints every outcome and lets the main thread wait for the next one. The SDK calls the latest
/// check's completion on its own thread until the process ends, periodic passes included, so the
/// completion holds this object through a weak_ptr: once the demo has let go of it, late verdicts
/// are dropped instead of reaching a destroyed object.
class Outcomes {
  public:
    void record(const Tolvane::CheckOutcome& outcome) {
        if (outcome) {
            std::cout << "demo: verdict " << com::kestro::support::name((*outcome)->actionType)
                      << ", signature " << (*outcome)->signature << std::endl;
        } else {
            std::cout << "demo: failure " << outcome.error().toString() << std::endl;
        }
        std::lock_guard lock(mutex_);
        ++count_;
        if (outcome) {
            ++verdicts_;
        } else {
            ++failures_;
        }
        changed_.notify_all();
    }

    int verdicts() {
        std::lock_guard lock(mutex_);
        return verdicts_;
    }
    int failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

    /// Waits until more than `seen` outcomes have arrived, at most `timeout`; returns the count.
    int waitBeyond(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return count_ > seen; });
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int verdicts_ = 0;
    int failures_ = 0;
};

/// A temporary data and settings home for the SDK, removed when the demo ends.
class StateDirectory {
  public:
    explicit StateDirectory(const std::optional<std::filesystem::path>& keep) {
        if (keep) {
            path_ = std::filesystem::absolute(*keep);
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestro-demo-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("cannot make a temporary directory");
            path_ = pattern;
            temporary_ = true;
        }
        std::filesystem::create_directories(path_ / "data");
        std::filesystem::create_directories(path_ / "config");
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    }
    ~StateDirectory() {
        std::error_code ignored;
        if (temporary_) std::filesystem::remove_all(path_, ignored);
    }
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    bool temporary_ = false;
};

int run(const Options& options) {
    const StateDirectory state(options.state);
    std::cout << "demo: SDK state in " << state.path().string() << std::endl;

    std::optional<com::kestro::testing::LocalBackend> backend;
    if (!options.url) backend.emplace();
    const std::string url = options.url ? *options.url : backend->baseUrl();
    const std::string apiKey = options.apiKey ? *options.apiKey : std::string("demo-api-key");
    std::cout << "demo: backend " << url << std::endl;

    // The application reads its own location and hands each fix over: no probing for a system service.
    platform::LocationSourceOptions locationOptions;
    locationOptions.kind = platform::LocationSourceKind::hostFed;
    Tolvane::LocationManager::setSharedSourceOptions(locationOptions);
    const auto hostFed = Tolvane::LocationManager::sharedSourceSelection().hostFed;

    auto& sdk = Tolvane::OrvoSDK::sharedOrvoSDK();
    if (options.user) sdk.setUserId(*options.user);
    const auto start = std::chrono::steady_clock::now();
    sdk.initialize(url, apiKey);
    // initialize switches the SDK's debug log on; a production host switches it off again.
    if (!options.verbose) com::kestro::shared::core::OrvoSdkInterface::shared().logging(false);

    std::jthread switches([&options, start](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        auto pending = options.switches;
        std::ranges::sort(pending, {}, &Switch::at);
        for (const auto& change : pending) {
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, stop, start + change.at, [] { return false; })) return;
            if (stop.stop_requested()) return;
            std::cout << "demo: " << change.notification << " at " << change.at.count() << " ms" << std::endl;
            platform::NotificationCenter::defaultCenter().post(change.notification);
        }
    });

    const auto outcomes = std::make_shared<Outcomes>();
    int answered = 0;
    int seen = 0;
    for (int check = 1; check <= options.checks; ++check) {
        for (const auto& feed : options.fixes) {
            if (feed.beforeCheck != check) continue;
            const auto& source = feed.fix.sourceInfo;
            std::cout << "demo: fix " << feed.fix.latitude << "," << feed.fix.longitude
                      << (source && source->isSimulatedBySoftware ? " simulated" : "")
                      << (source && source->isProducedByAccessory ? " accessory" : "") << std::endl;
            if (!hostFed->deliver({feed.fix})) {
                std::cout << "demo: fix dropped (updates stopped)" << std::endl;
                continue;
            }
            // The source passes fixes on from a thread of its own: let this one arrive before checking.
            const auto arrived = [&feed] {
                const auto last = Tolvane::LocationManager::shared().lastLocation();
                return last && last->latitude == feed.fix.latitude && last->longitude == feed.fix.longitude;
            };
            for (int wait = 0; wait < 1000 && !arrived(); ++wait) std::this_thread::sleep_for(1ms);
        }
        std::cout << "demo: check " << check << std::endl;
        sdk.check([weakOutcomes = std::weak_ptr(outcomes)](Tolvane::CheckOutcome outcome) {
            if (const auto alive = weakOutcomes.lock()) alive->record(outcome);
        });
        const int now = outcomes->waitBeyond(seen, 10s);
        if (now > seen) ++answered;
        seen = now;
    }
    if (options.linger > 0ms) std::this_thread::sleep_for(options.linger);
    switches.request_stop();
    std::cout << "demo: " << options.checks << " checks asked, " << outcomes->verdicts()
              << " verdicts received, " << outcomes->failures() << " failures" << std::endl;
    return answered == options.checks ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    switch (parse(argc, argv, options)) {
        case Parsed::help:
            std::cout << kUsage;
            return 0;
        case Parsed::bad:
            std::cerr << kUsage;
            return 2;
        case Parsed::run:
            break;
    }
    try {
        const int status = run(options);
        std::cout.flush();
        // The SDK runs for the whole life of its process; end it here rather than wait for its tasks.
        std::quick_exit(status);
    } catch (const std::exception& error) {
        std::cerr << "demo: " << error.what() << '\n';
        return 1;
    }
}
