#pragma once

// Where the host layer's "SDK: " progress lines go.

#include <initializer_list>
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
    /// The lines in order, in one write: nothing printed meanwhile comes between them.
    void print(std::initializer_list<std::string_view> lines);

    /// Standard output; process-wide, never destroyed.
    static Console& standard();

  private:
    std::mutex mutex_;
    std::ostream& out_;
};

}  // namespace Tolvane
