#include "kestro/runtime/runtime_logger.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <vector>

namespace com::kestro::runtime {

namespace {

struct RuntimeLog {
    // The console sink is the unlocked kind: the distributing sink serialises its sinks with its own
    // mutex, which lives as long as it does, rather than with spdlog's static console mutex, which exit
    // destroys.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>(
        std::vector<spdlog::sink_ptr>{std::make_shared<spdlog::sinks::stdout_color_sink_st>()});
    spdlog::logger logger{"kestro-runtime", sinks};
};

RuntimeLog& runtimeLog() {
    // Deliberately never destroyed: threads that outlive main log through it.
    static RuntimeLog& log = *new RuntimeLog;
    return log;
}

}  // namespace

spdlog::logger& runtimeLogger() {
    return runtimeLog().logger;
}

spdlog::sinks::dist_sink_mt& runtimeLogSinks() {
    return *runtimeLog().sinks;
}

}  // namespace com::kestro::runtime
