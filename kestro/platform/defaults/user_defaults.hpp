#pragma once

// The application's user defaults: small typed values under text keys that outlive the process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace com::kestro::platform {

/// A store of typed values. Every member is safe to call from any thread. A read of a key that holds a
/// value of another type gives nothing, exactly as a missing key does: integer() of a text, data() of a
/// text, number() of an integer.
class UserDefaults {
  public:
    using Data = std::vector<std::uint8_t>;
    using Value = std::variant<std::int64_t, double, std::string, bool, Data>;

    virtual ~UserDefaults() = default;

    /// The value under `key`, whatever its type.
    virtual std::optional<Value> object(std::string_view key) const = 0;
    /// Stores `value` under `key`, replacing what was there; reads in this process see it at once. A store
    /// may keep it in memory and write it out later (see synchronize()). Returns false when the store
    /// refused it at once; later reads then give what was there before.
    /// A number that is not finite is refused with std::invalid_argument.
    virtual bool set(std::string_view key, Value value) = 0;
    /// Removes `key`, as set() stores a value.
    virtual bool remove(std::string_view key) = 0;
    /// Writes out every change made so far and waits until it is durable; false when that failed (the
    /// changes stay in memory and a later write tries again).
    virtual bool synchronize() = 0;

    std::optional<std::int64_t> integer(std::string_view key) const { return get<std::int64_t>(key); }
    std::optional<double> number(std::string_view key) const { return get<double>(key); }
    std::optional<std::string> text(std::string_view key) const { return get<std::string>(key); }
    std::optional<bool> boolean(std::string_view key) const { return get<bool>(key); }
    std::optional<Data> data(std::string_view key) const { return get<Data>(key); }

    /// The running application's defaults (see file_user_defaults.hpp for where Linux keeps them).
    static UserDefaults& standard();

  private:
    template <class T>
    std::optional<T> get(std::string_view key) const {
        auto value = object(key);
        if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
        return std::get<T>(std::move(*value));
    }
};

}  // namespace com::kestro::platform
