#pragma once

// A console whose lines a test reads back.

#include <sstream>
#include <string>
#include <vector>

#include "kestro/host/console.hpp"

namespace Tolvane::testing {

class ConsoleCapture {
  public:
    Console console{stream_};

    /// Every line printed so far, without line feeds.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

  private:
    std::ostringstream stream_;
};

}  // namespace Tolvane::testing
