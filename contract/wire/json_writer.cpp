#include "contract/wire/json_writer.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "contract/wire/utf8.hpp"

namespace com::kestro::view {
namespace {

constexpr std::string_view kIndent = "    ";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Escape sequence for a byte that cannot appear raw inside a JSON string, or empty.
std::string_view shortEscape(unsigned char byte) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
    }
}

// Plain means printable ASCII other than quote and backslash; control bytes and bytes of 0x80 or
// above need handling.
bool isPlain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

}  // namespace

void JsonWriter::beginObject() {
    open('{');
}
void JsonWriter::endObject() {
    close('}');
}
void JsonWriter::beginArray() {
    open('[');
}
void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    if (hasMembers_.back()) out_ += ',';
    hasMembers_.back() = true;
    newLine();
    appendQuoted(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    appendQuoted(text);
}

void JsonWriter::value(std::int32_t number) {
    beforeValue();
    // 16 chars hold any int32, the longest being -2147483648 at 11 chars, so to_chars cannot run
    // out of room.
    std::array<char, 16> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out_.append(digits.data(), end);
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

std::string JsonWriter::take() {
    // Resetting the state makes the writer ready for a fresh document.
    hasMembers_.clear();
    afterKey_ = false;
    return std::exchange(out_, {});
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // A root value gets no leading newline or comma.
    if (hasMembers_.empty()) return;  // the document's root
    if (hasMembers_.back()) out_ += ',';
    hasMembers_.back() = true;
    newLine();
}

void JsonWriter::newLine() {
    out_ += '\n';
    // The indentation depth is the number of open containers; a member of an object nested in an
    // array gets 8 spaces.
    for (std::size_t level = 0; level < hasMembers_.size(); ++level) out_ += kIndent;
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    hasMembers_.push_back(false);
}

void JsonWriter::close(char bracket) {
    const bool hadMembers = hasMembers_.back();
    hasMembers_.pop_back();
    // Popping first indents the closing bracket one level less than the members; an empty
    // container closes on the same line, as "{}" or "[]".
    if (hadMembers) newLine();
    out_ += bracket;
}

void JsonWriter::appendQuoted(std::string_view text) {
    out_ += '"';
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const char* run = at;
        while (at != end && isPlain(static_cast<unsigned char>(*at))) ++at;
        out_.append(run, at);
        if (at == end) break;
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x80) {
            const std::size_t length = utf8::sequenceLength(at, end);
            // A length of zero marks an invalid sequence: only the lead byte is replaced, and
            // scanning resumes at the next byte.
            if (length == 0) {
                out_ += kReplacement;
                ++at;
            } else {
                out_.append(at, length);
                at += length;
            }
        } else if (const std::string_view escape = shortEscape(byte); !escape.empty()) {
            out_ += escape;
            ++at;
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            out_ += "\\u00";
            out_ += hex[byte >> 4];
            out_ += hex[byte & 0xF];
            ++at;
        }
    }
    out_ += '"';
}

}  // namespace com::kestro::view
