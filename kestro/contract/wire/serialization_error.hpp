#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace com::kestro::view {

/// Any failure to read a record from JSON. Writing a well-formed record never raises one.
class SerializationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The input lacked one or more required keys of a record. Names every missing key, in the record's
/// declaration order, and the record's serial name.
class MissingFieldError : public SerializationError {
  public:
    MissingFieldError(std::vector<std::string> missingFields, std::string serialName);

    const std::vector<std::string>& missingFields() const { return missingFields_; }
    const std::string& serialName() const { return serialName_; }

  private:
    std::vector<std::string> missingFields_;
    std::string serialName_;
};

/// The input was not JSON, or held a value of the wrong kind, a null where none is allowed, an integer
/// outside the signed 32-bit range, invalid UTF-8 or nesting deeper than the reader accepts.
class DecodingError : public SerializationError {
  public:
    DecodingError(std::size_t offset, const std::string& problem);

    /// Byte offset in the input where the problem was found.
    std::size_t offset() const { return offset_; }

  private:
    std::size_t offset_;
};

}  // namespace com::kestro::view
