/*
 * Checks the placeholder values that stand for "no value": -1 for each number type and the empty
 * string for text. It also checks that ifNotEmpty calls its action once, with the very list passed
 * in, and only when that list has elements.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kestro/core/models/empty_capable.hpp"
#include "kestro/core/models/empty_value.hpp"

namespace com::kestro::shared::common::util {
namespace {

TEST(EmptyValuesTest, NumbersAreMinusOneAndTextIsEmpty) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(empty<double>()), std::bit_cast<std::uint64_t>(-1.0));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(empty<float>()), std::bit_cast<std::uint32_t>(-1.0F));
    EXPECT_EQ(empty<std::int32_t>(), -1);
    EXPECT_EQ(empty<std::int64_t>(), -1);
    EXPECT_EQ(empty<std::string>(), "");
}

TEST(IfNotEmptyTest, CallsTheActionOnceWithTheListOnlyWhenItHasElements) {
    int calls = 0;
    ifNotEmpty(std::vector<int>{}, [&](const std::vector<int>&) { ++calls; });
    EXPECT_EQ(calls, 0);

    const std::vector<int> one{7};
    ifNotEmpty(one, [&](const std::vector<int>& list) {
        ++calls;
        // The address check shows that the action gets the caller's own list, not a copy.
        EXPECT_EQ(&list, &one);
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace com::kestro::shared::common::util
