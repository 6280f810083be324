#pragma once

// The core's way to log: one record with no tag and no error through the process-wide logging facade.
// Until a sink is installed a call costs one atomic load and builds nothing; callers that assemble their
// text from parts first may skip that work when hasSinks() is false.

#include <string_view>

namespace com::kestro::shared::log {

void verbose(std::string_view message) noexcept;
void debug(std::string_view message) noexcept;
void info(std::string_view message) noexcept;
void warning(std::string_view message) noexcept;
void error(std::string_view message) noexcept;

/// Whether any sink is installed right now.
bool hasSinks() noexcept;

}  // namespace com::kestro::shared::log
