#include "kestro/contract/client/default_logger.hpp"

#include <cstdio>

namespace com::kestro::backend::client {

void DefaultLogger::log(const std::string& message) {
    // One write per line, so lines from concurrent calls do not mix.
    const std::string line = "HttpClient: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace com::kestro::backend::client
