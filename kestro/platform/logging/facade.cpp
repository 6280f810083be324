#include "kestro/platform/logging/facade.hpp"

namespace com::kestro::platform::logging {

bool Sink::isEnable(Priority, const std::optional<std::string>&) const {
    return true;
}

Facade& Facade::shared() {
    static Facade* const instance = new Facade;  // intentionally never destroyed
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
