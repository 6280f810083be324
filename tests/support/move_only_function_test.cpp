/*
 * Tests for MoveOnlyFunction: compile-time checks fix its copy and move traits and which callables
 * it accepts, and run-time tests exercise it. A typed test runs the same lifetime checks on a
 * small target and a 256-byte-padded one, counting live objects through construction, moves,
 * reassignment and nulling. Other tests cover move-only captures, forwarding of arguments,
 * conversion or discarding of results, plain and member function pointers, empty functions
 * throwing, over-aligned targets and targets whose move may throw.
 */
#include "kestro/support/move_only_function.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace com::kestro::support {
namespace {

// Copying is rejected, and moving is noexcept, which the moved-from checks below depend on.
static_assert(!std::is_copy_constructible_v<MoveOnlyFunction<void()>>);
static_assert(std::is_nothrow_move_constructible_v<MoveOnlyFunction<void()>>);
static_assert(std::is_nothrow_move_assignable_v<MoveOnlyFunction<void()>>);
// Only callables of a matching signature are accepted.
static_assert(std::is_constructible_v<MoveOnlyFunction<long(int)>, int (*)(int)>);
// An int argument cannot become a std::string parameter, so the target is rejected.
static_assert(!std::is_constructible_v<MoveOnlyFunction<int(int)>, int (*)(std::string)>);
// The result must convert too: int does not convert to std::string, whereas int to long (above) is
// accepted.
static_assert(!std::is_constructible_v<MoveOnlyFunction<std::string()>, int (*)()>);

// Counts how many live copies of a target exist, to check that each is destroyed exactly once.
template <std::size_t Padding>
struct Counted {
    // The constructor, the move constructor and the destructor each adjust *live, so it counts
    // every object not yet destroyed, moved-from ones included.
    explicit Counted(int& live, int value) : live(&live), value(value) { ++live; }
    Counted(Counted&& other) noexcept : live(other.live), value(other.value) { ++*live; }
    Counted(const Counted&) = delete;
    ~Counted() { --*live; }

    // Adds into the stored value and returns it, so successive calls show whether the same target
    // object is reused.
    int operator()(int add) { return value += add; }

    int* live;
    int value;
    // Only changes the size: Counted<256> carries 256 extra bytes.
    std::array<std::byte, Padding> padding{};
};

using Small = Counted<0>;
using Large = Counted<256>;  // too large to be held inside the function

// Empty fixture that only carries the type parameter for the typed tests.
template <class T>
class MoveOnlyFunctionTargetTest : public testing::Test {};
using Targets = testing::Types<Small, Large>;
TYPED_TEST_SUITE(MoveOnlyFunctionTargetTest, Targets);

TYPED_TEST(MoveOnlyFunctionTargetTest, CallsKeepTheTargetsStateAndEachTargetDiesOnce) {
    int live = 0;
    {
        // The temporary is moved in and dies at the end of the statement, so a count of 1 means
        // the function holds exactly one target.
        MoveOnlyFunction<int(int)> function = TypeParam(live, 10);
        EXPECT_EQ(live, 1);
        EXPECT_EQ(function(1), 11);
        // The state carries across calls: 10 + 1 = 11, then 11 + 2 = 13.
        EXPECT_EQ(function(2), 13);

        MoveOnlyFunction<int(int)> moved = std::move(function);
        EXPECT_FALSE(function);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
        EXPECT_TRUE(moved);
        EXPECT_EQ(live, 1);
        // 13 + 3 = 16 shows the moved function kept the same target state without making another
        // live object.
        EXPECT_EQ(moved(3), 16);

        MoveOnlyFunction<int(int)> other = TypeParam(live, 100);
        EXPECT_EQ(live, 2);
        other = std::move(moved);  // the previous target of `other` goes now
        EXPECT_EQ(live, 1);
        // 16 + 4 = 20, so `other` now calls the moved target and not the one built with 100.
        EXPECT_EQ(other(4), 20);

        other = nullptr;
        // Assigning nullptr destroys the held target and leaves the function empty.
        EXPECT_EQ(live, 0);
        EXPECT_FALSE(other);
    }
    // Leaving the scope destroys nothing more, since all three functions were already empty.
    EXPECT_EQ(live, 0);
}

TYPED_TEST(MoveOnlyFunctionTargetTest, SelfMoveAssignmentKeepsTheTarget) {
    int live = 0;
    MoveOnlyFunction<int(int)> function = TypeParam(live, 1);
    // Moving through a reference keeps the statement from being written as a direct self-move.
    auto& alias = function;
    function = std::move(alias);
    EXPECT_EQ(live, 1);
    // The target survived the self-move with its state: 1 + 1 = 2.
    EXPECT_EQ(function(1), 2);
}

TEST(MoveOnlyFunctionTest, OwnsTargetsThatCannotBeCopied) {
    auto owned = std::make_unique<std::string>("owned");
    // The lambda owns a unique_ptr, so it is move-only and still must be accepted.
    MoveOnlyFunction<std::string()> function = [text = std::move(owned)] { return *text; };
    EXPECT_EQ(function(), "owned");
}

TEST(MoveOnlyFunctionTest, ArgumentsAreForwardedWithoutCopies) {
    MoveOnlyFunction<std::size_t(std::unique_ptr<int>, std::vector<int>&)> function =
        [](std::unique_ptr<int> value, std::vector<int>& out) {
            out.push_back(*value);
            return out.size();
        };
    std::vector<int> out;
    // The unique_ptr can only be passed on by moving, and `out` must reach the lambda as the same
    // object, or it would not grow to 1 and then 2.
    EXPECT_EQ(function(std::make_unique<int>(7), out), 1u);
    EXPECT_EQ(function(std::make_unique<int>(8), out), 2u);
    EXPECT_EQ(out, (std::vector<int>{7, 8}));
}

TEST(MoveOnlyFunctionTest, ResultIsConvertedAndAVoidSignatureDropsIt) {
    // The lambda returns int, which is converted to std::int64_t.
    MoveOnlyFunction<std::int64_t()> widened = [] { return 42; };
    EXPECT_EQ(widened(), 42);
    int calls = 0;
    // The lambda returns a value, but the void signature discards it; only the side effect on
    // `calls` is observed.
    MoveOnlyFunction<void()> dropped = [&calls] { return ++calls; };
    dropped();
    EXPECT_EQ(calls, 1);
}

int twice(int value) {
    return 2 * value;
}

struct Meter {
    int length() const { return metres; }
    int metres;
};

TEST(MoveOnlyFunctionTest, HoldsPlainAndMemberFunctionPointers) {
    MoveOnlyFunction<int(int)> plain = &twice;
    EXPECT_EQ(plain(21), 42);
    MoveOnlyFunction<int(const Meter&)> member = &Meter::length;
    // A member function pointer takes the object as its first argument: Meter{4}.length() gives 4.
    EXPECT_EQ(member(Meter{4}), 4);
}

TEST(MoveOnlyFunctionTest, AnEmptyFunctionThrowsWhenCalled) {
    using Function = MoveOnlyFunction<int(int)>;
    int (*null)(int) = nullptr;
    std::vector<std::pair<const char*, Function>> empties;
    empties.emplace_back("default", Function());
    empties.emplace_back("nullptr", Function(nullptr));
    // A null function pointer yields an empty function rather than a held null pointer.
    empties.emplace_back("null function pointer", Function(null));
    for (auto& [name, function] : empties) {
        EXPECT_FALSE(function) << name;
        // Each name is streamed into the failure message so a failing row can be identified.
        EXPECT_THROW(function(1), std::bad_function_call) << name;
    }
}

TEST(MoveOnlyFunctionTest, OverAlignedTargetsKeepTheirAlignment) {
    struct alignas(64) Aligned {
        // Returns the object's address modulo 64, which is 0 only when the alignment is kept.
        std::uintptr_t operator()() const { return reinterpret_cast<std::uintptr_t>(this) % 64; }
    };
    MoveOnlyFunction<std::uintptr_t()> function = Aligned{};
    MoveOnlyFunction<std::uintptr_t()> moved = std::move(function);
    // Checked after a move, so the target's new location must also be 64-aligned.
    EXPECT_EQ(moved(), 0u);
}

// A target whose move may throw is kept on the heap, so moving the function still cannot throw and
// leaves the target where it was.
TEST(MoveOnlyFunctionTest, TargetWithAThrowingMoveIsNeverMoved) {
    struct ThrowingMove {
        explicit ThrowingMove(int& moves) : moves(&moves) {}
        // Not noexcept, and it counts every move of the target.
        ThrowingMove(ThrowingMove&& other) : moves(other.moves) { ++*moves; }
        int operator()() const { return *moves; }
        int* moves;
    };
    int moves = 0;
    MoveOnlyFunction<int()> function = ThrowingMove(moves);
    // Moves made while constructing are recorded, so only later moves are measured.
    const int afterConstruction = moves;
    MoveOnlyFunction<int()> moved = std::move(function);
    MoveOnlyFunction<int()> again = std::move(moved);
    // The call returns the current move count; equality means neither function move moved the
    // target.
    EXPECT_EQ(again(), afterConstruction);
}

}  // namespace
}  // namespace com::kestro::support
