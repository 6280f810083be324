#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>

namespace com::kestro::backend::client::testing {

/// Runs `operation` to its end on a fresh io_context of the calling thread and
/// returns its value (or rethrows what it threw). T need not be
/// default-constructible, unlike with co_spawn's own result.
template <class T>
T runAwaitable(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    std::optional<T> value;
    std::exception_ptr error;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { value.emplace(co_await std::move(operation)); },
        [&](std::exception_ptr escaped) { error = escaped; });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

}  // namespace com::kestro::backend::client::testing
