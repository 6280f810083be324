#pragma once

// The abstract check that a detect-all pass runs, timed by the core.

#include <boost/asio/awaitable.hpp>

#include "kestro/core/models/check_result.hpp"
#include "kestro/core/models/check_type.hpp"
#include "kestro/core/models/text_map.hpp"
#include "kestro/core/models/triggered_by.hpp"
#include "kestro/runtime/clock.hpp"

namespace com::kestro::shared::common::interfaces {

/// One check. A platform subclass supplies `type`, `configurations` and `detect`; the core selects
/// operations by `runtimeCheck` and runs them through `invoke`. Only constructible as the base of a
/// concrete check.
///
/// `detect` may be invoked again while an earlier invocation still runs (passes overlap), so it must
/// allow that. `type` and `configurations` are plain fields, written once before the operation joins
/// the manager's list.
class CheckOperation {
  public:
    virtual ~CheckOperation() = default;
    CheckOperation(const CheckOperation&) = delete;
    CheckOperation& operator=(const CheckOperation&) = delete;

    /// The kind of check that the operation reports.
    virtual models::CheckType type() const = 0;

    /// True: the operation runs in every pass; false: only in a pass triggered by INIT.
    virtual bool runtimeCheck() const { return runtimeCheck_; }

    /// Settings that tune the detection, given by whoever builds the operation (the host passes the
    /// map of its own check list); the core only keeps them.
    virtual const models::TextMap& configurations() const = 0;
    virtual void setConfigurations(models::TextMap configurations) = 0;

    /// The check itself. It reports its own problems inside the result (status false and an error
    /// text) rather than throwing; the `durationMs` it returns is replaced by `invoke`.
    virtual boost::asio::awaitable<models::CheckResult> detect(models::TriggeredBy triggeredBy) = 0;

    /// Runs `detect` on the I/O pool and returns its result with `durationMs` set to the wall-clock
    /// milliseconds measured around the switch to the pool and back (low 32 bits); every other field is
    /// what `detect` returned. An error thrown by `detect` passes through. Callable from any task.
    boost::asio::awaitable<models::CheckResult> invoke(models::TriggeredBy triggeredBy);

    /// The same, timed by `clock` instead of the system's real-time clock (tests give a manual one);
    /// `clock` must outlive the invocation.
    boost::asio::awaitable<models::CheckResult> invoke(models::TriggeredBy triggeredBy,
                                                       const runtime::Clock& clock);

  protected:
    CheckOperation() = default;

  private:
    bool runtimeCheck_ = false;
};

}  // namespace com::kestro::shared::common::interfaces
