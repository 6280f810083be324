/*
 * Checks how LogServiceEndpoint picks the syslog host and port. builtIn gives the default values,
 * and configured overlays the KESTRO_SYSLOG_HOST and KESTRO_SYSLOG_PORT variables, each part on
 * its own. configured reads these through a lookup function that is passed in.
 */
#include "kestro/core/logging/log_service_endpoint.hpp"

#include <gtest/gtest.h>

#include <map>

namespace com::kestro::shared::common::util {
namespace {

TEST(LogServiceEndpointTest, TheBuildsDefaultIsTheConfiguredCacheValue) {
    // Compared against the two macros, so the test follows whatever defaults they give instead of
    // hard-coding them.
    EXPECT_EQ(LogServiceEndpoint::builtIn(),
              (LogServiceEndpoint{EXPECTED_SYSLOG_HOST, EXPECTED_SYSLOG_PORT}));
}

TEST(LogServiceEndpointTest, EnvironmentVariablesOverrideEachPartWhenValid) {
    const LogServiceEndpoint builtIn = LogServiceEndpoint::builtIn();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        LogServiceEndpoint expected;
    };
    // An invalid part falls back to the built-in value for that part only: an empty host, or a
    // port that is 0, above 65535, negative, empty or followed by junk.
    const std::vector<Case> cases{
        {"nothing set", {}, builtIn},
        {"host only", {{"KESTRO_SYSLOG_HOST", "logs.example.test"}}, {"logs.example.test", builtIn.port}},
        {"port only", {{"KESTRO_SYSLOG_PORT", "6514"}}, {builtIn.host, 6514}},
        {"both", {{"KESTRO_SYSLOG_HOST", "::1"}, {"KESTRO_SYSLOG_PORT", "65535"}}, {"::1", 65535}},
        {"empty host", {{"KESTRO_SYSLOG_HOST", ""}}, builtIn},
        {"port 0", {{"KESTRO_SYSLOG_PORT", "0"}}, builtIn},
        {"port too large", {{"KESTRO_SYSLOG_PORT", "65536"}}, builtIn},
        {"port with junk", {{"KESTRO_SYSLOG_PORT", "514x"}}, builtIn},
        {"negative port", {{"KESTRO_SYSLOG_PORT", "-1"}}, builtIn},
        {"empty port", {{"KESTRO_SYSLOG_PORT", ""}}, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers from the case's map and returns null for unset names, as getenv does, so the
        // process environment is never read.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(LogServiceEndpoint::configured(lookup), c.expected);
    }
}

}  // namespace
}  // namespace com::kestro::shared::common::util
