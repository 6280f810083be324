#include "kestro/core/checks/os_version.hpp"

#include <locale.h>
#include <stdlib.h>

#include <mutex>
#include <string_view>
#include <utility>

namespace com::kestro::shared::data::util {
namespace {

struct SourceSlot {
    std::mutex mutex;
    std::shared_ptr<const SystemVersionSource> source = SystemVersionSource::platform();
};

// Never destroyed: the recipe selection reads it on pool threads, which may still run while the process
// exits.
SourceSlot& slot() {
    static SourceSlot* const instance = new SourceSlot;
    return *instance;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
}

/// [+-] digits [. digits] [e [+-] digits], with at least one digit before the exponent. Rules out what
/// strtof would also take (hexadecimal, "inf", "nan", leading blanks), so that only decimal numbers pass.
bool isDecimalNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t integerStart = at;
    at = skipDigits(text, at);
    std::size_t digits = at - integerStart;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fractionStart = ++at;
        at = skipDigits(text, at);
        digits += at - fractionStart;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponentStart = at;
        at = skipDigits(text, at);
        if (at == exponentStart) return false;
    }
    return at == text.size();
}

/// Drops blanks and control characters (every byte up to ' ', and DEL) at both ends.
std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

float parseFloat(const std::string& text) {
    const std::string number(trimmed(text));
    if (!isDecimalNumber(number)) throw NumberFormatError(text);
    // The host process may have set a locale whose decimal point is not "."; the version text always uses
    // ".".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtof_l(number.c_str(), nullptr, cLocale);
}

}  // namespace

std::shared_ptr<const SystemVersionSource> systemVersionSource() {
    SourceSlot& current = slot();
    std::lock_guard lock(current.mutex);
    return current.source;
}

std::shared_ptr<const SystemVersionSource> setSystemVersionSource(
    std::shared_ptr<const SystemVersionSource> source) {
    if (!source) source = SystemVersionSource::platform();
    SourceSlot& current = slot();
    std::lock_guard lock(current.mutex);
    return std::exchange(current.source, std::move(source));
}

NumberFormatError::NumberFormatError(const std::string& text)
    : std::invalid_argument("Not a decimal number: \"" + text + "\"") {}

float osVersionOf(const std::string& systemVersion) {
    const std::size_t firstDot = systemVersion.find('.');
    const std::size_t secondDot =
        firstDot == std::string::npos ? std::string::npos : systemVersion.find('.', firstDot + 1);
    return parseFloat(systemVersion.substr(0, secondDot));
}

float getOSVersion() {
    return osVersionOf(systemVersionSource()->systemVersion());
}

}  // namespace com::kestro::shared::data::util
