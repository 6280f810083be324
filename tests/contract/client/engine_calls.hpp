#pragma once

// Requests and server scripts that the HTTP engine's tests share.

#include "kestro/contract/client/http_request.hpp"
#include "tests/contract/client/raw_server.hpp"

#include <string>
#include <utility>

namespace com::kestro::backend::client::testing {

inline HttpRequest post(const std::string& url, std::string body = "{}") {
    return HttpRequest{"POST", url, {}, "application/json", std::move(body)};
}

// Holds a request to "/hold" until the server stops; answers any other at once.
inline void holdOrAnswer(RawServer& server, int socket, const std::string& request) {
    if (request.starts_with("POST /hold")) {
        server.holdUntilStopped();
    } else {
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    }
}

}  // namespace com::kestro::backend::client::testing
