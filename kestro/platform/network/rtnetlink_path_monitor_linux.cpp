/*
 * Turns the kernel's netlink route notifications into reports of the current network path. start()
 * builds a State, which joins the link and route notification groups, creates a table reader and
 * posts a first update() to its strand. Each update() reads the whole table, evaluates the path,
 * re-arms a wait on the socket and calls the handler only when the path differs from the last one
 * reported. The wait's completion drains the pending notifications and runs update() again, so one
 * pass on the strand follows each burst. cancel() stops the reports and closes the socket on the
 * strand.
 */
#include "kestro/platform/network/rtnetlink_path_monitor.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/generic/raw_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace com::kestro::platform {

namespace asio = boost::asio;

class RtnetlinkPathMonitor::State : public std::enable_shared_from_this<State> {
  public:
    // The socket is created on the strand, so its wait completions, update() and the close in
    // cancel() all run one at a time.
    State(asio::any_io_executor executor, InterfaceClassifier classifier, UpdateHandler handler)
        : strand_(asio::make_strand(std::move(executor))),
          socket_(strand_),
          classifier_(std::move(classifier)),
          handler_(std::move(handler)) {}

    void begin() {
        subscribe();
        try {
            reader_.emplace();
        } catch (const std::system_error&) {
            // Without a reader every report is the unsatisfied path.
        }
        // Posting the first update means the handler is never called from inside start(), only
        // from the executor.
        asio::post(strand_, [self = shared_from_this()] { self->update(); });
    }

    void cancel() {
        // The flag takes effect at once on any thread, so a pass already queued on the strand
        // reports nothing. The close itself must wait for the strand, where it aborts the pending
        // wait.
        cancelled_ = true;
        asio::post(strand_, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->socket_.close(ignored);
        });
    }

  private:
    // Joins the notification groups before the first table read, so that no change falls between them.
    // Without the subscription the monitor still reports the path once.
    void subscribe() {
        try {
            socket_.open(asio::generic::raw_protocol(AF_NETLINK, NETLINK_ROUTE));
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
            socket_.bind(asio::generic::raw_protocol::endpoint(&address, sizeof address, NETLINK_ROUTE));
        } catch (const boost::system::system_error&) {
            boost::system::error_code ignored;
            // A socket that failed to open or bind stays closed, so update() arms no wait and the
            // monitor reports only once.
            socket_.close(ignored);
        }
    }

    void update() {
        if (cancelled_) return;
        const NetworkPath path = currentPath();
        // Armed before the handler runs, so a handler that throws does not end the monitoring.
        if (socket_.is_open()) {
            socket_.async_wait(
                asio::socket_base::wait_read,
                asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code error) {
                    // Closing the socket in cancel() completes this wait with operation_aborted,
                    // which ends the loop.
                    if (error || self->cancelled_) return;
                    self->drain();
                    self->update();
                }));
        }
        // last_ starts empty, so the first path is always reported. An unchanged path, for example
        // after a route change that does not touch the default route, is not.
        if (last_ == path) return;
        last_ = path;
        if (!cancelled_) handler_(path);
    }

    NetworkPath currentPath() {
        if (!reader_) return {};
        try {
            const RouteTable table = reader_->read();
            return evaluatePath(table.links, table.defaultRouteInterfaces, classifier_);
        } catch (const std::system_error&) {
            return {};
        }
    }

    // The notifications only say that something changed; what changed is read from the table.
    void drain() {
        std::array<char, 16 * 1024> buffer;
        for (;;) {
            const ssize_t received =
                ::recv(socket_.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            // The loop ends only on EAGAIN or another error. ENOBUFS means notifications were
            // lost, which is harmless because the next update() reads the whole table anyway.
            if (received >= 0 || errno == EINTR || errno == ENOBUFS) continue;
            return;
        }
    }

    asio::strand<asio::any_io_executor> strand_;
    asio::generic::raw_protocol::socket socket_;
    std::optional<RouteTableReader> reader_;
    InterfaceClassifier classifier_;
    UpdateHandler handler_;
    // Atomic because cancel() sets it on the caller's thread while the strand reads it.
    std::atomic<bool> cancelled_{false};
    std::optional<NetworkPath> last_;
};

RtnetlinkPathMonitor::RtnetlinkPathMonitor(asio::any_io_executor executor, InterfaceClassifier classifier)
    : executor_(std::move(executor)), classifier_(std::move(classifier)) {}

// Handlers that are still pending hold the State through shared_from_this(), so it outlives this
// object until they finish.
RtnetlinkPathMonitor::~RtnetlinkPathMonitor() {
    cancel();
}

void RtnetlinkPathMonitor::start(UpdateHandler handler) {
    // state_ is never reset, so a cancelled monitor cannot be started again either.
    if (state_) throw std::logic_error("the network path monitor was started already");
    state_ = std::make_shared<State>(executor_, classifier_, std::move(handler));
    state_->begin();
}

void RtnetlinkPathMonitor::cancel() {
    if (state_) state_->cancel();
}

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::create(asio::any_io_executor executor) {
    return std::make_unique<RtnetlinkPathMonitor>(std::move(executor));
}

}  // namespace com::kestro::platform
