// What host_path_bench (which measures a check on the host's path against the floor) does not take
// apart: the host's initialize (Tolvane::OrvoSDK) step by step, at a first start and at a later one (data
// and configuration directories left by an earlier start), each in fresh processes, against the bundled
// backend (examples/backend) in a child process: the core container, the host's platform objects, each
// of the fourteen device-information collectors, the container's init, each of the four stream
// collectors that the manager's initialize launches, the manager's initialize and the logging switch.
// Prints figures; it never fails on a target.

#include "bench/child_figures.hpp"
#include "bench/scratch_store.hpp"
#include "examples/backend/local_backend.hpp"
#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/core/di/service_provider.hpp"
#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/core/manager/base_orvo_sdk_manager.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/host/app_info.hpp"
#include "kestro/host/app_state_manager.hpp"
#include "kestro/host/device_info.hpp"
#include "kestro/host/device_info_manager.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/host/system_manager.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/broadcast_stream.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/task_scope.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/di/fake_platform_objects.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace com::kestro;

constexpr const char* kApiKey = "bench-api-key";
constexpr const char* kPackage = "dev.example.bench";
constexpr const char* kVersion = "0.1";
constexpr const char* kHostPackage = "dev.kestro.antifraud.sdk.iOSApp";  // the host layer's fixed one
constexpr int kStartProcesses = 11;

// ---- the backend, in a child process --------------------------------------------------------------------

// The bundled backend with the bench's API key, until killed; announces its port on `portPipe`.
[[noreturn]] void serveBackend(int portPipe) {
    testing::LocalBackend::Options options;
    options.apiKey = kApiKey;
    const testing::LocalBackend backend(std::move(options));
    const int port = backend.port();
    [[maybe_unused]] const auto written = ::write(portPipe, &port, sizeof port);
    ::close(portPipe);
    for (;;) ::pause();
}

/// The backend in a child process forked while this process has one thread; it ends with the object (or
/// with this process).
class BackendProcess {
  public:
    BackendProcess() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            serveBackend(fds[1]);
        }
        ::close(fds[1]);
        int port = 0;
        const auto got = ::read(fds[0], &port, sizeof port);
        ::close(fds[0]);
        if (got != sizeof port) throw std::runtime_error("the backend did not start");
        url_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~BackendProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    const std::string& url() const { return url_; }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

int run() {
    const BackendProcess backend;  // forked before any thread starts

    // The host's initialize step by step, in fresh processes.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string host = self + " --host " + backend.url() + " ";
    const bench::ScratchDirectory later;  // the directories of an earlier start
    bench::runChildren(host + "initialize " + later.path().string(), 1);
    auto split = bench::runChildren(host + "split fresh", kStartProcesses);
    auto splitAgain = bench::runChildren(host + "split " + later.path().string(), kStartProcesses);
    std::printf(
        "\n== the host's initialize, its steps made one by one in the same order, at a first start "
        "(ms, %d fresh processes, median [low..high]; load average %s):\n",
        kStartProcesses, bench::loadAverage().c_str());
    bench::printGroup(split, "step:", 0, false);
    bench::printFigure(split, "sum_ms", "  sum of the steps (ms)", "-");
    std::printf("the same at a later start (ms):\n");
    bench::printGroup(splitAgain, "step:", 0, false);
    bench::printFigure(splitAgain, "sum_ms", "  sum of the steps (ms)", "-");
    return 0;
}

// ---- the host layer, in processes of their own -------------------------------------------------------

// Points the host's data and configuration directories (device store, user defaults) at `directory`.
void useStateDirectory(const std::filesystem::path& directory) {
    ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (directory / "config").c_str(), 1);
}

// The host's initialize, timed whole, or step by step: the steps of OrvoSDK::initialize, of the host's
// service provider and of the device-information manager, made by hand in the same order (the steps'
// own first-use costs included, since each process does them once).
void hostInitialize(const std::string& url, bool split) {
    bench::silenceStandardOutput();
    if (!split) {
        const double cpuStarted = bench::processCpuNanos();
        const double started = bench::monotonicNanos();
        Tolvane::OrvoSDK::sharedOrvoSDK().initialize(url, kApiKey);
        bench::figure("initialize_ms", (bench::monotonicNanos() - started) / 1e6);
        bench::figure("initialize_cpu_ms", (bench::processCpuNanos() - cpuStarted) / 1e6);
        return;
    }
    double total = 0;
    int steps = 0;
    const auto step = [&](const std::string& name, const auto& work) {
        const double started = bench::monotonicNanos();
        work();
        const double milliseconds = (bench::monotonicNanos() - started) / 1e6;
        total += milliseconds;
        char number[16];  // numbered, so that the steps print in their order
        std::snprintf(number, sizeof number, "%02d ", ++steps);
        bench::figure("step:" + std::string(number) + name, milliseconds);
    };
    std::shared_ptr<shared::core::BaseOrvoSdkManager> manager;
    std::shared_ptr<shared::di::ServiceProvider> container;
    std::shared_ptr<Tolvane::SystemManager> systemManager;
    std::shared_ptr<Tolvane::AppStateManager> appStateManager;
    step("manager construction", [&] { manager = std::make_shared<shared::core::BaseOrvoSdkManager>(); });
    step("core container construction (SQLite driver, connectivity monitor, log sink)",
         [&] { container = std::make_shared<shared::di::ServiceProvider>(); });
    step("system manager (location service started)",
         [&] { systemManager = std::make_shared<Tolvane::SystemManager>(); });
    step("app-state manager", [&] { appStateManager = std::make_shared<Tolvane::AppStateManager>(); });
    step("device info: application (install tracking)", [] {
        auto& appInfo = Tolvane::AppInfo::shared();
        appInfo.appBundleIdentifier();
        appInfo.appShortVersion();
        appInfo.firstInstallTime();
        appInfo.lastUpdateTime();
    });
    step("device info: its own system manager", [] { const Tolvane::SystemManager another; });
    const Tolvane::DeviceInfo collectors;
    step("collector getConnectionType", [&] { collectors.getConnectionType(); });
    step("collector location", [&] { systemManager->getLocation(); });
    step("collector getOperatingSystem", [&] { collectors.getOperatingSystem(); });
    step("collector getBatteryLevel", [&] { collectors.getBatteryLevel(); });
    step("collector getCameraCount", [&] { collectors.getCameraCount(); });
    step("collector getMdmId", [&] { collectors.getMdmId(); });
    step("collector getTotalRam", [&] { collectors.getTotalRam(); });
    step("collector getBuildId", [&] { collectors.getBuildId(); });
    step("collector getCpuCores", [&] { collectors.getCpuCores(); });
    step("collector getCpuType", [&] { collectors.getCpuType(); });
    step("collector getCountry", [&] { collectors.getCountry(); });
    step("collector getLanguage", [&] { collectors.getLanguage(); });
    step("collector getLocale", [&] { collectors.getLocale(); });
    step("collector getModel", [&] { collectors.getModel(); });
    // The container needs a device-information provider; this second collection is not counted.
    const auto deviceInfoManager = std::make_shared<Tolvane::DeviceInfoManager>();
    step("container init", [&] {
        container->init(url, kApiKey, kHostPackage, kVersion, systemManager, appStateManager,
                        deviceInfoManager);
    });
    manager->setSharedProvider(container);
    // The four stream collectors that the manager's initialize launches, each launched alone here on a
    // scope of the same executor; the manager's own initialize (which launches its four) comes after.
    auto& sdk = shared::core::OrvoSdk::shared();
    runtime::TaskScope scope(runtime::Executors::main());
    step("stream collector: logging switch",
         [&] { scope.launch(runtime::collect(sdk.loggingStream(), [](bool) {})); });
    step("stream collector: subscription",
         [&] { scope.launch(runtime::collect(sdk.subscribeStream(), [](const auto&) {})); });
    step("stream collector: check request",
         [&] { scope.launch(runtime::collect(sdk.checkStream(), [](const auto&) {})); });
    step("stream collector: user identifier",
         [&] { scope.launch(runtime::collect(sdk.userIdStream(), [](const std::string&) {})); });
    step("manager initialize (four collectors, registration task, periodic loop)",
         [&] { manager->initialize(sdk, [](auto) {}); });
    step("logging switch on", [&] { sdk.logging(true); });
    bench::figure("sum_ms", total);
}

// `--host <url> initialize|split <state directory or "fresh">`.
int hostChild(const std::string& url, const std::string& what, const std::string& state) {
    std::optional<bench::ScratchDirectory> fresh;
    if (state == "fresh") fresh.emplace();
    useStateDirectory(state == "fresh" ? fresh->path() : std::filesystem::path(state));
    hostInitialize(url, what == "split");
    std::fflush(bench::figureOutput());
    fresh.reset();
    std::_Exit(0);  // the SDK's executors and tasks end with the process
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 3 && std::string(argv[1]) == "--host")
            return hostChild(argv[2], argv[3], argc > 4 ? argv[4] : "");
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "manager_bench: %s\n", error.what());
        return 1;
    }
}
