#pragma once

// How the host layer's progress lines show an optional text: Optional("...") or nil.

#include <optional>
#include <string>
#include <string_view>

namespace Tolvane {

/// `text` between double quotes, with quotes, backslashes and control characters escaped by a
/// backslash (\", \\, \n, \r, \t, \0, others as \u{1b}); other bytes copied as they are.
std::string quotedLiteral(std::string_view text);

/// Optional("<quotedLiteral>") when present, nil when absent.
std::string optionalDebugText(const std::optional<std::string>& text);

}  // namespace Tolvane
