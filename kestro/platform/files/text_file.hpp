#pragma once

// Reading the small text files through which Linux publishes facts (/etc/os-release, sysfs
// attributes, /proc entries). Every read opens the file afresh; nothing is cached.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace com::kestro::platform {

/// The whole file, or nothing when it cannot be opened or read, is not a regular file (a FIFO, a
/// device or a directory, which could block the reader or never end) or is longer than `limit` bytes
/// (sysfs and /proc files are small; a longer one is not the file that was meant).
std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t limit = 64 * 1024);

/// The file's first line without its line feed and without surrounding blanks, the form in which
/// sysfs attributes hold one value.
std::optional<std::string> readFirstLine(const std::filesystem::path& path);

}  // namespace com::kestro::platform
