#pragma once

#include <string>
#include <string_view>

namespace com::kestro::platform {

/// Appends `text` as a JSON string: quoted, with quotes, backslashes and control characters escaped.
/// Other bytes are copied as they are.
void appendJsonText(std::string& out, std::string_view text);

}  // namespace com::kestro::platform
