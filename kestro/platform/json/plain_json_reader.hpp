#pragma once

// A strict pull reader for the platform layer's own small JSON files (the application's Info.json,
// the user defaults). The contract's reader lives in a layer above this one and accepts a lenient
// dialect in which a bare word reads as text, which would blur the difference between a text and a
// number that these files depend on; this reader accepts standard JSON (RFC 8259) only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace com::kestro::platform {

/// Raised on any departure from standard JSON or from what the caller asked for.
class JsonFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads one document held in memory, value by value. Every problem raises JsonFormatError; nesting is
/// capped at kMaxDepth, and nothing recurses on the input.
class PlainJsonReader {
  public:
    enum class Kind : std::uint8_t { Null, Boolean, Number, Text, Array, Object };

    static constexpr std::size_t kMaxDepth = 64;

    explicit PlainJsonReader(std::string_view input) : input_(input) {}

    /// The kind of the next value, without consuming it.
    Kind peek();

    /// Consumes the "{" that opens an object.
    void beginObject();
    /// The next key of the current object, or nothing once its "}" is consumed.
    std::optional<std::string> nextKey();

    std::string readText();
    bool readBoolean();
    /// A number without fraction or exponent that fits in 64 signed bits.
    std::int64_t readInteger();
    /// Any number, as the nearest double.
    double readNumber();
    /// Consumes the next value, whatever its kind, checking its form.
    void skipValue();

    /// Fails unless only whitespace remains.
    void expectEnd();

  private:
    [[noreturn]] void fail(const std::string& problem) const;
    void skipWhitespace();
    bool atEnd() const { return position_ == input_.size(); }
    void expect(char expected);
    void expectWord(std::string_view word);
    // The text of a number at the current position, consumed.
    std::string_view scanNumber();
    void appendEscape(std::string& out);
    char32_t readHex4();

    std::string_view input_;
    std::size_t position_ = 0;
    // One entry per open container: true for an object. A container's first entry has no comma.
    std::vector<bool> objects_;
    bool first_ = false;
};

}  // namespace com::kestro::platform
