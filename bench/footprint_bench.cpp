// What the SDK costs the host process before and around its first work:
//   - start-up: the first use of the three executors, building the API service
//     (with its HTTP engine) and opening the local store, on the caller's thread;
//     once with a database file to create and once with an existing one;
//   - threads of the SDK after start-up and after passes;
//   - resident memory growth after the first pass and after 50 passes.
// A pass is what the SDK does every 5000 ms: on the main-thread executor, a
// detection and the submission on the I/O pool (read the stored identity, one
// check call to a local backend); the first pass also stores an identity.
// Each figure comes from a fresh process (start-up happens once per process),
// 11 of them per case, and is printed as median [low..high].

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_http_server.hpp"
#include "bench/paired_rounds.hpp"
#include "bench/scratch_store.hpp"
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/data/local/device_local_data_source_impl.hpp"
#include "kestro/runtime/executors.hpp"

namespace {

using namespace com::kestro;
using runtime::Executors;
using shared::data::db::DatabaseDriverFactory;
using shared::data::db::DeviceLocalDataSourceImpl;
using shared::data::entity::DeviceEntity;
using shared::db::AntifraudDatabase;

constexpr int kProcesses = 11;
constexpr int kPasses = 50;

// Resident memory in MB: all of it, or only the private (anonymous) part,
// leaving out the pages of shared libraries and files.
double residentMegabytes(bool privateOnly = false) {
    double kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            const std::string text(line);
            if (text.starts_with(privateOnly ? "RssAnon:" : "VmRSS:")) kilobytes = std::stod(text.substr(8));
        }
        std::fclose(status);
    }
    return kilobytes / 1024.0;
}

int threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// One process's figures, as "name=value" lines on standard output.
int child(const char* existingFile) {
    bench::BenchHttpServer backend(R"({"action": "SAFE", "ticket": "ticket-0123456789abcdef"})");
    bench::ScratchDirectory scratch;
    const auto support = std::make_shared<bench::SupportDirectory>(scratch.path());
    if (existingFile != nullptr) {  // left by an earlier run of the app
        const auto file = DatabaseDriverFactory(support).databaseFile();
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(existingFile, file);
    }
    const int threadsBefore = threads();
    const double residentBefore = residentMegabytes();
    const double privateBefore = residentMegabytes(true);

    const double started = bench::monotonicNanos();
    const double cpuStarted = bench::processCpuNanos() - backend.cpuNanos();
    Executors::main();
    Executors::background();
    Executors::io();
    const auto api = backend::client::AntifraudServiceBuilder(backend.url(), "bench-api-key",
                                                              "dev.example.bench", "0.1", nullptr, false)
                         .build();
    DeviceLocalDataSourceImpl store(AntifraudDatabase::create(DatabaseDriverFactory(support).createDriver()));
    const double startUp = bench::monotonicNanos() - started;
    const double startUpCpu = bench::processCpuNanos() - backend.cpuNanos() - cpuStarted;
    const int threadsAfterStart = threads();
    const double residentStarted = residentMegabytes();
    double residentStore = 0;

    const auto pass = [&](bool first) {
        std::latch done(1);
        boost::asio::co_spawn(
            Executors::main(),
            [&]() -> boost::asio::awaitable<void> {
                co_await boost::asio::co_spawn(
                    Executors::io(),
                    [&]() -> boost::asio::awaitable<void> {
                        if (first)
                            store.saveDeviceID(DeviceEntity{"identity", "Apple", "iPhone15,3", "seed", 2});
                        const auto identity = store.getDeviceID();
                        if (first) residentStore = residentMegabytes();
                        std::vector<view::tovik::CheckResult> results;
                        results.emplace_back("MOCK_LOCATION_FLAGS", "OK", 12, "PERIODIC", std::nullopt);
                        const std::string device = identity ? *identity : std::string();
                        const view::TextMap headers{{"X-DeviceId", device}};
                        const auto answer = co_await api->check(results, headers);
                        if (!answer) throw std::runtime_error("check failed");
                    },
                    boost::asio::use_awaitable);
                done.count_down();
            },
            boost::asio::detached);
        done.wait();
    };
    pass(true);
    const double residentFirst = residentMegabytes();
    const double privateFirst = residentMegabytes(true);
    const int threadsAfterPass = threads();
    for (int i = 1; i < kPasses; ++i) pass(false);
    const double residentLevel = residentMegabytes();
    const double privateLevel = residentMegabytes(true);

    // The process's own main thread and the local backend's are not the SDK's.
    std::printf("startup_ms=%f\nstartup_cpu_ms=%f\n", startUp / 1e6, startUpCpu / 1e6);
    std::printf("threads_before=%d\nthreads_start=%d\nthreads_pass=%d\n", threadsBefore - 2,
                threadsAfterStart - 2, threadsAfterPass - 2);
    std::printf("rss_start_mb=%f\nrss_store_mb=%f\n", residentStarted - residentBefore,
                residentStore - residentBefore);
    std::printf("rss_first_mb=%f\nrss_level_mb=%f\n", residentFirst - residentBefore,
                residentLevel - residentBefore);
    std::printf("private_first_mb=%f\nprivate_level_mb=%f\n", privateFirst - privateBefore,
                privateLevel - privateBefore);
    std::fflush(stdout);
    std::_Exit(0);  // the executors are never destroyed; nothing else to wait for
}

// Figures of kProcesses children; `existingFile` is a database file to start
// from, or empty.
std::map<std::string, std::vector<double>> runChildren(const std::string& self,
                                                       const std::string& existingFile) {
    std::map<std::string, std::vector<double>> figures;
    const std::string command = self + " --child " + existingFile;
    for (int i = 0; i < kProcesses; ++i) {
        FILE* output = popen(command.c_str(), "r");
        if (output == nullptr) throw std::runtime_error("cannot run " + command);
        char line[256];
        while (std::fgets(line, sizeof line, output) != nullptr) {
            const std::string text(line);
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                figures[text.substr(0, equals)].push_back(std::stod(text.substr(equals + 1)));
        }
        if (pclose(output) != 0) throw std::runtime_error(command + " failed");
    }
    return figures;
}

void print(std::map<std::string, std::vector<double>>& figures, const char* name, const char* label,
           const char* target) {
    const auto spread = bench::Spread::of(figures[name]);
    std::printf("  %-44s %8.2f [%.2f..%.2f]  (target %s)\n", label, spread.median, spread.low, spread.high,
                target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return child(argc > 2 ? argv[2] : nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The existing file is made here, so that no child has used SQLite before it starts.
    bench::ScratchDirectory scratch;
    const auto support = std::make_shared<bench::SupportDirectory>(scratch.path());
    DeviceLocalDataSourceImpl(AntifraudDatabase::create(DatabaseDriverFactory(support).createDriver()))
        .saveDeviceID(DeviceEntity{"stored", "Apple", "iPhone15,3", "seed", 1});
    const std::string existing = DatabaseDriverFactory(support).databaseFile().string();
    for (const bool existingFile : {false, true}) {
        auto figures = runChildren(self, existingFile ? existing : std::string());
        std::printf("%s (%d processes, median [low..high])\n",
                    existingFile ? "existing database file" : "new database file", kProcesses);
        print(figures, "startup_ms", "start-up: executors + engine + store (ms)", "< 2 ms");
        print(figures, "startup_cpu_ms", "start-up CPU time (ms)", "-");
        print(figures, "threads_before", "SDK threads before first use", "0");
        print(figures, "threads_start", "SDK threads after start-up", "<= 8");
        print(figures, "threads_pass", "SDK threads after the first pass", "<= 8");
        print(figures, "rss_start_mb", "RSS growth after start-up (MB)", "-");
        print(figures, "rss_store_mb", "RSS growth after the first store use (MB)", "-");
        print(figures, "rss_first_mb", "RSS growth after the first pass (MB)", "< 4 MB");
        print(figures, "rss_level_mb", "RSS growth after 50 passes (MB)", "-");
        print(figures, "private_first_mb", "  of which private, after the first pass (MB)", "-");
        print(figures, "private_level_mb", "  of which private, after 50 passes (MB)", "-");
    }
    return 0;
}
