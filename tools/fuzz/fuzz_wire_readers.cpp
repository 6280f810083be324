// libFuzzer target: every wire record's reader against arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "tools/fuzz/wire_readers_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    com::kestro::fuzz::readWireRecords(data, size);
    return 0;
}
