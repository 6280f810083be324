/*
 * Calls made before a source is chosen are stored under mutex_ and replayed by adopt() onto the
 * chosen source; later calls are forwarded under the same lock. begin() runs the stored Choice
 * once. selection() and the destructor wait on chosenChanged_ until chosen_ is set, and chosen_ is
 * never reset afterwards.
 */
#include "kestro/platform/location/deferred_location_source.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "kestro/runtime/executors.hpp"

namespace com::kestro::platform {

namespace {

SelectedLocationSource hostFedSource() {
    auto hostFed = std::make_shared<HostFedLocationSource>();
    // One object fills both the source and the hostFed member; the GeoClue choice leaves hostFed
    // null.
    return {LocationSourceKind::hostFed, hostFed, hostFed};
}

// The choice left to the bus. The handler holds the GeoClue source until it hands it on: to the deferred
// source when GeoClue can be reached, else to the background pool, where it is destroyed (never on its
// own callback thread, where the handler runs) before the host-fed source is chosen.
void askTheBus(const LocationSourceOptions& options, DeferredLocationSource::Chosen chosen) {
    auto geoClue = std::make_shared<GeoClueLocationSource>(options.geoClue);
    // The reference is taken first because the lambda's capture moves geoClue out, emptying the
    // pointer the call would otherwise go through.
    GeoClueLocationSource& asking = *geoClue;
    asking.whenBusKnown(options.probeTimeout, [geoClue = std::move(geoClue),
                                               chosen = std::move(chosen)](bool servicesEnabled) mutable {
        if (servicesEnabled) return chosen({LocationSourceKind::geoClue, std::move(geoClue), nullptr});
        boost::asio::post(runtime::Executors::background(),
                          [geoClue = std::move(geoClue), chosen = std::move(chosen)]() mutable {
                              geoClue.reset();
                              chosen(hostFedSource());
                          });
    });
}

}  // namespace

DeferredLocationSource::DeferredLocationSource(Choice choose) : choose_(std::move(choose)) {}

DeferredLocationSource::DeferredLocationSource(SelectedLocationSource chosen) {
    adopt(std::move(chosen));
}

DeferredLocationSource::~DeferredLocationSource() {
    // Whoever hands the choice over touches nothing of this object once it is adopted.
    std::unique_lock lock(mutex_);
    // A Choice never begun is destroyed unrun, so only a begun one can still call adopt() and must
    // be waited for.
    if (begun_) chosenChanged_.wait(lock, [this] { return chosen_.has_value(); });
}

void DeferredLocationSource::adopt(SelectedLocationSource chosen) {
    std::lock_guard lock(mutex_);
    // The first source adopted stays; a later one, such as begin()'s fallback after a choice that
    // already called back, is dropped.
    if (chosen_) return;
    LocationSource& source = *chosen.source;
    // The replay happens under the lock before chosen_ is set, so a concurrent call either lands
    // in the stored values replayed here or is forwarded afterwards.
    source.setDesiredAccuracy(desiredAccuracy_);
    source.setDelegate(delegate_);
    if (updatesWanted_) source.startUpdatingLocation();
    chosen_ = std::move(chosen);
    chosenChanged_.notify_all();
}

void DeferredLocationSource::begin() {
    Choice choose;
    {
        std::lock_guard lock(mutex_);
        if (!choose_) return;
        // Emptying choose_ under the lock lets only the first begin() run the choice. It runs
        // outside the lock because its callback calls adopt(), which takes the same mutex and may
        // run on this thread.
        choose = std::exchange(choose_, nullptr);
        begun_ = true;
    }
    try {
        choose([this](SelectedLocationSource chosen) { adopt(std::move(chosen)); });
    } catch (...) {
        adopt(hostFedSource());
    }
}

const SelectedLocationSource& DeferredLocationSource::selection() {
    begin();
    std::unique_lock lock(mutex_);
    chosenChanged_.wait(lock, [this] { return chosen_.has_value(); });
    return *chosen_;
}

void DeferredLocationSource::setDelegate(std::shared_ptr<LocationSourceDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    if (chosen_) chosen_->source->setDelegate(delegate_);
}

void DeferredLocationSource::startUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updatesWanted_ = true;
    if (chosen_) chosen_->source->startUpdatingLocation();
}

void DeferredLocationSource::stopUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updatesWanted_ = false;
    if (chosen_) chosen_->source->stopUpdatingLocation();
}

void DeferredLocationSource::setDesiredAccuracy(double metres) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = metres;
    if (chosen_) chosen_->source->setDesiredAccuracy(metres);
}

double DeferredLocationSource::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return chosen_ ? chosen_->source->desiredAccuracy() : desiredAccuracy_;
}

LocationAuthorizationStatus DeferredLocationSource::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return chosen_ ? chosen_->source->authorizationStatus() : LocationAuthorizationStatus::notDetermined;
}

bool DeferredLocationSource::locationServicesEnabled() const {
    std::lock_guard lock(mutex_);
    return chosen_ ? chosen_->source->locationServicesEnabled() : true;
}

std::optional<LocationFix> DeferredLocationSource::location() const {
    std::lock_guard lock(mutex_);
    return chosen_ ? chosen_->source->location() : std::nullopt;
}

std::shared_ptr<DeferredLocationSource> selectLocationSourceInBackground(
    const LocationSourceOptions& options) {
    if (!selectionAsksTheBus(options))
        return std::make_shared<DeferredLocationSource>(selectLocationSource(options));
    // The choice copies `options`, since it runs at begin(), after this call has returned.
    return std::make_shared<DeferredLocationSource>(
        [options](DeferredLocationSource::Chosen chosen) { askTheBus(options, std::move(chosen)); });
}

}  // namespace com::kestro::platform
