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
    void value(std::string_view text);
    void value(std::int32_t number);
    void null();

    /// The document written so far; the writer is left empty.
    std::string take();

  private:
    void beforeValue();
    void newLine();
    void open(char bracket);
    void close(char bracket);
    void appendQuoted(std::string_view text);

    std::string out_;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> hasMembers_;
    bool afterKey_ = false;
};

}  // namespace com::kestro::view
