#pragma once

#include "kestro/platform/log_framework/logger.hpp"
#include "kestro/platform/log_framework/udp_socket.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace com::kestro::platform::log_framework {

/// Sends each message as one RFC 5424 line (see syslog_line.hpp) in one UDP datagram to a log service.
///
/// Settings start as host "127.0.0.1", port 514 (the machine's own syslog daemon), TCP and TLS off, no
/// machine or program name, and may change at any time from any thread.
///
/// The logging thread never waits for the network: a datagram goes out with a non-blocking send, and a
/// host name is resolved on a short-lived thread of its own. Lines logged while a name resolves wait
/// for it in a bounded queue; when the name does not resolve they are dropped, and later lines are
/// dropped without trying again until kRetryAfter has passed. A numeric host needs no resolution.
/// Every line that does not leave (no address, a full queue, a send the kernel refuses, a port outside
/// 1..65535, TCP or TLS asked for, which this logger does not offer) is counted in dropped(); nothing
/// is ever thrown to the logging thread.
class RemoteSyslogLogger final : public Logger {
  public:
    /// Turns a host and port into an address; it may block (it runs off the logging thread).
    using Resolver = std::function<std::optional<SocketAddress>(const std::string& host, std::uint16_t port)>;

    struct Settings {
        std::string host = "127.0.0.1";
        unsigned port = 514;
        bool tcp = false;
        bool tls = false;
        std::optional<std::string> machineName;
        std::optional<std::string> programName;
        bool operator==(const Settings&) const = default;
    };

    static constexpr std::chrono::seconds kRetryAfter{10};
    static constexpr std::size_t kMaxWaitingLines = 256;

    /// The process-wide instance, never destroyed (threads that outlive main() may still log).
    static const std::shared_ptr<RemoteSyslogLogger>& shared();

    explicit RemoteSyslogLogger(Resolver resolver = resolveUdp);
    ~RemoteSyslogLogger() override;

    void setHost(std::string host);
    void setPort(unsigned port);
    void setTcp(bool enabled);
    void setTls(bool enabled);
    /// Sent as each line's HOSTNAME.
    void setMachineName(std::optional<std::string> name);
    /// Sent as each line's APP-NAME.
    void setProgramName(std::optional<std::string> name);
    Settings settings() const;

    void logMessage(const LogMessage& message) noexcept override;

    /// Lines handed to the kernel, and lines lost on this side, since construction.
    std::uint64_t sent() const noexcept;
    std::uint64_t dropped() const noexcept;

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with a resolution in flight, which may outlive the logger
};

}  // namespace com::kestro::platform::log_framework
