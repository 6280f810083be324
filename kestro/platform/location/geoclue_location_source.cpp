#include "kestro/platform/location/geoclue_location_source.hpp"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kestro/runtime/worker_pool.hpp"
#include "kestro/support/move_only_function.hpp"

namespace com::kestro::platform {

namespace {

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

/// Whom a call goes to.
struct Target {
    const char* destination;
    const char* path;
    const char* interface;
};

constexpr Target busDaemon{daemonName, daemonPath, daemonName};
constexpr Target geoClueManager{geoClueName, managerPath, managerInterface};

/// An error answer: the bus's, the service's, or the one sd-bus makes up when a call times out or the
/// connection closes before the answer.
struct CallError {
    std::string name;
    std::string message;

    bool accessDenied() const { return name == "org.freedesktop.DBus.Error.AccessDenied"; }
    /// The bus says that no one owns the name and no one can be started for it.
    bool serviceMissing() const {
        return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
               name.starts_with("org.freedesktop.DBus.Error.Spawn.");
    }
    std::string text() const { return name + ": " + message; }
};

std::optional<CallError> errorIn(sd_bus_message& answer) {
    const sd_bus_error* error = sd_bus_message_get_error(&answer);
    if (error == nullptr) return std::nullopt;
    return CallError{error->name != nullptr ? error->name : "",
                     error->message != nullptr ? error->message : ""};
}

/// What sd-bus answered with, when it refused a step (a negative errno).
std::string failureText(int result) {
    return std::error_code(-result, std::generic_category()).message();
}

void check(int result, const char* step) {
    if (result < 0) throw std::system_error(-result, std::generic_category(), step);
}

// Readers of an answer's arguments; nothing when the answer holds something else.

std::optional<bool> readBool(sd_bus_message& answer) {
    int value = 0;
    if (sd_bus_message_read_basic(&answer, 'b', &value) <= 0) return std::nullopt;
    return value != 0;
}

std::optional<std::string> readText(sd_bus_message& answer, char type) {
    const char* value = nullptr;
    if (sd_bus_message_read_basic(&answer, type, &value) <= 0 || value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> readPathInVariant(sd_bus_message& answer) {
    if (sd_bus_message_enter_container(&answer, 'v', "o") <= 0) return std::nullopt;
    return readText(answer, 'o');
}

bool holdsName(sd_bus_message& answer, std::string_view wanted) {
    if (sd_bus_message_enter_container(&answer, 'a', "s") <= 0) return false;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(&answer, 's', &name) > 0) {
        if (name != nullptr && name == wanted) return true;
    }
    return false;
}

// GeoClue marks an unknown speed with -1, as the interface does; it knows
// nothing of where a fix came from. Reads the a{sv} of a location's properties.
std::optional<LocationFix> fixFrom(sd_bus_message& properties) {
    std::optional<double> latitude, longitude, accuracy, speed;
    if (sd_bus_message_enter_container(&properties, 'a', "{sv}") <= 0) return std::nullopt;
    while (sd_bus_message_enter_container(&properties, 'e', "sv") > 0) {
        const auto key = readText(properties, 's');
        const char* contents = nullptr;
        if (!key || sd_bus_message_peek_type(&properties, nullptr, &contents) <= 0) return std::nullopt;
        std::optional<double>* const wanted = *key == "Latitude"    ? &latitude
                                              : *key == "Longitude" ? &longitude
                                              : *key == "Accuracy"  ? &accuracy
                                              : *key == "Speed"     ? &speed
                                                                    : nullptr;
        if (wanted != nullptr && contents != nullptr && std::string_view(contents) == "d") {
            double value = 0;
            if (sd_bus_message_enter_container(&properties, 'v', "d") <= 0 ||
                sd_bus_message_read_basic(&properties, 'd', &value) <= 0 ||
                sd_bus_message_exit_container(&properties) < 0) {
                return std::nullopt;
            }
            *wanted = value;
        } else if (sd_bus_message_skip(&properties, "v") < 0) {
            return std::nullopt;
        }
        if (sd_bus_message_exit_container(&properties) < 0) return std::nullopt;
    }
    if (!latitude || !longitude) return std::nullopt;
    return LocationFix{.latitude = *latitude,
                       .longitude = *longitude,
                       .horizontalAccuracy = accuracy.value_or(-1),
                       .speed = speed.value_or(-1),
                       .sourceInfo = std::nullopt};
}

/// What runs when an answer or a signal arrives. sd-bus owns it through the slot of the call or the
/// subscription, and frees it with the slot: once the answer is handled, the call has timed out, the
/// subscription is dropped or the connection is closed.
using Handler = support::MoveOnlyFunction<void(sd_bus_message&)>;

struct Subscription {
    Handler onSignal;
    Handler onInstalled;  // the bus daemon's answer to the subscription
};

int deliverAnswer(sd_bus_message* answer, void* handler, sd_bus_error*) noexcept {
    (*static_cast<Handler*>(handler))(*answer);
    return 0;
}

void freeHandler(void* handler) noexcept {
    delete static_cast<Handler*>(handler);
}

int deliverSignal(sd_bus_message* signal, void* subscription, sd_bus_error*) noexcept {
    static_cast<Subscription*>(subscription)->onSignal(*signal);
    return 0;
}

int deliverInstalled(sd_bus_message* answer, void* subscription, sd_bus_error*) noexcept {
    static_cast<Subscription*>(subscription)->onInstalled(*answer);
    return 0;
}

void freeSubscription(void* subscription) noexcept {
    delete static_cast<Subscription*>(subscription);
}

struct SlotRelease {
    void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
/// A signal subscription, which ends when this goes.
using Slot = std::unique_ptr<sd_bus_slot, SlotRelease>;

using Executor = runtime::WorkerPool::executor_type;

}  // namespace

unsigned geoClueAccuracyLevel(double metres) {
    // GeoClue's levels: country 1, city 4, neighbourhood 5, street 6, exact 8.
    if (metres <= LocationAccuracy::nearestTenMeters) return 8;
    if (metres <= LocationAccuracy::hundredMeters) return 6;
    if (metres <= LocationAccuracy::kilometer) return 5;
    if (metres <= 15000) return 4;
    return 1;
}

/// The D-Bus side of the source. Every member function runs on the callback thread; the object goes once
/// that thread has ended, closed before on it.
///
/// Nothing that sd-bus may be dispatching to is destroyed inside a dispatch: subscriptions that are
/// dropped then are kept in `retired_` until the dispatch loop of pump() has returned, the connection is
/// closed only outside it, and answers that arrive for a dropped client are recognised by `generation_`.
class GeoClueLocationSource::Bus {
  public:
    Bus(GeoClueLocationSource& source, GeoClueOptions options, Executor executor)
        : source_(source), executor_(executor), options_(std::move(options)) {
        if (options_.desktopId.empty()) options_.desktopId = program_invocation_short_name;
    }

    void connect();
    void want(bool wanted);
    void whenKnown(std::chrono::milliseconds timeout, BusKnown then);
    /// Drops the connection and the waiters for good; after it the bus is never opened again.
    void close();

  private:
    enum class Phase { none, creating, ready, starting, started, stopping };

    struct Waiter {
        std::uint64_t id;
        BusKnown then;
        std::unique_ptr<boost::asio::steady_timer> deadline;
    };

    template <class... Arguments>
    void call(const Target& target, const char* member, Handler then, const char* types = nullptr,
              Arguments... arguments);
    Slot subscribe(const std::string& rule, Handler onSignal, Handler onInstalled);
    Target client() const { return {geoClueName, clientPath_.c_str(), clientInterface}; }
    Target clientProperties() const { return {geoClueName, clientPath_.c_str(), propertiesInterface}; }

    void probe();
    void handshakeOver();
    void pump();
    void watch();
    void reconcile();
    void createClient();
    void startClient();
    void stopClient();
    template <class Value, class Then>
    void setClientProperty(const char* name, const char* type, Value value, Phase onFailure, Then then);
    void refused(const CallError& error, Phase fallback);
    void readCurrentLocation();
    void readLocation(const std::string& path);
    void onNameOwnerChanged(sd_bus_message& signal);
    void dropClient();
    void teardown();
    void lose(const std::string& why);
    void markProbed();
    void tell(std::uint64_t waiter);
    /// Runs a step that sd-bus called back into. What it throws must not
    /// unwind through libsystemd's frames: it is kept, and pump() drops the
    /// connection for it once sd-bus has returned.
    template <class Step>
    void guard(Step&& step) noexcept {
        try {
            step();
        } catch (const std::exception& error) {
            if (!brokenBy_) brokenBy_ = error.what();
        } catch (...) {
            if (!brokenBy_) brokenBy_ = "unknown error";
        }
    }
    Handler guarded(Handler step) {
        return [this, step = std::move(step)](sd_bus_message& message) mutable {
            guard([&] { step(message); });
        };
    }
    void updateServicesEnabled() {
        source_.publishServicesEnabled(bus_ != nullptr && (hasOwner_ || activatable_));
    }

    GeoClueLocationSource& source_;
    Executor executor_;
    GeoClueOptions options_;

    sd_bus* bus_ = nullptr;
    std::optional<boost::asio::posix::stream_descriptor> descriptor_;
    std::optional<boost::asio::steady_timer> timer_;      // sd-bus's next time-out
    std::optional<boost::asio::steady_timer> handshake_;  // bounds the handshake and the greeting
    std::uint64_t connectionGeneration_ = 0;  // tells waits on a closed connection's descriptor apart
    bool readWaiting_ = false;
    bool writeWaiting_ = false;
    bool closed_ = false;

    Slot nameWatch_;
    Slot locationWatch_;
    std::vector<Slot> retired_;
    std::optional<std::string> brokenBy_;
    bool hasOwner_ = false;
    bool activatable_ = false;

    bool wanted_ = false;
    Phase phase_ = Phase::none;
    std::string clientPath_;           // while there is a client
    std::uint64_t generation_ = 0;     // changes when the client is dropped
    std::uint64_t locationReads_ = 0;  // only the newest read delivers its fix
    std::string lastLocationPath_;     // each location object is read once

    bool probed_ = false;
    std::vector<Waiter> waiters_;
    std::uint64_t waiterIds_ = 0;
};

template <class... Arguments>
void GeoClueLocationSource::Bus::call(const Target& target, const char* member, Handler then,
                                      const char* types, Arguments... arguments) {
    auto handler = std::make_unique<Handler>(guarded(std::move(then)));
    sd_bus_slot* slot = nullptr;
    check(sd_bus_call_method_async(bus_, &slot, target.destination, target.path, target.interface, member,
                                   deliverAnswer, handler.get(), types, arguments...),
          member);
    // The slot owns the handler from here, and the bus owns the slot (it floats).
    sd_bus_slot_set_destroy_callback(slot, freeHandler);
    handler.release();
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
}

Slot GeoClueLocationSource::Bus::subscribe(const std::string& rule, Handler onSignal, Handler onInstalled) {
    auto subscription =
        std::make_unique<Subscription>(guarded(std::move(onSignal)), guarded(std::move(onInstalled)));
    sd_bus_slot* slot = nullptr;
    check(sd_bus_add_match_async(bus_, &slot, rule.c_str(), deliverSignal, deliverInstalled,
                                 subscription.get()),
          "AddMatch");
    sd_bus_slot_set_destroy_callback(slot, freeSubscription);
    subscription.release();
    return Slot(slot);
}

// Opening sends the handshake without waiting for it; the subscription and the probe wait in sd-bus's
// queue until the bus has greeted the connection, and the reactor takes it from there.
void GeoClueLocationSource::Bus::connect() {
    if (bus_ != nullptr || closed_) return;
    const int opened = sd_bus_open_system(&bus_);
    if (opened < 0) {
        bus_ = nullptr;
        return lose("no D-Bus system bus: " + failureText(opened));
    }
    ++connectionGeneration_;
    try {
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.callTimeout);
        check(sd_bus_set_method_call_timeout(bus_, static_cast<std::uint64_t>(timeout.count())),
              "method call time-out");
        const int fd = ::dup(sd_bus_get_fd(bus_));
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
        descriptor_.emplace(executor_, fd);
        timer_.emplace(executor_);
        handshake_.emplace(executor_, options_.callTimeout);
        handshake_->async_wait(
            [this, generation = connectionGeneration_](const boost::system::error_code& error) {
                if (!error && generation == connectionGeneration_) handshakeOver();
            });
        nameWatch_ = subscribe(
            nameOwnerChangedRule, [this](sd_bus_message& signal) { onNameOwnerChanged(signal); },
            [this](sd_bus_message& answer) {
                if (auto error = errorIn(answer))
                    brokenBy_ = "no subscription to GeoClue's comings and goings: " + error->text();
            });
        probe();
    } catch (const std::exception& error) {
        return lose(std::string("D-Bus set-up failed: ") + error.what());
    }
    pump();
}

// The bus has had `callTimeout` to greet the connection; libsystemd alone would wait 90 s for it.
void GeoClueLocationSource::Bus::handshakeOver() {
    if (bus_ != nullptr && sd_bus_is_ready(bus_) <= 0) lose("the D-Bus system bus did not answer");
}

// GeoClue usually runs only while it has clients and is started by the bus on
// demand, so being activatable counts as being there.
void GeoClueLocationSource::Bus::probe() {
    call(
        busDaemon, "NameHasOwner",
        [this](sd_bus_message& answer) {
            hasOwner_ = !errorIn(answer) && readBool(answer).value_or(false);
            call(busDaemon, "ListActivatableNames", [this](sd_bus_message& answer) {
                activatable_ = !errorIn(answer) && holdsName(answer, geoClueName);
                updateServicesEnabled();
                markProbed();
                reconcile();
            });
        },
        "s", geoClueName);
}

void GeoClueLocationSource::Bus::want(bool wanted) {
    if (closed_) return;
    wanted_ = wanted;
    if (bus_ == nullptr) {
        if (wanted_) connect();
        return;
    }
    guard([&] { reconcile(); });
    pump();
}

// Runs after each client step and each change of `wanted_`, and takes the next
// step towards what is wanted; a step in flight finishes first.
void GeoClueLocationSource::Bus::reconcile() {
    if (bus_ == nullptr) return;
    if (wanted_) {
        if (phase_ == Phase::none) createClient();
        if (phase_ == Phase::ready) startClient();
    } else if (phase_ == Phase::started) {
        stopClient();
    }
}

void GeoClueLocationSource::Bus::createClient() {
    phase_ = Phase::creating;
    call(geoClueManager, "GetClient", [this, generation = generation_](sd_bus_message& answer) {
        if (generation != generation_) return;
        if (auto error = errorIn(answer)) return refused(*error, Phase::none);
        auto path = readText(answer, 'o');
        if (!path) return refused({"", "GetClient answered without a client"}, Phase::none);
        clientPath_ = *path;
        const std::string rule = "type='signal',sender='" + std::string(geoClueName) + "',path='" +
                                 clientPath_ + "',interface='" + clientInterface +
                                 "',member='LocationUpdated'";
        locationWatch_ = subscribe(
            rule,
            [this](sd_bus_message& signal) {
                readText(signal, 'o');  // the previous location
                if (auto latest = readText(signal, 'o')) readLocation(*latest);
            },
            [this, generation](sd_bus_message& answer) {
                if (generation != generation_) return;
                if (auto error = errorIn(answer)) refused(*error, Phase::none);
            });
        setClientProperty("DesktopId", "s", options_.desktopId.c_str(), Phase::none, [this] {
            phase_ = Phase::ready;
            reconcile();
        });
    });
}

void GeoClueLocationSource::Bus::startClient() {
    phase_ = Phase::starting;
    const auto level = static_cast<std::uint32_t>(geoClueAccuracyLevel(source_.desiredAccuracy()));
    setClientProperty("RequestedAccuracyLevel", "u", level, Phase::ready, [this] {
        call(client(), "Start", [this, generation = generation_](sd_bus_message& answer) {
            if (generation != generation_) return;
            if (auto error = errorIn(answer)) return refused(*error, Phase::ready);
            phase_ = Phase::started;
            source_.publishAuthorization(LocationAuthorizationStatus::authorizedWhenInUse);
            readCurrentLocation();
            reconcile();
        });
    });
}

void GeoClueLocationSource::Bus::stopClient() {
    phase_ = Phase::stopping;
    call(client(), "Stop", [this, generation = generation_](sd_bus_message&) {
        if (generation != generation_) return;
        // A failed stop leaves nothing to undo: fixes are no longer passed on either way.
        phase_ = Phase::ready;
        reconcile();
    });
}

template <class Value, class Then>
void GeoClueLocationSource::Bus::setClientProperty(const char* name, const char* type, Value value,
                                                   Phase onFailure, Then then) {
    call(
        clientProperties(), "Set",
        [this, generation = generation_, onFailure, then = std::move(then)](sd_bus_message& answer) mutable {
            if (generation != generation_) return;
            if (auto error = errorIn(answer)) return refused(*error, onFailure);
            then();
        },
        "ssv", clientInterface, name, type, value);
}

// A refused step stops updates until the host starts them again, so a service
// that keeps refusing is not asked in a loop.
void GeoClueLocationSource::Bus::refused(const CallError& error, Phase fallback) {
    if (fallback == Phase::none) dropClient();
    phase_ = fallback;
    wanted_ = false;
    if (error.accessDenied()) {
        source_.publishAuthorization(LocationAuthorizationStatus::denied);
        source_.publishFailure({LocationFailureKind::denied, error.text()});
        return;
    }
    if (error.serviceMissing()) {
        hasOwner_ = false;
        activatable_ = false;
        updateServicesEnabled();
    }
    source_.publishFailure({LocationFailureKind::serviceUnavailable, error.text()});
}

// A location announced before the start's answer is ignored (it may be one
// from before a stop); the client's Location property, read once started, has
// the newest.
void GeoClueLocationSource::Bus::readCurrentLocation() {
    call(
        clientProperties(), "Get",
        [this, generation = generation_](sd_bus_message& answer) {
            if (generation != generation_ || errorIn(answer)) return;
            if (auto path = readPathInVariant(answer)) readLocation(*path);
        },
        "ss", clientInterface, "Location");
}

void GeoClueLocationSource::Bus::readLocation(const std::string& path) {
    if (!wanted_ || phase_ != Phase::started || path == "/" || path == lastLocationPath_) return;
    lastLocationPath_ = path;
    // Only the newest read counts: the answer to an older one still in flight is ignored.
    const auto read = ++locationReads_;
    call(
        {geoClueName, path.c_str(), propertiesInterface}, "GetAll",
        [this, read](sd_bus_message& answer) {
            if (read != locationReads_ || !wanted_) return;
            const auto error = errorIn(answer);
            const auto fix = error ? std::nullopt : fixFrom(answer);
            if (!fix) {
                source_.publishFailure({LocationFailureKind::locationUnknown,
                                        error ? error->text() : "location without coordinates"});
                return;
            }
            source_.publishFixes({*fix});
        },
        "s", locationInterface);
}

void GeoClueLocationSource::Bus::onNameOwnerChanged(sd_bus_message& signal) {
    const auto name = readText(signal, 's');
    const auto oldOwner = readText(signal, 's');
    const auto newOwner = readText(signal, 's');
    if (!name || !oldOwner || !newOwner || *name != geoClueName) return;
    hasOwner_ = !newOwner->empty();
    // The client object lived in the process that left; it is gone with it.
    if (!oldOwner->empty() && phase_ != Phase::none) {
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
    clientPath_.clear();
    if (locationWatch_) retired_.push_back(std::move(locationWatch_));
}

// Lets sd-bus handle everything that is ready, then waits, through the
// reactor, for what it asks: the socket to be readable or writable, or its
// next time-out (method-call time-outs among them).
void GeoClueLocationSource::Bus::pump() {
    if (bus_ == nullptr) return;
    int processed = 0;
    while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
    }
    retired_.clear();
    if (processed < 0) return lose("D-Bus connection dropped: " + failureText(processed));
    if (brokenBy_) return lose("D-Bus connection dropped: " + *std::exchange(brokenBy_, std::nullopt));
    if (sd_bus_is_open(bus_) <= 0) return lose("the D-Bus system bus closed the connection");
    if (handshake_ && sd_bus_is_ready(bus_) > 0) handshake_.reset();
    watch();
}

void GeoClueLocationSource::Bus::watch() {
    const int events = sd_bus_get_events(bus_);
    std::uint64_t timeout = UINT64_MAX;
    if (events < 0 || sd_bus_get_timeout(bus_, &timeout) < 0) return lose("D-Bus connection dropped");
    auto onReady = [this, generation = connectionGeneration_](bool& waiting) {
        return [this, generation, &waiting](const boost::system::error_code& error) {
            if (generation != connectionGeneration_) return;
            waiting = false;
            if (error != boost::asio::error::operation_aborted) pump();
        };
    };
    if ((events & POLLIN) != 0 && !readWaiting_) {
        readWaiting_ = true;
        descriptor_->async_wait(boost::asio::posix::descriptor_base::wait_read, onReady(readWaiting_));
    }
    if ((events & POLLOUT) != 0 && !writeWaiting_) {
        writeWaiting_ = true;
        descriptor_->async_wait(boost::asio::posix::descriptor_base::wait_write, onReady(writeWaiting_));
    }
    if (timeout == UINT64_MAX) {
        timer_->cancel();
        return;
    }
    // sd-bus gives its time-out on CLOCK_MONOTONIC, the clock of steady_clock on Linux.
    timer_->expires_at(std::chrono::steady_clock::time_point(std::chrono::microseconds(timeout)));
    timer_->async_wait([this, generation = connectionGeneration_](const boost::system::error_code& error) {
        if (generation == connectionGeneration_ && !error) pump();
    });
}

void GeoClueLocationSource::Bus::teardown() {
    dropClient();
    phase_ = Phase::none;
    retired_.clear();
    brokenBy_.reset();
    nameWatch_.reset();
    descriptor_.reset();
    timer_.reset();
    handshake_.reset();
    readWaiting_ = writeWaiting_ = false;
    // Without flushing: nothing waits for the bus. Calls still unanswered go with their handlers.
    if (bus_ != nullptr) sd_bus_close_unref(std::exchange(bus_, nullptr));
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

void GeoClueLocationSource::Bus::close() {
    closed_ = true;
    wanted_ = false;
    teardown();
    waiters_.clear();
}

void GeoClueLocationSource::Bus::whenKnown(std::chrono::milliseconds timeout, BusKnown then) {
    if (closed_) return;
    if (probed_) return then(source_.locationServicesEnabled());
    const auto id = ++waiterIds_;
    auto deadline = std::make_unique<boost::asio::steady_timer>(executor_, timeout);
    deadline->async_wait([this, id](const boost::system::error_code& error) {
        if (!error) tell(id);
    });
    waiters_.push_back({id, std::move(then), std::move(deadline)});
}

// Waiters hear of it outside sd-bus's dispatch, in the order in which they asked.
void GeoClueLocationSource::Bus::markProbed() {
    probed_ = true;
    for (const Waiter& waiter : waiters_) {
        boost::asio::post(executor_, [this, id = waiter.id] { tell(id); });
    }
}

void GeoClueLocationSource::Bus::tell(std::uint64_t waiter) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->id != waiter) continue;
        BusKnown then = std::move(it->then);
        waiters_.erase(it);
        then(source_.locationServicesEnabled());
        return;
    }
}

GeoClueLocationSource::GeoClueLocationSource(GeoClueOptions options)
    : LocationSourceBase(LocationAuthorizationStatus::notDetermined, false) {
    runtime::WorkerPool* const callbacks = callbackPool();  // started now: nothing has stopped it
    bus_ = std::make_unique<Bus>(*this, std::move(options), callbacks->executor());
    boost::asio::post(callbacks->executor(), [bus = bus_.get()] { bus->connect(); });
}

// The connection is closed on the callback thread, which the bus's objects belong to; what is still queued
// there for the bus finds it closed.
GeoClueLocationSource::~GeoClueLocationSource() {
    if (runtime::WorkerPool* const callbacks = callbackPool()) {
        std::promise<void> closed;
        boost::asio::post(callbacks->executor(), [this, &closed] {
            bus_->close();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    stopCallbacks();
}

void GeoClueLocationSource::startUpdatingLocation() {
    if (runtime::WorkerPool* const callbacks = callbackPool())
        boost::asio::post(callbacks->executor(), [bus = bus_.get()] { bus->want(true); });
}

void GeoClueLocationSource::stopUpdatingLocation() {
    if (runtime::WorkerPool* const callbacks = callbackPool())
        boost::asio::post(callbacks->executor(), [bus = bus_.get()] { bus->want(false); });
}

void GeoClueLocationSource::whenBusKnown(std::chrono::milliseconds timeout, BusKnown then) {
    if (runtime::WorkerPool* const callbacks = callbackPool()) {
        boost::asio::post(callbacks->executor(),
                          [bus = bus_.get(), timeout, then = std::move(then)]() mutable {
                              bus->whenKnown(timeout, std::move(then));
                          });
    }
}

bool GeoClueLocationSource::waitForBus(std::chrono::milliseconds timeout) {
    auto known = std::make_shared<std::promise<bool>>();
    auto enabled = known->get_future();
    whenBusKnown(timeout, [known](bool servicesEnabled) { known->set_value(servicesEnabled); });
    return enabled.get();
}

}  // namespace com::kestro::platform
