/*
 * Stands in for the backend client and the connectivity source in tests. FakeApiService logs every
 * register and check call with its arguments and answers through a replaceable function, while
 * FakeConnectivityMonitor reports a flag the test sets and counts how often it was asked. One
 * mutex guards both answers and both logs, so tests may swap answers or read logs while calls run
 * on other threads.
 */
#pragma once

// A scripted backend behind the ApiService interface, and a connectivity monitor that tests flip.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "kestro/contract/client/api_service.hpp"
#include "kestro/core/data/network/connectivity_monitor.hpp"

namespace com::kestro::testing {

class FakeApiService final : public backend::client::ApiService {
  public:
    using DeviceParams = backend::client::DeviceParams;
    using TextMap = view::TextMap;
    using CheckResults = std::vector<view::tovik::CheckResult>;
    using RegisterAnswer = std::function<backend::client::ApiResult<view::tovik::DeviceResponse>(
        const DeviceParams&, const TextMap&)>;
    using CheckAnswer = std::function<backend::client::ApiResult<view::tovik::CheckResponse>(
        const CheckResults&, const TextMap&)>;

    struct RegisterCall {
        DeviceParams params;
        TextMap metadata;
    };
    struct CheckCall {
        CheckResults checks;
        TextMap metadata;
    };

    /// Until told otherwise, registration answers the identity "device-0001" with an empty recipe and a
    /// check answers SAFE with the ticket "ticket-1".
    FakeApiService()
        : registerAnswer_([](const DeviceParams&, const TextMap&) {
              return view::tovik::DeviceResponse("device-0001", {});
          }),
          checkAnswer_([](const CheckResults&, const TextMap&) {
              return view::tovik::CheckResponse("SAFE", "ticket-1");
          }) {}

    void answerRegister(RegisterAnswer answer) {
        std::lock_guard lock(mutex_);
        registerAnswer_ = std::move(answer);
    }
    void answerCheck(CheckAnswer answer) {
        std::lock_guard lock(mutex_);
        checkAnswer_ = std::move(answer);
    }

    // Returns a copy taken under the lock, so the caller can index it while further calls are
    // still being logged.
    std::vector<RegisterCall> registerCalls() const {
        std::lock_guard lock(mutex_);
        return registerCalls_;
    }
    std::vector<CheckCall> checkCalls() const {
        std::lock_guard lock(mutex_);
        return checkCalls_;
    }

    boost::asio::awaitable<backend::client::ApiResult<view::tovik::DeviceResponse>> registerDevice(
        DeviceParams params, TextMap metadata) override {
        RegisterAnswer answer;
        {
            std::lock_guard lock(mutex_);
            registerCalls_.push_back({params, metadata});
            // The answer is copied under the lock and invoked after the lock is released, so an
            // answer that reads the call log or swaps an answer does not deadlock on the
            // non-recursive mutex.
            answer = registerAnswer_;
        }
        // The call is logged before the answer runs, so it stays recorded even when the answer
        // throws.
        co_return answer(params, metadata);
    }

    boost::asio::awaitable<backend::client::ApiResult<view::tovik::CheckResponse>> check(
        CheckResults checks, TextMap metadata) override {
        CheckAnswer answer;
        {
            std::lock_guard lock(mutex_);
            checkCalls_.push_back({checks, metadata});
            answer = checkAnswer_;
        }
        co_return answer(checks, metadata);
    }

  private:
    mutable std::mutex mutex_;
    RegisterAnswer registerAnswer_;
    CheckAnswer checkAnswer_;
    std::vector<RegisterCall> registerCalls_;
    std::vector<CheckCall> checkCalls_;
};

class FakeConnectivityMonitor final : public shared::common::util::ConnectivityMonitor {
  public:
    bool isConnected() const override {
        // Counted on every call, so tests can check that callers ask anew rather than reuse an
        // earlier answer.
        asked_.fetch_add(1);
        return connected_.load();
    }
    void setConnected(bool connected) { connected_.store(connected); }
    int asked() const { return asked_.load(); }

  private:
    // Starts connected, so a fresh fake lets calls through.
    std::atomic<bool> connected_{true};
    mutable std::atomic<int> asked_{0};
};

}  // namespace com::kestro::testing
