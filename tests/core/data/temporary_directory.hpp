/*
 * Makes a unique directory with mkdtemp and deletes it with everything inside on destruction;
 * copying is deleted, so only one object ever removes a given directory.
 */
#pragma once

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace com::kestro::testing {

class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is passed as a writable
        // buffer and copied into path_ afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() {
        std::error_code ignored;
        // Owner permissions are added back first so remove_all can enter directories a test made
        // unreadable; the error_code overloads keep cleanup from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace com::kestro::testing
