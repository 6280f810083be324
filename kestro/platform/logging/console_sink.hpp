#pragma once

#include "kestro/platform/logging/sink.hpp"

#include <cstdio>
#include <memory>

namespace spdlog::sinks {
class sink;
}

namespace com::kestro::platform::logging {

/// The facade's standard console sink: one line per record,
///   "2024-05-01 14:03:07.512 DEBUG [tag] message"
/// with the local time to the millisecond, the level's name (coloured when the stream is a terminal),
/// the tag in brackets when there is one, then the text: the message, the error's text after it
/// (": " between them) when there is an error, the error's text alone when there is no message. Each
/// line is written and flushed whole under one lock shared by every console sink of the process, so
/// lines from different threads never mix.
class ConsoleSink final : public Sink {
  public:
    /// Writes to `stream`, which must outlive the sink: by default standard error, the diagnostics
    /// stream, so that the log stays apart from a host's own output.
    explicit ConsoleSink(std::FILE* stream = stderr);
    ~ConsoleSink() override;

    void performLog(Priority priority, const std::optional<std::string>& tag, const std::exception* throwable,
                    const std::optional<std::string>& message) override;

  private:
    std::unique_ptr<spdlog::sinks::sink> engine_;
};

}  // namespace com::kestro::platform::logging
