/*
 * Keeps each secret as a generic credential in the Windows Credential Manager. get, set and remove
 * derive the target name from service and account through the same helper, so an entry written by
 * one is found by the others; changing that name would orphan the entries already stored. Callers
 * pass and receive UTF-8, the system UTF-16, and the store itself holds no state.
 */
#include "platform/credentials.h"

#include <windows.h>

#include <wincred.h>

#include "base/utf16.h"
#include "base/win32_error.h"

namespace brimvale::platform {
namespace {

// One generic credential per (service, account), named "{account}.{service}"; its user name
// is the account and its secret the UTF-16 text, as the Credential Manager shows secrets.
std::wstring target_name(std::string_view service, std::string_view account) {
    return base::utf8_to_utf16(std::string(account) + "." + std::string(service));
}

class CredentialManagerStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                               std::string_view account) override {
        CREDENTIALW* found = nullptr;
        if (!CredReadW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            // A missing entry is a success that holds an empty optional, not an error.
            if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
            return std::unexpected(base::last_win32_error_text());
        }
        // The blob has a size in bytes and no terminator, so the length is computed: 6 bytes make
        // a view of 3 units. The view points into memory owned by found, so the text is converted
        // before CredFree.
        const std::wstring_view secret(reinterpret_cast<const wchar_t*>(found->CredentialBlob),
                                       found->CredentialBlobSize / sizeof(wchar_t));
        std::string text = base::utf16_to_utf8(secret);
        CredFree(found);
        return text;
    }

    std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
        // These strings are named and not const because CREDENTIALW takes mutable pointers into
        // them; they must live until CredWriteW returns.
        std::wstring target = target_name(service, account);
        std::wstring user = base::utf8_to_utf16(account);
        std::wstring blob = base::utf8_to_utf16(secret);
        // The limit counts bytes of UTF-16, not characters of the caller's text: 100 units count
        // as 200 bytes.
        if (blob.size() * sizeof(wchar_t) > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
            return std::unexpected("the secret is longer than the Credential Manager keeps");
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
        // Keeps the credential for this user's later logons on this computer, without roaming to
        // others.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // With the same target name and type, an existing credential is replaced.
        if (!CredWriteW(&credential, 0)) return std::unexpected(base::last_win32_error_text());
        return {};
    }

    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
        // A credential that is not there counts as removed.
        if (!CredDeleteW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0) &&
            GetLastError() != ERROR_NOT_FOUND) {
            return std::unexpected(base::last_win32_error_text());
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<CredentialManagerStore>(); }

void prepare_system_credential_store() {}

}  // namespace brimvale::platform
