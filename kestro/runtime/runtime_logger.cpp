#include "kestro/runtime/runtime_logger.hpp"

#include <memory>

namespace com::kestro::runtime {

namespace {

struct RuntimeLog {
    // No sink until one is added: the SDK's logging facade decides whether anything is written.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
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
