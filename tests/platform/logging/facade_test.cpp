/*
 * Checks the logging facade. log passes each record, unchanged, to each installed sink in
 * installation order, once that sink's isEnable agrees; addSink, removeAllSinks and hasSinks
 * manage the list. RecordingSink captures what arrived, a sink that throws shows that failures
 * stay contained, and a concurrency case races logging threads against a thread that installs and
 * removes sinks. Most tests build their own Facade so they share no sinks with Facade::shared.
 */
#include "kestro/platform/logging/facade.hpp"
#include "tests/platform/logging/recording_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace com::kestro::platform::logging {
namespace {

using testing::Record;
using testing::RecordingSink;

class ThrowingSink final : public Sink {
  public:
    void performLog(Priority, const std::optional<std::string>&, const std::exception*,
                    const std::optional<std::string>&) override {
        // The facade must contain this exception before it reaches the caller of log.
        throw std::runtime_error("sink failed");
    }
};

TEST(FacadeTest, HandsEachRecordToEverySinkInTheOrderTheyWereAdded) {
    Facade facade;
    std::vector<std::string> order;
    struct Named final : Sink {
        Named(std::vector<std::string>& order, std::string name) : order(order), name(std::move(name)) {}
        void performLog(Priority, const std::optional<std::string>&, const std::exception*,
                        const std::optional<std::string>&) override {
            // Records which sink ran, so the shared vector shows the delivery order.
            order.push_back(name);
        }
        std::vector<std::string>& order;
        std::string name;
    };
    facade.addSink(std::make_shared<Named>(order, "first"));
    facade.addSink(std::make_shared<Named>(order, "second"));
    facade.log(Priority::Info, "one");
    facade.log(Priority::Info, "two");
    // Delivery goes record by record: both sinks get "one" before either gets "two".
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first", "second"}));
}

TEST(FacadeTest, PassesLevelTagErrorAndMessageThroughUnchanged) {
    Facade facade;
    auto sink = std::make_shared<RecordingSink>();
    facade.addSink(sink);
    const std::runtime_error failure("disk full");
    facade.log(Priority::Verbose, "plain");
    // An error without a message arrives as its what() text, with the message still empty.
    facade.log(Priority::Assert, std::string("Tag"), &failure, std::nullopt);
    facade.log(Priority::Warning, std::nullopt, nullptr, std::nullopt);
    facade.log(Priority::Error, std::string("T2"), &failure, std::string("with both"));
    EXPECT_EQ(sink->records(), (std::vector<Record>{
                                   {Priority::Verbose, std::nullopt, std::nullopt, "plain"},
                                   {Priority::Assert, "Tag", "disk full", std::nullopt},
                                   {Priority::Warning, std::nullopt, std::nullopt, std::nullopt},
                                   {Priority::Error, "T2", "disk full", "with both"},
                               }));
}

TEST(FacadeTest, AsksEachSinkWhetherItTakesTheRecord) {
    Facade facade;
    // This sink refuses the tag "noisy"; the facade must consult it and skip only this sink.
    auto picky = std::make_shared<RecordingSink>(std::set<std::string>{"noisy"});
    auto all = std::make_shared<RecordingSink>();
    facade.addSink(picky);
    facade.addSink(all);
    facade.log(Priority::Debug, std::string("noisy"), nullptr, std::string("a"));
    facade.log(Priority::Debug, std::string("quiet"), nullptr, std::string("b"));
    EXPECT_EQ(picky->records().size(), 1u);
    // Only the record tagged "quiet" got through.
    EXPECT_EQ(picky->records().at(0).message, "b");
    EXPECT_EQ(all->records().size(), 2u);
}

TEST(FacadeTest, RecordsGoNowhereWithoutSinksAndStopWhenAllAreRemoved) {
    Facade facade;
    EXPECT_FALSE(facade.hasSinks());
    facade.log(Priority::Error, "lost");  // nothing to receive it, nothing to fail

    auto sink = std::make_shared<RecordingSink>();
    facade.addSink(sink);
    facade.addSink(sink);  // added twice: installed twice
    EXPECT_TRUE(facade.hasSinks());
    facade.log(Priority::Info, "kept");
    facade.removeAllSinks();
    EXPECT_FALSE(facade.hasSinks());
    // A removed sink stays alive through the test's pointer but receives nothing more.
    facade.log(Priority::Info, "dropped");

    facade.addSink(sink);
    facade.log(Priority::Info, "again");
    std::vector<std::optional<std::string>> messages;
    for (const auto& record : sink->records()) messages.push_back(record.message);
    // "kept" appears twice because of the double install, "dropped" never appears, and "again"
    // appears once after the single reinstall.
    EXPECT_EQ(messages, (std::vector<std::optional<std::string>>{"kept", "kept", "again"}));
}

TEST(FacadeTest, AThrowingSinkLosesItsRecordButNeitherTheCallerNorTheNextSink) {
    Facade facade;
    auto after = std::make_shared<RecordingSink>();
    facade.addSink(std::make_shared<ThrowingSink>());
    facade.addSink(after);
    // The throwing sink comes first, so delivery to the second sink shows the loop went on past
    // the exception.
    EXPECT_NO_THROW(facade.log(Priority::Error, "still delivered"));
    ASSERT_EQ(after->records().size(), 1u);
    EXPECT_EQ(after->records().at(0).message, "still delivered");
}

TEST(FacadeTest, TheSharedFacadeIsOneObject) {
    EXPECT_EQ(&Facade::shared(), &Facade::shared());
}

// Eight threads log while another keeps installing and removing sinks. Every record a sink gets must be
// whole, and once the churn stops, a sink installed before logging sees every record.
TEST(FacadeConcurrencyTest, LoggingFromEightThreadsWhileSinksComeAndGo) {
    Facade facade;
    constexpr int kThreads = 8;
    constexpr int kRecords = 2000;
    std::atomic<bool> logging{true};
    std::vector<std::shared_ptr<RecordingSink>> churned;
    // Adds a fresh sink and removes all sinks as fast as it can until the loggers finish.
    std::thread churn([&] {
        while (logging.load()) {
            auto sink = std::make_shared<RecordingSink>();
            // Kept here so each sink's records can be checked after its removal; only this thread
            // touches the vector until it is joined.
            churned.push_back(sink);
            facade.addSink(sink);
            std::this_thread::yield();
            facade.removeAllSinks();
        }
    });
    const auto logFromThreads = [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&facade, t] {
                // Appended, not "t" + ...: g++ 12's Release build reports a false overlap (-Wrestrict) for
                // that.
                std::string tag = "t";
                tag += std::to_string(t);
                for (int i = 0; i < kRecords; ++i) {
                    std::string record = "record ";
                    record += std::to_string(i);
                    facade.log(Priority::Debug, tag, nullptr, record);
                }
            });
        }
        for (auto& thread : threads) thread.join();
    };
    logFromThreads();
    // This is set only after every logging thread has joined, so the churn covers the whole first
    // run.
    logging = false;
    churn.join();

    for (const auto& sink : churned) {
        for (const auto& record : sink->records()) {
            // A torn or mixed record would fail these prefix checks.
            ASSERT_TRUE(record.tag && record.tag->starts_with("t"));
            ASSERT_TRUE(record.message && record.message->starts_with("record "));
        }
    }

    auto steady = std::make_shared<RecordingSink>();
    // Installed with no churn running, so it must see every record of the second run.
    facade.addSink(steady);
    logFromThreads();
    // 8 threads times 2000 records each gives 16000.
    EXPECT_EQ(steady->records().size(), static_cast<std::size_t>(kThreads * kRecords));
}

}  // namespace
}  // namespace com::kestro::platform::logging
