#pragma once

// Folders for what only the user who runs the application may read.

#include <filesystem>
#include <system_error>

namespace com::kestro::platform {

/// Creates `directory` and each of its missing parents with access for the owner alone (0700, whatever
/// the umask); directories that exist already are left as they are. Sets `error` when one cannot be
/// created (a plain file or a FIFO in the way, no permission) and leaves it clear otherwise.
void createPrivateDirectories(const std::filesystem::path& directory, std::error_code& error);

}  // namespace com::kestro::platform
