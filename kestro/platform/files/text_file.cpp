#include "kestro/platform/files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace com::kestro::platform {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer; the check
    // below then refuses it, and a regular file reads as it would without the flag.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // sysfs and /proc report no size, so the file is read until end of file whatever stat says.
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return content;
        if (content.size() + static_cast<std::size_t>(count) > limit) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    auto content = readTextFile(path);
    if (!content) return std::nullopt;
    const std::string_view text(*content);
    return std::string(trimmed(text.substr(0, text.find('\n'))));
}

}  // namespace com::kestro::platform
