/*
 * Checks Device as it is sent to the server. toPairs yields nineteen name-value pairs in a fixed
 * order, with texts escaped as JSON string content. toMetadata builds up to three headers from the
 * location, the application bundle and the user id, and toDeviceEntity needs a bundle and stamps
 * the current time. The rest covers the text forms of Device, OS and AID, emptiness against the
 * sentinel, equality and hashing that ignore vendor-service order, and copy assignment of records
 * holding maps.
 */
#include "kestro/core/models/device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace com::kestro::shared::common::models {
namespace {

// Entries go in one by one, so a later duplicate key overwrites an earlier value.
TextMap services(std::vector<std::pair<std::string, std::string>> entries) {
    TextMap map;
    for (auto& [key, value] : entries) map[key] = value;
    return map;
}

/// A device as the host builds it: an empty bundle, a fix, everything filled.
Device hostDevice() {
    return Device("", "", {}, "WiFi", BaseLocation(48.8584, 2.2945, 12.5F, 1700000000000, 0.0F, "Unknown"),
                  OS{"iOS", "17.4.1"}, 85, 3, "4C2D1E7A-VENDOR", "", "6000000000", "21E236", 6, "ARM64", "FR",
                  "fr", "fr_FR", "Apple", "iPhone15,2");
}

using Pairs = TextPairs;

// The sentinel's numbers become -1, its absent total RAM and build id become null, and its OS
// vendor flags read false; the os entries come last.
TEST(DeviceTest, PairsOfTheEmptySentinel) {
    const Pairs expected{
        {"device_seed", ""},
        {"connection_type", ""},
        {"battery_lvl", "-1"},
        {"camera_count", "-1"},
        {"mdm_id", ""},
        {"telephony_carrier", ""},
        {"total_ram", "null"},
        {"build_id", "null"},
        {"cpu_cores", "-1"},
        {"cpu_type", ""},
        {"country", ""},
        {"language", ""},
        {"locale", ""},
        {"brand", ""},
        {"model", ""},
        {"os_name", ""},
        {"os_version", ""},
        {"os_googleservicesavailability", "false"},
        {"os_huaweiserviceavailability", "false"},
    };
    EXPECT_EQ(Device::empty().toPairs(), expected);
}

// Position matters, because tests below index into these pairs: device_seed is at 0, total_ram at
// 6, build_id at 7, model at 14 and the os entries start at 15.
TEST(DeviceTest, PairsOfAHostBuiltDeviceInTheFixedOrder) {
    const Pairs expected{
        {"device_seed", ""},
        {"connection_type", "WiFi"},
        {"battery_lvl", "85"},
        {"camera_count", "3"},
        {"mdm_id", "4C2D1E7A-VENDOR"},
        {"telephony_carrier", ""},
        {"total_ram", "6000000000"},
        {"build_id", "21E236"},
        {"cpu_cores", "6"},
        {"cpu_type", "ARM64"},
        {"country", "FR"},
        {"language", "fr"},
        {"locale", "fr_FR"},
        {"brand", "Apple"},
        {"model", "iPhone15,2"},
        {"os_name", "iOS"},
        {"os_version", "17.4.1"},
        {"os_googleservicesavailability", "false"},
        {"os_huaweiserviceavailability", "false"},
    };
    EXPECT_EQ(hostDevice().toPairs(), expected);
}

struct EscapeRow {
    std::string text;
    std::string sent;
};

TEST(DeviceTest, TextsAreSentAsJsonStringsWithoutQuotes) {
    const std::vector<EscapeRow> rows{
        {"iPhone \"Pro\"", "iPhone \\Pro\\"},
        {"line\nbreak", "line\\nbreak"},
        {"back\\slash", "back\\\\slash"},
        {"\b\t\f\r", "\\b\\t\\f\\r"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"\x01\x1f\x0b", "\\u0001\\u001f\\u000b"},
        {"del\x7f", "del\x7f"},
        {"Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80",
         "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        // As the body's writer would write them anyway: one U+FFFD per byte outside UTF-8.
        {"bad \xff\xfe\xc3 bytes", "bad \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd bytes"},
        {"null", "null"},
        {"", ""},
    };
    for (const auto& [text, sent] : rows) {
        Device device = hostDevice();
        device.model = text;
        // The same text goes into the seed, the optional total RAM and the model, showing that
        // required and optional fields are escaped alike.
        device.deviceSeed = text;
        device.totalRam = text;
        const auto pairs = device.toPairs();
        EXPECT_EQ(pairs[14], (std::pair<std::string, std::string>{"model", sent}));
        EXPECT_EQ(pairs[0].second, sent);
        EXPECT_EQ(pairs[6].second, sent);
    }
}

// An absent optional and the literal text null produce the same value, so whoever receives the
// pairs cannot tell them apart.
TEST(DeviceTest, AnAbsentOptionalIsSentAsNullLikeTheTextNull) {
    Device device = hostDevice();
    device.totalRam = "4000000000";
    EXPECT_EQ(device.toPairs()[6].second, "4000000000");
    device.totalRam = std::nullopt;
    device.buildId = std::nullopt;
    EXPECT_EQ(device.toPairs()[6].second, "null");
    EXPECT_EQ(device.toPairs()[7].second, "null");
    device.totalRam = "null";
    EXPECT_EQ(device.toPairs()[6].second, "null");
}

// Whatever the bundle, advertising ids or emptiness, the list stays at nineteen entries, and the
// OS appears only through its os_ prefixed entries.
TEST(DeviceTest, PairsNeverNameTheHeaderOrNestedFields) {
    Device device = hostDevice();
    device.applicationBundle = "bundle-1";
    device.advertisingId = {AID{AdvertisingIdType::APPLE, "idfa", true}};
    for (const auto& candidate : {hostDevice(), device, Device::empty()}) {
        const auto pairs = candidate.toPairs();
        ASSERT_EQ(pairs.size(), 19u);
        for (const auto& [name, value] : pairs) {
            EXPECT_NE(name, "application_bundle");
            EXPECT_NE(name, "location");
            EXPECT_NE(name, "advertising_id");
            EXPECT_NE(name, "os");
        }
    }
}

// Only the google_services and huawei_services keys are read, a missing one reads as false, and
// other keys are ignored. Name and version keep their quote and newline unescaped, both from OS
// itself and inside the Device pairs.
TEST(DeviceTest, OsPairsReadTheVendorServicesAndCopyValuesAsTheyAre) {
    const OS os{"i\"OS", "1\n7", services({{"other", "x"}, {"google_services", "true"}})};
    const TextPairs expected{{"os_name", "i\"OS"},
                             {"os_version", "1\n7"},
                             {"os_googleservicesavailability", "true"},
                             {"os_huaweiserviceavailability", "false"}};
    EXPECT_EQ(os.toPair(), expected);
    Device device = hostDevice();
    device.os = os;
    const auto pairs = device.toPairs();
    EXPECT_EQ(TextPairs(pairs.begin() + 15, pairs.end()), expected);
}

// A header appears when its source is present, not when it has content. The empty location
// sentinel still yields a location header, and an empty bundle yields an empty X-DeviceId, while
// an empty user id adds no X-UserId.
TEST(DeviceTest, MetadataOfTheWorkedExamples) {
    Device device = Device::empty();
    EXPECT_TRUE(device.toMetadata(Identifiers::empty()).empty());

    device.location = BaseLocation::empty();
    auto metadata = device.toMetadata(Identifiers::empty());
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata.at("X-DeviceLastLocation"),
              "LAT:-1.0;LON:-1.0;ACC:-1.0;TMP:-1;SPD:-1.0;TYP:;FOR:true");

    device.applicationBundle = "";
    metadata = device.toMetadata(Identifiers(""));
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(metadata.at("X-DeviceId"), "");
}

// Headers come in the order location, device id, user id. With location and bundle absent, a user
// id of one space is still sent.
TEST(DeviceTest, MetadataHasAtMostThreeHeadersInOrder) {
    Device device = hostDevice();
    device.applicationBundle = "d-7f3a";
    const auto metadata = device.toMetadata(Identifiers("user 42"));
    std::vector<std::pair<std::string, std::string>> entries(metadata.begin(), metadata.end());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"X-DeviceLastLocation",
         "LAT:48.8584;LON:2.2945;ACC:12.5;TMP:1700000000000;SPD:0.0;TYP:Unknown;FOR:true"},
        {"X-DeviceId", "d-7f3a"},
        {"X-UserId", "user 42"},
    };
    EXPECT_EQ(entries, expected);

    device.location = std::nullopt;
    device.applicationBundle = std::nullopt;
    const auto onlyUser = device.toMetadata(Identifiers(" "));
    ASSERT_EQ(onlyUser.size(), 1u);
    EXPECT_EQ(onlyUser.at("X-UserId"), " ");
}

// Metadata values are copied unchanged; the HTTP client refuses to send a header
// value with CR, LF or NUL in it.
TEST(DeviceTest, MetadataCopiesValuesUnchanged) {
    Device device = hostDevice();
    device.applicationBundle = "id\r\nX-Injected: yes";
    // CR, LF, NUL, quotes, backslashes and non-ASCII bytes all reach the headers as they are,
    // unlike the escaping done in toPairs.
    const std::string userId("u\n\0\tv\"\\\xc3\xa9", 9);
    const auto metadata = device.toMetadata(Identifiers(userId));
    EXPECT_EQ(metadata.at("X-DeviceId"), "id\r\nX-Injected: yes");
    EXPECT_EQ(metadata.at("X-UserId"), userId);
}

// toDeviceEntity throws invalid_argument with exactly this message when the bundle is absent.
TEST(DeviceTest, EntityNeedsTheBundle) {
    try {
        Device::empty().toDeviceEntity();
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "No device applicationBundle");
    }
}

// The timestamp is read from the system clock in milliseconds since the epoch, so it must lie
// between readings taken just before and just after. A bundle that is present but empty is
// accepted.
TEST(DeviceTest, EntityCarriesIdentityBrandModelSeedAndTheCurrentTime) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    Device device = hostDevice();
    device.deviceSeed = "seed-1";
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto entity = device.toDeviceEntity();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(entity.applicationBundle, "");
    EXPECT_EQ(entity.brand, "Apple");
    EXPECT_EQ(entity.model, "iPhone15,2");
    EXPECT_EQ(entity.deviceSeed, "seed-1");
    EXPECT_GE(entity.timestamp, before);
    EXPECT_LE(entity.timestamp, after);
}

// An absent bundle prints as 'null' inside quotes, while an absent location and absent optionals
// print as a bare null. The sentinel OS already holds both vendor flags set to false.
TEST(DeviceTest, TextFormOfTheEmptySentinel) {
    EXPECT_EQ(
        Device::empty().toString(),
        "Device(application_bundle='null', mdm_id='', device_seed='',telephony_carrier:'', "
        "connection_type='', "
        "advertising_id=[], location=null, os=OS(name=, version=, vendorServices={google_services=false, "
        "huawei_services=false}), battery_lvl=-1, camera_count=-1, total_ram=null, build_id=null, "
        "cpu_cores=-1, cpu_type='', country='', language='', locale='', brand='', model='')");
}

// Advertising ids print in list order inside brackets, the location uses its own toString, and the
// host's OS has no vendor services.
TEST(DeviceTest, TextFormOfAFilledDevice) {
    Device device = hostDevice();
    device.applicationBundle = "d-1";
    device.telephonyCarrier = "Orange";
    device.advertisingId = {AID{AdvertisingIdType::APPLE, "idfa-1", false},
                            AID{AdvertisingIdType::HUAWEI, "oaid", true}};
    EXPECT_EQ(
        device.toString(),
        "Device(application_bundle='d-1', mdm_id='4C2D1E7A-VENDOR', "
        "device_seed='',telephony_carrier:'Orange', "
        "connection_type='WiFi', advertising_id=[AID(type=APPLE, id=idfa-1, limitAdTrackingEnabled=false), "
        "AID(type=HUAWEI, id=oaid, limitAdTrackingEnabled=true)], location=BaseLocation(latitude=48.8584, "
        "longitude=2.2945, accuracy=12.5, timestamp=1700000000000, speed=0.0, provider=Unknown), "
        "os=OS(name=iOS, version=17.4.1, vendorServices={}), battery_lvl=85, camera_count=3, "
        "total_ram=6000000000, build_id=21E236, cpu_cores=6, cpu_type='ARM64', country='FR', language='fr', "
        "locale='fr_FR', brand='Apple', model='iPhone15,2')");
}

// Only a device equal to the sentinel is empty, so giving it a present but empty bundle makes it
// not empty; ifNotEmpty runs its callback here just for the host device.
TEST(DeviceTest, EmptyMeansEqualToTheSentinel) {
    EXPECT_TRUE(Device::empty().isEmpty());
    EXPECT_TRUE(hostDevice().isNotEmpty());
    EXPECT_FALSE(Device::empty().withApplicationBundle("").isEmpty());
    int runs = 0;
    Device::empty().ifNotEmpty([&] { ++runs; });
    hostDevice().ifNotEmpty([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

// withApplicationBundle returns a changed copy, and putting the host's empty bundle back gives an
// equal device. Vendor services listed in the other order still compare and hash equal, and the
// set keeps two members because two of the three devices are equal.
TEST(DeviceTest, EqualityCopyAndHash) {
    const Device device = hostDevice();
    EXPECT_EQ(device, hostDevice());
    EXPECT_EQ(device.hash(), hostDevice().hash());
    const Device identified = device.withApplicationBundle("d-9");
    EXPECT_NE(identified, device);
    EXPECT_EQ(identified.applicationBundle, "d-9");
    EXPECT_EQ(identified.withApplicationBundle(""), device);

    Device reordered = Device::empty();
    reordered.os.vendorServices = services({{"huawei_services", "false"}, {"google_services", "false"}});
    EXPECT_EQ(reordered, Device::empty());
    EXPECT_EQ(reordered.hash(), Device::empty().hash());

    std::unordered_set<Device> set{device, hostDevice(), identified};
    EXPECT_EQ(set.size(), 2u);
}

// Assignment replaces the whole vendor map, so the earlier true value is gone and only the
// sentinel's two entries remain.
TEST(DeviceTest, RecordsHoldingMapsCanBeAssigned) {
    static_assert(std::is_copy_assignable_v<Device> && std::is_copy_assignable_v<OS>);
    Device device = Device::empty();
    device = hostDevice();
    EXPECT_EQ(device, hostDevice());
    OS os{"a", "b", services({{"google_services", "true"}})};
    os = Device::empty().os;
    EXPECT_EQ(os.vendorServices.at("google_services"), "false");
    EXPECT_EQ(os.vendorServices.size(), 2u);
}

// valueOf on AdvertisingIdType is case sensitive like the other enumerations, and AID equality
// includes the ad-tracking flag.
TEST(DevicePartsTest, OsAndAidTextForms) {
    EXPECT_EQ((OS{"iOS", "17.4"}).toString(), "OS(name=iOS, version=17.4, vendorServices={})");
    EXPECT_EQ((OS{"Android", "14", services({{"google_services", "true"}, {"huawei_services", "false"}})})
                  .toString(),
              "OS(name=Android, version=14, vendorServices={google_services=true, huawei_services=false})");
    EXPECT_EQ((AID{AdvertisingIdType::GOOGLE, "gaid", true}).toString(),
              "AID(type=GOOGLE, id=gaid, limitAdTrackingEnabled=true)");
    EXPECT_EQ(support::valueOf<AdvertisingIdType>("APPLE"), AdvertisingIdType::APPLE);
    EXPECT_THROW(support::valueOf<AdvertisingIdType>("apple"), std::invalid_argument);
    EXPECT_NE((AID{AdvertisingIdType::GOOGLE, "gaid", true}),
              (AID{AdvertisingIdType::GOOGLE, "gaid", false}));
}

}  // namespace
}  // namespace com::kestro::shared::common::models
