/*
 * Each level function forwards its message to the process-wide facade with the matching priority,
 * no tag and no error. hasSinks reports whether the facade currently has any sink, so callers can
 * skip building text.
 */
#include "kestro/core/logging/log.hpp"

#include "kestro/platform/logging/facade.hpp"

namespace com::kestro::shared::log {

using platform::logging::Facade;
using platform::logging::Priority;

void verbose(std::string_view message) noexcept {
    Facade::shared().log(Priority::Verbose, message);
}
void debug(std::string_view message) noexcept {
    Facade::shared().log(Priority::Debug, message);
}
void info(std::string_view message) noexcept {
    Facade::shared().log(Priority::Info, message);
}
void warning(std::string_view message) noexcept {
    Facade::shared().log(Priority::Warning, message);
}
void error(std::string_view message) noexcept {
    Facade::shared().log(Priority::Error, message);
}

bool hasSinks() noexcept {
    return Facade::shared().hasSinks();
}

}  // namespace com::kestro::shared::log
