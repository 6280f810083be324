#include "kestro/platform/location/geoclue_location_source.hpp"

#include <poll.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::platform {

namespace {

// Plain character arrays, which exit does not destroy: the callback thread uses them until the process
// is gone.
constexpr char geoClueName[] = "org.freedesktop.GeoClue2";
constexpr char managerPath[] = "/org/freedesktop/GeoClue2/Manager";
constexpr char managerInterface[] = "org.freedesktop.GeoClue2.Manager";
constexpr char clientInterface[] = "org.freedesktop.GeoClue2.Client";
constexpr char locationInterface[] = "org.freedesktop.GeoClue2.Location";
constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char daemonName[] = "org.freedesktop.DBus";
constexpr char daemonPath[] = "/org/freedesktop/DBus";
constexpr char nameOwnerChangedRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.GeoClue2'";

// sdbus-c++ keeps process-wide objects of its own that exit destroys (every Variant is built in a plain
// message made over a static pseudo-connection), while the callback thread of a source that lives as
// long as the process is never joined. So every step of D-Bus work on a callback thread passes this
// gate, which exit closes before those objects go: the step in progress finishes, none runs after.
class ExitGate {
  public:
    static ExitGate& shared() {
        static ExitGate* const gate = new ExitGate;  // never destroyed: steps may still knock during exit
        return *gate;
    }

    /// Runs `step` unless the process is exiting.
    template <class Step>
    void run(Step&& step) {
        std::lock_guard lock(mutex_);
        if (!closed_) step();
    }

  private:
    ExitGate() {
        // sdbus-c++ makes its objects on first use: made now, they are destroyed after the exit handler
        // registered next has run (exit runs handlers and destructors in the reverse order of their making).
        const sdbus::Variant madeFirst(0.0);
        std::atexit([] { shared().close(); });
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    std::mutex mutex_;
    bool closed_ = false;
};

bool isAccessDenied(const sdbus::Error& error) {
    return error.getName() == "org.freedesktop.DBus.Error.AccessDenied";
}

// Errors by which the bus says that no one owns the name and no one can be started for it.
bool isServiceMissing(const sdbus::Error& error) {
    const std::string& name = error.getName();
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

using Properties = std::map<std::string, sdbus::Variant>;
using Executor = runtime::WorkerPool::executor_type;

std::optional<double> number(const Properties& properties, const std::string& key) {
    auto found = properties.find(key);
    if (found == properties.end() || !found->second.containsValueOfType<double>()) return std::nullopt;
    return found->second.get<double>();
}

// GeoClue marks an unknown speed with -1, as the interface does; it knows
// nothing of where a fix came from.
std::optional<LocationFix> fixFrom(const Properties& properties) {
    auto latitude = number(properties, "Latitude");
    auto longitude = number(properties, "Longitude");
    if (!latitude || !longitude) return std::nullopt;
    return LocationFix{.latitude = *latitude,
                       .longitude = *longitude,
                       .horizontalAccuracy = number(properties, "Accuracy").value_or(-1),
                       .speed = number(properties, "Speed").value_or(-1),
                       .sourceInfo = std::nullopt};
}

}  // namespace

unsigned geoClueAccuracyLevel(double metres) {
    // GeoClue's levels: country 1, city 4, neighbourhood 5, street 6, exact 8.
    if (metres <= LocationAccuracy::nearestTenMeters) return 8;
    if (metres <= LocationAccuracy::hundredMeters) return 6;
    if (metres <= LocationAccuracy::kilometer) return 5;
    if (metres <= 15000) return 4;
    return 1;
}

/// The D-Bus side of the source. Every member function runs on the callback
/// thread, except the constructor, waitForProbe() and closeHandoff().
///
/// Nothing that sd-bus may be dispatching to is destroyed inside a dispatch:
/// proxies that are replaced or dropped then are kept in `retired_` until the
/// dispatch loop of pump() has returned, and replies that arrive for a dropped
/// client are recognised by `generation_`.
class GeoClueLocationSource::Bus {
  public:
    Bus(GeoClueLocationSource& source, GeoClueOptions options)
        : source_(source),
          executor_(source.callbackPool().executor()),
          options_(std::move(options)),
          handoff_(std::make_shared<Handoff>(executor_)) {
        if (options_.desktopId.empty()) options_.desktopId = program_invocation_short_name;
    }

    void connect();
    void want(bool wanted);
    /// Drops the connection for good; after it the bus is never opened again.
    void shutdown();

    /// Stops a connection still being opened from reaching this object.
    void closeHandoff() {
        std::lock_guard lock(handoff_->mutex);
        handoff_->executor.reset();
    }

    bool waitForProbe(std::chrono::milliseconds timeout) {
        std::unique_lock lock(probeMutex_);
        return probeDone_.wait_for(lock, timeout, [this] { return probed_; });
    }

  private:
    enum class Phase { none, creating, ready, starting, started, stopping };

    // A connection opened on its own thread comes back through this, while the source lives.
    struct Handoff {
        explicit Handoff(Executor executor) : executor(executor) {}
        std::mutex mutex;
        std::optional<Executor> executor;
    };

    void connected(std::unique_ptr<sdbus::IConnection> connection, const std::string& failure);
    void probe();
    void pump();
    void watch(const sdbus::IConnection::PollData& poll);
    void reconcile();
    void createClient();
    void startClient();
    void stopClient();
    template <class Then>
    void setClientProperty(const std::string& name, const sdbus::Variant& value, Phase onFailure, Then then);
    void refused(const sdbus::Error& error, Phase fallback);
    void readCurrentLocation();
    void readLocation(const sdbus::ObjectPath& path);
    void onNameOwnerChanged(sdbus::Message& message);
    void dropClient();
    void teardown();
    void lose(const std::string& why);
    /// Runs a step that sd-bus called back into. What it throws must not
    /// unwind through libsystemd's frames: it is kept, and pump() drops the
    /// connection for it once sd-bus has returned.
    template <class Step>
    void guard(Step step) noexcept {
        try {
            step();
        } catch (const std::exception& error) {
            if (!brokenBy_) brokenBy_ = error.what();
        } catch (...) {
            if (!brokenBy_) brokenBy_ = "unknown error";
        }
    }
    void updateServicesEnabled() {
        source_.publishServicesEnabled(connection_ && (hasOwner_ || activatable_));
    }
    void markProbed() {
        std::lock_guard lock(probeMutex_);
        probed_ = true;
        probeDone_.notify_all();
    }

    GeoClueLocationSource& source_;
    Executor executor_;
    GeoClueOptions options_;
    std::shared_ptr<Handoff> handoff_;

    std::unique_ptr<sdbus::IConnection> connection_;
    std::optional<boost::asio::posix::stream_descriptor> descriptor_;
    std::optional<boost::asio::steady_timer> timer_;
    std::uint64_t connectionGeneration_ = 0;  // tells waits on a closed connection's descriptor apart
    bool readWaiting_ = false;
    bool writeWaiting_ = false;
    bool connecting_ = false;
    bool closed_ = false;

    sdbus::Slot nameWatch_;
    std::unique_ptr<sdbus::IProxy> daemon_;
    std::unique_ptr<sdbus::IProxy> manager_;
    std::unique_ptr<sdbus::IProxy> client_;
    std::unique_ptr<sdbus::IProxy> locationReader_;
    std::vector<std::unique_ptr<sdbus::IProxy>> retired_;
    std::optional<std::string> brokenBy_;
    bool hasOwner_ = false;
    bool activatable_ = false;

    bool wanted_ = false;
    Phase phase_ = Phase::none;
    std::uint64_t generation_ = 0;     // changes when the client is dropped
    std::uint64_t locationReads_ = 0;  // only the newest read delivers its fix
    std::string lastLocationPath_;     // each location object is read once

    std::mutex probeMutex_;
    std::condition_variable probeDone_;
    bool probed_ = false;
};

void GeoClueLocationSource::Bus::connect() {
    if (connection_ || connecting_ || closed_) return;
    connecting_ = true;
    // Opening blocks until the bus's handshake ends, however long that takes,
    // so it runs apart from the callback thread, and nothing waits for it.
    std::thread([this, handoff = handoff_, timeout = options_.callTimeout] {
        std::unique_ptr<sdbus::IConnection> connection;
        std::string failure;
        try {
            connection = sdbus::createSystemBusConnection();
            connection->setMethodCallTimeout(timeout);
        } catch (const std::exception& error) {
            connection.reset();
            failure = error.what();
        }
        std::lock_guard lock(handoff->mutex);
        if (!handoff->executor) return;
        boost::asio::post(*handoff->executor, [this, connection = std::move(connection), failure]() mutable {
            ExitGate::shared().run([&] { connected(std::move(connection), failure); });
        });
    }).detach();
}

void GeoClueLocationSource::Bus::connected(std::unique_ptr<sdbus::IConnection> connection,
                                           const std::string& failure) {
    connecting_ = false;
    if (closed_) return;
    if (!connection) return lose("no D-Bus system bus: " + failure);
    connection_ = std::move(connection);
    ++connectionGeneration_;
    try {
        int fd = ::dup(connection_->getEventLoopPollData().fd);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
        descriptor_.emplace(executor_, fd);
        timer_.emplace(executor_);
        nameWatch_ = connection_->addMatch(nameOwnerChangedRule, [this](sdbus::Message& message) {
            guard([&] { onNameOwnerChanged(message); });
        });
        daemon_ = sdbus::createProxy(*connection_, daemonName, daemonPath);
        manager_ = sdbus::createProxy(*connection_, geoClueName, managerPath);
        probe();
    } catch (const std::exception& error) {
        return lose(std::string("D-Bus set-up failed: ") + error.what());
    }
    pump();
}

// GeoClue usually runs only while it has clients and is started by the bus on
// demand, so being activatable counts as being there.
void GeoClueLocationSource::Bus::probe() {
    daemon_->callMethodAsync("NameHasOwner")
        .onInterface(daemonName)
        .withArguments(geoClueName)
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke([this](const sdbus::Error* error, bool hasOwner) {
            guard([&] {
                hasOwner_ = error == nullptr && hasOwner;
                daemon_->callMethodAsync("ListActivatableNames")
                    .onInterface(daemonName)
                    .withTimeout(options_.callTimeout)
                    .uponReplyInvoke([this](const sdbus::Error* error, std::vector<std::string> names) {
                        guard([&] {
                            activatable_ = error == nullptr &&
                                           std::find(names.begin(), names.end(), geoClueName) != names.end();
                            updateServicesEnabled();
                            markProbed();
                            reconcile();
                        });
                    });
            });
        });
}

void GeoClueLocationSource::Bus::want(bool wanted) {
    if (closed_) return;
    wanted_ = wanted;
    if (!connection_) {
        if (wanted_) connect();
        return;
    }
    guard([&] { reconcile(); });
    pump();
}

// Runs after each client step and each change of `wanted_`, and takes the next
// step towards what is wanted; a step in flight finishes first.
void GeoClueLocationSource::Bus::reconcile() {
    if (!connection_) return;
    if (wanted_) {
        if (phase_ == Phase::none) createClient();
        if (phase_ == Phase::ready) startClient();
    } else if (phase_ == Phase::started) {
        stopClient();
    }
}

void GeoClueLocationSource::Bus::createClient() {
    phase_ = Phase::creating;
    manager_->callMethodAsync("GetClient")
        .onInterface(managerInterface)
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke([this, generation = generation_](const sdbus::Error* error, sdbus::ObjectPath path) {
            guard([&] {
                if (generation != generation_) return;
                if (error != nullptr) return refused(*error, Phase::none);
                try {
                    client_ = sdbus::createProxy(*connection_, geoClueName, path);
                    client_->uponSignal("LocationUpdated")
                        .onInterface(clientInterface)
                        .call([this](sdbus::ObjectPath, sdbus::ObjectPath latest) {
                            guard([&] { readLocation(latest); });
                        });
                    client_->finishRegistration();
                } catch (const sdbus::Error& failure) {
                    return refused(failure, Phase::none);
                }
                setClientProperty("DesktopId", sdbus::Variant(options_.desktopId), Phase::none, [this] {
                    phase_ = Phase::ready;
                    reconcile();
                });
            });
        });
}

void GeoClueLocationSource::Bus::startClient() {
    phase_ = Phase::starting;
    auto level = static_cast<std::uint32_t>(geoClueAccuracyLevel(source_.desiredAccuracy()));
    setClientProperty("RequestedAccuracyLevel", sdbus::Variant(level), Phase::ready, [this] {
        client_->callMethodAsync("Start")
            .onInterface(clientInterface)
            .withTimeout(options_.callTimeout)
            .uponReplyInvoke([this, generation = generation_](const sdbus::Error* error) {
                guard([&] {
                    if (generation != generation_) return;
                    if (error != nullptr) return refused(*error, Phase::ready);
                    phase_ = Phase::started;
                    source_.publishAuthorization(LocationAuthorizationStatus::authorizedWhenInUse);
                    readCurrentLocation();
                    reconcile();
                });
            });
    });
}

void GeoClueLocationSource::Bus::stopClient() {
    phase_ = Phase::stopping;
    client_->callMethodAsync("Stop")
        .onInterface(clientInterface)
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke([this, generation = generation_](const sdbus::Error*) {
            guard([&] {
                if (generation != generation_) return;
                // A failed stop leaves nothing to undo: fixes are no longer passed on either way.
                phase_ = Phase::ready;
                reconcile();
            });
        });
}

template <class Then>
void GeoClueLocationSource::Bus::setClientProperty(const std::string& name, const sdbus::Variant& value,
                                                   Phase onFailure, Then then) {
    client_->callMethodAsync("Set")
        .onInterface(propertiesInterface)
        .withArguments(clientInterface, name, value)
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke(
            [this, generation = generation_, onFailure, then = std::move(then)](const sdbus::Error* error) {
                guard([&] {
                    if (generation != generation_) return;
                    if (error != nullptr) return refused(*error, onFailure);
                    then();
                });
            });
}

// A refused step stops updates until the host starts them again, so a service
// that keeps refusing is not asked in a loop.
void GeoClueLocationSource::Bus::refused(const sdbus::Error& error, Phase fallback) {
    if (fallback == Phase::none) dropClient();
    phase_ = fallback;
    wanted_ = false;
    if (isAccessDenied(error)) {
        source_.publishAuthorization(LocationAuthorizationStatus::denied);
        source_.publishFailure({LocationFailureKind::denied, error.what()});
        return;
    }
    if (isServiceMissing(error)) {
        hasOwner_ = false;
        activatable_ = false;
        updateServicesEnabled();
    }
    source_.publishFailure({LocationFailureKind::serviceUnavailable, error.what()});
}

// A location announced before the start's answer is ignored (it may be one
// from before a stop); the client's Location property, read once started, has
// the newest.
void GeoClueLocationSource::Bus::readCurrentLocation() {
    client_->callMethodAsync("Get")
        .onInterface(propertiesInterface)
        .withArguments(clientInterface, std::string("Location"))
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke(
            [this, generation = generation_](const sdbus::Error* error, sdbus::Variant location) {
                guard([&] {
                    if (generation != generation_ || error != nullptr) return;
                    if (location.containsValueOfType<sdbus::ObjectPath>())
                        readLocation(location.get<sdbus::ObjectPath>());
                });
            });
}

void GeoClueLocationSource::Bus::readLocation(const sdbus::ObjectPath& path) {
    if (!wanted_ || phase_ != Phase::started || path == "/" || path == lastLocationPath_) return;
    lastLocationPath_ = path;
    auto read = ++locationReads_;
    // Replacing the reader cancels a read still in flight: only the newest location counts.
    if (locationReader_) retired_.push_back(std::move(locationReader_));
    locationReader_ = sdbus::createProxy(*connection_, geoClueName, path);
    locationReader_->callMethodAsync("GetAll")
        .onInterface(propertiesInterface)
        .withArguments(locationInterface)
        .withTimeout(options_.callTimeout)
        .uponReplyInvoke([this, read](const sdbus::Error* error, Properties properties) {
            guard([&] {
                if (read != locationReads_ || !wanted_) return;
                auto fix = error == nullptr ? fixFrom(properties) : std::nullopt;
                if (!fix) {
                    source_.publishFailure(
                        {LocationFailureKind::locationUnknown,
                         error != nullptr ? error->what() : "location without coordinates"});
                    return;
                }
                source_.publishFixes({*fix});
            });
        });
}

void GeoClueLocationSource::Bus::onNameOwnerChanged(sdbus::Message& message) {
    std::string name, oldOwner, newOwner;
    try {
        message >> name >> oldOwner >> newOwner;
    } catch (const sdbus::Error&) {
        return;
    }
    if (name != geoClueName) return;
    hasOwner_ = !newOwner.empty();
    // The client object lived in the process that left; it is gone with it.
    if (!oldOwner.empty() && phase_ != Phase::none) {
        dropClient();
        phase_ = Phase::none;
        if (wanted_) {
            source_.publishFailure({LocationFailureKind::serviceUnavailable, "GeoClue left the bus"});
        }
    }
    updateServicesEnabled();
    if (hasOwner_) reconcile();
}

void GeoClueLocationSource::Bus::dropClient() {
    ++generation_;
    ++locationReads_;
    lastLocationPath_.clear();
    if (client_) retired_.push_back(std::move(client_));
    if (locationReader_) retired_.push_back(std::move(locationReader_));
}

// Lets sd-bus handle everything that is ready, then waits, through the
// reactor, for what it asks: the socket to be readable or writable, or its
// next time-out (method-call time-outs among them).
void GeoClueLocationSource::Bus::pump() {
    if (!connection_) return;
    try {
        while (connection_->processPendingRequest()) {
        }
        retired_.clear();
        if (brokenBy_) throw std::runtime_error(*std::exchange(brokenBy_, std::nullopt));
        watch(connection_->getEventLoopPollData());
    } catch (const std::exception& error) {
        lose(std::string("D-Bus connection dropped: ") + error.what());
    }
}

void GeoClueLocationSource::Bus::watch(const sdbus::IConnection::PollData& poll) {
    auto onReady = [this, generation = connectionGeneration_](bool& waiting) {
        return [this, generation, &waiting](const boost::system::error_code& error) {
            ExitGate::shared().run([&] {
                if (generation != connectionGeneration_) return;
                waiting = false;
                if (error != boost::asio::error::operation_aborted) pump();
            });
        };
    };
    if ((poll.events & POLLIN) != 0 && !readWaiting_) {
        readWaiting_ = true;
        descriptor_->async_wait(boost::asio::posix::descriptor_base::wait_read, onReady(readWaiting_));
    }
    if ((poll.events & POLLOUT) != 0 && !writeWaiting_) {
        writeWaiting_ = true;
        descriptor_->async_wait(boost::asio::posix::descriptor_base::wait_write, onReady(writeWaiting_));
    }
    if (poll.timeout_usec == UINT64_MAX) {
        timer_->cancel();
        return;
    }
    // sd-bus gives its time-out on CLOCK_MONOTONIC, the clock of steady_clock on Linux.
    timer_->expires_at(std::chrono::steady_clock::time_point(std::chrono::microseconds(poll.timeout_usec)));
    timer_->async_wait([this, generation = connectionGeneration_](const boost::system::error_code& error) {
        ExitGate::shared().run([&] {
            if (generation == connectionGeneration_ && !error) pump();
        });
    });
}

void GeoClueLocationSource::Bus::teardown() {
    dropClient();
    phase_ = Phase::none;
    retired_.clear();
    brokenBy_.reset();
    manager_.reset();
    daemon_.reset();
    nameWatch_.reset();
    descriptor_.reset();
    timer_.reset();
    readWaiting_ = writeWaiting_ = false;
    connection_.reset();
    ++connectionGeneration_;
    hasOwner_ = activatable_ = false;
}

// The connection failed or broke. Updates resume only when the host starts them again.
void GeoClueLocationSource::Bus::lose(const std::string& why) {
    teardown();
    updateServicesEnabled();
    markProbed();
    if (wanted_) source_.publishFailure({LocationFailureKind::serviceUnavailable, why});
}

void GeoClueLocationSource::Bus::shutdown() {
    closed_ = true;
    wanted_ = false;
    teardown();
}

GeoClueLocationSource::GeoClueLocationSource(GeoClueOptions options)
    : LocationSourceBase(LocationAuthorizationStatus::notDetermined, false),
      bus_(std::make_unique<Bus>(*this, std::move(options))) {
    ExitGate::shared();  // made here, on the constructing thread, before any step can knock
    boost::asio::post(callbackPool().executor(),
                      [bus = bus_.get()] { ExitGate::shared().run([&] { bus->connect(); }); });
}

GeoClueLocationSource::~GeoClueLocationSource() {
    bus_->closeHandoff();
    std::promise<void> done;
    boost::asio::post(callbackPool().executor(), [this, &done] {
        ExitGate::shared().run([&] { bus_->shutdown(); });
        done.set_value();
    });
    done.get_future().wait();
    stopCallbacks();
}

void GeoClueLocationSource::startUpdatingLocation() {
    boost::asio::post(callbackPool().executor(),
                      [bus = bus_.get()] { ExitGate::shared().run([&] { bus->want(true); }); });
}

void GeoClueLocationSource::stopUpdatingLocation() {
    boost::asio::post(callbackPool().executor(),
                      [bus = bus_.get()] { ExitGate::shared().run([&] { bus->want(false); }); });
}

void GeoClueLocationSource::prepareExit() {
    ExitGate::shared();
}

bool GeoClueLocationSource::waitForBus(std::chrono::milliseconds timeout) {
    bus_->waitForProbe(timeout);
    return locationServicesEnabled();
}

}  // namespace com::kestro::platform
