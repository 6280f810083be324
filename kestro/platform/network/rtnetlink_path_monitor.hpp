#pragma once

#include <memory>

#include "kestro/platform/network/interface_classifier.hpp"
#include "kestro/platform/network/network_path_monitor.hpp"
#include "kestro/platform/network/route_table.hpp"

namespace com::kestro::platform {

/// The Linux monitor. It subscribes a netlink socket, waited on through Asio, to the kernel's link,
/// IPv4 route and IPv6 route notifications; each time some arrive it drains them, reads the whole
/// route table afresh (a handful of netlink messages, on the monitor's strand) and reports the path
/// if it differs from the last one reported. Reading the table again rather than applying each
/// notification keeps the state right even when the kernel drops notifications (ENOBUFS) under a
/// burst of changes.
///
/// Both sockets are opened by start() and belong to the network namespace of the thread that calls it,
/// whichever threads run the executor.
class RtnetlinkPathMonitor final : public NetworkPathMonitor {
  public:
    explicit RtnetlinkPathMonitor(boost::asio::any_io_executor executor, InterfaceClassifier classifier = {});
    ~RtnetlinkPathMonitor() override;

    void start(UpdateHandler handler) override;
    void cancel() override;

  private:
    class State;

    boost::asio::any_io_executor executor_;
    InterfaceClassifier classifier_;
    std::shared_ptr<State> state_;
};

}  // namespace com::kestro::platform
