/*
 * Gives ApiFailure a text form wrapping the error body's own text, which stream output also
 * writes.
 */
#include "kestro/contract/client/api_failure.hpp"

namespace com::kestro::backend::client {

std::string ApiFailure::toString() const {
    return "ApiFailure(error=" + error.toString() + ")";
}

std::ostream& operator<<(std::ostream& out, const ApiFailure& failure) {
    return out << failure.toString();
}

}  // namespace com::kestro::backend::client
