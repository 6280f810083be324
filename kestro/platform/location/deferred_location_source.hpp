#pragma once

// A location source that stands in for one still being chosen, so that a choice that asks the system bus
// (and hears from it later, if at all) does not hold up the thread that needs a source now.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kestro/platform/location/location_source_selection.hpp"

namespace com::kestro::platform {

/// Forwards every operation to the chosen source once there is one. Until then it keeps the delegate, the
/// desired accuracy and whether updates are wanted, and answers as every source answers before its first
/// start: status not determined, no fix, services enabled (the automatic choice takes GeoClue only when
/// the bus says that it is there, and the host-fed source starts enabled). The choice hands the chosen
/// source the delegate, the accuracy and the wanted updates before selection() returns it, so a host
/// that feeds fixes through its `hostFed` member finds updates started if they were asked for.
///
/// Threads: every operation may be called from any thread; the chosen source's rules hold for its
/// callbacks. The choice starts no thread of its own: begin() runs it on the calling thread, where it
/// returns at once, and it hands its source over from whichever thread learns the answer (for the bus,
/// the GeoClue source's callback thread). The destructor waits for the choice.
class DeferredLocationSource final : public LocationSource {
  public:
    /// Takes the chosen source; called once, from any thread.
    using Chosen = std::function<void(SelectedLocationSource)>;
    /// Makes the choice without waiting, and calls its argument with the source chosen, then or later.
    using Choice = std::function<void(Chosen)>;

    /// Keeps `choose` for begin(). A choice that throws leaves the host-fed source, as one that finds no
    /// location service does.
    explicit DeferredLocationSource(Choice choose);
    /// Forwards to `chosen` from the start.
    explicit DeferredLocationSource(SelectedLocationSource chosen);
    /// Waits for a choice still being made.
    ~DeferredLocationSource() override;

    DeferredLocationSource(const DeferredLocationSource&) = delete;
    DeferredLocationSource& operator=(const DeferredLocationSource&) = delete;

    /// Starts the choice unless it has started; returns at once. The maker decides when: a start-up
    /// begins it once its own work is done, so that the choice's work does not compete with that work.
    void begin();
    /// The chosen source; begins the choice and waits for it if need be.
    const SelectedLocationSource& selection();

    void setDelegate(std::shared_ptr<LocationSourceDelegate> delegate) override;
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    void setDesiredAccuracy(double metres) override;
    double desiredAccuracy() const override;
    LocationAuthorizationStatus authorizationStatus() const override;
    bool locationServicesEnabled() const override;
    std::optional<LocationFix> location() const override;

  private:
    /// Forwards to `chosen`, unless a source was chosen already.
    void adopt(SelectedLocationSource chosen);

    Choice choose_;  // until begin()
    bool begun_ = false;

    // Held while a call is forwarded, so that the chosen source hears the calls in the order in which
    // they were made, those made before the choice first.
    mutable std::mutex mutex_;
    mutable std::condition_variable chosenChanged_;
    std::optional<SelectedLocationSource> chosen_;
    std::shared_ptr<LocationSourceDelegate> delegate_;
    double desiredAccuracy_ = LocationAccuracy::hundredMeters;
    bool updatesWanted_ = false;
};

/// What selectLocationSource chooses, returned at once: when the choice asks the bus, it is made from
/// begin() on, without a thread of its own: a GeoClue source asks the bus on its callback thread and is
/// chosen if GeoClue can be reached within the probe time; otherwise it is dropped on the background
/// pool, and the host-fed source chosen once it has gone (so the two never run a callback thread at
/// once). A choice that needs no bus is made before returning.
std::shared_ptr<DeferredLocationSource> selectLocationSourceInBackground(
    const LocationSourceOptions& options = {});

}  // namespace com::kestro::platform
