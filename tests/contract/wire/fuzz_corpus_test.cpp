#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fuzz/wire_readers_entry.hpp"

namespace com::kestro::fuzz {
namespace {

std::vector<std::uint8_t> contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void feed(const std::string& text) {
    readWireRecords(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Every input the fuzzer kept, replayed through the same entry function: it must neither crash nor break
// the round-trip properties.
TEST(FuzzCorpusTest, EveryCorpusInputReadsSafely) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KESTRO_FUZZ_CORPUS_DIR)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 10u) << "corpus missing at " << KESTRO_FUZZ_CORPUS_DIR;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto bytes = contents(file);
        EXPECT_NO_THROW(readWireRecords(bytes.data(), bytes.size()));
    }
}

TEST(FuzzCorpusTest, EntryAcceptsHostileInputs) {
    EXPECT_NO_THROW(feed(std::string(100000, '[')));
    EXPECT_NO_THROW(feed(R"({"a": )" + std::string(100000, '{')));
    EXPECT_NO_THROW(feed("{\"error_code\": \"\xff\", \"description\": \"\"}"));
    EXPECT_NO_THROW(feed(""));
}

TEST(FuzzCorpusTest, EntryRoundTripsEveryRecordThatReads) {
    // Inputs that read as some record; the entry re-reads what it writes and would throw on a mismatch.
    EXPECT_NO_THROW(feed(R"({"k": "a", "v": null, "error_code": "x", "description": "y"})"));
    EXPECT_NO_THROW(feed(R"({check_type: "\u0000", configuration: {a: b}, os_version: null})"));
}

}  // namespace
}  // namespace com::kestro::fuzz
