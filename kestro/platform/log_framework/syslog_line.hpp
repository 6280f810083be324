#pragma once

// RFC 5424 syslog lines:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID - BOM MSG
// PRI is facility "user" (1) times 8 plus the severity of the message's flag; TIMESTAMP is UTC to the
// microsecond; MSGID carries the message's tag; there is no structured data; MSG is the text as UTF-8
// after a byte-order mark, left out when the text is empty. Header fields hold printable ASCII only
// (anything else becomes "_"), are cut to the RFC's lengths, and are "-" when absent or empty.

#include "kestro/platform/log_framework/log_message.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace com::kestro::platform::log_framework {

/// The largest UDP payload over IPv4, and so the longest line we send.
inline constexpr std::size_t kMaxDatagramBytes = 65507;

/// RFC 5424 severity for a flag: error 3, warning 4, info 6, debug and verbose 7.
int syslogSeverity(LogFlag flag) noexcept;

/// The fields that only the sender decides, " HOSTNAME APP-NAME PROCID ", made once per configuration.
std::string syslogSenderFields(const std::optional<std::string>& hostName,
                               const std::optional<std::string>& appName, long processId);

/// Replaces `out` with the line for `message` (which must carry its timestamp). A line that would be
/// longer than `limit` bytes loses the end of its text, cut between two UTF-8 characters; bytes of the
/// text that are not UTF-8 become U+FFFD.
void writeSyslogLine(std::string& out, const LogMessage& message, std::string_view senderFields,
                     std::size_t limit = kMaxDatagramBytes);

/// Appends the valid UTF-8 of `text` to `out` (each invalid byte as U+FFFD), whole characters only,
/// while `out` stays within `limit` bytes. Returns whether all of `text` fitted.
bool appendUtf8(std::string& out, std::string_view text, std::size_t limit);

}  // namespace com::kestro::platform::log_framework
