#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace com::kestro::platform::logging::testing {

/// A temporary file for a console sink to write to, read back whole by the test.
class ConsoleFile {
  public:
    ConsoleFile() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("no temporary file");
    }
    ~ConsoleFile() { std::fclose(file_); }
    ConsoleFile(const ConsoleFile&) = delete;
    ConsoleFile& operator=(const ConsoleFile&) = delete;

    std::FILE* stream() const { return file_; }

    /// Everything written so far.
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

  private:
    std::FILE* file_;
};

}  // namespace com::kestro::platform::logging::testing
