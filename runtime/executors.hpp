#pragma once

// The three process-wide executors of the SDK.

#include <cstddef>

#include "runtime/worker_pool.hpp"

namespace com::kestro::runtime {

/// Process-wide executors, each created on first use and kept until the process ends (never destroyed,
/// so no task outlives the pool it runs on during static destruction).
///
/// - main: one thread named "kestro-main" that stands in for the application's main thread. The SDK
///   manager's bookkeeping, stream collection and observer callbacks are confined to it.
/// - background: a small pool ("kestro-bg-<i>") on which the request object emits into its streams.
/// - io: the pool ("kestro-io-<i>") for detections, database work and network calls.
class Executors {
  public:
    using Executor = WorkerPool::executor_type;

    /// Emissions only hand a value to a stream and wait without holding a thread, so two threads are
    /// enough for concurrent requests.
    static constexpr std::size_t backgroundThreads = 2;
    /// Work on this pool may block a thread (SQLite with its busy timeout, a detection); passes start
    /// every 5000 ms and may overlap while a slow submission is outstanding, so eight threads leave
    /// room for several overlapping passes without growing with the machine.
    static constexpr std::size_t ioThreads = 8;

    static Executor main();
    static Executor background();
    static Executor io();
};

}  // namespace com::kestro::runtime
