#pragma once

// The verdict a host's check completion receives: the host's Tolvane::Action. The core's verdict enumeration,
// which this one is made from, is kestro/core/models/action.hpp.

#include <string>
#include <utility>

#include "kestro/host/action_type.hpp"

namespace Tolvane {

/// One delivered verdict and the backend's ticket for it as its signature. Every delivery makes a new
/// object, so it has identity rather than value semantics: no copies, no equality. Only the host layer
/// creates one; the host reads and may overwrite both fields, which nothing in the SDK touches again
/// after the completion call.
class Action {
  public:
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    ActionType actionType;
    std::string signature;

  private:
    friend class CheckObserver;

    Action(ActionType type, std::string ticket) : actionType(type), signature(std::move(ticket)) {}
};

}  // namespace Tolvane
