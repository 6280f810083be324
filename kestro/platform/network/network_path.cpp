/*
 * Renders a path for logs: "unsatisfied", or the stored type names joined by ", " inside brackets,
 * for example "satisfied [Wifi, Other]".
 */
#include "kestro/platform/network/network_path.hpp"

namespace com::kestro::platform {

std::string NetworkPath::toString() const {
    if (status == Status::Unsatisfied) return "unsatisfied";
    std::string text = "satisfied [";
    for (std::size_t i = 0; i < interfaceTypes.size(); ++i) {
        if (i > 0) text += ", ";
        text += support::name(interfaceTypes[i]);
    }
    return text + "]";
}

}  // namespace com::kestro::platform
