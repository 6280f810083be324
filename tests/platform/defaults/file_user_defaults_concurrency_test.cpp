// Several writers on one defaults file: threads sharing one object, and objects of their own, which is
// how separate processes meet the file; and changes made while a write on the I/O pool is under way.

// g++ 12 at -O2 and up reports false overlaps (-Wrestrict) in the std::string concatenations that name
// this file's keys and values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kestro/platform/defaults/file_user_defaults.hpp"
#include "tests/platform/fixture_tree.hpp"

namespace {

using com::kestro::platform::FileUserDefaults;
using com::kestro::testing::FixtureTree;

// Holds the first write that reaches its rename until release(), and counts the writes.
class HeldFirstWrite {
  public:
    // The returned callback runs before each rename. Only the first call sees writes_ at 0
    // (post-increment), so it signals reached_ and then blocks on release_. The write on the I/O
    // pool stays stuck before its rename until the test calls release(); later calls only count.
    // Each promise can be fulfilled once, so one object holds exactly one write.
    FileUserDefaults::BeforeReplace hook() {
        return [this] {
            if (writes_++ == 0) {
                reached_.set_value();
                release_.get_future().wait();
            }
        };
    }
    // Blocks the test thread until the held write is inside the hook. A promise's future can be
    // taken only once, so call this at most once per object.
    void awaitFirstWrite() { reached_.get_future().wait(); }
    void release() { release_.set_value(); }
    // The count includes the held write.
    int writes() const { return writes_; }

  private:
    // Atomic because the hook runs on pool threads while the test thread reads the count.
    std::atomic<int> writes_{0};
    std::promise<void> reached_;
    std::promise<void> release_;
};

class FileUserDefaultsConcurrencyTest : public testing::Test {
  protected:
    FixtureTree tree;
    const std::filesystem::path file = tree.root() / "app" / "defaults.json";
};

// The first set starts a write that stops in the hook. Every later change is made while that write
// is held, so reads must come from memory in the order the changes were made, and the file must
// still be absent because no rename has happened.
TEST_F(FileUserDefaultsConcurrencyTest, ReadsSeeChangesInTheirOrderBeforeTheyReachTheFile) {
    HeldFirstWrite held;
    FileUserDefaults defaults(file, held.hook());

    ASSERT_TRUE(defaults.set("a", std::int64_t{1}));
    EXPECT_EQ(defaults.integer("a"), 1) << "before any write";
    held.awaitFirstWrite();
    EXPECT_EQ(defaults.integer("a"), 1) << "while the write is under way";
    ASSERT_TRUE(defaults.set("b", std::string("x")));
    ASSERT_TRUE(defaults.remove("b"));
    ASSERT_TRUE(defaults.set("a", std::int64_t{2}));
    // Removing a key that was never set still reports success.
    ASSERT_TRUE(defaults.remove("c"));
    EXPECT_EQ(defaults.object("b"), std::nullopt);
    EXPECT_EQ(defaults.integer("a"), 2);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing has reached the file yet";

    held.release();
    // After release, synchronize waits for the held write and for the changes queued behind it.
    // The fresh object then shows what actually reached the file.
    ASSERT_TRUE(defaults.synchronize());
    const FileUserDefaults fresh(file);
    EXPECT_EQ(fresh.integer("a"), 2);
    EXPECT_EQ(fresh.object("b"), std::nullopt);
}

// The 199 sets made while the first write is held must not cause 199 more writes. They are
// gathered into a single second write.
TEST_F(FileUserDefaultsConcurrencyTest, ChangesMadeDuringAWriteGoIntoTheNextOneTogether) {
    HeldFirstWrite held;
    FileUserDefaults defaults(file, held.hook());
    constexpr int kKeys = 200;

    ASSERT_TRUE(defaults.set("k0", std::int64_t{0}));
    held.awaitFirstWrite();
    for (int k = 1; k < kKeys; ++k) ASSERT_TRUE(defaults.set("k" + std::to_string(k), std::int64_t{k}));
    held.release();
    ASSERT_TRUE(defaults.synchronize());
    // A second synchronize with nothing pending must succeed without starting a write, so the
    // count stays at 2.
    ASSERT_TRUE(defaults.synchronize()) << "nothing left to write";

    EXPECT_EQ(held.writes(), 2) << "the held write and one for the rest";
    const FileUserDefaults fresh(file);
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(fresh.integer("k" + std::to_string(k)), k) << k;
}

// Four threads each own one key and write rounds 0 to 49 to it. Each thread synchronizes on rounds
// 9, 19, 29, 39 and 49, which is five times per thread. The file must end with 49 under every key.
TEST_F(FileUserDefaultsConcurrencyTest, ThreadsSettingReadingAndSynchronizingShareOneObject) {
    FileUserDefaults defaults(file);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> wrongReads{0};
    std::atomic<int> failedSynchronizes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string key = "t" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                defaults.set(key, std::int64_t{round});
                // Each thread sees its own latest value, whatever the others and the pool do meanwhile.
                if (defaults.integer(key) != round) ++wrongReads;
                if (round % 10 == 9 && !defaults.synchronize()) ++failedSynchronizes;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrongReads, 0);
    EXPECT_EQ(failedSynchronizes, 0);
    const FileUserDefaults fresh(file);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(fresh.integer("t" + std::to_string(t)), kRounds - 1) << t;
}

// Even-numbered writers use the shared object. Odd writers (1, 3, 5) each open their own object on
// the same file, as a separate process would. There are 6 × 15 = 90 keys with value w*100+k, so
// key w3k7 holds 307. None may be lost when independent objects replace the file.
TEST_F(FileUserDefaultsConcurrencyTest, ConcurrentWritersLoseNoEntryAndReadersSeeWholeFiles) {
    FileUserDefaults shared(file);
    constexpr int kWriters = 6;
    constexpr int kKeys = 15;

    ASSERT_TRUE(shared.set("stable", std::int64_t{99}));
    ASSERT_TRUE(shared.synchronize());
    std::atomic<bool> done{false};
    std::atomic<int> brokenReads{0};
    std::thread reader([&] {
        const FileUserDefaults own(file);
        while (!done) {
            // "stable" is there before the reader starts; a half-written file would make it vanish.
            if (own.integer("stable") != 99) ++brokenReads;
        }
    });

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            std::optional<FileUserDefaults> own;
            // The optional keeps a writer's own object alive only for the life of its thread.
            if (w % 2 == 1) own.emplace(file);
            FileUserDefaults& defaults = own ? *own : shared;
            for (int k = 0; k < kKeys; ++k) {
                ASSERT_TRUE(defaults.set("w" + std::to_string(w) + "k" + std::to_string(k),
                                         std::int64_t{w * 100 + k}));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();

    EXPECT_EQ(brokenReads, 0);
    // Only the shared object is synchronized here. The writers' own objects have already gone out
    // of scope with their threads.
    ASSERT_TRUE(shared.synchronize());
    const FileUserDefaults check(file);
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(check.integer("w" + std::to_string(w) + "k" + std::to_string(k)), w * 100 + k);
        }
    }
}

}  // namespace
