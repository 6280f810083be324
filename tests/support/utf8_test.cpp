/*
 * Tests the UTF-8 helpers: sequenceLength, which gives the byte length of the well-formed sequence
 * at the start of a range or 0 when there is none, and append, which encodes one code point. Rows
 * name the case they check, and encoder output is fed back to the reader.
 */
#include "kestro/support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace com::kestro::support::utf8 {
namespace {

struct SequenceRow {
    const char* name;
    std::string_view bytes;
    // Expected result, where 0 means the bytes are rejected.
    std::size_t length;
};

TEST(Utf8Test, SequenceLengthTakesWellFormedSequencesOnly) {
    const std::vector<SequenceRow> rows{
        {"two bytes", "\xC3\xA9", 2},
        {"three bytes", "\xE2\x82\xAC", 3},
        {"four bytes", "\xF0\x9F\x98\x80", 4},
        {"the last scalar value", "\xF4\x8F\xBF\xBF", 4},
        {"only the sequence at the start counts", "\xC3\xA9\xC3\xA9", 2},
        {"stray continuation", "\x80", 0},
        {"overlong two-byte lead", "\xC0\x80", 0},
        {"overlong three-byte form", "\xE0\x80\x80", 0},
        {"overlong four-byte form", "\xF0\x80\x80\x80", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte no sequence starts with", "\xF5\x80\x80\x80", 0},
        {"truncated", "\xE2\x82", 0},
        {"continuation replaced by ASCII", "\xE2\x82\x41", 0},
    };
    for (const auto& [name, bytes, length] : rows) {
        // The range ends at data + size, so a truncated sequence is judged against the true end of
        // the input.
        EXPECT_EQ(sequenceLength(bytes.data(), bytes.data() + bytes.size()), length) << name;
    }
}

TEST(Utf8Test, AppendWritesEachScalarValueInItsShortestForm) {
    // Rows sit at the boundaries where the encoded length grows: 0x7F/0x80 goes from 1 to 2 bytes,
    // 0x7FF/0x800 from 2 to 3, and 0x10000 needs 4.
    const std::vector<std::pair<char32_t, std::string_view>> rows{
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, kReplacement},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [codePoint, expected] : rows) {
        std::string out;
        append(out, codePoint);
        EXPECT_EQ(out, expected) << static_cast<unsigned>(codePoint);
        // Multi-byte output must be read back as a single sequence of its full length, tying the
        // writer to the reader.
        if (out.size() > 1) {
            EXPECT_EQ(sequenceLength(out.data(), out.data() + out.size()), out.size());
        }
    }
}

}  // namespace
}  // namespace com::kestro::support::utf8
