/*
 * Tests RemoteSyslogLogger against a UdpListener on loopback. Covered are the defaults, the shape
 * of each line, truncation to one datagram, settings that make a line undeliverable, name
 * resolution off the calling thread through an injected resolver, a closed port, and concurrent
 * logging while settings change. The sent() and dropped() counters are checked so that every
 * logged line is accounted for once delivery settles. slowestOf only prints the worst call time;
 * no test asserts on it.
 */
#include "kestro/platform/log_framework/remote_syslog_logger.hpp"
#include "kestro/platform/log_framework/log_framework.hpp"
#include "tests/platform/log_framework/recording_logger.hpp"
#include "tests/platform/log_framework/udp_listener.hpp"
#include "tests/support/text_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <thread>

namespace com::kestro::platform::log_framework {
namespace {

using namespace std::chrono_literals;
using testing::closedUdpPort;
using testing::RecordingLogger;
using testing::UdpListener;
using Clock = std::chrono::steady_clock;

const std::string kBom = "\xEF\xBB\xBF";

LogMessage debugMessage(std::string text) {
    return {.message = std::move(text),
            .level = LogLevel::Debug,
            .flag = LogFlag::Debug,
            .timestamp = std::chrono::system_clock::now()};
}

// Polls every millisecond and returns false once ten seconds pass with the condition still false.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + 10s;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A resolver that answers only when the test says so, and counts its calls.
struct GatedResolver {
    std::promise<std::optional<SocketAddress>> answer;
    // A shared_future can be waited on and read many times, so repeated resolver calls all see the
    // same answer.
    std::shared_future<std::optional<SocketAddress>> future = answer.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};

    static RemoteSyslogLogger::Resolver of(const std::shared_ptr<GatedResolver>& gate) {
        // The lambda holds the gate by shared_ptr, so the gate stays alive while the logger keeps
        // the resolver. When no answer comes within ten seconds, the resolver returns nullopt.
        return [gate](const std::string&, std::uint16_t) -> std::optional<SocketAddress> {
            ++gate->calls;
            const bool answered = gate->future.wait_for(10s) == std::future_status::ready;
            gate->returned = true;
            return answered ? gate->future.get() : std::nullopt;
        };
    }
};

// The slowest of `count` calls of `call`, printed under `what`.
Clock::duration slowestOf(int count, const std::string& what, const std::function<void(int)>& call) {
    Clock::duration slowest{};
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        call(i);
        slowest = std::max(slowest, Clock::now() - start);
    }
    std::cout << what << ": slowest of " << count << " logging calls took "
              << std::chrono::duration_cast<std::chrono::microseconds>(slowest).count() << " us\n";
    return slowest;
}

class RemoteSyslogLoggerTest : public ::testing::Test {
  protected:
    // Sets the host, the port and both names at once. The spoil test calls it again to undo a
    // spoilt setting.
    void pointAt(RemoteSyslogLogger& logger, std::string host, unsigned port) {
        logger.setHost(std::move(host));
        logger.setPort(port);
        logger.setMachineName("Antifraud_SDK_iOS-shop");
        logger.setProgramName("build-box");
    }

    UdpListener listener_;
};

TEST_F(RemoteSyslogLoggerTest, StartsAtTheLocalSyslogDaemonOverUdp) {
    RemoteSyslogLogger logger;
    EXPECT_EQ(logger.settings(), RemoteSyslogLogger::Settings{});
    EXPECT_EQ(logger.settings().host, "127.0.0.1");
    EXPECT_EQ(logger.settings().port, 514u);
    EXPECT_FALSE(logger.settings().tcp || logger.settings().tls);
    EXPECT_EQ(RemoteSyslogLogger::shared(), RemoteSyslogLogger::shared());
}

TEST_F(RemoteSyslogLoggerTest, SendsEachMessageAsOneLineWithPriorityHostAndAppName) {
    RemoteSyslogLogger logger;
    pointAt(logger, "127.0.0.1", listener_.port());
    logger.logMessage(debugMessage("first"));
    logger.logMessage({.message = "second",
                       .level = LogLevel::All,
                       .flag = LogFlag::Error,
                       .tag = "Db",
                       .timestamp = std::chrono::system_clock::now()});
    const std::string pid = std::to_string(getpid());
    // The priority is facility times eight plus severity, so 15 = 1*8+7 and 11 = 1*8+3. The second
    // line has level All but flag Error and gets severity 3, so the flag decides the severity.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"<15>1 ", " Antifraud_SDK_iOS-shop build-box " + pid + " - - " + kBom + "first"},
        {"<11>1 ", " Antifraud_SDK_iOS-shop build-box " + pid + " Db - " + kBom + "second"},
    };
    for (const auto& [head, tail] : expected) {
        const auto line = listener_.receive();
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->starts_with(head)) << *line;
        EXPECT_TRUE(line->ends_with(tail)) << *line;
        // The 27 characters after the priority and version are a UTC timestamp with six fractional
        // digits.
        EXPECT_TRUE(support::testing::hasShape(line->substr(head.size(), 27), "####-##-##T##:##:##.######Z"))
            << *line;
    }
    EXPECT_EQ(logger.sent(), 2u);
    EXPECT_EQ(logger.dropped(), 0u);

    logger.setMachineName(std::nullopt);  // a new name applies to the next line, on the same socket
    logger.logMessage(debugMessage("third"));
    const auto third = listener_.receive();
    ASSERT_TRUE(third.has_value());
    // With no machine name set, the hostname field becomes "-".
    EXPECT_TRUE(third->ends_with(" - build-box " + pid + " - - " + kBom + "third")) << *third;
}

TEST_F(RemoteSyslogLoggerTest, ALineTooLongForADatagramArrivesCutAtACharacterBoundary) {
    RemoteSyslogLogger logger;
    pointAt(logger, "127.0.0.1", listener_.port());
    std::string text;
    while (text.size() < 100000) text += "\xC3\xA9";  // é, two bytes
    logger.logMessage(debugMessage(text));
    const auto line = listener_.receive();
    ASSERT_TRUE(line.has_value());
    // 65507 is the largest IPv4 UDP payload. The line is cut on a whole two-byte character, so it
    // ends one byte short or exactly there, depending on the header's length, and ends with a
    // complete character.
    EXPECT_GE(line->size(), 65506u);
    EXPECT_LE(line->size(), 65507u);
    EXPECT_TRUE(line->ends_with("\xC3\xA9"));
}

TEST_F(RemoteSyslogLoggerTest, SettingsItCannotSendWithDropTheLine) {
    struct Case {
        const char* name;
        std::function<void(RemoteSyslogLogger&)> spoil;
    };
    // 65536 + 514 would become 514 if cut to 16 bits. The expected drop shows it is rejected
    // rather than wrapped.
    const std::vector<Case> cases{
        {"TCP asked for", [](RemoteSyslogLogger& l) { l.setTcp(true); }},
        {"TLS asked for", [](RemoteSyslogLogger& l) { l.setTls(true); }},
        {"port 0", [](RemoteSyslogLogger& l) { l.setPort(0); }},
        {"port above 65535", [](RemoteSyslogLogger& l) { l.setPort(65536 + 514); }},
        {"no host", [](RemoteSyslogLogger& l) { l.setHost(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteSyslogLogger logger;
        pointAt(logger, "127.0.0.1", listener_.port());
        c.spoil(logger);
        logger.logMessage(debugMessage("spoilt"));
        EXPECT_EQ(logger.dropped(), 1u);
        EXPECT_EQ(logger.sent(), 0u);
        EXPECT_FALSE(listener_.receive(100ms).has_value());

        // Restoring the settings on the same logger shows that one spoilt setting does not stop
        // later lines.
        pointAt(logger, "127.0.0.1", listener_.port());
        logger.setTcp(false);
        logger.setTls(false);
        logger.logMessage(debugMessage("fine"));
        const auto line = listener_.receive();
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->ends_with("fine"));
    }
}

TEST_F(RemoteSyslogLoggerTest, LinesWaitForANameThatResolvesOffTheLoggingThread) {
    auto gate = std::make_shared<GatedResolver>();
    RemoteSyslogLogger logger(GatedResolver::of(gate));
    pointAt(logger, "logs.example.test", listener_.port());
    slowestOf(3, "while a name resolves",
              [&](int i) { logger.logMessage(debugMessage("waiting " + std::to_string(i))); });
    EXPECT_FALSE(gate->returned);  // every call above came back while the resolver was still blocked
    // The three lines are neither sent nor dropped yet: they wait for the name.
    EXPECT_EQ(logger.sent() + logger.dropped(), 0u);

    // Once the address is set, the waiting lines arrive in the order they were logged.
    gate->answer.set_value(resolveNumericUdp("127.0.0.1", listener_.port()));
    for (int i = 0; i < 3; ++i) {
        const auto line = listener_.receive();
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->ends_with("waiting " + std::to_string(i))) << *line;
    }
    logger.logMessage(debugMessage("after"));
    const auto after = listener_.receive();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->ends_with("after"));
    // One resolver call shows that "after" reused the resolved address.
    EXPECT_EQ(gate->calls, 1);
    EXPECT_EQ(logger.sent(), 4u);
}

TEST_F(RemoteSyslogLoggerTest, AnUnresolvableNameDropsItsLinesAndIsNotAskedAgainAtOnce) {
    auto gate = std::make_shared<GatedResolver>();
    RemoteSyslogLogger logger(GatedResolver::of(gate));
    pointAt(logger, "nowhere.example.test", listener_.port());
    // Whatever kMaxWaitingLines is, the waiting room holds that many lines and the ten beyond it
    // are dropped at once.
    const std::size_t burst = RemoteSyslogLogger::kMaxWaitingLines + 10;
    slowestOf(static_cast<int>(burst), "while a name fails to resolve",
              [&](int) { logger.logMessage(debugMessage("lost")); });
    EXPECT_EQ(logger.dropped(), 10u);  // beyond the waiting room

    gate->answer.set_value(std::nullopt);
    // A failed resolution drops every waiting line, bringing dropped() to the whole burst.
    ASSERT_TRUE(eventually([&] { return logger.dropped() == burst; }));
    logger.logMessage(debugMessage("also lost"));
    // A line logged right after the failure is dropped at once, and calls stays 1, so the name is
    // not retried immediately.
    EXPECT_EQ(logger.dropped(), burst + 1);
    EXPECT_EQ(gate->calls, 1);
    EXPECT_EQ(logger.sent(), 0u);
    EXPECT_FALSE(listener_.receive(100ms).has_value());
}

// Nothing listens on the port: the kernel's refusals cost the logging thread nothing, the other loggers
// get every message, and lines flow again once the endpoint is a live one.
TEST_F(RemoteSyslogLoggerTest, AnUnreachableEndpointLosesOnlyItsOwnLines) {
    LogFramework framework;
    auto remote = std::make_shared<RemoteSyslogLogger>();
    auto other = std::make_shared<RecordingLogger>();
    pointAt(*remote, "127.0.0.1", closedUdpPort());
    framework.addLogger(remote);
    framework.addLogger(other);
    constexpr int kLines = 200;
    slowestOf(kLines, "to an unreachable endpoint",
              [&](int i) { framework.log({.message = "line " + std::to_string(i), .flag = LogFlag::Info}); });
    EXPECT_EQ(other->messages().size(), static_cast<std::size_t>(kLines));
    // Each line counts as either sent or dropped, whichever way the kernel's refusals fall.
    EXPECT_EQ(remote->sent() + remote->dropped(), static_cast<std::uint64_t>(kLines));

    // Changing only the port is enough for lines to reach the listener again.
    remote->setPort(listener_.port());
    framework.log({.message = "back", .flag = LogFlag::Info});
    const auto line = listener_.receive();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->ends_with("back"));
}

TEST(RemoteSyslogLoggerConcurrencyTest, EightThreadsLogWhileTheSettingsChange) {
    UdpListener listener;
    const std::uint16_t closed = closedUdpPort();
    RemoteSyslogLogger logger;
    logger.setPort(listener.port());
    std::atomic<bool> running{true};
    std::thread changer([&] {
        for (int i = 0; running; ++i) {
            logger.setMachineName("machine-" + std::to_string(i));
            // Each iteration flips the endpoint between the closed port and the listener while
            // loggers run. The totals then prove that no line is lost from the counts, and that
            // some lines got through.
            logger.setPort(i % 2 == 0 ? closed : listener.port());
            std::this_thread::yield();
        }
    });
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger] {
            for (int i = 0; i < kLines; ++i) logger.logMessage(debugMessage("line " + std::to_string(i)));
        });
    }
    for (auto& thread : threads) thread.join();
    running = false;
    changer.join();
    EXPECT_EQ(logger.sent() + logger.dropped(), static_cast<std::uint64_t>(kThreads * kLines));
    EXPECT_GT(logger.sent(), 0u);
}

}  // namespace
}  // namespace com::kestro::platform::log_framework
