#include "tests/platform/location/silent_bus.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace com::kestro::platform::testing {

namespace {

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

std::size_t padded(std::size_t size, std::size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

/// A little-endian D-Bus message, written field by field with the protocol's alignment.
class MessageWriter {
  public:
    void align(std::size_t alignment) { bytes_.resize(padded(bytes_.size(), alignment), '\0'); }
    void byte(std::uint8_t value) { bytes_.push_back(char(value)); }
    void uint32(std::uint32_t value) {
        align(4);
        for (int i = 0; i < 4; ++i) byte(std::uint8_t(value >> (8 * i)));
    }
    void string(std::string_view text) {
        uint32(std::uint32_t(text.size()));
        bytes_.append(text);
        byte(0);
    }
    void signature(std::string_view text) {
        byte(std::uint8_t(text.size()));
        bytes_.append(text);
        byte(0);
    }
    /// A header field: a struct of its code and a variant of type `type`, whose value the caller writes.
    void field(std::uint8_t code, std::string_view type) {
        align(8);
        byte(code);
        signature(type);
    }
    std::string& bytes() { return bytes_; }

  private:
    std::string bytes_;
};

/// The bus daemon's answer to Hello (call serial `serial`): the connection's unique name.
std::string helloAnswer(std::uint32_t serial) {
    constexpr std::string_view uniqueName = ":1.1";
    MessageWriter body;
    body.string(uniqueName);

    MessageWriter message;
    message.byte('l');
    message.byte(2);  // a method return
    message.byte(0);
    message.byte(1);  // protocol version
    message.uint32(std::uint32_t(body.bytes().size()));
    message.uint32(1);  // its own serial
    message.uint32(0);  // the header fields' length, set below
    const std::size_t fieldsStart = message.bytes().size();
    message.field(5, "u");  // the serial it answers
    message.uint32(serial);
    message.field(6, "s");  // destination
    message.string(uniqueName);
    message.field(7, "s");  // sender
    message.string("org.freedesktop.DBus");
    message.field(8, "g");  // the body's signature
    message.signature("s");
    const auto fieldsLength = std::uint32_t(message.bytes().size() - fieldsStart);
    for (int i = 0; i < 4; ++i) message.bytes()[12 + i] = char(std::uint8_t(fieldsLength >> (8 * i)));
    message.align(8);
    return message.bytes() + body.bytes();
}

/// One client's connection: its handshake, then the first message it sends, which is Hello.
struct Connection {
    int fd;
    std::string received;
    bool handshakeDone = false;
    bool greeted = false;

    /// What to send back for what has come in so far.
    std::string answer() {
        std::string out;
        if (!handshakeDone) {
            // A nul byte first, then lines of text, the last of which is BEGIN.
            std::size_t end;
            while ((end = received.find("\r\n")) != std::string::npos) {
                const std::string line = received.substr(0, end);
                received.erase(0, end + 2);
                const std::string_view command =
                    std::string_view(line).substr(line.starts_with('\0') ? 1 : 0);
                if (command == "AUTH EXTERNAL") {
                    out += "DATA\r\n";  // asks for the identity, which the client's DATA line gives
                } else if (command.starts_with("AUTH") || command.starts_with("DATA")) {
                    out += "OK 0123456789abcdef0123456789abcdef\r\n";
                } else if (command.starts_with("NEGOTIATE_UNIX_FD")) {
                    out += "AGREE_UNIX_FD\r\n";
                } else if (command.starts_with("BEGIN")) {
                    handshakeDone = true;
                    break;
                } else {
                    out += "ERROR\r\n";
                }
            }
        }
        if (handshakeDone && !greeted && received.size() >= 16) {
            const std::size_t header = padded(16 + littleEndian32(received, 12), 8);
            if (received.size() >= header + littleEndian32(received, 4)) {
                out += helloAnswer(littleEndian32(received, 8));
                greeted = true;
            }
        }
        if (greeted) received.clear();  // read and never answered
        return out;
    }
};

}  // namespace

SilentBus::SilentBus(const std::filesystem::path& directory, Silence silence) : silence_(silence) {
    const std::string path = (directory / "silent_bus_socket").string();
    address_ = "unix:path=" + path;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener_ < 0 || stop_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        const int error = errno;
        if (listener_ >= 0) ::close(listener_);
        if (stop_ >= 0) ::close(stop_);
        throw std::system_error(error, std::generic_category(), "silent bus at " + path);
    }
    server_ = std::thread([this] { serve(); });
}

SilentBus::~SilentBus() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    server_.join();
    ::close(listener_);
    ::close(stop_);
    ::unlink(address_.substr(address_.find('=') + 1).c_str());
}

void SilentBus::serve() {
    pthread_setname_np(pthread_self(), "silent-bus");

    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> watched{{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Connection& connection : connections) watched.push_back({connection.fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
        if (watched[0].revents != 0) break;
        const std::size_t polled = connections.size();
        if (watched[1].revents != 0) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) connections.push_back(Connection{.fd = client, .received = {}});
        }
        for (std::size_t i = 0; i < polled; ++i) {
            if (watched[i + 2].revents == 0) continue;
            Connection& connection = connections[i];
            char buffer[4096];
            const ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(connection.fd);
                connection.fd = -1;
                continue;
            }
            connection.received.append(buffer, std::size_t(got));
            if (silence_ == Silence::fromTheStart) continue;
            const std::string out = connection.answer();
            // A client that closed first makes this fail with EPIPE, not end the test with SIGPIPE.
            if (!out.empty()) (void)!::send(connection.fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
    }
    for (const Connection& connection : connections) ::close(connection.fd);
}

}  // namespace com::kestro::platform::testing
