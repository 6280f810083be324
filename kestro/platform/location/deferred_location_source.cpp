#include "kestro/platform/location/deferred_location_source.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

namespace com::kestro::platform {

DeferredLocationSource::DeferredLocationSource(Choice choose) : choose_(std::move(choose)) {}

DeferredLocationSource::DeferredLocationSource(SelectedLocationSource chosen) {
    adopt(std::move(chosen));
}

DeferredLocationSource::~DeferredLocationSource() {
    // The choosing thread touches nothing of this object once the choice is adopted.
    std::unique_lock lock(mutex_);
    if (begun_) chosenChanged_.wait(lock, [this] { return chosen_.has_value(); });
}

void DeferredLocationSource::adopt(SelectedLocationSource chosen) {
    std::lock_guard lock(mutex_);
    LocationSource& source = *chosen.source;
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
        choose = std::exchange(choose_, nullptr);
        begun_ = true;
        try {
            // Detached: the process's own source lives as long as the process, and its thread, once the
            // choice is made, has nothing left to be joined for.
            std::thread([this, choose] {
                pthread_setname_np(pthread_self(), "kestro-loc-pick");
                makeChoice(choose);
            }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the choice is made on this one.
        }
    }
    makeChoice(choose);
}

void DeferredLocationSource::makeChoice(const Choice& choose) {
    std::optional<SelectedLocationSource> chosen;
    try {
        chosen = choose();
    } catch (...) {
        auto hostFed = std::make_shared<HostFedLocationSource>();
        chosen = SelectedLocationSource{LocationSourceKind::hostFed, hostFed, hostFed};
    }
    adopt(std::move(*chosen));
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
    // The choice makes a GeoClue source on its own thread, which the process may be exiting by then.
    GeoClueLocationSource::prepareExit();
    return std::make_shared<DeferredLocationSource>(
        DeferredLocationSource::Choice([options] { return selectLocationSource(options); }));
}

}  // namespace com::kestro::platform
