#pragma once

// A D-Bus bus that stops answering: a bus daemon behind which the location service hangs, or a socket
// that accepts connections and never completes the handshake.

#include <filesystem>
#include <string>
#include <thread>

namespace com::kestro::platform::testing {

/// Listens on a unix socket in a directory of the caller's and serves every connection on a thread of
/// its own until destroyed, which removes the socket. It reads everything a client sends and answers
/// only as `Silence` says.
class SilentBus {
  public:
    enum class Silence {
        /// Completes the handshake and answers the greeting (Hello), then never answers again.
        afterHello,
        /// Never answers at all, not even the handshake.
        fromTheStart,
    };

    SilentBus(const std::filesystem::path& directory, Silence silence);
    ~SilentBus();

    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    /// The bus's address, for $DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return address_; }

  private:
    void serve();

    Silence silence_;
    std::string address_;
    int listener_ = -1;
    int stop_ = -1;  // an eventfd that ends serve()
    std::thread server_;
};

}  // namespace com::kestro::platform::testing
