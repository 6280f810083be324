/*
 * Drives the three use cases (sending check results for an action, registering hardware and
 * setting the user identifier) against fake collaborators, and runs each returned coroutine to
 * completion with runAwaitable on a two-thread worker pool. The Submission helper wires one
 * SendChecksForActionUseCase to fresh fakes for every case, so call counts and recorded requests
 * start at zero. Each test then reads the fakes back to see which collaborators were reached,
 * which headers went out and in what order. Failures, whether returned or raised, must come back
 * as the result's failure, while other exceptions stay wrapped as exceptions. The parameter types'
 * text forms, hashes and equality are checked on their own, without a pool.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/core/usecases/register_hardware_use_case.hpp"
#include "kestro/core/usecases/send_checks_for_action_use_case.hpp"
#include "kestro/core/usecases/set_user_id_use_case.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/core/models/sample_device.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

namespace com::kestro::shared::domain::usecase {
namespace {

using backend::client::testing::runAwaitable;
using common::exceptions::Failure;
using common::exceptions::FailurePtr;
using common::models::Action;
using common::models::BaseLocation;
using common::models::CheckResult;
using common::models::CheckType;
using common::models::CheckWithConfigurations;
using common::models::Device;
using common::models::TextMap;
using common::models::TriggeredBy;
using testing::FakeChecksRepository;
using testing::FakeDeviceRepository;
using testing::FakeSystemObserver;
using testing::ScriptedIdentifiersRepository;
using Entries = std::vector<std::pair<std::string, std::string>>;

// A location with a fix, shared by most cases; its six values reappear, in the same order, in
// fixText below.
const BaseLocation fix(48.8584, 2.2945, 12.5F, 1700000000000, 0.0F, "Unknown");

// Copies the map into a vector so EXPECT_EQ compares the headers' iteration order as well as their
// contents; a map that yields the same entries in another order fails the header tests.
Entries entriesOf(const TextMap& map) {
    return {map.begin(), map.end()};
}

class UseCasesTest : public ::testing::Test {
  protected:
    // The fixture is rebuilt for every test, so each test gets its own two usecase-io threads, and
    // their executor runs the use cases.
    runtime::WorkerPool pool{"usecase-io", 2};
};

// The submission's request with its collaborators scripted.
struct Submission {
    std::shared_ptr<FakeChecksRepository> checks = std::make_shared<FakeChecksRepository>();
    std::shared_ptr<FakeDeviceRepository> device = std::make_shared<FakeDeviceRepository>();
    // Answers each read with the next identifier from the list given to Submission, so a test can
    // make two successive reads disagree.
    std::shared_ptr<ScriptedIdentifiersRepository> identifiers;
    // Hands back the location it was built with and counts each request in locationsAsked.
    std::shared_ptr<FakeSystemObserver> observer;
    SendChecksForActionUseCase useCase;

    // The default list holds one empty identifier, so no X-UserId header goes out unless a test
    // passes one. The device fake's identity is left as constructed unless a case overrides
    // storedId; untouched, it answers device-0001.
    Submission(UseCase<int, int>::Executor executor, BaseLocation location,
               std::vector<std::string> userIds = {""})
        : identifiers(std::make_shared<ScriptedIdentifiersRepository>(std::move(userIds))),
          observer(std::make_shared<FakeSystemObserver>(std::move(location))),
          useCase(checks, device, identifiers, observer, std::move(executor)) {}

    // Wraps the results and the foreground flag in SendChecksForActionParameters and blocks until
    // the use case finishes; every request that reaches the checks repository is appended to
    // checks->calls.
    SendChecksForActionUseCase::Result send(bool isForeground = true, std::vector<CheckResult> results = {}) {
        return runAwaitable(useCase.invoke(SendChecksForActionParameters(std::move(results), isForeground)));
    }
};

// The stored identity is read before anything else: its DatabaseError becomes the result, the
// location is never asked for and nothing is submitted.
TEST_F(UseCasesTest, SubmissionWithoutStoredIdentityFailsBeforeLocationAndBackend) {
    Submission submission(pool.executor(), fix, {"user-7"});
    submission.device->storedId = std::unexpected(Failure::DatabaseError::instance());

    const auto result = submission.send();

    EXPECT_EQ(result.error().failure(), Failure::DatabaseError::instance());
    EXPECT_EQ(submission.observer->locationsAsked, 0);
    EXPECT_TRUE(submission.checks->calls.empty());
}

// The request's headers for a location and a user identifier: the location only with a fix, the
// device identity always, the user identifier only when it has a character.
struct HeadersCase {
    const char* name;
    BaseLocation location;
    std::string storedId;
    std::string userId;
    bool isForeground;
    // The headers in the exact order they must go out: location, device identity, then user
    // identifier.
    Entries expected;
};

TEST_F(UseCasesTest, SubmissionHeadersInTheirOrder) {
    // The location header for fix, up to the FOR: field, whose value is true or false from
    // isForeground.
    const std::string fixText = "LAT:48.8584;LON:2.2945;ACC:12.5;TMP:1700000000000;SPD:0.0;TYP:Unknown;FOR:";
    const std::vector<HeadersCase> cases{
        {"fix and user",
         fix,
         "device-0001",
         "user-7",
         true,
         {{"X-DeviceLastLocation", fixText + "true"}, {"X-DeviceId", "device-0001"}, {"X-UserId", "user-7"}}},
        {"background pass",
         fix,
         "device-0001",
         "user-7",
         false,
         {{"X-DeviceLastLocation", fixText + "false"},
          {"X-DeviceId", "device-0001"},
          {"X-UserId", "user-7"}}},
        {"no fix",
         BaseLocation::empty(),
         "device-0001",
         "user-7",
         true,
         {{"X-DeviceId", "device-0001"}, {"X-UserId", "user-7"}}},
        {"empty user",
         fix,
         "device-0001",
         "",
         true,
         {{"X-DeviceLastLocation", fixText + "true"}, {"X-DeviceId", "device-0001"}}},
        {"blank user",
         BaseLocation::empty(),
         "device-0001",
         " ",
         true,
         {{"X-DeviceId", "device-0001"}, {"X-UserId", " "}}},
        {"empty identity", BaseLocation::empty(), "", "", true, {{"X-DeviceId", ""}}},
    };
    // A fresh Submission per case, so each case sees exactly one request and one location read.
    // The cases show that a blank user " " is still sent because it has a character, and that an
    // empty stored identity still sends X-DeviceId with an empty value.
    for (const HeadersCase& c : cases) {
        SCOPED_TRACE(c.name);
        Submission submission(pool.executor(), c.location, {c.userId});
        submission.device->storedId = c.storedId;

        ASSERT_TRUE(submission.send(c.isForeground).has_value());

        ASSERT_EQ(submission.checks->calls.size(), 1U);
        EXPECT_EQ(entriesOf(submission.checks->calls[0].metadata), c.expected);
        // The location is read once even when it has no fix and its header is left out.
        EXPECT_EQ(submission.observer->locationsAsked, 1);
    }
}

TEST_F(UseCasesTest, SubmissionReadsTheUserIdentifierAgainBeforeSendingIt) {
    // A setUserId landing between the two reads: the second answer goes out, even when empty.
    Submission changedToEmpty(pool.executor(), BaseLocation::empty(), {"user-7", ""});
    ASSERT_TRUE(changedToEmpty.send().has_value());
    EXPECT_EQ(entriesOf(changedToEmpty.checks->calls[0].metadata),
              (Entries{{"X-DeviceId", "device-0001"}, {"X-UserId", ""}}));
    // Two reads: the first found a non-empty identifier, the second supplies the value that is
    // sent, here the empty text.
    EXPECT_EQ(changedToEmpty.identifiers->asked, 2);

    Submission changed(pool.executor(), BaseLocation::empty(), {"user-7", "user-8"});
    ASSERT_TRUE(changed.send().has_value());
    EXPECT_EQ(entriesOf(changed.checks->calls[0].metadata),
              (Entries{{"X-DeviceId", "device-0001"}, {"X-UserId", "user-8"}}));

    // Empty at the first read: asked once, no header.
    Submission empty(pool.executor(), BaseLocation::empty(), {"", "user-8"});
    ASSERT_TRUE(empty.send().has_value());
    EXPECT_EQ(entriesOf(empty.checks->calls[0].metadata), (Entries{{"X-DeviceId", "device-0001"}}));
    // An empty first answer ends the reading: the header is left out and the scripted user-8 is
    // never reached.
    EXPECT_EQ(empty.identifiers->asked, 1);
}

// Results reach the checks repository as given and in order, and an empty list is still submitted
// rather than skipped.
TEST_F(UseCasesTest, SubmissionSendsTheResultsAsGivenEvenNone) {
    Submission submission(pool.executor(), fix);
    const std::vector<CheckResult> results{
        CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 4, TriggeredBy::USER},
        CheckResult::empty(CheckType::OTHER),
    };
    ASSERT_TRUE(submission.send(true, results).has_value());
    ASSERT_TRUE(submission.send(true, {}).has_value());
    ASSERT_EQ(submission.checks->calls.size(), 2U);
    EXPECT_EQ(submission.checks->calls[0].results, results);
    EXPECT_TRUE(submission.checks->calls[1].results.empty());
}

// The verdict: a text naming an Action exactly gives that entry with the ticket unchanged; any other
// text is an invalid-argument error carried in the failure, never an internal failure.
TEST_F(UseCasesTest, SubmissionVerdicts) {
    const std::vector<std::pair<std::string, Action>> named{{"SAFE", Action::SAFE},
                                                            {"NOT_SAFE", Action::NOT_SAFE},
                                                            {"MONITOR", Action::MONITOR},
                                                            {"LIMIT_ACCESS", Action::LIMIT_ACCESS},
                                                            {"BLOCK", Action::BLOCK}};
    for (const auto& [text, action] : named) {
        Submission submission(pool.executor(), fix);
        // The ticket keeps its blanks and newline, so the verdict's second half is the response's
        // ticket untouched.
        submission.checks->answer = view::tovik::CheckResponse(text, " ticket with blanks \n");
        EXPECT_EQ(submission.send().value(), std::pair(action, std::string(" ticket with blanks \n")));
    }
    // Lowercase, padded, empty and unknown names all fail, so matching is exact and
    // case-sensitive.
    for (const std::string text : {"safe", " SAFE", "SAFE ", "", "ALLOW"}) {
        SCOPED_TRACE(text);
        Submission submission(pool.executor(), fix);
        submission.checks->answer = view::tovik::CheckResponse(text, "ticket-1");
        const auto result = submission.send();
        ASSERT_FALSE(result.has_value());
        // isFailure false means the error holds an exception, not a Failure; rethrowing it
        // recovers the std::invalid_argument whose message ends in the offending text.
        ASSERT_FALSE(result.error().isFailure());
        try {
            std::rethrow_exception(result.error().exception());
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid enum value name: " + text);
        }
    }
}

TEST_F(UseCasesTest, SubmissionFailureComesBackUnchanged) {
    // Network, API and auth failures that the checks repository returns alike must compare equal
    // to the failure in the result.
    for (const FailurePtr& failure :
         {FailurePtr(Failure::NetworkConnection::instance()), FailurePtr(Failure::UnknownApiError::make("x")),
          FailurePtr(common::exceptions::AuthFailure::NoActiveApiKey::instance())}) {
        Submission submission(pool.executor(), fix);
        submission.checks->answer = std::unexpected(failure);
        EXPECT_EQ(submission.send().error().failure(), failure);
    }
}

// A collaborator that raises an internal failure instead of returning it: the submission returns that
// failure as its result, and nothing after the raise is asked or sent.
TEST_F(UseCasesTest, SubmissionReturnsAFailureThatACollaboratorRaises) {
    // raiseFrom arms one fake to throw the given failure; locationsAsked and submissions record
    // how far the use case got before the throw.
    struct Case {
        const char* name;
        void (*raiseFrom)(Submission&, FailurePtr);
        int locationsAsked;
        std::size_t submissions;
    };
    // The cases follow the call order: identity, location, user identifier, submission. An
    // identity that throws stops at 0 and 0; a location that throws was already counted, giving 1
    // and 0; the identifiers come after the location, giving 1 and 0; a submission that throws was
    // already recorded, giving 1 and 1.
    const Case cases[] = {
        {"the device repository's identity",
         [](Submission& s, FailurePtr f) { s.device->raises = std::move(f); }, 0, 0},
        {"the system observer's location",
         [](Submission& s, FailurePtr f) { s.observer->raises = std::move(f); }, 1, 0},
        {"the identifiers repository",
         [](Submission& s, FailurePtr f) { s.identifiers->raises = std::move(f); }, 1, 0},
        {"the checks repository's submission",
         [](Submission& s, FailurePtr f) { s.checks->raises = std::move(f); }, 1, 1},
    };
    for (const Case& c : cases) {
        // Each collaborator is tried with two failures, an instance() one and a made one, so the
        // result does not hinge on the kind.
        for (const FailurePtr& failure : {FailurePtr(Failure::DatabaseError::instance()),
                                          FailurePtr(Failure::UnknownError::make("raised"))}) {
            SCOPED_TRACE(c.name);
            Submission submission(pool.executor(), fix, {"user-7"});
            c.raiseFrom(submission, failure);

            const auto result = submission.send();

            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().failure(), failure);
            EXPECT_EQ(submission.observer->locationsAsked, c.locationsAsked);
            EXPECT_EQ(submission.checks->calls.size(), c.submissions);
        }
    }
}

TEST_F(UseCasesTest, RegistrationReturnsTheRepositorysResultUnchanged) {
    auto repository = std::make_shared<FakeDeviceRepository>();
    RegisterHardwareUseCase useCase(repository, pool.executor());
    const std::vector<CheckWithConfigurations> recipe{{CheckType::MOCK_LOCATION_FLAGS, {}},
                                                      {CheckType::OTHER, {}}};
    // The fake answers with whatever this lambda returns and records each device it receives in
    // registered.
    repository->registration = [&](const Device&) { return recipe; };

    EXPECT_EQ(runAwaitable(useCase.invoke(RegisterHardwareParameters(testing::sampleDevice(fix)))).value(),
              recipe);
    ASSERT_EQ(repository->registered.size(), 1U);
    // The device reaches the repository unchanged, compared by value against a freshly built
    // sample.
    EXPECT_EQ(repository->registered[0], testing::sampleDevice(fix));

    repository->registration = [](const Device&) {
        return std::unexpected(Failure::NetworkConnection::instance());
    };
    EXPECT_EQ(runAwaitable(useCase.invoke(RegisterHardwareParameters(testing::sampleDevice(fix))))
                  .error()
                  .failure(),
              Failure::NetworkConnection::instance());

    // An exception that is not a Failure is not converted: it stays an exception in the error and
    // rethrows as the original runtime_error.
    repository->registration = [](const Device&) -> testing::Result<std::vector<CheckWithConfigurations>> {
        throw std::runtime_error("database is locked");
    };
    const auto escaped = runAwaitable(useCase.invoke(RegisterHardwareParameters(testing::sampleDevice(fix))));
    ASSERT_FALSE(escaped.error().isFailure());
    EXPECT_THROW(std::rethrow_exception(escaped.error().exception()), std::runtime_error);
}

// The manager must learn that the registration failed: a failure the repository raises comes back as
// the failure result, as one it returns does.
TEST_F(UseCasesTest, RegistrationReturnsAFailureThatTheRepositoryRaises) {
    for (const FailurePtr& failure : {FailurePtr(Failure::NetworkConnection::instance()),
                                      FailurePtr(Failure::UnknownError::make("raised"))}) {
        // A fresh repository for every failure, so a raises set in an earlier pass cannot carry
        // over.
        auto repository = std::make_shared<FakeDeviceRepository>();
        repository->raises = failure;
        RegisterHardwareUseCase useCase(repository, pool.executor());

        const auto result =
            runAwaitable(useCase.invoke(RegisterHardwareParameters(testing::sampleDevice(fix))));

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().failure(), failure);
    }
}

TEST_F(UseCasesTest, SetUserIdStoresAnyTextTheEmptyOneIncluded) {
    // The real repository rather than a fake, so the test reads back what was actually stored.
    auto identifiers = std::make_shared<data::repository::DefaultIdentifiersRepository>();
    SetUserIdUseCase useCase(identifiers, pool.executor());

    EXPECT_TRUE(runAwaitable(useCase.invoke(SetUserIdUseCase::Params("user-7"))).has_value());
    EXPECT_EQ(identifiers->getIdentifiers().userId, "user-7");
    // Setting the empty text also succeeds, and afterwards the identifiers report isEmpty, so
    // setting "" clears the user.
    EXPECT_TRUE(runAwaitable(useCase.invoke(SetUserIdUseCase::Params(""))).has_value());
    EXPECT_TRUE(identifiers->getIdentifiers().isEmpty());
}

struct TextFormRow {
    const char* shows;
    // Computed while the table is built; shows labels the row in any mismatch message.
    std::string actual;
    std::string expected;
};

TEST(UseCaseParametersTest, TextForms) {
    // An empty CheckResult prints as status NOT_OK, durationMs -1 and triggeredBy NONE, as the
    // second row's expected text shows.
    const std::vector<TextFormRow> rows{
        {"checks to send, none", SendChecksForActionParameters({}, false).toString(),
         "SendChecksForActionParameters(checks=[], isForeground=false)"},
        {"checks to send, a passed one and an empty one",
         SendChecksForActionParameters(
             {CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, TriggeredBy::INIT},
              CheckResult::empty(CheckType::MULTIPLE_DISPLAYS)},
             true)
             .toString(),
         "SendChecksForActionParameters(checks=[ChecksResult(status=OK, type=MOCK_LOCATION_FLAGS, "
         "durationMs=0, hasError=NO, triggeredBy=INIT), ChecksResult(status=NOT_OK, type=MULTIPLE_DISPLAYS, "
         "durationMs=-1, hasError=NO, triggeredBy=NONE)], isForeground=true)"},
        {"user identifier", SetUserIdUseCase::Params("user 7").toString(), "Params(id=user 7)"},
        {"empty user identifier", SetUserIdUseCase::Params("").toString(), "Params(id=)"},
        {"device to register", RegisterHardwareParameters(Device::empty()).toString(),
         "RegisterHardwareParameters(device=" + Device::empty().toString() + ")"},
    };
    for (const auto& [shows, actual, expected] : rows) EXPECT_EQ(actual, expected) << shows;
}

TEST(UseCaseParametersTest, HashesFoldTheFieldsBy31) {
    const CheckResult first{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, TriggeredBy::INIT};
    const CheckResult second = CheckResult::empty(CheckType::OTHER);
    // A list hash starts at 1 and folds each element as h = 31*h + element, so two elements give
    // 31*(31*1 + first) + second.
    const std::size_t listHash = 31 * (31 * 1 + first.hash()) + second.hash();

    // The empty list hashes to 1 and the flag folds in as 1231 for true or 1237 for false, so ({},
    // true) gives 31*1 + 1231 = 1262.
    EXPECT_EQ(SendChecksForActionParameters({}, true).hash(), 31U * 1U + 1231U);
    EXPECT_EQ(SendChecksForActionParameters({}, false).hash(), 31U * 1U + 1237U);
    EXPECT_EQ(SendChecksForActionParameters({first, second}, false).hash(), 31 * listHash + 1237);
    // A single-field parameter hashes to its field's own hash, without any folding by 31.
    EXPECT_EQ(RegisterHardwareParameters(testing::sampleDevice(fix)).hash(),
              testing::sampleDevice(fix).hash());
    EXPECT_EQ(SetUserIdUseCase::Params("u").hash(), std::hash<std::string>{}("u"));
}

// Every field takes part: a different flag or list breaks equality, and the user text compares
// case-sensitively.
TEST(UseCaseParametersTest, EqualityIsFieldByField) {
    const CheckResult result = CheckResult::empty(CheckType::OTHER);
    EXPECT_EQ(SendChecksForActionParameters({result}, true), SendChecksForActionParameters({result}, true));
    EXPECT_NE(SendChecksForActionParameters({result}, true), SendChecksForActionParameters({result}, false));
    EXPECT_NE(SendChecksForActionParameters({result}, true), SendChecksForActionParameters({}, true));
    EXPECT_EQ(SetUserIdUseCase::Params("a"), SetUserIdUseCase::Params("a"));
    EXPECT_NE(SetUserIdUseCase::Params("a"), SetUserIdUseCase::Params("A"));
    EXPECT_EQ(RegisterHardwareParameters(testing::sampleDevice(fix)),
              RegisterHardwareParameters(testing::sampleDevice(fix)));
    EXPECT_NE(RegisterHardwareParameters(testing::sampleDevice(fix)),
              RegisterHardwareParameters(Device::empty()));
}

}  // namespace
}  // namespace com::kestro::shared::domain::usecase
