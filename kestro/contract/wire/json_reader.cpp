/*
 * Implements the pull reader: each call skips whitespace, then consumes one token or one
 * structural step, moving position_ forward through the input view. levels_ is a fixed-size stack
 * of open containers that beginObject and beginArray push and that nextKey and nextElement pop
 * when they consume the closing bracket; the Start and non-Start states tell whether a comma is
 * due. Texts take a fast path that returns a view into the input, and switch to decodeFrom, which
 * rebuilds the text in scratch_, at an escape or a malformed UTF-8 byte. Every error goes through
 * fail, which throws DecodingError carrying position_, so readers rewind position_ first to report
 * where a value began.
 */
#include "kestro/contract/wire/json_reader.hpp"

#include <limits>

#include "kestro/contract/wire/serialization_error.hpp"
#include "kestro/support/utf8.hpp"

namespace com::kestro::view {
namespace {

bool isWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Characters that end an unquoted word.
bool isDelimiter(char c) {
    switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case ':':
        case ',':
        case '"':
            return true;
        default:
            return isWhitespace(c);
    }
}

// The character that a one-letter escape such as \n or \/ stands for, or 0 when the letter is not one.
char unescape(char letter) {
    switch (letter) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

std::string describe(std::string_view input, std::size_t position) {
    // Only printable ASCII from 0x21 to 0x7E is shown quoted; space, control bytes and bytes from
    // 0x80 up are given as decimal numbers, so a tab reads "byte 9".
    if (position >= input.size()) return "the end of the input";
    const char c = input[position];
    if (c >= 0x21 && c < 0x7F) return std::string("'") + c + "'";
    return "byte " + std::to_string(static_cast<unsigned char>(c));
}

}  // namespace

void JsonReader::fail(const std::string& problem) const {
    throw DecodingError(position_, problem);
}

void JsonReader::beginObject() {
    open('{', Level::ObjectStart);
}

void JsonReader::beginArray() {
    open('[', Level::ArrayStart);
}

void JsonReader::open(char bracket, Level level) {
    skipWhitespace();
    expect(bracket);
    // Checked before the push: with depth_ at 128 levels_ is full, so the 129th nested container
    // fails instead of writing past the array.
    if (depth_ == kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    levels_[depth_++] = level;
}

std::optional<std::string_view> JsonReader::nextKey() {
    skipWhitespace();
    // A reference, so that setting it to Object below records that this object has had its first
    // key.
    Level& level = levels_[depth_ - 1];
    if (!atEnd() && peek() == '}') {
        ++position_;
        --depth_;
        return std::nullopt;
    }
    // A comma is required only between members; right after "{" the state is ObjectStart and the
    // first key is read directly. A "}" after a comma is not taken as the end here, because
    // scanText then finds no text and fails.
    if (level == Level::Object) {
        expect(',');
        skipWhitespace();
    }
    level = Level::Object;
    // Keys may be quoted or unquoted words; the view may point into scratch_, so it lasts only
    // until the next call on the reader.
    const std::string_view key = scanText();
    skipWhitespace();
    expect(':');
    return key;
}

bool JsonReader::nextElement() {
    skipWhitespace();
    Level& level = levels_[depth_ - 1];
    if (!atEnd() && peek() == ']') {
        ++position_;
        --depth_;
        return false;
    }
    // As in nextKey: no comma before the first element, one before each later element.
    if (level == Level::Array) expect(',');
    level = Level::Array;
    return true;
}

std::string JsonReader::readText() {
    skipWhitespace();
    const std::size_t start = position_;
    const std::string_view text = scanText();
    // Only an unquoted null is refused, so the JSON string "null" still reads as the text null;
    // scanText has already failed on empty input, so input_[start] is in range.
    if (text == "null" && input_[start] != '"') {
        position_ = start;
        fail("expected a text but found null");
    }
    return std::string(text);
}

std::int32_t JsonReader::readInt() {
    skipWhitespace();
    const std::size_t start = position_;
    const bool negative = !atEnd() && peek() == '-';
    if (negative) ++position_;
    const std::size_t digitsStart = position_;
    // The magnitude of the most negative value; anything larger fails before it can overflow.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    bool outOfRange = false;
    // Digits keep being consumed after the value is out of range, so the whole number is passed
    // over and the well-formedness check still sees what follows it.
    while (!atEnd() && peek() >= '0' && peek() <= '9') {
        if (!outOfRange) {
            magnitude = magnitude * 10 + (peek() - '0');
            // With limit 2147483648, "2147483648" stops here with magnitude equal to limit and is
            // accepted only when negative; "2147483649" already exceeds limit and stops
            // accumulating.
            outOfRange = magnitude > limit;
        }
        ++position_;
    }
    const std::size_t digits = position_ - digitsStart;
    // At least one digit, no leading zero unless the number is just "0", and a delimiter or the
    // end right after, so "1.5", "1e3", "12ab", "-" and "007" all fail; "-0" reads as 0.
    const bool wellFormed =
        digits > 0 && !(digits > 1 && input_[digitsStart] == '0') && (atEnd() || isDelimiter(peek()));
    if (!wellFormed) {
        position_ = start;
        fail("expected an integer but found " + describe(input_, start));
    }
    // "-2147483648" passes and becomes the minimum int32; "2147483648" fails here.
    if (outOfRange || (!negative && magnitude == limit)) {
        position_ = start;
        fail("integer outside the signed 32-bit range");
    }
    // Negation happens in 64 bits, so even the minimum value does not overflow before the cast.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool JsonReader::readNull() {
    skipWhitespace();
    constexpr std::string_view literal = "null";
    // The literal must be followed by the end or a delimiter, so the word "nullable" is not taken
    // for null, and nothing is consumed.
    if (input_.substr(position_, literal.size()) != literal) return false;
    const std::size_t after = position_ + literal.size();
    if (after < input_.size() && !isDelimiter(input_[after])) return false;
    position_ = after;
    return true;
}

void JsonReader::skipValue() {
    // Iterative rather than recursive: it notes the depth on entry and loops, one key or element
    // at a time, until every container the value opened is closed. For [1,{"a":2}] it opens the
    // array, skips 1, opens the object, skips "a" and 2, then closes both.
    const std::size_t base = depth_;
    skipScalarOrOpen();
    while (depth_ > base) {
        const Level level = levels_[depth_ - 1];
        const bool inObject = level == Level::ObjectStart || level == Level::Object;
        if (inObject ? nextKey().has_value() : nextElement()) skipScalarOrOpen();
    }
}

void JsonReader::skipScalarOrOpen() {
    skipWhitespace();
    // A stray "}", "]", ":" or "," reaches scanText in the default case, and scanWord fails on it
    // as an empty text.
    if (atEnd()) fail("expected a value but found the end of the input");
    switch (peek()) {
        case '{':
            beginObject();
            break;
        case '[':
            beginArray();
            break;
        default:
            scanText();
            break;
    }
}

void JsonReader::expectEnd() {
    skipWhitespace();
    if (!atEnd()) fail("expected the end of the input but found " + describe(input_, position_));
}

void JsonReader::skipWhitespace() {
    while (!atEnd() && isWhitespace(peek())) ++position_;
}

void JsonReader::expect(char expected) {
    if (atEnd() || peek() != expected) {
        fail(std::string("expected '") + expected + "' but found " + describe(input_, position_));
    }
    ++position_;
}

std::string_view JsonReader::scanText() {
    if (!atEnd() && peek() == '"') return scanQuoted();
    return scanWord();
}

std::string_view JsonReader::scanWord() {
    const std::size_t start = position_;
    // Tab, newline and carriage return are delimiters, so they end the word; any other byte below
    // 0x20 fails. The first malformed UTF-8 byte hands over to decodeFrom.
    while (!atEnd() && !isDelimiter(peek())) {
        if (static_cast<unsigned char>(peek()) < 0x20) fail("control character in an unquoted text");
        if (!skipWellFormed()) return decodeFrom(start, false);
    }
    // The word is empty when a delimiter or the end comes first.
    if (position_ == start) fail("expected a text but found " + describe(input_, position_));
    return input_.substr(start, position_ - start);
}

std::string_view JsonReader::scanQuoted() {
    ++position_;  // the opening quote
    const std::size_t start = position_;
    while (!atEnd()) {
        const char c = peek();
        // Fast path: the view is taken from the input without copying. Raw control characters
        // pass, because skipWellFormed takes any ASCII byte.
        if (c == '"') {
            ++position_;
            return input_.substr(start, position_ - 1 - start);
        }
        // position_ is left at the backslash or at the malformed byte, which decodeFrom handles as
        // the first byte of its slow path.
        if (c == '\\' || !skipWellFormed()) return decodeFrom(start, true);
    }
    fail("unterminated string");
}

bool JsonReader::skipWellFormed() {
    if (static_cast<unsigned char>(peek()) < 0x80) {
        ++position_;
        return true;
    }
    const std::size_t length =
        support::utf8::sequenceLength(input_.data() + position_, input_.data() + input_.size());
    position_ += length;
    return length != 0;
}

std::string_view JsonReader::decodeFrom(std::size_t start, bool quoted) {
    // Restarts scratch_ with the prefix already checked, which drops whatever an earlier text left
    // in it.
    scratch_.assign(input_.data() + start, position_ - start);
    while (!atEnd()) {
        const char c = peek();
        if (quoted && c == '"') {
            ++position_;
            return scratch_;
        }
        // An unquoted word ends at a delimiter, which is not consumed.
        if (!quoted && isDelimiter(c)) return scratch_;
        if (!quoted && static_cast<unsigned char>(c) < 0x20) fail("control character in an unquoted text");
        if (quoted && c == '\\') {
            ++position_;
            appendEscape();
            continue;
        }
        const std::size_t from = position_;
        if (skipWellFormed()) {
            scratch_.append(input_.data() + from, position_ - from);
        } else {
            // Exactly one replacement per bad byte: a lone 0xC3 followed by "a" becomes U+FFFD
            // then "a".
            scratch_ += support::utf8::kReplacement;
            ++position_;
        }
    }
    // An unquoted word may run to the end of the input; a quoted one must be closed.
    if (quoted) fail("unterminated string");
    return scratch_;
}

void JsonReader::appendEscape() {
    if (atEnd()) fail("unterminated string");
    const char escape = peek();
    if (escape == 'u') {
        ++position_;
        appendUnicodeEscape();
    } else if (const char decoded = unescape(escape); decoded != 0) {
        ++position_;
        scratch_ += decoded;
    } else {
        fail("invalid escape sequence");
    }
}

void JsonReader::appendUnicodeEscape() {
    char32_t codePoint = readHex4();
    // A low surrogate may only follow a high one.
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) fail("unpaired surrogate escape");
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        if (input_.substr(position_, 2) != "\\u") fail("unpaired surrogate escape");
        position_ += 2;
        const char32_t low = readHex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate escape");
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    }
    support::utf8::append(scratch_, codePoint);
}

char32_t JsonReader::readHex4() {
    char32_t value = 0;
    // position_ moves past each digit through the loop step, so on a bad digit it still points at
    // that digit; hex letters may be either case.
    for (int i = 0; i < 4; ++i, ++position_) {
        if (atEnd()) fail("unterminated string");
        const char c = peek();
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            fail("invalid \\u escape");
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

}  // namespace com::kestro::view
