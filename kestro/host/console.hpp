#pragma once

// Where the host layer's "SDK: " progress lines go.

#include <mutex>
#include <ostream>
#include <string_view>

namespace Tolvane {

/// Writes each line whole, ended by a line feed and flushed, so lines printed from several threads
/// never interleave. The host layer prints always, whatever the core's logging switch says.
class Console {
  public:
    explicit Console(std::ostream& out) : out_(out) {}

    void print(std::string_view line);

    /// Standard output; process-wide, never destroyed.
    static Console& standard();

  private:
    std::mutex mutex_;
    std::ostream& out_;
};

}  // namespace Tolvane
