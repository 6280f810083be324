/*
 * Builds, hashes and prints the submission parameters from one pass's results and its foreground
 * flag.
 */
#include "kestro/core/usecases/send_checks_for_action_parameters.hpp"

#include <utility>

#include "kestro/core/usecases/parameter_hash.hpp"

namespace com::kestro::shared::domain::usecase {

SendChecksForActionParameters::SendChecksForActionParameters(std::vector<common::models::CheckResult> checks,
                                                             bool isForeground)
    : checks(std::move(checks)), isForeground(isForeground) {}

std::size_t SendChecksForActionParameters::hash() const {
    // The hash is 31 times the list's fold (which starts from 1), plus 1231 when in the foreground
    // or 1237 otherwise.
    return parameterHash(checks, isForeground);
}

std::string SendChecksForActionParameters::toString() const {
    // An empty results list prints as [].
    return "SendChecksForActionParameters(checks=" + common::models::listText(checks) +
           ", isForeground=" + (isForeground ? "true" : "false") + ")";
}

}  // namespace com::kestro::shared::domain::usecase
