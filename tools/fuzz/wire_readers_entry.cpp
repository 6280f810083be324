/*
 * Drives every wire record reader from one fuzz input. The bytes are viewed as text and handed to
 * readAndRoundTrip for each record type in turn. That function decodes, encodes, decodes again and
 * compares, then checks that encoding is stable. A std::logic_error marks a broken property and
 * propagates out.
 */
#include "tools/fuzz/wire_readers_entry.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/register_device_request.hpp"

namespace com::kestro::fuzz {
namespace {

using view::JsonFormat;

// R must support decode, encode, != and toString.
template <class R>
void readAndRoundTrip(std::string_view input) {
    std::string written;
    try {
        const R record = JsonFormat::decode<R>(input);
        written = JsonFormat::encode(record);
        if (JsonFormat::decode<R>(written) != record) {
            throw std::logic_error("record changed on a write/read round trip: " + record.toString());
        }
    } catch (const view::SerializationError&) {
        // `written` is still empty only when the first decode failed, which separates foreign
        // input from our own output failing to read back.
        if (written.empty()) return;  // the input was not a record of this type
        throw std::logic_error("a written record failed to read back: " + written);
    }
    // Encoding must reach a fixed point: re-encoding the decoded output must reproduce `written`
    // byte for byte.
    if (JsonFormat::encode(JsonFormat::decode<R>(written)) != written) {
        throw std::logic_error("writing is not stable: " + written);
    }
}

}  // namespace

void readWireRecords(const std::uint8_t* data, std::size_t size) {
    // Views the bytes as characters without copying; an empty input is allowed.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Every type sees the same input; a SerializationError in one does not stop the rest, while a
    // logic_error ends the run.
    readAndRoundTrip<view::tovik::CheckResult>(input);
    readAndRoundTrip<view::tovik::RegisterDeviceRequest>(input);
    readAndRoundTrip<view::tovik::KeyValue>(input);
    readAndRoundTrip<view::tovik::CheckRequest>(input);
    readAndRoundTrip<view::tovik::DeviceCheck>(input);
    readAndRoundTrip<view::tovik::OsVersionRange>(input);
    readAndRoundTrip<view::tovik::DeviceResponse>(input);
    readAndRoundTrip<view::tovik::CheckResponse>(input);
    readAndRoundTrip<view::common::ErrorResponse>(input);
}

}  // namespace com::kestro::fuzz
