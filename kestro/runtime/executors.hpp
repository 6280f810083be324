#pragma once

// The three process-wide executors of the SDK.

#include <cstddef>

#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {

/// Process-wide executors, each created on first use and kept until the process ends (never destroyed,
/// so no task outlives the pool it runs on during static destruction).
///
/// - main: one thread named "kestro-main" that stands in for the application's main thread. The SDK
///   manager's bookkeeping, stream collection, delays and observer callbacks are confined to it.
/// - background: a pool ("kestro-bg", or "kestro-bg-<i>" with several threads) on which the request object
/// emits into its streams.
/// - io: the pool ("kestro-io-<i>") for detections, database work and network calls.
class Executors {
  public:
    using Executor = WorkerPool::executor_type;

    // The SDK runs at most 7 threads of its own: these pools, started on their first use, and the location
    // source's thread; choosing the location source starts none. The HTTP engine has a thread that starts
    // only when backend calls wait on several execution contexts at once; the SDK's own calls all wait on
    // the I/O pool, whose reactor waits on their sockets, so they start none. Each pool is sized by what
    // may block in it.

    /// Emissions only hand a value to a stream and wait without holding a thread, so one thread serves
    /// every request. The one wait here is brief and happens once: a location source that found no
    /// location service is closed here, which waits for that source's own thread, never for the bus.
    static constexpr std::size_t backgroundThreads = 1;
    /// What blocks a thread here is SQLite (a write waits up to its busy timeout for another writer), the
    /// user defaults' write of their file (one fsync) and a detection that reads a platform fact; network
    /// calls hold none: this pool's own reactor waits on their sockets.
    /// Passes start every 5000 ms and may overlap while a submission is outstanding; four threads let a
    /// blocked write, a read and the detections of two passes proceed at once.
    static constexpr std::size_t ioThreads = 4;

    static Executor main();
    static Executor background();
    static Executor io();
};

}  // namespace com::kestro::runtime
