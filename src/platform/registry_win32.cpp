/*
 * Reads and writes the Windows registry through the Win32 API, turning UTF-8 names and data into
 * UTF-16 and back. Each call of WindowsRegistry opens its own key, held by an OpenKey that closes
 * it on every return path, so no handle or other state lives on between calls.
 */
#include "platform/registry.h"

#include <windows.h>

#include "base/utf16.h"
#include "base/win32_error.h"

namespace brimvale::platform {
namespace {

HKEY root_of(RegistryHive hive) { return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Owns one key handle. Copying is deleted because two owners would close the same handle twice.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    // For the API's output parameter; meant for an object that is still empty, since a handle
    // already held would be overwritten without being closed.
    HKEY* out() { return &m_key; }
    [[nodiscard]] HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The key's own view of the registry: 32-bit values are reached through "WOW6432Node" names.
class WindowsRegistry final : public Registry {
public:
    [[nodiscard]] std::optional<std::string> read_string(RegistryHive hive, std::string_view key,
                                                         std::string_view value) const override {
        OpenKey opened;
        if (RegOpenKeyExW(root_of(hive), base::utf8_to_utf16(key).c_str(), 0, KEY_QUERY_VALUE, opened.out()) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        const std::wstring name = base::utf8_to_utf16(value);
        DWORD type = 0;
        DWORD bytes = 0;
        // The first query passes no buffer and asks for type and size alone; a value that is not a
        // string ends here.
        if (RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return std::nullopt;
        }
        // One character more than reported: "abc" with its terminator is 8 bytes, giving 8 / 2 + 1
        // = 5 characters. The extra one also covers an odd byte count, which the division rounds
        // down.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        // Goes in as the buffer's capacity and comes back as the bytes stored. If the value has
        // outgrown the buffer since the first query, the second one fails and there is no value.
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Stored strings may have no terminator or several, so the text is cut to the returned
        // size and its trailing NULs are then stripped.
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return base::utf16_to_utf8(text);
    }

    [[nodiscard]] std::expected<void, std::string> write_string(RegistryHive hive, std::string_view key,
                                                                std::string_view value,
                                                                std::string_view data) override {
        OpenKey opened;
        LSTATUS status = RegCreateKeyExW(root_of(hive), base::utf8_to_utf16(key).c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, opened.out(), nullptr);
        // Registry functions return their error code directly, so the message is made from
        // `status` and not from the thread's last error.
        if (status != ERROR_SUCCESS) return std::unexpected(base::win32_error_text(status));
        const std::wstring text = base::utf8_to_utf16(data);
        // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8
        // bytes.
        status = RegSetValueExW(opened.get(), base::utf8_to_utf16(value).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return std::unexpected(base::win32_error_text(status));
        return {};
    }

    [[nodiscard]] std::expected<void, std::string> delete_value(RegistryHive hive, std::string_view key,
                                                                std::string_view value) override {
        OpenKey opened;
        LSTATUS status = RegCreateKeyExW(root_of(hive), base::utf8_to_utf16(key).c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, opened.out(), nullptr);
        if (status != ERROR_SUCCESS) return std::unexpected(base::win32_error_text(status));
        status = RegDeleteValueW(opened.get(), base::utf8_to_utf16(value).c_str());
        // A value that is already gone counts as deleted.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return std::unexpected(base::win32_error_text(status));
        }
        return {};
    }
};

}  // namespace

// The environment is unused: the system's registry needs no folders to be located.
std::unique_ptr<Registry> open_system_registry(const Environment&) { return std::make_unique<WindowsRegistry>(); }

}  // namespace brimvale::platform
