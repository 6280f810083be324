// Several writers on one defaults file: threads sharing one object, and objects of their own, which is
// how separate processes meet the file.

#include <gtest/gtest.h>

#include <thread>

#include "kestro/platform/defaults/file_user_defaults.hpp"
#include "tests/platform/fixture_tree.hpp"

namespace {

using com::kestro::platform::FileUserDefaults;
using com::kestro::testing::FixtureTree;

TEST(FileUserDefaultsConcurrencyTest, ConcurrentWritersLoseNoEntryAndReadersSeeWholeFiles) {
    FixtureTree tree;
    const auto file = tree.root() / "app" / "defaults.json";
    FileUserDefaults shared(file);
    constexpr int kWriters = 6;
    constexpr int kKeys = 15;

    ASSERT_TRUE(shared.set("stable", std::int64_t{99}));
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
    const FileUserDefaults check(file);
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(check.integer("w" + std::to_string(w) + "k" + std::to_string(k)), w * 100 + k);
        }
    }
}

}  // namespace
