#pragma once

#include "kestro/platform/logging/priority.hpp"
#include "kestro/platform/logging/sink.hpp"
#include "kestro/support/snapshot_list.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace com::kestro::platform::logging {

/// The logging facade: a list of installed sinks, and records handed to each of them in turn.
///
/// Threads: every member may be called from any thread at any time. A record goes to the sinks installed
/// when its log() began, synchronously, on the logging thread, in the order the sinks were added; for
/// each, isEnable() then, when it answers true, performLog(). A sink that throws loses that one record;
/// the others still get it and log() itself never throws.
///
/// Cost: while no sink is installed a record goes nowhere and log() does one atomic load, without
/// formatting or allocating (callers that build their text first may ask hasSinks()).
class Facade {
  public:
    /// The process-wide facade. It is never destroyed, so threads that outlive main() can still log.
    /// When it is created it adds a sink to the task runtime's logger (runtime::runtimeLogSinks()) that
    /// hands it each of that logger's records, at the level of the same name, with no tag and no error:
    /// failed tasks and errors that escape a handler are then written only while logging is on, like
    /// every other record of the core.
    static Facade& shared();

    Facade() = default;
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    /// Installs `sink` after those already installed (twice if added twice).
    void addSink(std::shared_ptr<Sink> sink);

    /// Uninstalls every sink, whoever added it. A record being logged at that moment may still reach them.
    void removeAllSinks();

    bool hasSinks() const noexcept { return !sinks_.empty(); }

    /// A record with no tag and no error.
    void log(Priority priority, std::string_view message) noexcept;

    void log(Priority priority, const std::optional<std::string>& tag, const std::exception* throwable,
             const std::optional<std::string>& message) noexcept;

  private:
    support::SnapshotList<Sink> sinks_;
};

}  // namespace com::kestro::platform::logging
