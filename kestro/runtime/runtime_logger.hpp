#pragma once

// The task runtime's own logger, for what escapes a task or a handler.

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace com::kestro::runtime {

/// The logger ("kestro-runtime") through which the runtime reports failed tasks and errors that escape
/// a handler. The pools' threads are never joined, so they may still log while the process exits, after
/// spdlog's registry and default logger have been destroyed. This logger and its sinks are therefore
/// created on first use and never destroyed, and they stay out of spdlog's registry (so spdlog's global
/// level, pattern and shutdown do not reach them). Its lines go to standard output; its level starts at
/// info. Thread-safe.
spdlog::logger& runtimeLogger();

/// The runtime logger's sinks: add a sink to receive its lines as well (a test, the SDK's log) and
/// remove it when done. A sink is held until it is removed, so one that stays must not depend on
/// anything that is destroyed at exit.
spdlog::sinks::dist_sink_mt& runtimeLogSinks();

}  // namespace com::kestro::runtime
