#pragma once

// Fixture files for the platform's readers: a temporary directory laid out like the system's.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "tests/core/data/temporary_directory.hpp"

namespace com::kestro::testing {

class FixtureTree {
  public:
    const std::filesystem::path& root() const { return directory_.path(); }

    /// Writes `content` to `relative` under the root, creating the directories on the way.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
        return path;
    }

    std::filesystem::path mkdir(const std::filesystem::path& relative) const {
        const auto path = root() / relative;
        std::filesystem::create_directories(path);
        return path;
    }

  private:
    TemporaryDirectory directory_;
};

}  // namespace com::kestro::testing
