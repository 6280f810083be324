#pragma once

// The user's base directories as the XDG base directory rules give them, and the folder an application
// takes inside one.

#include <filesystem>
#include <string>

namespace com::kestro::platform {

/// The directory named by the environment variable `xdgVariable` (XDG_DATA_HOME, XDG_CONFIG_HOME) when it
/// holds an absolute path, else `fallback` under the home directory ($HOME when absolute, else the user
/// database's entry). Throws std::runtime_error when the user has no home directory.
std::filesystem::path userBaseDirectory(const char* xdgVariable, const std::filesystem::path& fallback);

/// The application's folder name: `applicationId` made into exactly one path component (separators and
/// NULs replaced), or the running executable's name when it is empty, "." or "..".
std::string applicationFolderName(std::string applicationId);

}  // namespace com::kestro::platform
