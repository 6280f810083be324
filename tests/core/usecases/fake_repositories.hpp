/*
 * Tests configure these doubles by assigning their public fields before an invocation and read the
 * recorded fields afterwards. Nothing is reset between calls, so the records keep growing across
 * invocations of the same double.
 */
#pragma once

// Scripted stand-ins for what the use cases reach: the three repositories and the system observer.
// Each records how it was called, and raises (throws) its `raises` failure when one is set. Not for
// overlapping calls: a test reads the records after the one invocation it started has ended.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kestro/core/failures/failure.hpp"
#include "kestro/core/ports/system_observer.hpp"
#include "kestro/core/usecases/checks_repository.hpp"
#include "kestro/core/usecases/device_repository.hpp"
#include "kestro/core/usecases/identifiers_repository.hpp"

namespace com::kestro::testing {

using shared::common::exceptions::Result;
using shared::common::models::CheckWithConfigurations;

class FakeDeviceRepository final : public shared::domain::repository::DeviceRepository {
  public:
    using Registration =
        std::function<Result<std::vector<CheckWithConfigurations>>(const shared::common::models::Device&)>;

    // By default registration succeeds with no checks; a test replaces it to script the answer for
    // a device.
    Registration registration = [](const auto&) { return std::vector<CheckWithConfigurations>{}; };
    // getID returns this as it stands, so a test can assign an error result to stand for an absent
    // identity.
    Result<std::string> storedId = std::string("device-0001");
    std::vector<shared::common::models::Device> registered;
    shared::common::exceptions::FailurePtr raises;

    boost::asio::awaitable<Result<std::vector<CheckWithConfigurations>>> registerDevice(
        shared::common::models::Device device) override {
        // The device is recorded before raises is checked, so a call that throws still appears in
        // registered.
        registered.push_back(device);
        if (raises) throw raises;
        co_return registration(device);
    }
    Result<std::string> getID() override {
        if (raises) throw raises;
        return storedId;
    }
};

class FakeChecksRepository final : public shared::domain::repository::ChecksRepository {
  public:
    struct Call {
        std::vector<shared::common::models::CheckResult> results;
        shared::common::models::TextMap metadata;
    };

    Result<view::tovik::CheckResponse> answer = view::tovik::CheckResponse("SAFE", "ticket-1");
    std::vector<Call> calls;
    shared::common::exceptions::FailurePtr raises;

    boost::asio::awaitable<Result<view::tovik::CheckResponse>> sendChecks(
        std::vector<shared::common::models::CheckResult> results,
        shared::common::models::TextMap deviceMetadata) override {
        // Recorded before raising, as in the device fake, so calls includes attempts that threw.
        calls.push_back({std::move(results), std::move(deviceMetadata)});
        if (raises) throw raises;
        co_return answer;
    }
};

/// Answers getIdentifiers from a script, one entry per call, repeating the last entry when it runs out.
class ScriptedIdentifiersRepository final : public shared::domain::repository::IdentifiersRepository {
  public:
    // The default script of one empty string answers every call with an empty user id.
    explicit ScriptedIdentifiersRepository(std::vector<std::string> answers = {""})
        : answers_(answers.begin(), answers.end()) {}

    // Replaces the whole remaining script with the one id, so every later call answers it.
    void setUserId(std::string id) override { answers_ = {std::move(id)}; }
    shared::common::models::Identifiers getIdentifiers() override {
        if (raises) throw raises;
        // The front entry is popped only while more than one remains, which is what keeps the last
        // entry answering every later call.
        const std::string answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        // Incremented after the raises check, so asked counts only calls that returned.
        ++asked;
        return shared::common::models::Identifiers(answer);
    }

    int asked = 0;
    shared::common::exceptions::FailurePtr raises;

  private:
    std::deque<std::string> answers_;
};

class FakeSystemObserver final : public shared::core::util::SystemObserver {
  public:
    explicit FakeSystemObserver(shared::common::models::BaseLocation location)
        : location_(std::move(location)) {}

    std::string getAppVersion() override { return "1.0"; }
    shared::common::models::BaseLocation getLocation() override {
        // Incremented before the raises check, so unlike asked this count includes calls that
        // threw; being atomic, it can be read from a thread other than the caller's.
        ++locationsAsked;
        if (raises) throw raises;
        return location_;
    }
    std::int64_t getFirstInstallTime() override { return 0; }
    std::int64_t getLastUpdateTime() override { return 0; }
    shared::common::models::OSType getOS() override { return shared::common::models::OSType::IOS; }

    std::atomic<int> locationsAsked{0};
    shared::common::exceptions::FailurePtr raises;

  private:
    shared::common::models::BaseLocation location_;
};

}  // namespace com::kestro::testing
