/*
 * Pins down the wire contract's metadata for its records and enumerations. For records, it checks
 * each serializer descriptor's qualified name and element keys with their two flags, in
 * declaration order, plus key and index lookups on one descriptor. For enumerations, it checks the
 * Headers and ErrorCodes tables: entry order, ordinals, entry names and wire texts. It also checks
 * that serializer() returns one shared instance, including when many threads call it for the first
 * time at once, and that the instance reads JSON correctly.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/error_codes.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/headers.hpp"
#include "kestro/contract/wire/register_device_request.hpp"

namespace com::kestro::view {
namespace {

using common::ErrorCodes;
using common::ErrorResponse;
using tovik::Headers;

// name becomes the test's name and printout, descriptor points at the live serializer's
// descriptor, and expected is a value built to compare against it.
struct DescriptorCase {
    std::string name;
    const SerialDescriptor* descriptor;
    SerialDescriptor expected;
};

// GoogleTest finds this overload by argument lookup and prints only the case name instead of the
// struct's raw bytes.
void PrintTo(const DescriptorCase& descriptorCase, std::ostream* out) {
    *out << descriptorCase.name;
}

class DescriptorTest : public testing::TestWithParam<DescriptorCase> {};

// A mismatch in the qualified name, in any key or flag, or in key order fails the case.
TEST_P(DescriptorTest, NamesTheRecordAndItsKeysInDeclarationOrder) {
    EXPECT_EQ(*GetParam().descriptor, GetParam().expected);
}

// The lambda names each instantiation after its case, so the names must be unique and valid as
// test name parts.
INSTANTIATE_TEST_SUITE_P(
    Records, DescriptorTest,
    testing::Values(
        DescriptorCase{"CheckResult",
                       &tovik::CheckResult::serializer().descriptor(),
                       {"com.kestro.view.tovik.CheckResult",
                        {{"check_type", false, false},
                         {"status", false, false},
                         {"duration_ms", false, false},
                         {"triggered_by", false, false},
                         {"error", true, true}}}},
        DescriptorCase{"RegisterDeviceRequest",
                       &tovik::RegisterDeviceRequest::serializer().descriptor(),
                       {"com.kestro.view.tovik.RegisterDeviceRequest", {{"device_params", false, false}}}},
        DescriptorCase{"KeyValue",
                       &tovik::KeyValue::serializer().descriptor(),
                       {"com.kestro.view.tovik.KeyValue", {{"k", false, false}, {"v", false, true}}}},
        DescriptorCase{"CheckRequest",
                       &tovik::CheckRequest::serializer().descriptor(),
                       {"com.kestro.view.tovik.CheckRequest", {{"checks", false, false}}}},
        DescriptorCase{
            "DeviceCheck",
            &tovik::DeviceCheck::serializer().descriptor(),
            {"com.kestro.view.tovik.DeviceCheck",
             {{"check_type", false, false}, {"configuration", true, false}, {"os_version", true, true}}}},
        DescriptorCase{"OsVersionRange",
                       &tovik::OsVersionRange::serializer().descriptor(),
                       {"com.kestro.view.tovik.OsVersionRange",
                        {{"min_version", false, true}, {"max_version", false, true}}}},
        DescriptorCase{"DeviceResponse",
                       &tovik::DeviceResponse::serializer().descriptor(),
                       {"com.kestro.view.tovik.DeviceResponse",
                        {{"application_bundle", false, false}, {"checks", false, false}}}},
        DescriptorCase{
            "CheckResponse",
            &tovik::CheckResponse::serializer().descriptor(),
            {"com.kestro.view.tovik.CheckResponse", {{"action", false, false}, {"ticket", false, false}}}},
        DescriptorCase{"ErrorResponse",
                       &ErrorResponse::serializer().descriptor(),
                       {"com.kestro.view.common.ErrorResponse",
                        {{"error_code", false, false}, {"description", false, false}}}}),
    [](const auto& info) { return info.param.name; });

// In the DeviceCheck descriptor, configuration, at index 1, is the element whose first flag is
// true, which matches isElementOptional(1). Lookup needs the exact key, so a camel-case spelling
// gives nullopt.
TEST(DescriptorTest, LooksUpElementsByKey) {
    const SerialDescriptor& descriptor = tovik::DeviceCheck::serializer().descriptor();
    EXPECT_EQ(descriptor.elementsCount(), 3u);
    EXPECT_EQ(descriptor.elementIndex("os_version"), 2u);
    EXPECT_EQ(descriptor.elementIndex("osVersion"), std::nullopt);
    EXPECT_EQ(descriptor.elementName(1), "configuration");
    EXPECT_TRUE(descriptor.isElementOptional(1));
    EXPECT_FALSE(descriptor.isElementOptional(0));
}

// Comparing addresses shows that repeated calls return the same object, not an equal copy.
TEST(DescriptorTest, EachRecordHasOneSerializerInstance) {
    EXPECT_EQ(&tovik::CheckResult::serializer(), &tovik::CheckResult::serializer());
    EXPECT_EQ(&ErrorResponse::serializer(), &ErrorResponse::serializer());
}

// Checks an enumeration's entries against (name, text) pairs in declaration order.
template <class E, class TextOf>
void expectTable(const std::vector<std::pair<std::string_view, std::string_view>>& expected, TextOf textOf) {
    // entries<E>() yields the entries in declaration order, and each ordinal must equal its
    // position.
    const auto all = support::entries<E>();
    // ASSERT stops the check before expected[i] could be read past its end.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(support::ordinal(all[i]), i);
        EXPECT_EQ(support::name(all[i]), expected[i].first);
        EXPECT_EQ(textOf(all[i]), expected[i].second);
    }
}

TEST(HeadersTest, EightEntriesInDeclarationOrderWithTheirWireNames) {
    const std::vector<std::pair<std::string_view, std::string_view>> expected{
        {"ACCEPT_LANGUAGE", "Accept-Language"},
        {"USER_AGENT", "User-Agent"},
        {"DEVICE_INFO", "Device-Info"},
        {"API_KEY", "x-api-key"},
        {"USER_ID", "X-UserId"},
        {"DEVICE_ID", "X-DeviceId"},
        {"TICKET_ID", "X-TicketId"},
        {"DEVICE_LAST_LOCATION", "X-DeviceLastLocation"},
    };
    // headerName must return each wire text exactly as listed, mixed casing included, for example
    // the all-lowercase x-api-key.
    expectTable<Headers>(expected, tovik::headerName);
}

TEST(ErrorCodesTest, SeventeenEntriesInDeclarationOrderWithTheirCodes) {
    const std::vector<std::pair<std::string_view, std::string_view>> expected{
        {"INVALID_PARAM", "invalid-param"},
        {"NOT_FOUND", "not-found"},
        {"UNKNOWN_DATABASE_ERROR", "unknown-database-error"},
        {"DB_CONSTRAINT_VIOLATION", "db-constraint-violation"},
        {"MISSING_REQUIRED_FIELD", "missing-required-field"},
        {"FORBIDDEN_USER", "forbidden-user"},
        {"FIELD_VALUE_MISMATCH", "field-value-mismatch"},
        {"MULTIPLE_RECIPE_ACTION", "multiple-recipe-action"},
        {"DUPLICATE_ORDER_VALUE_IN_RECIPE", "duplicate-order-value-in-recipe"},
        {"INGREDIENT_ORDER_OUT_OF_RANGE", "ingredient-order-out-of-range"},
        {"DUPLICATE_INGREDIENT_TYPE_IN_RECIPE_INGREDIENTS",
         "duplicate-ingredient-type-in-recipe-ingredients"},
        {"INVALID_OPERATION_TYPE_IN_FIRST_INGREDIENT", "invalid-operation-type-in-first-ingredient"},
        {"INVALID_OPERATION_TYPE_IN_NON_FIRST_INGREDIENT", "invalid-operation-type-in-non-first-ingredient"},
        {"MISSING_RECIPE_LIST_FOR_APPLICATION", "missing-recipe-list-for-current-application"},
        {"TICKET_GENERATION_FAILED", "ticket-generation-failed"},
        {"RECIPE_EVALUATION_FAILED", "recipe-evaluation-failed"},
        {"UNKNOWN_ERROR", "unknown"},
    };
    // Codes do not follow mechanically from names: MISSING_RECIPE_LIST_FOR_APPLICATION adds a
    // word, and UNKNOWN_ERROR maps to just unknown.
    expectTable<ErrorCodes>(expected, common::code);
}

// The match is exact, so changes in case, separator or surrounding space all differ. The count
// then shows no other entry shares the text.
TEST(ErrorCodesTest, ForbiddenUserMatchesOnlyTheExactCode) {
    const std::string_view forbidden = common::code(ErrorCodes::FORBIDDEN_USER);
    EXPECT_EQ(forbidden, "forbidden-user");
    for (std::string_view other :
         {"Forbidden-User", "forbidden_user", " forbidden-user", "forbidden-user "}) {
        EXPECT_NE(forbidden, other);
    }
    int matches = 0;
    // Each comparison adds 1 or 0, so the total is the number of entries whose code is
    // forbidden-user.
    for (ErrorCodes entry : support::entries<ErrorCodes>()) matches += common::code(entry) == forbidden;
    EXPECT_EQ(matches, 1);
}

TEST(SerializerConcurrencyTest, FirstUseFromManyThreadsYieldsOneSerializer) {
    // Each thread touches the serializers for the first time concurrently and must see one instance, fully
    // built, and read correctly with it.
    constexpr int kThreads = 8;
    std::vector<const Serializer<tovik::DeviceResponse>*> seen(kThreads);
    std::vector<char> readOk(kThreads);  // one byte per thread: vector<bool> packs bits
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            seen[i] = &tovik::DeviceResponse::serializer();
            // configuration is absent and max_version is null, so the expected record has an empty
            // configuration and nullopt for max_version.
            JsonReader in(R"({"application_bundle": "x", "checks": [{"check_type": "A",
                "os_version": {"min_version": 1, "max_version": null}}]})");
            readOk[i] = seen[i]->read(in) ==
                        tovik::DeviceResponse(
                            "x", {tovik::DeviceCheck("A", {}, tovik::OsVersionRange(1, std::nullopt))});
        });
    }
    // Each thread writes only its own index, and the joins come before any read of seen or readOk.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_TRUE(readOk[i]);
    }
}

}  // namespace
}  // namespace com::kestro::view
