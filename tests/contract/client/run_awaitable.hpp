#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace com::kestro::backend::client::testing {

/// Runs `operation` to its end on a fresh io_context of the calling thread and
/// returns its value (or rethrows what it threw).
template <class T>
T runAwaitable(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.run();
    return result.get();
}

}  // namespace com::kestro::backend::client::testing
