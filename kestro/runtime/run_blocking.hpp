#pragma once

// Bridge from a plain thread into the coroutine world.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <utility>

namespace com::kestro::runtime {

/// Runs `task` on `executor` and blocks the calling thread until it ends, returning its result or
/// rethrowing its error. Never call it from a thread of `executor` (or of a pool it waits on): that
/// thread would wait for itself.
template <class Executor, class T>
T runBlocking(const Executor& executor, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

}  // namespace com::kestro::runtime
