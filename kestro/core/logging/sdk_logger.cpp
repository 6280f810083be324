/*
 * Forwards the HTTP client's log entries as debug records and reports itself enabled only while a
 * sink is installed. The instance is allocated on the heap and never freed, so it outlives static
 * destruction.
 */
#include "kestro/core/logging/sdk_logger.hpp"

#include "kestro/core/logging/log.hpp"

namespace com::kestro::shared::di {

const std::shared_ptr<SdkLogger>& SdkLogger::shared() {
    static const auto* const instance = new std::shared_ptr<SdkLogger>(std::make_shared<SdkLogger>());
    return *instance;
}

void SdkLogger::log(const std::string& message) {
    shared::log::debug(message);
}

bool SdkLogger::enabled() const noexcept {
    return shared::log::hasSinks();
}

}  // namespace com::kestro::shared::di
