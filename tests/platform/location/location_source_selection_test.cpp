#include "platform/location/location_source_selection.hpp"

#include <gtest/gtest.h>

#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/scripted_geoclue.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::PrivateBus;
using com::kestro::platform::testing::ScriptedGeoClue;

LocationSourceOptions on(const std::string& address, std::optional<LocationSourceKind> kind = std::nullopt) {
    LocationSourceOptions options{.kind = kind, .geoClue = {}, .probeTimeout = std::chrono::seconds(10)};
    options.geoClue.busAddress = address;
    return options;
}

TEST(LocationSourceSelectionTest, GeoClueWhenTheBusAnswersThatItIsThere) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::none);
    auto selected = selectLocationSource(on(bus.address()));
    EXPECT_EQ(selected.kind, LocationSourceKind::geoClue);
    EXPECT_NE(dynamic_cast<GeoClueLocationSource*>(selected.source.get()), nullptr);
    EXPECT_EQ(selected.hostFed, nullptr);
    EXPECT_TRUE(selected.source->locationServicesEnabled());
}

TEST(LocationSourceSelectionTest, HostFedWhenGeoClueCannotBeReached) {
    PrivateBus bus;
    for (const auto& address : {bus.address(), "unix:path=" + (bus.directory() / "missing").string()}) {
        auto selected = selectLocationSource(on(address));
        EXPECT_EQ(selected.kind, LocationSourceKind::hostFed) << address;
        ASSERT_NE(selected.hostFed, nullptr);
        EXPECT_EQ(selected.source, selected.hostFed);
    }
}

TEST(LocationSourceSelectionTest, TheHostsChoiceStands) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::none);
    auto fed = selectLocationSource(on(bus.address(), LocationSourceKind::hostFed));
    EXPECT_EQ(fed.kind, LocationSourceKind::hostFed);
    EXPECT_EQ(fed.source, fed.hostFed);

    auto missing = "unix:path=" + (bus.directory() / "missing").string();
    auto chosen = selectLocationSource(on(missing, LocationSourceKind::geoClue));
    EXPECT_EQ(chosen.kind, LocationSourceKind::geoClue);
    EXPECT_EQ(chosen.hostFed, nullptr);
    EXPECT_FALSE(chosen.source->locationServicesEnabled());
}

}  // namespace
