#pragma once

#include "kestro/contract/client/logger.hpp"

#include <memory>
#include <string>

namespace com::kestro::shared::di {

/// The HTTP client's request log, written into the SDK's log: each entry becomes one debug record of the
/// logging facade, with no tag and no error, so it reaches whatever sinks are installed at that moment
/// and nothing while none is. Stateless; safe from any thread.
class SdkLogger final : public backend::client::Logger {
  public:
    /// The process-wide instance, never destroyed.
    static const std::shared_ptr<SdkLogger>& shared();

    void log(const std::string& message) override;
    /// Whether a sink is installed.
    bool enabled() const noexcept override;
};

}  // namespace com::kestro::shared::di
