/*
 * Holds either a failure or an exception_ptr in one variant and refuses null at construction
 * through checked, so raise and toString can rely on the held value being non-null.
 */
#include "kestro/core/failures/error.hpp"

#include <stdexcept>
#include <utility>

namespace com::kestro::shared::common::exceptions {
namespace {

template <class P>
P checked(P pointer, const char* what) {
    // For example, a null exception_ptr is refused with "Error needs an exception, got null".
    if (!pointer) throw std::invalid_argument(std::string("Error needs ") + what + ", got null");
    return pointer;
}

}  // namespace

FailurePtr Error::requireFailure(FailurePtr failure) {
    return checked(std::move(failure), "a failure");
}

Error::Error(std::exception_ptr exception) : value_(checked(std::move(exception), "an exception")) {}

FailurePtr Error::failure() const noexcept {
    const auto* failure = std::get_if<FailurePtr>(&value_);
    return failure ? *failure : nullptr;
}

std::exception_ptr Error::exception() const noexcept {
    const auto* exception = std::get_if<std::exception_ptr>(&value_);
    return exception ? *exception : nullptr;
}

void Error::raise() const {
    // A failure is thrown as the FailurePtr itself and not as a std::exception, so callers must
    // catch FailurePtr.
    if (isFailure()) throw std::get<FailurePtr>(value_);
    std::rethrow_exception(std::get<std::exception_ptr>(value_));
}

std::string Error::toString() const {
    if (isFailure()) return std::get<FailurePtr>(value_)->toString();
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(value_));
    } catch (const std::exception& error) {
        return error.what();
    } catch (const FailurePtr& failure) {
        return exceptions::toString(failure);
    } catch (...) {
        return "unknown error";
    }
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.toString();
}

}  // namespace com::kestro::shared::common::exceptions
