#pragma once

#include "contract/client/http_request.hpp"

#include <string>

namespace com::kestro::backend::client {

/// A complete answer: the final status, its headers in arrival order and the
/// whole body.
struct HttpResponse {
    long status = 0;
    HeaderList headers;
    std::string body;

    bool operator==(const HttpResponse&) const = default;
};

}  // namespace com::kestro::backend::client
