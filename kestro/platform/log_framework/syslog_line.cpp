/*
 * Formats a LogMessage as one RFC 5424 syslog line in a string the caller owns and reuses.
 * writeSyslogLine writes PRI and version, a UTC timestamp with microseconds, and sender fields
 * built once by syslogSenderFields. It then adds MSGID from the tag and an empty structured-data
 * field. The text follows a byte order mark and is copied by appendUtf8, which stops at the limit
 * rather than split a character. Header fields are clipped to their RFC lengths and keep only
 * printable ASCII.
 */
#include "kestro/platform/log_framework/syslog_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "kestro/support/utf8.hpp"

namespace com::kestro::platform::log_framework {
namespace {

constexpr int kFacilityUser = 1;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// RFC 5424 lengths of the header fields.
constexpr std::size_t kHostNameMax = 255;
constexpr std::size_t kAppNameMax = 48;
constexpr std::size_t kProcIdMax = 128;
constexpr std::size_t kMsgIdMax = 32;

void appendHeaderField(std::string& out, std::string_view value, std::size_t maxLength) {
    if (value.empty()) {
        out.push_back('-');
        return;
    }
    // Bytes outside 33..126, including the space, become '_', so a value cannot add a field
    // separator; "my host" gives "my_host".
    for (char c : value.substr(0, maxLength)) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 33 && byte <= 126 ? c : '_');
    }
}

template <class Number>
void appendNumber(std::string& out, Number value, int minDigits = 1) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    // Pads with zeros up to minDigits: a fraction of 4200 with minDigits 6 gives "004200".
    for (auto count = end - digits.data(); count < minDigits; ++count) out.push_back('0');
    out.append(digits.data(), end);
}

// "YYYY-MM-DDTHH:MM:SS.ffffffZ". The date and time of day are kept per thread for the current second,
// since consecutive lines mostly share it.
void appendTimestamp(std::string& out, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    auto seconds = micros / 1000000;
    auto fraction = micros % 1000000;
    // Rounds toward the earlier second for times before the epoch: -1 microsecond gives second -1
    // and fraction 999999, not second 0 and fraction -1.
    if (fraction < 0) {
        fraction += 1000000;
        seconds -= 1;
    }
    thread_local std::time_t cachedSecond = -1;
    thread_local std::array<char, 20> cachedText{};
    if (seconds != cachedSecond) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm parts{};
        gmtime_r(&time, &parts);
        std::strftime(cachedText.data(), cachedText.size(), "%Y-%m-%dT%H:%M:%S", &parts);
        cachedSecond = time;
    }
    // The date and time make 19 characters, YYYY-MM-DDTHH:MM:SS; the 20th byte of cachedText holds
    // the terminator strftime writes.
    out.append(cachedText.data(), 19);
    out.push_back('.');
    appendNumber(out, fraction, 6);
    out.push_back('Z');
}

// Where the run of ASCII bytes that starts at `from` ends; eight bytes at a time.
std::size_t asciiRunEnd(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = from;
    for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        // A byte with its high bit set ends the word scan. The byte loop below then finds its
        // exact place and also covers a tail shorter than eight bytes.
        if ((word & kHighBits) != 0) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

}  // namespace

int syslogSeverity(LogFlag flag) noexcept {
    switch (flag) {
        case LogFlag::Error:
            return 3;
        case LogFlag::Warning:
            return 4;
        case LogFlag::Info:
            return 6;
        case LogFlag::Debug:
        case LogFlag::Verbose:
            return 7;
    }
    return 5;  // a flag outside the five: "notice"
}

std::string syslogSenderFields(const std::optional<std::string>& hostName,
                               const std::optional<std::string>& appName, long processId) {
    // The leading and trailing spaces let the result sit unchanged between the timestamp and
    // MSGID, as in " host app 42 ".
    std::string fields(" ");
    appendHeaderField(fields, hostName.value_or(""), kHostNameMax);
    fields.push_back(' ');
    appendHeaderField(fields, appName.value_or(""), kAppNameMax);
    fields.push_back(' ');
    std::string pid;
    appendNumber(pid, processId);
    // The process id also goes through appendHeaderField, so it obeys PROCID's length and
    // character rules.
    appendHeaderField(fields, pid, kProcIdMax);
    fields.push_back(' ');
    return fields;
}

void writeSyslogLine(std::string& out, const LogMessage& message, std::string_view senderFields,
                     std::size_t limit) {
    out.clear();
    out.push_back('<');
    // Facility user (1) times 8 plus the severity: Error gives <11>, Info gives <14>.
    appendNumber(out, kFacilityUser * 8 + syslogSeverity(message.flag));
    out.append(">1 ");
    // A message that was never stamped is written at the clock's epoch rather than with the field
    // left out.
    appendTimestamp(out, message.timestamp.value_or(std::chrono::system_clock::time_point{}));
    out.append(senderFields);
    appendHeaderField(out, message.tag.value_or(""), kMsgIdMax);
    out.append(" -");
    // With no text the line ends after the empty structured data, without the byte order mark.
    if (message.message.empty()) return;
    out.push_back(' ');
    out.append(kByteOrderMark);
    // The limit counts the whole line, header included, because appendUtf8 measures out.size().
    appendUtf8(out, message.message, limit);
}

bool appendUtf8(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the common case, are copied whole.
        const std::size_t run = asciiRunEnd(text, i);
        if (run > i) {
            // With limit 100, out.size() 90 and an ASCII run of 25 bytes, only 10 are taken and
            // the call returns false. Room is 0 once the line has reached the limit.
            const std::size_t room = limit > out.size() ? limit - out.size() : 0;
            const std::size_t taken = std::min(run - i, room);
            out.append(text.substr(i, taken));
            if (taken < run - i) return false;
            i = run;
            continue;
        }
        const std::size_t length = support::utf8::sequenceLength(text.data() + i, text.data() + text.size());
        const std::string_view piece = length > 0 ? text.substr(i, length) : support::utf8::kReplacement;
        // A multi-byte character that does not fit whole ends the copy, so the line never ends in
        // half a character.
        if (out.size() + piece.size() > limit) return false;
        out.append(piece);
        // An invalid byte (sequenceLength 0) is written as kReplacement and skipped one byte at a
        // time.
        i += std::max<std::size_t>(length, 1);
    }
    return true;
}

}  // namespace com::kestro::platform::log_framework
