/*
 * Makes scratch locations for the benchmarks. ScratchDirectory creates a uniquely named directory
 * under a parent, the temp directory by default, and deletes it recursively when destroyed; it
 * cannot be copied, so only one owner deletes it. SupportDirectory always returns its fixed path,
 * so code that takes an ApplicationSupportDirectory can be pointed inside a scratch directory.
 */
#pragma once

// A temporary directory for benchmark databases, removed with everything in it,
// and an application-support directory pointing into it.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "kestro/platform/application_support/application_support_directory.hpp"

namespace com::kestro::bench {

class ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "kestro-bench-XXXXXX").string();
        // mkdtemp fills in the six X's in the string's own buffer, so afterwards pattern holds the
        // created path; on failure it throws instead of leaving path_ empty.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        // The error_code overload keeps the destructor from throwing, and a directory that is
        // already gone is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class SupportDirectory final : public platform::ApplicationSupportDirectory {
  public:
    explicit SupportDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path() const override { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace com::kestro::bench
