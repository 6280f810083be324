/*
 * Checks the syslog line writer against exact expected text. writeSyslogLine fills a caller-owned
 * string with the priority, the version, a UTC timestamp, the sender fields built by
 * syslogSenderFields, the tag and the message behind the kBom prefix. appendUtf8 copies text as
 * valid UTF-8 up to a byte limit and reports whether it all fit. One output string is reused
 * across calls, and the exact-match expectations show that each call replaces its contents rather
 * than appending to them.
 */
#include "kestro/platform/log_framework/syslog_line.hpp"

#include <gtest/gtest.h>

namespace com::kestro::platform::log_framework {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// It has a nonzero sub-second part with six significant digits, so the timestamp cases show that
// microseconds are printed, not milliseconds.
const system_clock::time_point kNoon = sys_days{2024y / 5 / 1} + 12h + 34min + 56s + 789012us;
// This prefix is expected right before MSG whenever the text is non-empty; an empty text leaves it
// out together with the separating space.
const std::string kBom = "\xEF\xBB\xBF";

TEST(SyslogLineTest, SeverityAndPriorityFollowTheFlag) {
    // Every value here is 8 plus the severity: Error (3) gives 11 and Info (6) gives 14. Verbose
    // shares Debug's 15, the lowest severity there is.
    const std::vector<std::pair<LogFlag, std::string>> cases{
        {LogFlag::Error, "<11>"}, {LogFlag::Warning, "<12>"}, {LogFlag::Info, "<14>"},
        {LogFlag::Debug, "<15>"}, {LogFlag::Verbose, "<15>"},
    };
    std::string line;
    for (const auto& [flag, priority] : cases) {
        // The sender argument carries its own leading and trailing spaces, in the form
        // syslogSenderFields produces.
        writeSyslogLine(line, {.message = "m", .flag = flag, .timestamp = kNoon}, " h a 1 ");
        // The version field 1 follows the priority directly, with no space between them.
        EXPECT_TRUE(line.starts_with(priority + "1 ")) << line;
    }
}

TEST(SyslogLineTest, WritesEveryFieldInItsPlace) {
    // The sender fields come back joined, with a space before, between and after them, ready to
    // follow the timestamp.
    const std::string sender = syslogSenderFields("Antifraud_SDK_iOS-shop"s, "build-box"s, 4242);
    EXPECT_EQ(sender, " Antifraud_SDK_iOS-shop build-box 4242 ");
    std::string line;
    writeSyslogLine(line,
                    {.message = "abc", .level = LogLevel::Debug, .flag = LogFlag::Debug, .timestamp = kNoon},
                    sender);
    // After the sender come the tag (or - when there is none) and a second -, then the kBom prefix
    // and the text.
    EXPECT_EQ(line,
              "<15>1 2024-05-01T12:34:56.789012Z Antifraud_SDK_iOS-shop build-box 4242 - - " + kBom + "abc");

    // A tag takes the place of the first dash.
    writeSyslogLine(line, {.message = "x", .flag = LogFlag::Info, .tag = "Http", .timestamp = kNoon}, sender);
    EXPECT_EQ(line,
              "<14>1 2024-05-01T12:34:56.789012Z Antifraud_SDK_iOS-shop build-box 4242 Http - " + kBom + "x");

    // An empty text leaves MSG out altogether.
    writeSyslogLine(line, {.flag = LogFlag::Warning, .timestamp = kNoon}, sender);
    // Without text the line ends at the second dash, with no trailing space.
    EXPECT_EQ(line, "<12>1 2024-05-01T12:34:56.789012Z Antifraud_SDK_iOS-shop build-box 4242 - -");
}

TEST(SyslogLineTest, TimestampsAreUtcToTheMicrosecondAcrossSeconds) {
    std::string line;
    // These cover the epoch, a second rollover that keeps the fraction, and the last microsecond
    // of a year, where a wrong carry would show.
    const std::vector<std::pair<system_clock::time_point, std::string>> cases{
        {sys_days{1970y / 1 / 1} + 0us, "1970-01-01T00:00:00.000000Z"},
        {kNoon, "2024-05-01T12:34:56.789012Z"},
        {kNoon + 1s, "2024-05-01T12:34:57.789012Z"},
        {sys_days{2023y / 12 / 31} + 23h + 59min + 59s + 999999us, "2023-12-31T23:59:59.999999Z"},
    };
    for (const auto& [when, text] : cases) {
        // Info gives the four-character priority <14>, so with the version and its space the
        // timestamp starts at offset 6.
        writeSyslogLine(line, {.message = "", .flag = LogFlag::Info, .timestamp = when}, " - - 1 ");
        EXPECT_EQ(line.substr(6, text.size()), text);
    }
}

TEST(SyslogLineTest, HeaderFieldsArePrintableAsciiWithinTheirLengths) {
    // An absent value and an empty one both become the nil dash.
    EXPECT_EQ(syslogSenderFields(std::nullopt, std::nullopt, 7), " - - 7 ");
    EXPECT_EQ(syslogSenderFields(""s, ""s, 7), " - - 7 ");
    // Spaces and bytes outside printable ASCII each become one underscore: the two bytes above
    // 0x7F and the space give three underscores, while the apostrophe stays.
    EXPECT_EQ(syslogSenderFields("Ann's iPhone"s, "caf\xC3\xA9 app"s, 7), " Ann's_iPhone caf___app 7 ");
    const std::string sender = syslogSenderFields(std::string(300, 'h'), std::string(60, 'a'), 7);
    // Overlong values are cut, the first field to 255 bytes and the second to 48.
    EXPECT_EQ(sender, " " + std::string(255, 'h') + " " + std::string(48, 'a') + " 7 ");

    std::string line;
    writeSyslogLine(line,
                    {.message = "m", .flag = LogFlag::Info, .tag = std::string(40, 't'), .timestamp = kNoon},
                    " - - 1 ");
    // A 40-character tag is cut to its first 32 characters.
    EXPECT_NE(line.find(" " + std::string(32, 't') + " - "), std::string::npos) << line;
}

TEST(SyslogLineTest, TextIsValidUtf8CutBetweenCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
        bool whole;
    };
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
    const std::string replacement = "\xEF\xBF\xBD";
    // In "cut before a character that does not fit", a and the euro use 4 of the 6 bytes; the clef
    // would need 8, so it is dropped whole. Each invalid byte becomes one replacement, so the
    // truncated pair gives two.
    const std::vector<Case> cases{
        {"ascii fits", "hello", 10, "hello", true},
        {"ascii cut", "hello", 3, "hel", false},
        {"multibyte fits", "a" + euro + clef, 8, "a" + euro + clef, true},
        {"cut before a character that does not fit", "a" + euro + clef, 6, "a" + euro, false},
        {"cut inside the first character", euro, 2, "", false},
        {"lone continuation byte", "a\x80z", 10, "a" + replacement + "z", true},
        {"truncated sequence at the end", "a\xE2\x82", 10, "a" + replacement + replacement, true},
        {"overlong slash", "\xC0\xAF", 10, replacement + replacement, true},
        {"overlong three bytes", "\xE0\x80\xAF", 20, replacement + replacement + replacement, true},
        {"surrogate half", "\xED\xA0\x80", 20, replacement + replacement + replacement, true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 20, replacement + replacement + replacement + replacement,
         true},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF", true},
        {"nul is kept", "a\0b"s, 3, "a\0b"s, true},
        // ASCII runs longer than a machine word, broken by a character anywhere in one.
        {"long runs around a character", "0123456789abc" + euro + "defghijklmnopqr", 40,
         "0123456789abc" + euro + "defghijklmnopqr", true},
        {"character in a word's last bytes", "1234567" + euro + "89", 20, "1234567" + euro + "89", true},
        {"long run cut", "0123456789abcdefghij", 12, "0123456789ab", false},
        {"stray byte after a long run", "0123456789abcdef\xFF", 40, "0123456789abcdef" + replacement, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // Out starts empty, so the flag and the text reflect only this case. The flag is false
        // only where the limit stopped the copy; replaced bytes still count as whole.
        EXPECT_EQ(appendUtf8(out, c.text, c.limit), c.whole);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SyslogLineTest, ALongLineIsCutToTheDatagramLimit) {
    std::string text;
    while (text.size() < 70000) text += "\xE2\x82\xAC";  // euro signs, so the limit falls inside one
    std::string line;
    writeSyslogLine(line, {.message = text, .flag = LogFlag::Debug, .timestamp = kNoon}, " h a 1 ");
    // The whole line, header included, stays within the datagram size.
    EXPECT_LE(line.size(), kMaxDatagramBytes);
    // Cutting only between 3-byte characters can leave at most 2 bytes unused, so the size falls
    // within the last three bytes below the limit.
    EXPECT_GT(line.size(), kMaxDatagramBytes - 3);
    // The line ends on a complete character, not a partial sequence.
    EXPECT_TRUE(line.ends_with("\xE2\x82\xAC"));
}

}  // namespace
}  // namespace com::kestro::platform::log_framework
