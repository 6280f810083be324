#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com::kestro::view {

/// Pull reader over a JSON document held in memory, for input that may be broken or hostile.
///
/// Lenient about texts, as a backend's answer is read: keys and texts may be unquoted words (a run of
/// characters other than whitespace, quotes, control characters and the structural characters "{}[]:,"),
/// so `{status: OK}` reads like `{"status": "OK"}` and a number or Boolean where a text is expected reads
/// as its own text (`403`, `true`). Inside quotes a raw control character is kept as it is. In any text a
/// byte that is not part of well-formed UTF-8 reads as U+FFFD, one per byte, as JsonWriter writes it.
/// Strict about everything else: an object, array or null where a text is expected, a text or fraction
/// where an integer is expected, JSON null except where asked for, integers outside the signed 32-bit
/// range, more than kMaxDepth nested containers. Every problem raises DecodingError; memory use stays
/// proportional to the input and nothing recurses on the input's depth.
class JsonReader {
  public:
    static constexpr std::size_t kMaxDepth = 128;

    explicit JsonReader(std::string_view input) : input_(input) {}

    /// Consumes the "{" that opens an object.
    void beginObject();
    /// The next key of the current object, or nothing once the object's "}" is consumed. The view stays
    /// valid until the next call on this reader.
    std::optional<std::string_view> nextKey();

    /// Consumes the "[" that opens an array.
    void beginArray();
    /// True when another element of the current array follows; false once the array's "]" is consumed.
    bool nextElement();

    /// A JSON string or an unquoted word other than null.
    std::string readText();
    /// A JSON number without fraction or exponent that fits in 32 signed bits.
    std::int32_t readInt();
    /// Consumes a JSON null and returns true; otherwise consumes nothing and returns false.
    bool readNull();
    /// Consumes the next value, whatever its kind.
    void skipValue();

    /// Fails unless only whitespace remains.
    void expectEnd();

    [[noreturn]] void fail(const std::string& problem) const;

  private:
    enum class Level : std::uint8_t { ObjectStart, Object, ArrayStart, Array };

    void open(char bracket, Level level);
    void skipWhitespace();
    bool atEnd() const { return position_ == input_.size(); }
    char peek() const { return input_[position_]; }
    void expect(char expected);
    // A quoted string or an unquoted word; the view points into the input or into scratch_.
    std::string_view scanText();
    std::string_view scanQuoted();
    std::string_view scanWord();
    // Consumes one ASCII byte or one well-formed UTF-8 sequence and returns true; consumes nothing and
    // returns false at a byte that starts no well-formed sequence.
    bool skipWellFormed();
    // The slow path of a text that holds an escape or a byte outside UTF-8: the text from `start` rebuilt
    // in scratch_, escapes decoded (quoted) and each such byte replaced by U+FFFD.
    std::string_view decodeFrom(std::size_t start, bool quoted);
    // After a backslash: the escaped character, appended to scratch_.
    void appendEscape();
    // After a backslash and "u": the escaped code point (a surrogate pair when it starts one), appended as
    // UTF-8.
    void appendUnicodeEscape();
    char32_t readHex4();
    void skipScalarOrOpen();

    std::string_view input_;
    std::size_t position_ = 0;
    std::array<Level, kMaxDepth> levels_{};
    std::size_t depth_ = 0;
    std::string scratch_;
};

}  // namespace com::kestro::view
