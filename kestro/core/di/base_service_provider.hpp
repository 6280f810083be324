#pragma once

// The dependency container: every object of the SDK core, built once and kept for the process.

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "kestro/contract/client/api_service.hpp"
#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/local/device_local_data_source.hpp"
#include "kestro/core/data/network/connectivity_monitor.hpp"
#include "kestro/core/data/network/network_connection.hpp"
#include "kestro/core/data/network/remote_data_source.hpp"
#include "kestro/core/data/sql/sqlite_driver.hpp"
#include "kestro/core/logging/orvo_antilog.hpp"
#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/core/ports/foreground_observer.hpp"
#include "kestro/core/ports/system_observer.hpp"
#include "kestro/core/usecases/checks_repository.hpp"
#include "kestro/core/usecases/device_repository.hpp"
#include "kestro/core/usecases/identifiers_repository.hpp"
#include "kestro/core/usecases/register_hardware_use_case.hpp"
#include "kestro/core/usecases/send_checks_for_action_use_case.hpp"
#include "kestro/core/usecases/set_user_id_use_case.hpp"
#include "kestro/support/late_init.hpp"

namespace com::kestro::shared::di {

/// Builds the API service, the local database, the data sources, the repositories and the use cases in
/// `init`, and holds them with the host's three platform objects. A platform subclass supplies the SQL
/// driver, the connectivity monitor and the platform log sink.
///
/// Every member that `init` sets starts unset; reading one before it is set, through its getter or
/// inside `init`, throws std::logic_error naming the member ("deviceInfoProvider has not been
/// initialized"). A second `init` builds every such member anew over the same driver, monitor and log
/// sink; holders of the earlier objects keep them.
///
/// Threads: no lock. The host constructs the container and calls `init` before the SDK manager starts;
/// afterwards the members are only read, from the main executor and the I/O pool.
class BaseServiceProvider {
  public:
    using Executor = boost::asio::io_context::executor_type;

    virtual ~BaseServiceProvider() = default;
    BaseServiceProvider(const BaseServiceProvider&) = delete;
    BaseServiceProvider& operator=(const BaseServiceProvider&) = delete;

    /// The driver that `init` builds the local database on.
    virtual std::shared_ptr<data::sql::SqliteDriver> sqlDriver() const = 0;
    /// The monitor that `init` wraps for the remote data source.
    virtual std::shared_ptr<const common::util::ConnectivityMonitor> networkConnectionDetector() const = 0;
    /// The platform log sink that the SDK manager installs when logging is switched on.
    virtual std::shared_ptr<common::util::OrvoAntilog> logger() const = 0;

    /// Builds and stores every `init` member. An empty `apiBaseUrl` throws std::invalid_argument
    /// ("BaseUrl must be provided", tested first), then an empty `apiKey` ("APIKey must be provided");
    /// those and any error while the HTTP client is made pass to the caller before anything is stored.
    /// Trailing "/" of the base URL are removed. A null platform object is refused next, with
    /// std::invalid_argument("<parameter> must not be null"), also before anything is stored; a setter
    /// given null refuses it the same way.
    void init(std::string apiBaseUrl, std::string apiKey, std::string packageName, std::string appVersion,
              std::shared_ptr<core::util::SystemObserver> platformSystemObserver,
              std::shared_ptr<core::util::ForegroundObserver> platformForegroundObserver,
              std::shared_ptr<core::util::DeviceInfoProvider> platformDeviceInfoProvider);

    const std::shared_ptr<core::util::ForegroundObserver>& foregroundObserver() const;
    void setForegroundObserver(std::shared_ptr<core::util::ForegroundObserver> value);
    const std::shared_ptr<core::util::DeviceInfoProvider>& deviceInfoProvider() const;
    void setDeviceInfoProvider(std::shared_ptr<core::util::DeviceInfoProvider> value);
    const std::shared_ptr<domain::usecase::RegisterHardwareUseCase>& registerHardwareUseCase() const;
    void setRegisterHardwareUseCase(std::shared_ptr<domain::usecase::RegisterHardwareUseCase> value);
    const std::shared_ptr<domain::usecase::SendChecksForActionUseCase>& sendChecksForActionUseCase() const;
    void setSendChecksForActionUseCase(std::shared_ptr<domain::usecase::SendChecksForActionUseCase> value);
    const std::shared_ptr<domain::usecase::SetUserIdUseCase>& setUserIdUseCase() const;
    void setSetUserIdUseCase(std::shared_ptr<domain::usecase::SetUserIdUseCase> value);

  protected:
    /// The use cases run on the process-wide I/O pool.
    BaseServiceProvider();
    /// The use cases run on `ioDispatcher` (tests give their own).
    explicit BaseServiceProvider(Executor ioDispatcher);

    // The members that only the container itself and its subclasses read.
    const std::shared_ptr<shared::db::AntifraudDatabase>& antifraudDatabase() const;
    const std::shared_ptr<data::db::DeviceLocalDataSource>& deviceLocalDataSource() const;
    const std::shared_ptr<data::network::RemoteDataSource>& remoteDataSource() const;
    const std::shared_ptr<domain::repository::IdentifiersRepository>& identifiersRepository() const;
    const std::shared_ptr<domain::repository::ChecksRepository>& checksRepository() const;
    const std::shared_ptr<domain::repository::DeviceRepository>& deviceRepository() const;
    const std::shared_ptr<common::util::NetworkConnection>& networkConnection() const;
    const std::shared_ptr<backend::client::ApiService>& api() const;
    const std::shared_ptr<core::util::SystemObserver>& systemObserver() const;
    const Executor& ioDispatcher() const noexcept { return ioDispatcher_; }

  private:
    template <class T>
    using Member = support::LateInit<std::shared_ptr<T>>;

    Member<shared::db::AntifraudDatabase> antifraudDatabase_{"antifraudDatabase"};
    Member<data::db::DeviceLocalDataSource> deviceLocalDataSource_{"deviceLocalDataSource"};
    Member<data::network::RemoteDataSource> remoteDataSource_{"remoteDataSource"};
    Member<domain::repository::IdentifiersRepository> identifiersRepository_{"identifiersRepository"};
    Member<domain::repository::ChecksRepository> checksRepository_{"checksRepository"};
    Member<domain::repository::DeviceRepository> deviceRepository_{"deviceRepository"};
    Member<common::util::NetworkConnection> networkConnection_{"networkConnection"};
    Member<backend::client::ApiService> api_{"api"};
    Member<core::util::SystemObserver> systemObserver_{"systemObserver"};
    Member<core::util::ForegroundObserver> foregroundObserver_{"foregroundObserver"};
    Member<core::util::DeviceInfoProvider> deviceInfoProvider_{"deviceInfoProvider"};
    Executor ioDispatcher_;
    Member<domain::usecase::RegisterHardwareUseCase> registerHardwareUseCase_{"registerHardwareUseCase"};
    Member<domain::usecase::SendChecksForActionUseCase> sendChecksForActionUseCase_{
        "sendChecksForActionUseCase"};
    Member<domain::usecase::SetUserIdUseCase> setUserIdUseCase_{"setUserIdUseCase"};
};

}  // namespace com::kestro::shared::di
