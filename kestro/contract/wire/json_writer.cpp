/*
 * Builds the document in out_, an over-allocated string whose first size_ bytes are the output, so
 * room and put copy bytes in directly and grow reallocates only as the document doubles.
 * hasMembers_ is a stack with one entry per open container: nextMember uses it to write the comma,
 * and newLine writes the line break and the indentation taken from its height. afterKey_ tells the
 * value that follows a key to skip the separator. take trims out_ to size_ and resets all the
 * state, so the writer can be used again.
 */
#include "kestro/contract/wire/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "kestro/support/utf8.hpp"

namespace com::kestro::view {
namespace {

constexpr std::size_t kIndentWidth = 4;
// The first room a document gets: most bodies fit in one or two doublings.
constexpr std::size_t kInitialRoom = 1024;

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

// Bytes written as they are inside a JSON string.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    // Only 0x20 to 0x7F, minus the quote and the backslash; control bytes and every byte from 0x80
    // up take the slow path, where the high bytes are checked as UTF-8.
    for (unsigned byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
}();

bool isPlain(char byte) {
    return kPlain[static_cast<unsigned char>(byte)];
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
    nextMember();
    appendQuoted(name);
    put(": ");
    // The following value or container then skips the comma and the line break, staying on the
    // key's line.
    afterKey_ = true;
}

void JsonWriter::quotedKey(std::string_view quotedName) {
    nextMember();
    put(quotedName);
    put(": ");
    afterKey_ = true;
}

std::string JsonWriter::quoted(std::string_view text) {
    JsonWriter out;
    // A fresh writer has no open container, so the text is written as the root, with no separator
    // before it.
    out.value(text);
    return out.take();
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    appendQuoted(text);
}

void JsonWriter::value(std::int32_t number) {
    beforeValue();
    // 16 bytes hold the longest int32, "-2147483648" at 11 characters, so to_chars cannot run out
    // of room.
    std::array<char, 16> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    put(std::string_view(digits.data(), end));
}

void JsonWriter::null() {
    beforeValue();
    put("null");
}

std::string JsonWriter::take() {
    hasMembers_.clear();
    afterKey_ = false;
    // Cuts off the unused room; the exchange leaves out_ empty for the next document.
    out_.resize(std::exchange(size_, 0));
    return std::exchange(out_, {});
}

void JsonWriter::grow(std::size_t count) {
    // At least doubling: the first write into an empty writer gets 1024 bytes; a full 1024 with
    // 100 more needed gets max(2048, 1124, 1024) = 2048.
    out_.resize(std::max({2 * out_.size(), size_ + count, kInitialRoom}));
}

void JsonWriter::put(char byte) {
    *room(1) = byte;
    ++size_;
}

void JsonWriter::put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasMembers_.empty()) return;  // the document's root
    nextMember();
}

void JsonWriter::nextMember() {
    // The first member gets only the line break; each later one gets a comma first.
    if (hasMembers_.back()) put(',');
    hasMembers_.back() = true;
    newLine();
}

void JsonWriter::newLine() {
    // Depth counts the open containers, so the members of the root object are indented by 4 spaces
    // and those of an object inside it by 8.
    const std::size_t indent = kIndentWidth * hasMembers_.size();
    char* at = room(1 + indent);
    *at = '\n';
    std::memset(at + 1, ' ', indent);
    size_ += 1 + indent;
}

void JsonWriter::open(char bracket) {
    beforeValue();
    put(bracket);
    hasMembers_.push_back(false);
}

void JsonWriter::close(char bracket) {
    const bool hadMembers = hasMembers_.back();
    hasMembers_.pop_back();
    // An empty container closes on its own line as "{}" or "[]"; otherwise the bracket goes on a
    // new line, indented for the enclosing level because the entry is already popped.
    if (hadMembers) newLine();
    put(bracket);
}

void JsonWriter::appendQuoted(std::string_view text) {
    const char* const end = text.data() + text.size();
    const char* at = std::find_if_not(text.data(), end, isPlain);
    // One room call and one copy for the whole quoted text.
    if (at == end) {  // the usual case: nothing to escape
        char* out = room(text.size() + 2);
        out[0] = '"';
        std::memcpy(out + 1, text.data(), text.size());
        out[text.size() + 1] = '"';
        size_ += text.size() + 2;
        return;
    }
    put('"');
    put(std::string_view(text.data(), at));
    while (at != end) {
        const char* run = at;
        at = std::find_if_not(at, end, isPlain);
        put(std::string_view(run, at));
        if (at == end) break;
        const auto byte = static_cast<unsigned char>(*at);
        // Well-formed UTF-8 is copied as it is; each byte that starts no sequence becomes U+FFFD.
        if (byte >= 0x80) {
            const std::size_t length = support::utf8::sequenceLength(at, end);
            if (length == 0) {
                put(support::utf8::kReplacement);
                ++at;
            } else {
                put(std::string_view(at, length));
                at += length;
            }
        } else if (const std::string_view escape = shortEscape(byte); !escape.empty()) {
            put(escape);
            ++at;
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            const char unicode[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            put(std::string_view(unicode, sizeof unicode));
            ++at;
        }
    }
    put('"');
}

}  // namespace com::kestro::view
