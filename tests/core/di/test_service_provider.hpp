/*
 * Builds a container whose SQL driver comes from the database factory aimed at a private temporary
 * directory. Its connectivity monitor and log sink are public fields that a test can switch or
 * read. The using declarations make the base class's protected getters public, so tests can
 * inspect what init built.
 */
#pragma once

// A container for tests: its SQL driver in a temporary directory, a connectivity monitor that answers
// what the test says, and a log sink that records. It opens the protected members for inspection.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/di/base_service_provider.hpp"
#include "kestro/core/logging/orvo_antilog.hpp"
#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/platform/logging/recording_sink.hpp"

namespace com::kestro::testing {

class SwitchableConnectivity final : public shared::common::util::ConnectivityMonitor {
  public:
    // Reads the atomic flag on each call, so a test may flip connected from any thread.
    bool isConnected() const override { return connected.load(); }
    std::atomic<bool> connected{true};
};

/// The platform log sink of the test container: keeps every record.
class RecordingAntilog final : public shared::common::util::OrvoAntilog {
  public:
    void performLog(platform::logging::Priority priority, const std::optional<std::string>& tag,
                    const std::exception* throwable, const std::optional<std::string>& message) override {
        // Forwards each record unchanged to the recording sink, which a test reads through
        // records.
        records.performLog(priority, tag, throwable, message);
    }
    platform::logging::testing::RecordingSink records;
};

class TestServiceProvider final : public shared::di::BaseServiceProvider {
  public:
    // directory_ is declared before driver_, so it is already built when this initializer reads
    // its path; declaring it after driver_ would read it before construction.
    TestServiceProvider()
        : driver_(shared::data::db::DatabaseDriverFactory(
                      std::make_shared<FixedApplicationSupportDirectory>(directory_.path()))
                      .createDriver()) {}

    std::shared_ptr<shared::data::sql::SqliteDriver> sqlDriver() const override { return driver_; }
    std::shared_ptr<const shared::common::util::ConnectivityMonitor> networkConnectionDetector()
        const override {
        return connectivity;
    }
    std::shared_ptr<shared::common::util::OrvoAntilog> logger() const override { return antilog; }

    using BaseServiceProvider::antifraudDatabase;
    using BaseServiceProvider::api;
    using BaseServiceProvider::checksRepository;
    using BaseServiceProvider::deviceLocalDataSource;
    using BaseServiceProvider::deviceRepository;
    using BaseServiceProvider::identifiersRepository;
    using BaseServiceProvider::ioDispatcher;
    using BaseServiceProvider::networkConnection;
    using BaseServiceProvider::remoteDataSource;
    using BaseServiceProvider::systemObserver;

    const std::shared_ptr<SwitchableConnectivity> connectivity = std::make_shared<SwitchableConnectivity>();
    const std::shared_ptr<RecordingAntilog> antilog = std::make_shared<RecordingAntilog>();

  private:
    // Destroyed after driver_, since members go in reverse order, so the container drops its
    // driver before the directory is removed.
    TemporaryDirectory directory_;
    std::shared_ptr<shared::data::sql::SqliteDriver> driver_;
};

}  // namespace com::kestro::testing
