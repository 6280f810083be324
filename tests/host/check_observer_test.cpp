/*
 * Tests CheckObserver, which turns the core's onSuccess verdict or onError failure into a
 * CheckOutcome and hands it to a host completion. It also covers the SDKError and ActionType types
 * those outcomes carry. A Recorder's completion stores each outcome together with the thread it
 * arrived on. This shows the completion is called once per report, directly on the reporting
 * thread.
 */
#include "kestro/host/check_observer.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Tolvane {
namespace {
namespace models = com::kestro::shared::common::models;
namespace core = com::kestro::shared::core;
using com::kestro::support::name;

// The completion captures this, so the Recorder must outlive every call made through the observer.
struct Recorder {
    std::vector<CheckOutcome> outcomes;
    std::vector<std::thread::id> threads;
    CheckCompletion completion() {
        return [this](CheckOutcome outcome) {
            outcomes.push_back(std::move(outcome));
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(CheckObserver, EachVerdictBecomesTheActionTypeOfTheSameNameWithTheTicketAsSignature) {
    const std::vector<std::pair<models::Action, ActionType>> table{
        {models::Action::BLOCK, ActionType::block},
        {models::Action::LIMIT_ACCESS, ActionType::limitAccess},
        {models::Action::MONITOR, ActionType::monitor},
        {models::Action::NOT_SAFE, ActionType::notSafe},
        {models::Action::SAFE, ActionType::safe},
    };
    for (const auto& [verdict, expected] : table) {
        Recorder recorder;
        CheckObserver observer(recorder.completion());
        // The ticket holds quotes and non-ASCII bytes, to show the signature is passed through
        // byte for byte.
        observer.onSuccess(verdict, "ticket \"7\" \xC3\xA9");
        ASSERT_EQ(recorder.outcomes.size(), 1u) << name(verdict);
        ASSERT_TRUE(recorder.outcomes[0].has_value()) << name(verdict);
        EXPECT_EQ((*recorder.outcomes[0])->actionType, expected) << name(verdict);
        EXPECT_EQ((*recorder.outcomes[0])->signature, "ticket \"7\" \xC3\xA9");
        EXPECT_EQ(recorder.threads[0], std::this_thread::get_id())
            << "called directly, on the reporting thread";
    }
}

TEST(CheckObserver, EveryVerdictIsANewObjectAndAnEmptySignatureStaysEmpty) {
    Recorder recorder;
    CheckObserver observer(recorder.completion());
    observer.onSuccess(models::Action::SAFE, "");
    observer.onSuccess(models::Action::SAFE, "");
    ASSERT_EQ(recorder.outcomes.size(), 2u);
    // Outcomes hold pointers, so these copies share the objects the Recorder stored.
    const auto first = *recorder.outcomes[0];
    const auto second = *recorder.outcomes[1];
    // Two identical reports still give two distinct objects. The writes to the first one below
    // leave the second at safe with an empty signature.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->signature, "");
    first->actionType = ActionType::block;
    first->signature = "changed";
    EXPECT_EQ(second->actionType, ActionType::safe);
    EXPECT_EQ(second->signature, "");
}

TEST(CheckObserver, EachFailureReachesTheCompletionAsTheSdkErrorOfTheSameName) {
    const std::vector<std::pair<core::Failure, SDKError::Kind>> table{
        {core::Failure::NetworkConnection, SDKError::Kind::networkConnection},
        {core::Failure::ServerError, SDKError::Kind::serverError},
        {core::Failure::NotInitialized, SDKError::Kind::notInitialized},
        {core::Failure::NoActiveApiKey, SDKError::Kind::noActiveApiKey},
        {core::Failure::NoRecipeFoundFailure, SDKError::Kind::noRecipeFoundFailure},
        {core::Failure::NoChecksAvailableFailure, SDKError::Kind::noChecksAvailableFailure},
        {core::Failure::UnknownError, SDKError::Kind::unknownError},
    };
    // Comparing with the enum's entries makes the test fail when a failure is added without a row.
    ASSERT_EQ(table.size(), com::kestro::support::entries<core::Failure>().size())
        << "every failure is covered";
    for (const auto& [failure, expected] : table) {
        Recorder recorder;
        CheckObserver observer(recorder.completion());
        observer.onError(failure);
        ASSERT_EQ(recorder.outcomes.size(), 1u) << name(failure);
        ASSERT_FALSE(recorder.outcomes[0].has_value()) << name(failure);
        EXPECT_EQ(recorder.outcomes[0].error().kind(), expected) << name(failure);
        // A failure reaches the host without a message, whatever its kind.
        EXPECT_EQ(recorder.outcomes[0].error().message(), std::nullopt) << name(failure);
    }
}

TEST(SDKError, CasesCarryTheirMessagesAndPrintByName) {
    // The message is optional. toString prints a missing one as nil and a present one in quotes
    // with inner quotes escaped. A kind built without a message prints its bare name.
    EXPECT_EQ(SDKError::unknownError().message(), std::nullopt);
    EXPECT_EQ(SDKError::unknownError("boom").message(), "boom");
    EXPECT_EQ(SDKError::unknownApiError("bad key").message(), "bad key");
    EXPECT_EQ(SDKError::unknownError().toString(), "unknownError(message: nil)");
    EXPECT_EQ(SDKError::unknownError("a \"b\"").toString(), "unknownError(message: \"a \\\"b\\\"\")");
    EXPECT_EQ(SDKError::unknownApiError("x").toString(), "unknownApiError(message: \"x\")");
    EXPECT_EQ(SDKError::of(SDKError::Kind::emptyCheckConfigurationFailure).toString(),
              "emptyCheckConfigurationFailure");
    // of() builds an error from a kind alone and throws std::invalid_argument for unknownApiError.
    // That kind is built here only through its own factory, with a message.
    EXPECT_THROW(SDKError::of(SDKError::Kind::unknownApiError), std::invalid_argument);
    EXPECT_EQ(com::kestro::support::entries<SDKError::Kind>().size(), 12u);
}

TEST(ActionType, CasesInOrderWithTheirNames) {
    // The order of entries matters: block comes first, limitAccess second and safe last of the
    // five.
    const auto all = com::kestro::support::entries<ActionType>();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(name(all[0]), "block");
    EXPECT_EQ(name(all[1]), "limitAccess");
    EXPECT_EQ(name(all[4]), "safe");
    EXPECT_NE(ActionType::block, ActionType::limitAccess);
    EXPECT_EQ(std::hash<ActionType>{}(ActionType::notSafe), std::hash<ActionType>{}(ActionType::notSafe));
}

}  // namespace
}  // namespace Tolvane
