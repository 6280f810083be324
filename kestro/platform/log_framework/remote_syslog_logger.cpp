#include "kestro/platform/log_framework/remote_syslog_logger.hpp"

#include "kestro/platform/log_framework/syslog_line.hpp"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace com::kestro::platform::log_framework {
namespace {

using Clock = std::chrono::steady_clock;

// What a logging thread needs to send, fixed for one configuration; replaced, never changed.
struct Channel {
    std::string senderFields;
    bool deliverable = false;                 // a transport and port this logger can send with
    std::shared_ptr<const UdpSocket> socket;  // null until the host is resolved
};

bool deliverable(const RemoteSyslogLogger::Settings& settings) {
    return !settings.tcp && !settings.tls && settings.port >= 1 && settings.port <= 65535 &&
           !settings.host.empty();
}

}  // namespace

struct RemoteSyslogLogger::State {
    explicit State(Resolver resolver) : resolver(std::move(resolver)) { publish(nullptr); }

    const Resolver resolver;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> dropped{0};

    mutable std::mutex mutex;  // guards every member below
    Settings settings;
    std::shared_ptr<const Channel> channel;
    std::uint64_t generation = 0;  // of the host and port; a resolution of an older one is ignored
    bool resolving = false;
    Clock::time_point retryAt{};
    std::deque<std::string> waiting;  // lines logged while the host resolves

    std::shared_ptr<const Channel> currentChannel() const {
        std::lock_guard lock(mutex);
        return channel;
    }

    // The following run with `mutex` held.

    void publish(std::shared_ptr<const UdpSocket> socket) {
        channel = std::make_shared<const Channel>(Channel{
            syslogSenderFields(settings.machineName, settings.programName, static_cast<long>(getpid())),
            deliverable(settings), std::move(socket)});
    }

    void addressChanged() {
        ++generation;
        resolving = false;
        retryAt = {};
        publish(nullptr);
    }

    void holdUntilResolved(std::string line) {
        if (waiting.size() >= kMaxWaitingLines) {
            ++dropped;
            return;
        }
        waiting.push_back(std::move(line));
    }

    void giveUpUntilRetry() {
        retryAt = Clock::now() + kRetryAfter;
        dropped += waiting.size();
        waiting.clear();
    }

    // Without the lock again.

    void send(const Channel& ready, std::string_view line) noexcept {
        if (ready.socket->send(line))
            ++sent;
        else
            ++dropped;
    }

    // A line for which the channel had no socket yet: find the address, or wait for it, or drop.
    static void sendUnresolved(const std::shared_ptr<State>& self, const std::string& line) {
        std::shared_ptr<const Channel> ready;
        {
            std::lock_guard lock(self->mutex);
            if (self->channel->socket) {
                ready = self->channel;  // resolved in the meantime
            } else if (!self->channel->deliverable || Clock::now() < self->retryAt) {
                ++self->dropped;
            } else if (self->resolving) {
                self->holdUntilResolved(line);
            } else {
                const auto port = static_cast<std::uint16_t>(self->settings.port);
                if (auto numeric = resolveNumericUdp(self->settings.host, port)) {
                    // A numeric address is ready at once; making the socket sends nothing.
                    std::shared_ptr<const UdpSocket> socket = UdpSocket::connect(*numeric);
                    if (socket) {
                        self->publish(std::move(socket));
                        ready = self->channel;
                    } else {
                        self->giveUpUntilRetry();
                        ++self->dropped;
                    }
                } else {
                    self->holdUntilResolved(line);
                    startResolving(self, self->settings.host, port);
                }
            }
        }
        if (ready) self->send(*ready, line);
    }

    static void startResolving(const std::shared_ptr<State>& self, std::string host, std::uint16_t port) {
        self->resolving = true;
        try {
            std::thread([self, generation = self->generation, host = std::move(host), port] {
                std::optional<SocketAddress> address;
                try {
                    address = self->resolver(host, port);
                } catch (...) {
                    // A resolver that throws resolves nothing.
                }
                self->resolved(generation, address ? UdpSocket::connect(*address) : nullptr);
            }).detach();
        } catch (...) {
            self->resolving = false;
            self->giveUpUntilRetry();
        }
    }

    void resolved(std::uint64_t ofGeneration, std::shared_ptr<const UdpSocket> socket) {
        std::lock_guard lock(mutex);
        if (ofGeneration != generation) return;  // the address changed; the next line resolves anew
        resolving = false;
        if (!socket) {
            giveUpUntilRetry();
            return;
        }
        publish(std::move(socket));
        // Under the lock, so the waiting lines leave before any line logged after them.
        for (const std::string& line : waiting) send(*channel, line);
        waiting.clear();
    }
};

const std::shared_ptr<RemoteSyslogLogger>& RemoteSyslogLogger::shared() {
    // Intentionally never destroyed.
    static const auto* const instance =
        new std::shared_ptr<RemoteSyslogLogger>(std::make_shared<RemoteSyslogLogger>());
    return *instance;
}

RemoteSyslogLogger::RemoteSyslogLogger(Resolver resolver)
    : state_(std::make_shared<State>(std::move(resolver))) {}

RemoteSyslogLogger::~RemoteSyslogLogger() = default;

void RemoteSyslogLogger::setHost(std::string host) {
    std::lock_guard lock(state_->mutex);
    state_->settings.host = std::move(host);
    state_->addressChanged();
}

void RemoteSyslogLogger::setPort(unsigned port) {
    std::lock_guard lock(state_->mutex);
    state_->settings.port = port;
    state_->addressChanged();
}

void RemoteSyslogLogger::setTcp(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->settings.tcp = enabled;
    state_->publish(state_->channel->socket);
}

void RemoteSyslogLogger::setTls(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->settings.tls = enabled;
    state_->publish(state_->channel->socket);
}

void RemoteSyslogLogger::setMachineName(std::optional<std::string> name) {
    std::lock_guard lock(state_->mutex);
    state_->settings.machineName = std::move(name);
    state_->publish(state_->channel->socket);
}

void RemoteSyslogLogger::setProgramName(std::optional<std::string> name) {
    std::lock_guard lock(state_->mutex);
    state_->settings.programName = std::move(name);
    state_->publish(state_->channel->socket);
}

RemoteSyslogLogger::Settings RemoteSyslogLogger::settings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

void RemoteSyslogLogger::logMessage(const LogMessage& message) noexcept {
    try {
        const std::shared_ptr<const Channel> channel = state_->currentChannel();
        if (!channel->deliverable) {
            ++state_->dropped;
            return;
        }
        // Each logging thread reuses its line; one that a long record (a large answer body, up to a
        // datagram's 64 KiB) grew is given back afterwards, so no thread keeps that much for good.
        constexpr std::size_t kKeptCapacity = 4096;
        thread_local std::string line;
        writeSyslogLine(line, message, channel->senderFields);
        if (channel->socket)
            state_->send(*channel, line);
        else
            State::sendUnresolved(state_, line);
        if (line.capacity() > kKeptCapacity) std::string().swap(line);
    } catch (...) {
        ++state_->dropped;  // out of memory, or a thread that could not start
    }
}

std::uint64_t RemoteSyslogLogger::sent() const noexcept {
    return state_->sent.load();
}
std::uint64_t RemoteSyslogLogger::dropped() const noexcept {
    return state_->dropped.load();
}

}  // namespace com::kestro::platform::log_framework
