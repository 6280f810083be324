#include "kestro/platform/logging/console_sink.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <array>

namespace com::kestro::platform::logging {
namespace {

// The facade's levels in spdlog's terms, by ordinal; the colours follow spdlog's levels.
constexpr std::array<spdlog::level::level_enum, 6> kEngineLevels{
    spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
    spdlog::level::warn,  spdlog::level::err,   spdlog::level::critical};

// The record's tag travels in the engine's logger-name field, which nothing else fills here.
class TagFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        if (msg.logger_name.size() == 0) return;
        dest.push_back('[');
        dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
        dest.append(std::string_view("] "));
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<TagFlag>(); }
};

// Our level names rather than spdlog's ("VERBOSE", not "trace").
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        for (std::size_t i = 0; i < kEngineLevels.size(); ++i) {
            if (kEngineLevels[i] != msg.level) continue;
            const std::string_view label = support::name(static_cast<Priority>(i));
            dest.append(label.data(), label.data() + label.size());
            return;
        }
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

}  // namespace

ConsoleSink::ConsoleSink(std::FILE* stream)
    : engine_(std::make_unique<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
          stream, spdlog::color_mode::automatic)) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelFlag>('*').add_flag<TagFlag>('&').set_pattern(
        "%Y-%m-%d %H:%M:%S.%e %^%*%$ %&%v");
    engine_->set_formatter(std::move(formatter));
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
