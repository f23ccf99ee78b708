#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

/// The process environment, read by name. A variable set to the empty text is present.
class Environment {
public:
    virtual ~Environment() = default;
    [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

/// The real process environment.
class SystemEnvironment final : public Environment {
public:
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;
};

/// A fixed set of variables, for tests and for callers that override the environment.
class MemoryEnvironment final : public Environment {
public:
    MemoryEnvironment() = default;
    MemoryEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
        : m_values(values) {}

    void set(std::string_view name, std::string_view value) { m_values[std::string(name)] = value; }
    void unset(std::string_view name);
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

}  // namespace brimvale::platform
