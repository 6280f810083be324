/*
 * Gives a Failure its text by visiting whichever member the variant holds, and streams that text.
 */
#include "kestro/contract/client/failure.hpp"

namespace com::kestro::backend::client {

std::string toString(const Failure& failure) {
    return std::visit([](const auto& member) { return member.toString(); }, failure);
}

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << toString(failure);
}

}  // namespace com::kestro::backend::client
