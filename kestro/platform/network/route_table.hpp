#pragma once

// The kernel's links and default routes, read over rtnetlink.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kestro/platform/network/interface_classifier.hpp"

namespace com::kestro::platform {

struct RouteTable {
    std::vector<NetworkLink> links;
    /// The output interface of every unicast default route, IPv4 and IPv6, each next hop of a multipath
    /// route included; an interface may appear more than once.
    std::vector<int> defaultRouteInterfaces;
};

/// Reads the route table of the network namespace in which it was made, through a netlink socket of its
/// own. One reader serves one thread at a time.
class RouteTableReader {
  public:
    /// Throws std::system_error when no netlink socket can be opened.
    RouteTableReader();
    ~RouteTableReader();
    RouteTableReader(const RouteTableReader&) = delete;
    RouteTableReader& operator=(const RouteTableReader&) = delete;

    /// Asks the kernel for every link and route; a few dozen microseconds on a small table. Throws
    /// std::system_error when the kernel cannot be asked.
    RouteTable read();

  private:
    // The kernel cuts a dump into answers of at most this size. The buffer belongs to the reader, not
    // to a thread: thread-local storage of this size would be reserved and zeroed in every thread of
    // the host's process, its own threads included.
    static constexpr std::size_t kAnswerBufferSize = 64 * 1024;

    // Never zeroed: the pages no answer reaches are never touched.
    std::unique_ptr<char[]> buffer_;
    int fd_;
    std::uint32_t sequence_ = 0;
};

}  // namespace com::kestro::platform
