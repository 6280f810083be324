#pragma once

#include "kestro/contract/client/http_request.hpp"

#include <cstddef>
#include <string>

namespace com::kestro::backend::client {

/// The longest answer body an engine reads. The backend's answers are small
/// (a recipe, a verdict); a longer one fails the call as soon as it passes
/// the limit, so that no peer can fill the host's memory.
inline constexpr std::size_t kMaxResponseBodySize = std::size_t{4} << 20;

/// A complete answer: the final status, its headers in arrival order and the
/// whole body.
struct HttpResponse {
    long status = 0;
    HeaderList headers;
    std::string body;

    bool operator==(const HttpResponse&) const = default;
};

}  // namespace com::kestro::backend::client
