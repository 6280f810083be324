#include "kestro/platform/logging/facade.hpp"

#include "kestro/runtime/runtime_logger.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <array>

namespace com::kestro::platform::logging {
namespace {

// spdlog's levels in the facade's terms, by ordinal (trace is verbose, critical is assert).
constexpr std::array<Priority, 6> kPriorities{Priority::Verbose, Priority::Debug, Priority::Info,
                                              Priority::Warning, Priority::Error, Priority::Assert};

// A sink of the runtime logger that hands each of its records to a facade: a record with no tag and no
// error whose message is the record's text. It keeps no state of its own, so it needs no lock.
class RuntimeLogForwarder final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
  public:
    explicit RuntimeLogForwarder(Facade& facade) : facade_(facade) {}

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto level = static_cast<std::size_t>(msg.level);
        if (level >= kPriorities.size()) return;
        facade_.log(kPriorities[level], std::string_view(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

  private:
    Facade& facade_;
};

}  // namespace

bool Sink::isEnable(Priority, const std::optional<std::string>&) const {
    return true;
}

Facade& Facade::shared() {
    // Neither this facade nor the runtime logger that holds the forwarder is ever destroyed, so a pool
    // thread that outlives main() can still log through both.
    //
    // The runtime lies below this layer and cannot call the facade itself, so the facade connects the
    // runtime's log to itself, once, as it is created. No earlier point is needed: until this runs no
    // sink can have been installed, so a task that failed before would have been logged nowhere anyway.
    static Facade* const instance = [] {
        auto* facade = new Facade;
        runtime::runtimeLogSinks().add_sink(std::make_shared<RuntimeLogForwarder>(*facade));
        return facade;
    }();
    return *instance;
}

void Facade::addSink(std::shared_ptr<Sink> sink) {
    sinks_.add(std::move(sink));
}

void Facade::removeAllSinks() {
    sinks_.clear();
}

void Facade::log(Priority priority, std::string_view message) noexcept {
    if (sinks_.empty()) return;
    try {
        log(priority, std::nullopt, nullptr, std::optional<std::string>(std::in_place, message));
    } catch (...) {
        // Out of memory for the record's text: the record is lost, the caller carries on.
    }
}

void Facade::log(Priority priority, const std::optional<std::string>& tag, const std::exception* throwable,
                 const std::optional<std::string>& message) noexcept {
    if (sinks_.empty()) return;
    try {
        const auto sinks = sinks_.snapshot();
        if (!sinks) return;
        for (const auto& sink : *sinks) {
            try {
                if (sink->isEnable(priority, tag)) sink->performLog(priority, tag, throwable, message);
            } catch (...) {
                // A failing sink must neither break the logging code nor starve the sinks after it.
            }
        }
    } catch (...) {
        // Taking the snapshot cannot fail short of a broken mutex; if it does, the record is lost.
    }
}

}  // namespace com::kestro::platform::logging
