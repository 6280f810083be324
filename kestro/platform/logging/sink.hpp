#pragma once

#include "kestro/platform/logging/priority.hpp"

#include <exception>
#include <optional>
#include <string>

namespace com::kestro::platform::logging {

/// A destination of the facade's records. The facade calls a sink from whichever thread logs, possibly
/// from several at once, and even after the sink was removed (by a thread that took the list of sinks
/// just before), so a sink guards its own state. A sink should not throw: the facade drops what escapes.
class Sink {
  public:
    virtual ~Sink() = default;

    /// Whether the sink takes records of this level and tag; every record, unless a sink says otherwise.
    virtual bool isEnable(Priority priority, const std::optional<std::string>& tag) const;

    /// Writes one record. `throwable` is borrowed for the call only and may be null; `tag` and `message`
    /// may be absent.
    virtual void performLog(Priority priority, const std::optional<std::string>& tag,
                            const std::exception* throwable, const std::optional<std::string>& message) = 0;
};

}  // namespace com::kestro::platform::logging
