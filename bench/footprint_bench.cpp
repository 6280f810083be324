// What the SDK costs the host process before and around its first work:
//   - start-up: the first use of the three executors, building the API service
//     (with its HTTP engine) and opening the local store, on the caller's thread;
//     once with a database file to create and once with an existing one;
//   - threads of the SDK after start-up and after passes;
//   - resident memory growth after the first pass and after 50 passes, and the
//     mappings (shared libraries, anonymous memory) that grew after the first pass;
//     next to it, what the two libraries beneath cost a process by themselves:
//     curl's global init (which initialises OpenSSL) and a first SQLite database.
// A pass is what the SDK does every 5000 ms: on the main-thread executor, a
// detection and the submission on the I/O pool (read the stored identity, one
// check call to a local backend); the first pass also stores an identity.
// Each figure comes from a fresh process (start-up happens once per process),
// 11 of them per case, and is printed as median [low..high].
// The host's initialize and the SDK's other start-up figures: manager_bench.

#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_http_server.hpp"
#include "bench/child_figures.hpp"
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

// Resident kB by mapping: a file's name without its directory ("libcrypto.so.3"), or "[heap]",
// "[stack]", "[anonymous]" (thread stacks, malloc arenas, ...).
std::map<std::string, double> residentByMapping() {
    std::map<std::string, double> kilobytes;
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return kilobytes;
    char line[512];
    std::string mapping;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long from = 0, to = 0;
        char permissions[8];
        int consumed = 0;
        // A mapping's line: "from-to perms offset dev inode   [path]".
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, permissions, &consumed) >= 3 &&
            consumed > 0) {
            std::string path = line + consumed;
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
            const auto slash = path.rfind('/');
            mapping = path.empty()                 ? "[anonymous]"
                      : slash == std::string::npos ? path
                                                   : path.substr(slash + 1);
        } else if (std::strncmp(line, "Rss:", 4) == 0) {
            kilobytes[mapping] += std::strtod(line + 4, nullptr);
        }
    }
    std::fclose(smaps);
    return kilobytes;
}

int threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// One process's figures, as "figure name=value" lines on standard output.
int child(const char* existingFile) {
    bench::BenchHttpServer backend(R"({"action": "SAFE", "ticket": "ticket-0123456789abcdef"})");
    auto scratch = std::make_unique<bench::ScratchDirectory>();
    const auto support = std::make_shared<bench::SupportDirectory>(scratch->path());
    if (existingFile != nullptr) {  // left by an earlier run of the app
        const auto file = DatabaseDriverFactory(support).databaseFile();
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(existingFile, file);
    }
    const int threadsBefore = threads();
    const double residentBefore = residentMegabytes();
    const double privateBefore = residentMegabytes(true);
    const auto mappingsBefore = residentByMapping();

    const double started = bench::monotonicNanos();
    const double cpuStarted = bench::processCpuNanos() - backend.cpuNanos();
    Executors::main();
    Executors::background();
    Executors::io();
    const double executorsStarted = bench::monotonicNanos();
    const auto api = backend::client::AntifraudServiceBuilder(backend.url(), "bench-api-key",
                                                              "dev.example.bench", "0.1", nullptr, false)
                         .build();
    const double engineBuilt = bench::monotonicNanos();
    DeviceLocalDataSourceImpl store(AntifraudDatabase::create(DatabaseDriverFactory(support).createDriver()));
    const double storeOpened = bench::monotonicNanos();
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
    const auto mappingsFirst = residentByMapping();
    const int threadsAfterPass = threads();
    for (int i = 1; i < kPasses; ++i) pass(false);
    const double residentLevel = residentMegabytes();
    const double privateLevel = residentMegabytes(true);

    bench::figure("startup_ms", (storeOpened - started) / 1e6);
    bench::figure("startup_executors_ms", (executorsStarted - started) / 1e6);
    bench::figure("startup_engine_ms", (engineBuilt - executorsStarted) / 1e6);
    bench::figure("startup_store_ms", (storeOpened - engineBuilt) / 1e6);
    bench::figure("startup_cpu_ms", startUpCpu / 1e6);
    // The process's own main thread and the local backend's are not the SDK's.
    bench::figure("threads_before", threadsBefore - 2);
    bench::figure("threads_start", threadsAfterStart - 2);
    bench::figure("threads_pass", threadsAfterPass - 2);
    bench::figure("rss_start_mb", residentStarted - residentBefore);
    bench::figure("rss_store_mb", residentStore - residentBefore);
    bench::figure("rss_first_mb", residentFirst - residentBefore);
    bench::figure("rss_level_mb", residentLevel - residentBefore);
    bench::figure("private_first_mb", privateFirst - privateBefore);
    bench::figure("private_level_mb", privateLevel - privateBefore);
    for (const auto& [mapping, kilobytes] : mappingsFirst) {
        const auto before = mappingsBefore.find(mapping);
        bench::figure("mapping:" + mapping,
                      (kilobytes - (before == mappingsBefore.end() ? 0.0 : before->second)) / 1024.0);
    }
    std::fflush(stdout);
    scratch.reset();
    std::_Exit(0);  // the executors are never destroyed; nothing else to wait for
}

// What the libraries cost by themselves, in a process that has used neither: curl's global init, then
// a SQLite database file opened with one table written and read.
int librariesChild() {
    bench::ScratchDirectory scratch;
    const double before = residentMegabytes();
    const auto mappingsBefore = residentByMapping();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("curl_global_init failed");
    const double curlInitialised = residentMegabytes();
    sqlite3* database = nullptr;
    if (sqlite3_open((scratch.path() / "bare.db").c_str(), &database) != SQLITE_OK ||
        sqlite3_exec(database,
                     "CREATE TABLE t(a TEXT PRIMARY KEY, b TEXT); INSERT INTO t VALUES('identity', 'seed'); "
                     "SELECT * FROM t;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error("SQLite failed");
    }
    sqlite3_close(database);
    const double opened = residentMegabytes();
    bench::figure("curl_init_mb", curlInitialised - before);
    bench::figure("sqlite_mb", opened - curlInitialised);
    for (const auto& [mapping, kilobytes] : residentByMapping()) {
        const auto previous = mappingsBefore.find(mapping);
        bench::figure("mapping:" + mapping,
                      (kilobytes - (previous == mappingsBefore.end() ? 0.0 : previous->second)) / 1024.0);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return child(argc > 2 ? argv[2] : nullptr);
    if (argc > 1 && std::string(argv[1]) == "--libraries") return librariesChild();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The existing file is made here, so that no child has used SQLite before it starts.
    bench::ScratchDirectory scratch;
    const auto support = std::make_shared<bench::SupportDirectory>(scratch.path());
    DeviceLocalDataSourceImpl(AntifraudDatabase::create(DatabaseDriverFactory(support).createDriver()))
        .saveDeviceID(DeviceEntity{"stored", "Apple", "iPhone15,3", "seed", 1});
    const std::string existing = DatabaseDriverFactory(support).databaseFile().string();
    for (const bool existingFile : {false, true}) {
        auto figures =
            bench::runChildren(self + " --child " + (existingFile ? existing : std::string()), kProcesses);
        std::printf("%s (%d processes, median [low..high])\n",
                    existingFile ? "existing database file" : "new database file", kProcesses);
        bench::printFigure(figures, "startup_ms", "start-up: executors + engine + store (ms)", "< 2 ms");
        bench::printFigure(figures, "startup_executors_ms", "  the three executors (ms)", "-");
        bench::printFigure(figures, "startup_engine_ms", "  the API service with its HTTP engine (ms)", "-");
        bench::printFigure(figures, "startup_store_ms", "  the store opened (ms)", "-");
        bench::printFigure(figures, "startup_cpu_ms", "start-up CPU time (ms)", "-");
        bench::printFigure(figures, "threads_before", "SDK threads before first use", "0");
        bench::printFigure(figures, "threads_start", "SDK threads after start-up", "<= 8");
        bench::printFigure(figures, "threads_pass", "SDK threads after the first pass", "<= 8");
        bench::printFigure(figures, "rss_start_mb", "RSS growth after start-up (MB)", "-");
        bench::printFigure(figures, "rss_store_mb", "RSS growth after the first store use (MB)", "-");
        bench::printFigure(figures, "rss_first_mb", "RSS growth after the first pass (MB)", "< 4 MB");
        bench::printFigure(figures, "rss_level_mb", "RSS growth after 50 passes (MB)", "-");
        bench::printFigure(figures, "private_first_mb", "  of which private, after the first pass (MB)", "-");
        bench::printFigure(figures, "private_level_mb", "  of which private, after 50 passes (MB)", "-");
        std::printf("  RSS growth after the first pass by mapping, 0.05 MB or more (MB):\n");
        bench::printGroup(figures, "mapping:", 0.05, true);
    }
    auto libraries = bench::runChildren(self + " --libraries", kProcesses);
    std::printf(
        "the libraries by themselves, in a process that has used neither (%d processes, median "
        "[low..high])\n",
        kProcesses);
    bench::printFigure(libraries, "curl_init_mb", "RSS growth of curl_global_init (OpenSSL's init) (MB)",
                       "-");
    bench::printFigure(libraries, "sqlite_mb", "RSS growth of a first SQLite database, written and read (MB)",
                       "-");
    std::printf("  by mapping, 0.05 MB or more (MB):\n");
    bench::printGroup(libraries, "mapping:", 0.05, true);
    return 0;
}
