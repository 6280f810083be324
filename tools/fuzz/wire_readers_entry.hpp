#pragma once

#include <cstddef>
#include <cstdint>

namespace com::kestro::fuzz {

/// Feeds one input to the reader of every wire record. Reading may fail only with a SerializationError;
/// whatever reads successfully must write and read back to the same record, and write identically again.
/// Throws std::logic_error when one of those properties breaks (the fuzzer reports it as a crash).
void readWireRecords(const std::uint8_t* data, std::size_t size);

}  // namespace com::kestro::fuzz
