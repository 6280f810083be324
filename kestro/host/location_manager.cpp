/*
 * Follows a platform location source and keeps its last usable fix under mutex_, passing fixes and
 * refusals on to an optional delegate. Source callbacks, activation notifications and posted
 * checks all reach the manager through a shared Gate. The destructor closes the gate, so a late
 * callback finds no owner and does nothing. A process-wide source is chosen once, from options
 * that can be set only until that source is made, and shared() is built over it.
 */
#include "kestro/host/location_manager.hpp"

#include <boost/asio/post.hpp>
#include <cmath>

#include "kestro/platform/location/deferred_location_source.hpp"
#include "kestro/runtime/executors.hpp"

namespace Tolvane {
namespace platform = com::kestro::platform;

/// What outlives the manager in callbacks that may still be on their way (source, notification centre,
/// background check): they run only while the manager is alive, and its destructor waits for one that
/// is running.
struct LocationManager::Gate {
    // owner starts as the manager and only the destructor sets it to null.
    explicit Gate(LocationManager* owner) : owner(owner) {}

    std::mutex mutex;
    LocationManager* owner;

    // Holds the mutex for the whole call, so the destructor's lock waits for a callback already
    // running. Once owner is null, f is skipped.
    template <class F>
    void run(F&& f) {
        std::lock_guard lock(mutex);
        if (owner) f(*owner);
    }
};

class LocationManager::SourceDelegate final : public platform::LocationSourceDelegate {
  public:
    // Holds the gate rather than the manager, so the source may keep this delegate after the
    // manager is gone.
    explicit SourceDelegate(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

    void didUpdateLocations(const std::vector<platform::LocationFix>& fixes) override {
        // fixes is captured by reference, which holds because run() calls the lambda before
        // returning.
        gate_->run([&](LocationManager& manager) { manager.didUpdateLocations(fixes); });
    }
    void didFail(const platform::LocationFailure& failure) override {
        gate_->run([&](LocationManager& manager) { manager.didFailWithError(failure); });
    }
    // The reported status is ignored; didChangeAuthorization() reads the source's status again.
    void didChangeAuthorization(platform::LocationAuthorizationStatus) override {
        gate_->run([](LocationManager& manager) { manager.didChangeAuthorization(); });
    }

  private:
    std::shared_ptr<Gate> gate_;
};

LocationManager::LocationManager(std::shared_ptr<platform::LocationSource> source,
                                 platform::NotificationCenter& notifications, Console& console)
    : source_(std::move(source)),
      notifications_(notifications),
      console_(console),
      gate_(std::make_shared<Gate>(this)) {
    source_->setDelegate(std::make_shared<SourceDelegate>(gate_));
    source_->setDesiredAccuracy(platform::LocationAccuracy::hundredMeters);
    // Each observer copies the gate's shared_ptr, which keeps the gate alive for as long as the
    // observer lives. The ids are kept so the destructor can remove them.
    observers_.push_back(notifications_.addObserver(
        std::string(platform::kApplicationWillResignActive),
        [gate = gate_] { gate->run([](LocationManager& manager) { manager.appMovedToBackground(); }); }));
    observers_.push_back(notifications_.addObserver(
        std::string(platform::kApplicationDidBecomeActive),
        [gate = gate_] { gate->run([](LocationManager& manager) { manager.appMovedToForeground(); }); }));
}

// New deliveries are cut off first by removing the observers and detaching the delegate. Clearing
// owner under the gate mutex then waits for a callback in progress; any posted check that runs
// later finds no owner.
LocationManager::~LocationManager() {
    for (const auto id : observers_) notifications_.removeObserver(id);
    source_->setDelegate(nullptr);
    std::lock_guard lock(gate_->mutex);
    gate_->owner = nullptr;
}

namespace {

struct SharedSourceConfig {
    std::mutex mutex;
    platform::LocationSourceOptions options;
    // Becomes true inside sharedSource()'s initialiser, under mutex. From then on the options can
    // no longer change.
    bool selected = false;
};

SharedSourceConfig& sharedSourceConfig() {
    // Allocated and never freed, so it stays valid during static destruction.
    static SharedSourceConfig* const config = new SharedSourceConfig;
    return *config;
}

// Made on first use of shared() or sharedSourceSelection(), whichever comes first. Never destroyed: it
// is the source of shared(), and its choice may still be under way when the process ends.
const std::shared_ptr<platform::DeferredLocationSource>& sharedSource() {
    // Function-local static initialisation runs once even with concurrent callers. The options are
    // read under the same mutex that setSharedSourceOptions takes, so a concurrent call either
    // lands before the choice and is used, or returns false.
    static const auto* const source = [] {
        auto& config = sharedSourceConfig();
        std::lock_guard lock(config.mutex);
        config.selected = true;
        return new std::shared_ptr<platform::DeferredLocationSource>(
            platform::selectLocationSourceInBackground(config.options));
    }();
    return *source;
}

}  // namespace

bool LocationManager::setSharedSourceOptions(platform::LocationSourceOptions options) {
    auto& config = sharedSourceConfig();
    std::lock_guard lock(config.mutex);
    if (config.selected) return false;
    config.options = std::move(options);
    return true;
}

void LocationManager::beginSharedSourceChoice() {
    {
        auto& config = sharedSourceConfig();
        std::lock_guard lock(config.mutex);
        // Returns without making the source when nothing has made it yet. The lock is released
        // before sharedSource() is called, because an initialiser still running on another thread
        // needs this mutex.
        if (!config.selected) return;
    }
    sharedSource()->begin();
}

const platform::SelectedLocationSource& LocationManager::sharedSourceSelection() {
    return sharedSource()->selection();
}

LocationManager& LocationManager::shared() {
    // Never destroyed: source callbacks and notifications may arrive until the process ends.
    static LocationManager* const instance =
        new LocationManager(sharedSource(), platform::NotificationCenter::defaultCenter());
    return *instance;
}

void LocationManager::startLocationUpdates() {
    // The services check goes through the gate, so it is skipped if the manager is destroyed
    // first. Updates start at once, without waiting for the check.
    boost::asio::post(com::kestro::runtime::Executors::io(), [gate = gate_] {
        gate->run([](LocationManager& manager) { manager.checkLocationServices(); });
    });
    source_->startUpdatingLocation();
}

void LocationManager::checkLocationServices() {
    // Only disabled services are reported; when they are enabled the delegate hears nothing.
    if (!source_->locationServicesEnabled()) tellDelegate(LocationError::locationServicesDisabled);
}

void LocationManager::stopLocationUpdates() {
    source_->stopUpdatingLocation();
    console_.print("SDK: LocationManager stopped");
}

void LocationManager::appMovedToForeground() {
    startLocationUpdates();
    console_.print("SDK: LocationManager started");
}

void LocationManager::appMovedToBackground() {
    stopLocationUpdates();
}

namespace {

// Coordinates that name a place on the globe. Anything else (NaN, an infinity, a latitude of 1000)
// would travel to the backend as it stands.
bool hasUsableCoordinates(const platform::LocationFix& fix) {
    // Checks finiteness first, so NaN never reaches the range tests. The bounds are inclusive:
    // latitude 90.0 passes, 90.5 fails.
    return std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::fabs(fix.latitude) <= 90 &&
           std::fabs(fix.longitude) <= 180;
}

}  // namespace

void LocationManager::didUpdateLocations(const std::vector<platform::LocationFix>& fixes) {
    // Only the batch's last fix is checked. A batch [valid, NaN] therefore changes nothing, even
    // though its first fix was usable.
    if (fixes.empty() || !hasUsableCoordinates(fixes.back())) return;
    const platform::LocationFix& fix = fixes.back();
    // A fix without source information gets a default-constructed LocationSourceInfo.
    const platform::LocationSourceInfo source = fix.sourceInfo.value_or(platform::LocationSourceInfo{});
    // Accuracy and speed are passed through unchecked, so a negative value keeps its platform
    // meaning of invalid.
    const Location location{fix.latitude, fix.longitude, fix.horizontalAccuracy, fix.speed,
                            SourceInfo{source.isSimulatedBySoftware, source.isProducedByAccessory}};
    // The delegate is copied under the lock and called after releasing it. It can therefore call
    // lastLocation() or setDelegate() without deadlocking on the non-recursive mutex, and the copy
    // keeps it alive if it is replaced meanwhile.
    std::shared_ptr<LocationManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        lastLocation_ = location;
        delegate = delegate_;
    }
    if (delegate) delegate->didUpdateLocation(location);
}

void LocationManager::didFailWithError(const platform::LocationFailure&) {
    // Every failure, whatever its kind, is reported as locationServicesDisabled.
    tellDelegate(LocationError::locationServicesDisabled);
}

void LocationManager::didChangeAuthorization() {
    switch (source_->authorizationStatus()) {
        case platform::LocationAuthorizationStatus::authorizedAlways:
        case platform::LocationAuthorizationStatus::authorizedWhenInUse:
            // Restarts the source only; no services check is posted here, unlike
            // startLocationUpdates().
            source_->startUpdatingLocation();
            break;
        case platform::LocationAuthorizationStatus::denied:
            tellDelegate(LocationError::locationPermissionDenied);
            break;
        case platform::LocationAuthorizationStatus::notDetermined:
        case platform::LocationAuthorizationStatus::restricted:
            break;
    }
}

void LocationManager::tellDelegate(LocationError error) {
    if (const auto listener = delegate()) listener->didFailWithLocationError(error);
}

std::optional<Location> LocationManager::lastLocation() const {
    std::lock_guard lock(mutex_);
    return lastLocation_;
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

// A replaced delegate may still get one call that another thread had already copied out before
// this swap.
void LocationManager::setDelegate(std::shared_ptr<LocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace Tolvane
