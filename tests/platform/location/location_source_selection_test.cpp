/*
 * Tests how selectLocationSource picks between the GeoClue source and the host-fed source. With no
 * kind given, it probes the system bus, which a ScopedSystemBus redirects to a private daemon:
 * GeoClue is chosen when the service answers, host-fed otherwise. A kind given by the host is used
 * without regard to the bus. In a host-fed result, hostFed and source are the same object; in a
 * GeoClue result, hostFed is null.
 */
#include "kestro/platform/location/location_source_selection.hpp"

#include <gtest/gtest.h>

#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/scripted_geoclue.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::PrivateBus;
using com::kestro::platform::testing::ScopedSystemBus;
using com::kestro::platform::testing::ScriptedGeoClue;

// No kind means the selector decides by probing, with up to 10 s for the probe.
SelectedLocationSource select(std::optional<LocationSourceKind> kind = std::nullopt) {
    return selectLocationSource({.kind = kind, .geoClue = {}, .probeTimeout = std::chrono::seconds(10)});
}

TEST(LocationSourceSelectionTest, GeoClueWhenTheBusAnswersThatItIsThere) {
    PrivateBus bus;
    ScopedSystemBus systemBus(bus.address());
    // Clients::none puts the service on the bus without scripting any client, which is enough for
    // the probe to find it.
    ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::none);
    auto selected = select();
    EXPECT_EQ(selected.kind, LocationSourceKind::geoClue);
    EXPECT_NE(dynamic_cast<GeoClueLocationSource*>(selected.source.get()), nullptr);
    EXPECT_EQ(selected.hostFed, nullptr);
    EXPECT_TRUE(selected.source->locationServicesEnabled());
}

TEST(LocationSourceSelectionTest, HostFedWhenGeoClueCannotBeReached) {
    PrivateBus bus;
    // Covers both a daemon with no GeoClue service and a socket that does not exist; either way,
    // the host-fed source is chosen.
    for (const auto& address : {bus.address(), "unix:path=" + (bus.directory() / "missing").string()}) {
        ScopedSystemBus systemBus(address);
        auto selected = select();
        EXPECT_EQ(selected.kind, LocationSourceKind::hostFed) << address;
        ASSERT_NE(selected.hostFed, nullptr);
        EXPECT_EQ(selected.source, selected.hostFed);
    }
}

// An explicit kind skips the probe: host-fed is used even with GeoClue present, and GeoClue even
// with no bus, whose waitForBus then fails.
TEST(LocationSourceSelectionTest, TheHostsChoiceStands) {
    PrivateBus bus;
    {
        ScopedSystemBus systemBus(bus.address());
        ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::none);
        auto fed = select(LocationSourceKind::hostFed);
        EXPECT_EQ(fed.kind, LocationSourceKind::hostFed);
        EXPECT_EQ(fed.source, fed.hostFed);
    }
    ScopedSystemBus systemBus("unix:path=" + (bus.directory() / "missing").string());
    auto chosen = select(LocationSourceKind::geoClue);
    EXPECT_EQ(chosen.kind, LocationSourceKind::geoClue);
    EXPECT_EQ(chosen.hostFed, nullptr);
    auto& geoClue = dynamic_cast<GeoClueLocationSource&>(*chosen.source);
    EXPECT_FALSE(geoClue.waitForBus(std::chrono::seconds(10)));
}

}  // namespace
