#pragma once

#include "kestro/contract/client/http_request.hpp"
#include "kestro/contract/client/http_response.hpp"

#include <boost/asio/awaitable.hpp>

namespace com::kestro::backend::client {

/// Sends one request and reads the whole answer. Any status is an answer; a
/// call that gets none throws: TransportError (also for a body that passes
/// kMaxResponseBodySize), std::invalid_argument for a request the engine
/// refuses, boost::system::system_error with operation_aborted when the
/// awaiting task is cancelled. A request with a header that checkHeader()
/// refuses is never sent: the call throws its std::invalid_argument.
/// Implementations serve concurrent calls and run each on the awaiting task's
/// executor.
class HttpEngine {
  public:
    virtual ~HttpEngine() = default;

    virtual boost::asio::awaitable<HttpResponse> send(HttpRequest request) = 0;
};

}  // namespace com::kestro::backend::client
