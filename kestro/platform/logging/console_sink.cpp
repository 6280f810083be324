#include "kestro/platform/logging/console_sink.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <array>
#include <chrono>
#include <ctime>
#include <string_view>

namespace com::kestro::platform::logging {
namespace {

// The facade's levels in spdlog's terms, by ordinal; the colours follow spdlog's levels.
constexpr std::array<spdlog::level::level_enum, 6> kEngineLevels{
    spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
    spdlog::level::warn,  spdlog::level::err,   spdlog::level::critical};

// "2024-05-01 14:03:07.512 DEBUG [tag] text\n", the level as the colour range. Written by hand rather
// than by a spdlog pattern: the pattern's general machinery costs several times the line itself, and
// every request and answer of the backend client comes this way. The record's tag travels in the
// engine's logger-name field, which nothing else fills here. The sink calls format() under its lock,
// so the cached second needs none of its own.
class LineFormatter final : public spdlog::formatter {
  public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        const auto second = time_point_cast<seconds>(msg.time);
        const auto millis = duration_cast<milliseconds>(msg.time - second).count();
        if (second != cachedSecond_) {
            const std::time_t time = system_clock::to_time_t(second);
            std::tm parts{};
            localtime_r(&time, &parts);
            std::strftime(cachedText_.data(), cachedText_.size(), "%Y-%m-%d %H:%M:%S", &parts);
            cachedSecond_ = second;
        }
        dest.append(cachedText_.data(), cachedText_.data() + kTimeLength);
        const char fraction[] = {'.', static_cast<char>('0' + millis / 100),
                                 static_cast<char>('0' + millis / 10 % 10),
                                 static_cast<char>('0' + millis % 10), ' '};
        dest.append(fraction, fraction + sizeof fraction);
        msg.color_range_start = dest.size();
        const std::string_view label = support::name(priorityOf(msg.level));
        dest.append(label.data(), label.data() + label.size());
        msg.color_range_end = dest.size();
        dest.push_back(' ');
        if (msg.logger_name.size() != 0) {
            dest.push_back('[');
            dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
            dest.append(std::string_view("] "));
        }
        dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }

  private:
    static constexpr std::size_t kTimeLength = 19;  // "YYYY-MM-DD HH:MM:SS"

    static Priority priorityOf(spdlog::level::level_enum level) {
        for (std::size_t i = 0; i < kEngineLevels.size(); ++i) {
            if (kEngineLevels[i] == level) return static_cast<Priority>(i);
        }
        return Priority::Assert;  // the engine's levels beyond the six do not occur here
    }

    std::chrono::system_clock::time_point cachedSecond_{};
    std::array<char, kTimeLength + 1> cachedText_{};
};

}  // namespace

ConsoleSink::ConsoleSink(std::FILE* stream)
    : engine_(std::make_unique<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
          stream, spdlog::color_mode::automatic)) {
    engine_->set_formatter(std::make_unique<LineFormatter>());
}

ConsoleSink::~ConsoleSink() = default;

void ConsoleSink::performLog(Priority priority, const std::optional<std::string>& tag,
                             const std::exception* throwable, const std::optional<std::string>& message) {
    const spdlog::level::level_enum level = kEngineLevels[support::ordinal(priority)];
    const std::string_view name = tag ? std::string_view(*tag) : std::string_view();
    if (throwable == nullptr) {
        const std::string_view text = message ? std::string_view(*message) : std::string_view();
        engine_->log(spdlog::details::log_msg(name, level, text));
        return;
    }
    const std::string text = message ? *message + ": " + throwable->what() : std::string(throwable->what());
    engine_->log(spdlog::details::log_msg(name, level, text));
}

}  // namespace com::kestro::platform::logging
