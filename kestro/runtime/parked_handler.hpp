#pragma once

// Building blocks for asynchronous operations of our own whose completion handlers wait in a list until
// another thread releases them (stream subscribers and emitters, manual-clock delays).

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestro/support/move_only_function.hpp"

namespace com::kestro::runtime {

/// A waiting operation's completion: called once with the outcome, it posts the handler to the handler's
/// own executor (never running it inline), so a waiter always continues where it waited. While parked it
/// counts as outstanding work of that executor.
using ParkedHandler = support::MoveOnlyFunction<void(boost::system::error_code)>;

template <class Handler>
ParkedHandler park(Handler handler) {
    static_assert(!std::is_same_v<Handler, ParkedHandler>, "the handler is parked already");
    auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                        boost::asio::execution::outstanding_work.tracked);
    return [handler = std::move(handler), executor](boost::system::error_code error) mutable {
        boost::asio::post(executor, boost::asio::append(std::move(handler), error));
    };
}

/// Completions to run once the lock that guarded their list is released. Declared before the lock
/// guard, it runs them on leaving the scope, after the lock is released, in the order added.
class Resumptions {
  public:
    void add(ParkedHandler handler, boost::system::error_code error = {}) {
        if (!first_) {
            first_.emplace(std::move(handler), error);
        } else {
            rest_.emplace_back(std::move(handler), error);
        }
    }

    ~Resumptions() {
        if (!first_) return;
        first_->first(first_->second);
        for (auto& [handler, error] : rest_) handler(error);
    }

  private:
    using Item = std::pair<ParkedHandler, boost::system::error_code>;
    // Most lists resume one waiter: it is held here, so that it costs no allocation.
    std::optional<Item> first_;
    std::vector<Item> rest_;
};

/// Calls `onCancel()` when the handler's cancellation slot (if it has one) receives any cancellation
/// request. `onCancel` runs on the thread that emits the request and must tolerate a waiter that has
/// already been resumed.
template <class Handler, class OnCancel>
void whenCancelled(Handler& handler, OnCancel onCancel) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (!slot.is_connected()) return;
    slot.assign([onCancel = std::move(onCancel)](boost::asio::cancellation_type type) mutable {
        if ((type & boost::asio::cancellation_type::all) != boost::asio::cancellation_type::none) onCancel();
    });
}

}  // namespace com::kestro::runtime
