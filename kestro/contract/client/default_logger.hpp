#pragma once

#include "kestro/contract/client/logger.hpp"

namespace com::kestro::backend::client {

/// Writes each message to standard output as one line after the label "HttpClient: ".
class DefaultLogger final : public Logger {
  public:
    void log(const std::string& message) override;
};

}  // namespace com::kestro::backend::client
