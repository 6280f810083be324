/*
 * Each read method first calls peek(), which skips whitespace and classifies the next value by its
 * first byte, then consumes exactly that value by advancing position_. Open containers are tracked
 * in objects_ (true for an object, false for an array). first_ marks that no comma is due yet, and
 * nextKey() and skipValue() consume the commas and closing brackets. Every error goes through
 * fail(), which reports the current offset.
 */
#include "kestro/platform/json/plain_json_reader.hpp"

#include <charconv>
#include <locale>
#include <sstream>

namespace com::kestro::platform {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Encodes one code point in one to four bytes; e.g. U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void PlainJsonReader::fail(const std::string& problem) const {
    throw JsonFormatError(problem + " at offset " + std::to_string(position_));
}

void PlainJsonReader::skipWhitespace() {
    while (!atEnd()) {
        const char c = input_[position_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++position_;
    }
}

void PlainJsonReader::expect(char expected) {
    skipWhitespace();
    if (atEnd() || input_[position_] != expected) fail(std::string("expected '") + expected + "'");
    ++position_;
}

void PlainJsonReader::expectWord(std::string_view word) {
    // substr stops at the input's end, so a truncated "tru" compares unequal and fails.
    if (input_.substr(position_, word.size()) != word) fail("expected " + std::string(word));
    position_ += word.size();
}

// Only the first byte is judged: a 't' makes Boolean even if "true" does not follow, which
// expectWord catches later.
PlainJsonReader::Kind PlainJsonReader::peek() {
    skipWhitespace();
    if (atEnd()) fail("expected a value but found the end");
    const char c = input_[position_];
    switch (c) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::Text;
        case 't':
        case 'f':
            return Kind::Boolean;
        case 'n':
            return Kind::Null;
        default:
            if (c == '-' || isDigit(c)) return Kind::Number;
            fail("expected a value");
    }
}

void PlainJsonReader::beginObject() {
    expect('{');
    // Arrays are opened only in skipValue, which checks the same cap, so objects_ never holds more
    // than kMaxDepth entries.
    if (objects_.size() == kMaxDepth) fail("nested too deeply");
    objects_.push_back(true);
    first_ = true;
}

std::optional<std::string> PlainJsonReader::nextKey() {
    skipWhitespace();
    // A '}' closes the object here, whether it is empty or its last member has been read. A
    // trailing comma is still rejected, because after expect(',') the '}' is not a text key.
    if (!atEnd() && input_[position_] == '}') {
        ++position_;
        objects_.pop_back();
        first_ = false;
        return std::nullopt;
    }
    if (!first_) expect(',');
    first_ = false;
    if (peek() != Kind::Text) fail("expected a key");
    std::string key = readText();
    expect(':');
    return key;
}

std::string PlainJsonReader::readText() {
    if (peek() != Kind::Text) fail("expected a text");
    ++position_;
    std::string text;
    for (;;) {
        if (atEnd()) fail("unterminated text");
        const char c = input_[position_++];
        if (c == '"') return text;
        // Raw bytes below 0x20 must be escaped in JSON; bytes from 0x80 up are appended as they
        // are.
        if (static_cast<unsigned char>(c) < 0x20) fail("control character in a text");
        if (c == '\\') {
            appendEscape(text);
        } else {
            text += c;
        }
    }
}

void PlainJsonReader::appendEscape(std::string& out) {
    if (atEnd()) fail("unterminated escape");
    switch (const char c = input_[position_++]) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            fail("unknown escape");
    }
    char32_t code = readHex4();
    if (code >= 0xDC00 && code <= 0xDFFF) fail("lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
        expectWord("\\u");
        const char32_t low = readHex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("high surrogate without its low half");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
}

char32_t PlainJsonReader::readHex4() {
    if (input_.size() - position_ < 4) fail("short unicode escape");
    unsigned value = 0;
    const char* begin = input_.data() + position_;
    // Base 16 into an unsigned takes no sign or "0x" prefix, so anything but four hex digits stops
    // early and fails the end check.
    const auto [end, error] = std::from_chars(begin, begin + 4, value, 16);
    if (error != std::errc() || end != begin + 4) fail("bad unicode escape");
    position_ += 4;
    return value;
}

bool PlainJsonReader::readBoolean() {
    if (peek() != Kind::Boolean) fail("expected true or false");
    if (input_[position_] == 't') {
        expectWord("true");
        return true;
    }
    expectWord("false");
    return false;
}

// Follows JSON's grammar: optional minus, a lone 0 or digits, optional fraction, optional
// exponent; "-0.5e+3" consumes all seven bytes. A leading zero ends the integer part, so in "01"
// the '1' stays unread.
std::string_view PlainJsonReader::scanNumber() {
    if (peek() != Kind::Number) fail("expected a number");
    const std::size_t start = position_;
    auto digits = [this] {
        const std::size_t from = position_;
        while (!atEnd() && isDigit(input_[position_])) ++position_;
        if (position_ == from) fail("expected a digit");
    };
    if (input_[position_] == '-') ++position_;
    if (!atEnd() && input_[position_] == '0') {
        ++position_;
    } else {
        digits();
    }
    if (!atEnd() && input_[position_] == '.') {
        ++position_;
        digits();
    }
    if (!atEnd() && (input_[position_] == 'e' || input_[position_] == 'E')) {
        ++position_;
        if (!atEnd() && (input_[position_] == '+' || input_[position_] == '-')) ++position_;
        digits();
    }
    return input_.substr(start, position_ - start);
}

std::int64_t PlainJsonReader::readInteger() {
    const std::string_view text = scanNumber();
    std::int64_t value = 0;
    // from_chars stops at '.' or 'e', so "1.5" and "1e3" fail the end check; a value beyond 64
    // bits fails with result_out_of_range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) fail("expected a 64-bit integer");
    return value;
}

double PlainJsonReader::readNumber() {
    // A stream in the classic locale, since strtod follows the process locale's decimal point.
    std::istringstream stream{std::string(scanNumber())};
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    if (stream.fail()) fail("number out of range");
    return value;
}

void PlainJsonReader::skipValue() {
    // No recursion: opened containers are pushed above `base`, and the inner loop below pops each
    // one at its closing bracket. The loop returns once the depth is back at `base`.
    const std::size_t base = objects_.size();
    for (;;) {
        switch (peek()) {
            case Kind::Object:
                beginObject();
                break;
            case Kind::Array:
                expect('[');
                if (objects_.size() == kMaxDepth) fail("nested too deeply");
                objects_.push_back(false);
                first_ = true;
                break;
            case Kind::Text:
                readText();
                break;
            case Kind::Boolean:
                readBoolean();
                break;
            case Kind::Number:
                scanNumber();
                break;
            case Kind::Null:
                expectWord("null");
                break;
        }
        // Climb out of every container that ends here, down to the next value to skip.
        for (;;) {
            if (objects_.size() == base) return;
            if (objects_.back()) {
                // A key leaves the inner loop so that its value is skipped next; a consumed '}'
                // loops on to check the enclosing container.
                if (nextKey()) break;
                continue;
            }
            skipWhitespace();
            if (!atEnd() && input_[position_] == ']') {
                ++position_;
                objects_.pop_back();
                first_ = false;
                continue;
            }
            if (!first_) expect(',');
            first_ = false;
            break;
        }
    }
}

void PlainJsonReader::expectEnd() {
    skipWhitespace();
    if (!atEnd()) fail("unexpected content after the document");
}

}  // namespace com::kestro::platform
