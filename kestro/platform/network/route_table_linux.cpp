/*
 * Reads the kernel's links and default routes by sending netlink dump requests and parsing each
 * answer. read() runs a link dump and then a route dump, each under a fresh sequence number,
 * through dump(). dump() sends the request, receives into the reader's buffer, checks each
 * message's length, and hands matching answers to readLink or readRoute. When the kernel flags
 * either dump as interrupted, the whole table is rebuilt from scratch, for up to five attempts.
 */
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

#include "kestro/platform/network/route_table.hpp"

namespace com::kestro::platform {

namespace {

// A dump is retried when the kernel says the tables changed while it was being written.
constexpr int kDumpAttempts = 5;

// errno is read at the throw, so a caller whose failure did not come from a system call sets errno
// first.
[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Waiting for the rest of an answer the kernel cut short would wait for ever.
[[noreturn]] void malformed() {
    // No system call failed here, so errno is set by hand for throwErrno to report.
    errno = EPROTO;
    throwErrno("malformed netlink answer");
}

std::string_view textAttribute(const rtattr* attribute) {
    const auto* data = static_cast<const char*>(RTA_DATA(attribute));
    const auto size = static_cast<std::size_t>(RTA_PAYLOAD(attribute));
    // strnlen drops a trailing NUL and never reads past the payload when no NUL is present.
    return {data, strnlen(data, size)};
}

std::uint32_t u32Attribute(const rtattr* attribute) {
    std::uint32_t value = 0;
    // A payload shorter than four bytes yields 0 instead of reading past the attribute; for
    // IFLA_MASTER, 0 means no master.
    if (RTA_PAYLOAD(attribute) >= sizeof value) std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

void readLink(const nlmsghdr* message, RouteTable& table) {
    // A message too short for its fixed header is skipped rather than read.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    NetworkLink link;
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    link.hardwareType = info->ifi_type;
    // RTA_OK and RTA_NEXT count this length down, so a truncated attribute ends the walk instead
    // of overrunning the message.
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
            case IFLA_IFNAME:
                link.name = textAttribute(attribute);
                break;
            case IFLA_MASTER:
                link.master = static_cast<int>(u32Attribute(attribute));
                break;
            // The link kind sits nested inside IFLA_LINKINFO, and only IFLA_INFO_KIND is taken
            // from it.
            case IFLA_LINKINFO: {
                int nestedLength = static_cast<int>(RTA_PAYLOAD(attribute));
                for (auto* nested = static_cast<rtattr*>(RTA_DATA(attribute)); RTA_OK(nested, nestedLength);
                     nested = RTA_NEXT(nested, nestedLength)) {
                    if (nested->rta_type == IFLA_INFO_KIND) link.kind = textAttribute(nested);
                }
                break;
            }
            default:
                break;
        }
    }
    table.links.push_back(std::move(link));
}

void readRoute(const nlmsghdr* message, RouteTable& table) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    // A default route has a zero-length destination prefix. Only unicast IPv4 and IPv6 routes
    // count, so an unreachable or blackhole default adds no interface.
    const bool isDefault = route->rtm_dst_len == 0 && route->rtm_type == RTN_UNICAST &&
                           (route->rtm_family == AF_INET || route->rtm_family == AF_INET6);
    if (!isDefault) return;
    int length = static_cast<int>(RTM_PAYLOAD(message));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        // A single-path route names its output interface directly. A multipath route lists one
        // next hop per interface and each hop is added, so the same index can appear more than
        // once.
        if (attribute->rta_type == RTA_OIF) {
            table.defaultRouteInterfaces.push_back(static_cast<int>(u32Attribute(attribute)));
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            int hopsLength = static_cast<int>(RTA_PAYLOAD(attribute));
            for (auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute)); RTNH_OK(hop, hopsLength);
                 hopsLength -= NLMSG_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                table.defaultRouteInterfaces.push_back(hop->rtnh_ifindex);
            }
        }
    }
}

// Sends one dump request and hands each answer to `read`, receiving into `buffer`. False when the kernel
// interrupted the dump because the tables changed meanwhile.
template <class Read>
bool dump(int socket, std::span<char> buffer, std::uint16_t type, std::uint16_t answer,
          std::uint32_t sequence, Read read) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    // AF_UNSPEC asks for every address family in one dump.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // sendto is retried only after EINTR; any other failure throws.
    while (::sendto(socket, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) < 0) {
        if (errno != EINTR) throwErrno("netlink request");
    }

    bool interrupted = false;
    for (;;) {
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            throwErrno("netlink answer");
        }
        const auto size = static_cast<std::size_t>(received);
        // One recv may hold several messages; the walk stops when fewer bytes remain than a header
        // needs.
        for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
            const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data() + offset);
            // A length shorter than a header, or longer than the bytes received, would loop or
            // overrun, so it throws instead of waiting for more.
            if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > size - offset) malformed();
            offset += NLMSG_ALIGN(message->nlmsg_len);
            // Messages from another sequence, such as leftovers of a dump abandoned by an
            // exception, are skipped.
            if (message->nlmsg_seq != sequence) continue;
            // The interrupted flag can arrive on any part of the dump. It is remembered until
            // NLMSG_DONE, so the rest of the dump is drained from the socket before a retry sends
            // a new request.
            if ((message->nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
            if (message->nlmsg_type == NLMSG_DONE) return !interrupted;
            if (message->nlmsg_type == NLMSG_ERROR) {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) malformed();
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                // The kernel reports the error as a negated errno value.
                errno = -error->error;
                throwErrno("netlink dump");
            }
            // Other message types in this sequence are ignored.
            if (message->nlmsg_type == answer) read(message);
        }
    }
}

}  // namespace

// buffer_ is declared first, so it is built before the socket. If the socket fails, the
// constructor throws, the unique_ptr frees the buffer, and the destructor never closes an invalid
// descriptor.
RouteTableReader::RouteTableReader()
    : buffer_(new char[kAnswerBufferSize]),
      fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) throwErrno("netlink socket");
}

RouteTableReader::~RouteTableReader() {
    ::close(fd_);
}

// Both dumps must finish uninterrupted within one attempt. A table from an interrupted attempt is
// discarded, because its links and routes could come from different moments.
RouteTable RouteTableReader::read() {
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        RouteTable table;
        // The && runs the route dump only after the link dump succeeds. Each dump takes the next
        // sequence number: 1 and 2 on the first attempt, 3 and 4 on the second.
        if (dump(fd_, {buffer_.get(), kAnswerBufferSize}, RTM_GETLINK, RTM_NEWLINK, ++sequence_,
                 [&](const nlmsghdr* m) { readLink(m, table); }) &&
            dump(fd_, {buffer_.get(), kAnswerBufferSize}, RTM_GETROUTE, RTM_NEWROUTE, ++sequence_,
                 [&](const nlmsghdr* m) { readRoute(m, table); })) {
            return table;
        }
    }
    // After five interrupted attempts the read fails with EAGAIN, telling the caller that the
    // tables kept changing and a later read may succeed.
    errno = EAGAIN;
    throwErrno("netlink dumps kept changing");
}

}  // namespace com::kestro::platform
