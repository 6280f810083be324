#pragma once

// What the runtime logs during one test.

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "kestro/runtime/runtime_logger.hpp"

namespace com::kestro::runtime {

// Copies the runtime logger's lines, every level, into a string for one test.
class CapturedLog {
  public:
    CapturedLog()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)), level_(runtimeLogger().level()) {
        sink_->set_pattern("%l %v");
        runtimeLogSinks().add_sink(sink_);
        runtimeLogger().set_level(spdlog::level::trace);
    }
    ~CapturedLog() {
        runtimeLogger().set_level(level_);
        runtimeLogSinks().remove_sink(sink_);
    }
    std::string text() {
        runtimeLogger().flush();
        return text_.str();
    }

  private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum level_;
};

}  // namespace com::kestro::runtime
