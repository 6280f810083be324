#pragma once

// The host module's version constants. Nothing in the SDK reads them; a host may.

#include <string_view>

namespace Tolvane {

inline constexpr double TolvaneVersionNumber = 1.0;
inline constexpr std::string_view TolvaneVersionString = "@(#)PROGRAM:Tolvane  PROJECT:Tolvane-1\n";

}  // namespace Tolvane
