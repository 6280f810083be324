/*
 * Fills the dependency container. init checks its inputs, then builds each object from those
 * stored before it and stores it at once, so a getter called inside init reads only what an
 * earlier step has set. The order is the API service, the database over the subclass's driver, the
 * local and remote data sources, the repositories, the three platform objects and finally the use
 * cases, each of which is handed ioDispatcher_. Getters and setters pass straight through to the
 * LateInit members, so reading an unset member throws.
 */
#include "kestro/core/di/base_service_provider.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/core/data/local/device_local_data_source_impl.hpp"
#include "kestro/core/data/network/network_connection_impl.hpp"
#include "kestro/core/data/network/remote_data_source_impl.hpp"
#include "kestro/core/logging/sdk_logger.hpp"
#include "kestro/core/repositories/default_checks_repository.hpp"
#include "kestro/core/repositories/default_device_repository.hpp"
#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/runtime/executors.hpp"

namespace com::kestro::shared::di {

using namespace domain::usecase;
using namespace data::repository;

namespace {

// Takes any of the three platform pointers through an implicit conversion to shared_ptr<const
// void>, so one check serves all three types; the message names the parameter, for example
// "platformSystemObserver must not be null".
void requirePlatformObject(const std::shared_ptr<const void>& object, std::string_view name) {
    if (object == nullptr) throw std::invalid_argument(std::string(name) + " must not be null");
}

}  // namespace

// Delegates to the executor constructor with the process-wide I/O pool, so the use cases built in
// init run there.
BaseServiceProvider::BaseServiceProvider() : BaseServiceProvider(runtime::Executors::io()) {}

BaseServiceProvider::BaseServiceProvider(Executor ioDispatcher) : ioDispatcher_(std::move(ioDispatcher)) {}

void BaseServiceProvider::init(std::string apiBaseUrl, std::string apiKey, std::string packageName,
                               std::string appVersion,
                               std::shared_ptr<core::util::SystemObserver> platformSystemObserver,
                               std::shared_ptr<core::util::ForegroundObserver> platformForegroundObserver,
                               std::shared_ptr<core::util::DeviceInfoProvider> platformDeviceInfoProvider) {
    // The builder's refusals, then a null platform object, come before anything is stored, so a refused
    // init leaves the container as it was. Every later step reads what the earlier ones stored.
    auto service = backend::client::AntifraudServiceBuilder(std::move(apiBaseUrl), std::move(apiKey),
                                                            std::move(packageName), std::move(appVersion),
                                                            SdkLogger::shared(), true)
                       .build();
    requirePlatformObject(platformSystemObserver, "platformSystemObserver");
    requirePlatformObject(platformForegroundObserver, "platformForegroundObserver");
    requirePlatformObject(platformDeviceInfoProvider, "platformDeviceInfoProvider");
    api_.set(std::move(service));
    // The database must be stored before the next line, whose antifraudDatabase() getter would
    // otherwise throw std::logic_error; sqlDriver() is read only here.
    antifraudDatabase_.set(shared::db::AntifraudDatabase::create(sqlDriver()));
    deviceLocalDataSource_.set(std::make_shared<data::db::DeviceLocalDataSourceImpl>(antifraudDatabase()));
    // The wrapper over the subclass's monitor is stored before the remote data source, which reads
    // it together with api().
    networkConnection_.set(
        std::make_shared<common::util::NetworkConnectionImpl>(networkConnectionDetector()));
    remoteDataSource_.set(std::make_shared<data::network::RemoteDataSourceImpl>(api(), networkConnection()));
    // The identifiers repository needs nothing else, but it must be stored before the device
    // repository and two use cases read it.
    identifiersRepository_.set(std::make_shared<DefaultIdentifiersRepository>());
    checksRepository_.set(std::make_shared<DefaultChecksRepository>(remoteDataSource()));
    // Takes both data sources and the identifiers repository, all stored above.
    deviceRepository_.set(std::make_shared<DefaultDeviceRepository>(
        remoteDataSource(), deviceLocalDataSource(), identifiersRepository()));
    // The platform objects are moved in only now, after validation; systemObserver must come
    // before the checks use case, which reads it, while nothing in init reads the other two.
    systemObserver_.set(std::move(platformSystemObserver));
    foregroundObserver_.set(std::move(platformForegroundObserver));
    deviceInfoProvider_.set(std::move(platformDeviceInfoProvider));
    // Each use case gets the same executor, so all of them dispatch onto ioDispatcher_.
    registerHardwareUseCase_.set(
        std::make_shared<RegisterHardwareUseCase>(deviceRepository(), ioDispatcher_));
    sendChecksForActionUseCase_.set(std::make_shared<SendChecksForActionUseCase>(
        checksRepository(), deviceRepository(), identifiersRepository(), systemObserver(), ioDispatcher_));
    setUserIdUseCase_.set(std::make_shared<SetUserIdUseCase>(identifiersRepository(), ioDispatcher_));
}

const std::shared_ptr<core::util::ForegroundObserver>& BaseServiceProvider::foregroundObserver() const {
    return foregroundObserver_.get();
}
void BaseServiceProvider::setForegroundObserver(std::shared_ptr<core::util::ForegroundObserver> value) {
    foregroundObserver_.set(std::move(value));
}
const std::shared_ptr<core::util::DeviceInfoProvider>& BaseServiceProvider::deviceInfoProvider() const {
    return deviceInfoProvider_.get();
}
void BaseServiceProvider::setDeviceInfoProvider(std::shared_ptr<core::util::DeviceInfoProvider> value) {
    deviceInfoProvider_.set(std::move(value));
}
const std::shared_ptr<RegisterHardwareUseCase>& BaseServiceProvider::registerHardwareUseCase() const {
    return registerHardwareUseCase_.get();
}
void BaseServiceProvider::setRegisterHardwareUseCase(std::shared_ptr<RegisterHardwareUseCase> value) {
    registerHardwareUseCase_.set(std::move(value));
}
const std::shared_ptr<SendChecksForActionUseCase>& BaseServiceProvider::sendChecksForActionUseCase() const {
    return sendChecksForActionUseCase_.get();
}
void BaseServiceProvider::setSendChecksForActionUseCase(std::shared_ptr<SendChecksForActionUseCase> value) {
    sendChecksForActionUseCase_.set(std::move(value));
}
const std::shared_ptr<SetUserIdUseCase>& BaseServiceProvider::setUserIdUseCase() const {
    return setUserIdUseCase_.get();
}
void BaseServiceProvider::setSetUserIdUseCase(std::shared_ptr<SetUserIdUseCase> value) {
    setUserIdUseCase_.set(std::move(value));
}

// The getters below are protected: only init and subclasses read these internal members, each
// through the same LateInit check.
const std::shared_ptr<shared::db::AntifraudDatabase>& BaseServiceProvider::antifraudDatabase() const {
    return antifraudDatabase_.get();
}
const std::shared_ptr<data::db::DeviceLocalDataSource>& BaseServiceProvider::deviceLocalDataSource() const {
    return deviceLocalDataSource_.get();
}
const std::shared_ptr<data::network::RemoteDataSource>& BaseServiceProvider::remoteDataSource() const {
    return remoteDataSource_.get();
}
const std::shared_ptr<domain::repository::IdentifiersRepository>& BaseServiceProvider::identifiersRepository()
    const {
    return identifiersRepository_.get();
}
const std::shared_ptr<domain::repository::ChecksRepository>& BaseServiceProvider::checksRepository() const {
    return checksRepository_.get();
}
const std::shared_ptr<domain::repository::DeviceRepository>& BaseServiceProvider::deviceRepository() const {
    return deviceRepository_.get();
}
const std::shared_ptr<common::util::NetworkConnection>& BaseServiceProvider::networkConnection() const {
    return networkConnection_.get();
}
// Holds the service that the builder produced at the start of init.
const std::shared_ptr<backend::client::ApiService>& BaseServiceProvider::api() const {
    return api_.get();
}
const std::shared_ptr<core::util::SystemObserver>& BaseServiceProvider::systemObserver() const {
    return systemObserver_.get();
}

}  // namespace com::kestro::shared::di
