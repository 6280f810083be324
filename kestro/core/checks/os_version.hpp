#pragma once

// The device's operating-system version as the recipe selection compares it.

#include <memory>
#include <stdexcept>
#include <string>

namespace com::kestro::shared::data::util {

/// Where the system version text comes from (for example "17.4.1"). Called on I/O-pool threads, so an
/// implementation must allow calls from any thread.
class SystemVersionSource {
  public:
    virtual ~SystemVersionSource() = default;
    virtual std::string systemVersion() const = 0;

    /// This platform's source: the system version that the device description reports.
    static std::shared_ptr<const SystemVersionSource> platform();
};

/// The process-wide source that getOSVersion reads: the platform's until replaced. Safe to read and
/// replace from any thread; a reader gets either the previous source or the new one.
std::shared_ptr<const SystemVersionSource> systemVersionSource();

/// Replaces the process-wide source and returns the previous one; null restores the platform's.
std::shared_ptr<const SystemVersionSource> setSystemVersionSource(
    std::shared_ptr<const SystemVersionSource> source);

/// A text that does not read as a decimal number. An ordinary error: callers of the recipe selection
/// let it pass and the registering use case turns it into a failure result.
class NumberFormatError : public std::invalid_argument {
  public:
    explicit NumberFormatError(const std::string& text);
};

/// The system version reduced to "major.minor" (or "major" alone) and read as a 32-bit float: "17.4.1"
/// gives 17.4, "17" gives 17.0, "17.10" gives 17.1. Blanks and control characters (bytes up to the
/// blank, and DEL) at either end are ignored. Reads the process-wide source afresh on every call.
/// Throws NumberFormatError when the reduced text is not a decimal number.
float getOSVersion();

/// The same reduction and reading applied to `systemVersion`.
float osVersionOf(const std::string& systemVersion);

}  // namespace com::kestro::shared::data::util
