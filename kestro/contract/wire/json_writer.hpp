#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace com::kestro::view {

/// Streaming writer of pretty-printed JSON: four spaces per nesting level, ": " between a key and its
/// value, empty containers as "[]" and "{}". Texts are escaped as JSON requires; bytes that are not valid
/// UTF-8 are written as U+FFFD, so writing never fails. Callers keep the calls balanced (a key before
/// every value inside an object, every container closed).
class JsonWriter {
  public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// The key of the next member of the current object.
    void key(std::string_view name);
    /// As key(), for a key already written as a JSON string (quotes and escapes included), such as
    /// quoted() made it; saves escaping a fixed key again on every write.
    void quotedKey(std::string_view quotedName);
    /// `text` as a JSON string, quotes included.
    static std::string quoted(std::string_view text);
    void value(std::string_view text);
    void value(std::int32_t number);
    void null();

    /// The document written so far; the writer is left empty.
    std::string take();

  private:
    /// Room for at least `count` more bytes at the end of the document.
    char* room(std::size_t count) {
        if (out_.size() - size_ < count) grow(count);
        return out_.data() + size_;
    }
    void grow(std::size_t count);
    void put(char byte);
    void put(std::string_view bytes);
    void beforeValue();
    /// The separator and line break before a member of the current container.
    void nextMember();
    void newLine();
    void open(char bracket);
    void close(char bracket);
    void appendQuoted(std::string_view text);

    // The document is the first size_ bytes of out_; the rest is room to
    // write into, so small pieces are stored without a call each.
    std::string out_;
    std::size_t size_ = 0;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> hasMembers_;
    bool afterKey_ = false;
};

}  // namespace com::kestro::view
