/*
 * Wraps an internal failure in a std::runtime_error whose what() is the failure's text form.
 */
#include "kestro/core/failures/kestro_exception.hpp"

#include <utility>

namespace com::kestro::shared::common::exceptions {
namespace {

const FailurePtr& checked(const FailurePtr& failure) {
    if (!failure) throw std::invalid_argument("KestroException needs a failure, got null");
    return failure;
}

}  // namespace

// checked() runs in the base initialiser, before the failure is moved into failure_.
KestroException::KestroException(FailurePtr failure)
    : std::runtime_error(checked(failure)->toString()), failure_(std::move(failure)) {}

}  // namespace com::kestro::shared::common::exceptions
