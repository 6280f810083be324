#pragma once

// The task runtime's own logger, for what escapes a task or a handler.

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace com::kestro::runtime {

/// The logger ("kestro-runtime") through which the runtime reports failed tasks and errors that escape
/// a handler. The pools' threads are never joined, so they may still log while the process exits, after
/// spdlog's registry and default logger have been destroyed. This logger and its sinks are therefore
/// created on first use and never destroyed, and they stay out of spdlog's registry (so spdlog's global
/// level, pattern and shutdown do not reach them). It has no sink of its own and writes nothing until one
/// is added to runtimeLogSinks(): the SDK's logging facade adds one when it is created, so the runtime's
/// records reach the host only through the facade, while logging is on. Its level starts at info. A text
/// from outside (an error's what()) is logged with its control characters escaped. Thread-safe.
spdlog::logger& runtimeLogger();

/// The runtime logger's sinks: add a sink to receive its records (a test, the SDK's logging facade) and
/// remove it when done. The sinks are called one at a time, under this sink's own lock. A sink is held
/// until it is removed, so one that stays must not depend on anything that is destroyed at exit.
spdlog::sinks::dist_sink_mt& runtimeLogSinks();

}  // namespace com::kestro::runtime
