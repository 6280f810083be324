/*
 * Exercises IosOrvoAntilog, which turns platform logging records into log framework messages and
 * configures the shared remote syslog logger. RecordedSink gives each case its own framework with
 * a recording logger, so the exact message built for a single record can be read back. The
 * LogServiceTest fixture instead points the shared remote logger at a local UDP listener through
 * environment variables, so whole lines can be read as they leave. The last two tests install
 * sinks in the process-wide Facade, which is global state, and remove them with removeAllSinks
 * before asserting.
 */
#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/core/logging/log.hpp"
#include "kestro/core/logging/log_service_endpoint.hpp"
#include "kestro/core/logging/sdk_logger.hpp"
#include "kestro/platform/log_framework/remote_syslog_logger.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_device_facts.hpp"
#include "tests/platform/log_framework/recording_logger.hpp"
#include "tests/platform/log_framework/udp_listener.hpp"
#include "tests/platform/logging/console_file.hpp"
#include "tests/platform/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace com::kestro::shared::common::util {
namespace {

using namespace std::chrono_literals;
using platform::BundleInfo;
using platform::log_framework::LevelMask;
using platform::log_framework::LogFlag;
using platform::log_framework::LogFramework;
using platform::log_framework::LogMessage;
using platform::log_framework::RemoteSyslogLogger;
using platform::log_framework::testing::RecordingLogger;
using platform::log_framework::testing::UdpListener;
using platform::logging::Priority;
using platform::testing::FakeBundleInfoSource;
using platform::testing::FakeDeviceFacts;

// Expected just before the message body in every received syslog line, as the assertions below
// check.
const std::string kBom = "\xEF\xBB\xBF";

// Builds a bundle source whose identifier is the given value, with every other field left
// defaulted; the sink reads the identifier to name the machine.
FakeBundleInfoSource bundleWith(std::optional<std::string> identifier) {
    BundleInfo info;
    info.identifier = std::move(identifier);
    return FakeBundleInfoSource(info);
}

// A sink over a framework of its own, whose messages a recording logger keeps.
struct RecordedSink {
    FakeBundleInfoSource bundles = bundleWith("x.y.shop");
    FakeDeviceFacts device;
    LogFramework framework;
    std::shared_ptr<RecordingLogger> recorder = std::make_shared<RecordingLogger>();
    // Declared last so that it is built from the bundles, device and framework members above it,
    // which are already initialized by then.
    IosOrvoAntilog sink{bundles, device, framework};

    // The recorder must be attached before any performLog call, or the framework would have no
    // logger to keep the message.
    RecordedSink() { framework.addLogger(recorder); }

    // Expects exactly one recorded message and returns it, or a default message when there is
    // none, so the caller's checks fail instead of reading past the end.
    LogMessage only() const {
        const auto messages = recorder->messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? LogMessage{} : messages.front();
    }
};

TEST(IosOrvoAntilogTest, EachPriorityBecomesItsLevelMaskAndFlag) {
    // Each priority's mask and flag. Assert gets the all-ones mask, which the static_assert sizes
    // to a pointer-wide word, and it shares the Error flag.
    const std::vector<std::tuple<Priority, LevelMask, LogFlag>> table{
        {Priority::Verbose, 31, LogFlag::Verbose}, {Priority::Debug, 15, LogFlag::Debug},
        {Priority::Info, 7, LogFlag::Info},        {Priority::Warning, 3, LogFlag::Warning},
        {Priority::Error, 1, LogFlag::Error},      {Priority::Assert, ~LevelMask{0}, LogFlag::Error},
    };
    static_assert(sizeof(LevelMask) == sizeof(void*), "the assert mask spans the machine word");
    for (const auto& [priority, mask, flag] : table) {
        SCOPED_TRACE(support::name(priority));
        // A fresh RecordedSink per row keeps each row's single-message check independent of the
        // rows before it.
        RecordedSink recorded;
        recorded.sink.performLog(priority, std::nullopt, nullptr, "abc");
        const LogMessage message = recorded.only();
        EXPECT_EQ(message.level, mask);
        EXPECT_EQ(message.flag, flag);
        // Also compares the underlying values, not only the enumerators through their equality
        // operator.
        EXPECT_EQ(static_cast<unsigned>(message.flag), static_cast<unsigned>(flag));
    }
}

TEST(IosOrvoAntilogTest, ADebugRecordBecomesAPlainFrameworkMessage) {
    RecordedSink recorded;
    const auto before = std::chrono::system_clock::now();
    recorded.sink.performLog(Priority::Debug, std::nullopt, nullptr, "abc");
    LogMessage message = recorded.only();
    ASSERT_TRUE(message.timestamp.has_value());  // stamped by the framework, since the sink gives none
    EXPECT_GE(*message.timestamp, before);
    // The timestamp is cleared after its check so that every remaining field can be compared
    // against one literal message.
    message.timestamp.reset();
    EXPECT_EQ(message, (LogMessage{.message = "abc", .level = 15, .flag = LogFlag::Debug}));
    // When a record carries only a message, the file stays empty and function, tag, context,
    // options and line stay unset or zero.
    EXPECT_EQ(message.file, "");
    EXPECT_FALSE(message.function.has_value() || message.tag.has_value());
    EXPECT_EQ(message.context + message.options + static_cast<int>(message.line), 0);

    RecordedSink tagged;
    // A tag given with the record is passed on as the message's tag.
    tagged.sink.performLog(Priority::Info, std::string("Http"), nullptr, "x");
    EXPECT_EQ(tagged.only().tag, "Http");
}

TEST(IosOrvoAntilogTest, TheTextIsTheMessageElseTheErrorElseEmpty) {
    const std::runtime_error failure("disk full");
    // Rows of message, error and expected text: a present message wins even when it is empty, the
    // error's what() is used only when there is no message, and with neither the text is empty.
    const std::vector<std::tuple<std::optional<std::string>, const std::exception*, std::string>> table{
        {"message", nullptr, "message"},
        {"message", &failure, "message"},
        {std::nullopt, &failure, "disk full"},
        {std::nullopt, nullptr, ""},
        {"", &failure, ""},
    };
    for (const auto& [message, error, text] : table) {
        RecordedSink recorded;
        recorded.sink.performLog(Priority::Error, std::nullopt, error, message);
        EXPECT_EQ(recorded.only().message, text);
    }
}

TEST(IosOrvoAntilogTest, ConfiguresTheSharedRemoteLoggerFromBundleDeviceAndEndpoint) {
    const testing::ScopedEnvironment host("KESTRO_SYSLOG_HOST", "logs.example.test");
    const testing::ScopedEnvironment port("KESTRO_SYSLOG_PORT", "6514");
    struct Case {
        std::optional<std::string> identifier;
        std::optional<std::string> deviceName;
        std::string machineName;
    };
    // The machine name is the fixed prefix plus the last dot-separated piece of the bundle
    // identifier, the whole identifier when it has no dot, nothing after a trailing dot, and null
    // when the identifier is absent. programName copies the device name, whether or not it is
    // present.
    const std::vector<Case> cases{
        {"x.y.shop", "build-box", "Antifraud_SDK_iOS-shop"},
        {"app", "build-box", "Antifraud_SDK_iOS-app"},
        {"x.", std::nullopt, "Antifraud_SDK_iOS-"},
        {std::nullopt, "build-box", "Antifraud_SDK_iOS-null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machineName);
        FakeBundleInfoSource bundles = bundleWith(c.identifier);
        FakeDeviceFacts device;
        device.nameValue = c.deviceName;
        RemoteSyslogLogger::shared()->setTcp(true);  // spoilt, to see the sink set it back
        LogFramework framework;
        const IosOrvoAntilog sink(bundles, device, framework);
        // Constructing the sink is enough to reconfigure the shared logger; the settings are
        // compared as a whole, with TCP and TLS both off.
        EXPECT_EQ(RemoteSyslogLogger::shared()->settings(), (RemoteSyslogLogger::Settings{
                                                                .host = "logs.example.test",
                                                                .port = 6514,
                                                                .tcp = false,
                                                                .tls = false,
                                                                .machineName = c.machineName,
                                                                .programName = c.deviceName,
                                                            }));
    }
}

// The log service's side: the shared remote logger, pointed at a local listener through the
// environment, as an integrator would point it at theirs.
class LogServiceTest : public ::testing::Test {
  protected:
    // Returns the next line the listener receives within patience; an empty result means nothing
    // arrived in that time.
    std::optional<std::string> nextLine(std::chrono::milliseconds patience = 5s) {
        return listener_.receive(patience);
    }

    // Declared first because member order is initialization order, and port_ below needs the
    // listener's port.
    UdpListener listener_;
    const testing::ScopedEnvironment host_{"KESTRO_SYSLOG_HOST", "127.0.0.1"};
    const testing::ScopedEnvironment port_{"KESTRO_SYSLOG_PORT", std::to_string(listener_.port())};
    FakeBundleInfoSource bundles_ = bundleWith("x.y.shop");
    FakeDeviceFacts device_;
};

TEST_F(LogServiceTest, DebugAndAssertRecordsArriveAsSyslogLines) {
    LogFramework framework;
    IosOrvoAntilog sink(bundles_, device_, framework);
    sink.performLog(Priority::Debug, std::nullopt, nullptr, "abc");
    sink.performLog(Priority::Assert, std::string("Db"), nullptr, "broken");
    // The sender part expected in every line: the machine name taken from the bundle, test-host,
    // and this process's id.
    const std::string sender = " Antifraud_SDK_iOS-shop test-host " + std::to_string(getpid()) + " ";
    const auto debug = nextLine();
    const auto assertion = nextLine();
    ASSERT_TRUE(debug && assertion);
    // Debug and assert records open with different priority fields. The tag, or a dash when there
    // is none, fills the slot after the process id.
    EXPECT_TRUE(debug->starts_with("<15>1 ")) << *debug;
    EXPECT_TRUE(debug->ends_with(sender + "- - " + kBom + "abc")) << *debug;
    EXPECT_TRUE(assertion->starts_with("<11>1 ")) << *assertion;
    EXPECT_TRUE(assertion->ends_with(sender + "Db - " + kBom + "broken")) << *assertion;
}

// The request log reaches the console and the log service while the SDK's sinks are installed in the
// process-wide facade, and nothing at all once they are removed.
TEST_F(LogServiceTest, TheRequestLogReachesConsoleAndServiceOnlyWhileTheSinksAreInstalled) {
    const platform::logging::testing::ConsoleFile console;
    auto& facade = platform::logging::Facade::shared();
    // Built without a framework, unlike the cases above; its records still reach the listener, as
    // the checks below show.
    const auto sdkSink = std::make_shared<IosOrvoAntilog>(bundles_, device_);
    // Logged before any sink is installed, so it must reach neither the console nor the listener.
    di::SdkLogger::shared()->log("before logging is on");

    facade.addSink(std::make_shared<platform::logging::ConsoleSink>(console.stream()));
    facade.addSink(sdkSink);
    di::SdkLogger::shared()->log("REQUEST: http://127.0.0.1/devices");
    // Removing every sink right after the request leaves the later entry with nowhere to go.
    facade.removeAllSinks();
    di::SdkLogger::shared()->log("after logging is off");

    const auto line = nextLine();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->starts_with("<15>1 ")) << *line;
    EXPECT_TRUE(line->ends_with(kBom + "REQUEST: http://127.0.0.1/devices")) << *line;
    // A short extra wait confirms that no second line arrives, from either the entry before or the
    // entry after.
    EXPECT_FALSE(nextLine(200ms).has_value());

    const std::string written = console.text();
    EXPECT_TRUE(written.ends_with(" DEBUG REQUEST: http://127.0.0.1/devices\n")) << written;
    // Exactly one newline in the console file means only the request entry was written, at DEBUG
    // level.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
}

// The SDK's own sinks under load: eight threads log while another switches logging on and off 50 times,
// each time leaving the sinks in until some record went through them. Every console line stays whole,
// and every message that the platform sink handed to the framework left as a datagram.
TEST_F(LogServiceTest, EightThreadsLogWhileLoggingIsSwitchedOnAndOff) {
    // Counts every message the framework hands to its loggers; the count is atomic because the
    // eight threads deliver concurrently.
    struct CountingLogger final : platform::log_framework::Logger {
        void logMessage(const LogMessage&) noexcept override { ++count; }
        std::atomic<std::uint64_t> count{0};
    };
    const platform::logging::testing::ConsoleFile console;
    auto& facade = platform::logging::Facade::shared();
    LogFramework framework;
    const auto consoleSink = std::make_shared<platform::logging::ConsoleSink>(console.stream());
    const auto sdkSink = std::make_shared<IosOrvoAntilog>(bundles_, device_, framework);
    const auto counter = std::make_shared<CountingLogger>();
    framework.addLogger(counter);
    // The shared remote logger keeps its counters across tests, so only the differences from these
    // starting values are compared.
    const auto& remote = RemoteSyslogLogger::shared();
    const std::uint64_t sentBefore = remote->sent();
    const std::uint64_t droppedBefore = remote->dropped();
    std::atomic<bool> switching{true};
    std::atomic<std::size_t> logged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Each thread logs until switching turns false; logged counts every call, whether or
            // not any sink was installed at the time.
            for (int i = 0; switching; ++i, ++logged) log::debug("record " + std::to_string(i));
        });
    }
    // Each cycle installs both sinks, waits up to five seconds for the counter to move, then
    // removes them again, so every cycle that does not time out lets at least one record through.
    for (int cycle = 0; cycle < 50; ++cycle) {
        const std::uint64_t seen = counter->count;
        facade.addSink(consoleSink);
        facade.addSink(sdkSink);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (counter->count == seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        facade.removeAllSinks();
    }
    switching = false;
    for (auto& thread : threads) thread.join();

    std::size_t lines = 0;
    std::istringstream written(console.text());
    for (std::string line; std::getline(written, line); ++lines) {
        // Every line must have " DEBUG record " at the same offset, 23; a line broken by
        // concurrent writes would not.
        ASSERT_EQ(line.find(" DEBUG record "), 23u) << line;
    }
    const std::uint64_t messages = counter->count;
    EXPECT_GE(messages, 50u);
    // Every message the framework passed on was sent by the remote logger, and no message was
    // dropped.
    EXPECT_EQ(remote->sent() - sentBefore, messages);
    EXPECT_EQ(remote->dropped(), droppedBefore);
    EXPECT_TRUE(nextLine().has_value());  // (the listener's buffer may overflow; the kernel's affair)
    // The console sink is added first and both go at once, so it saw at least what the platform sink saw.
    EXPECT_GE(lines, messages);
    // There cannot be more lines than calls, since each logged call writes at most one console
    // line.
    EXPECT_LE(lines, logged.load());
}

}  // namespace
}  // namespace com::kestro::shared::common::util
