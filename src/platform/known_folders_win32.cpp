/*
 * Asks the Windows shell for the signed-in user's folders through known_folder, which turns each
 * failure into no value. The Environment parameter is ignored, so the overloads with and without
 * it give the same answer.
 */
#include "platform/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace brimvale::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    // The null token stands for the current user. The shell allocates the text, and the caller has
    // to free it even when the call fails.
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = std::filesystem::path(path);
    // Runs after the text was copied into folder; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

// The folders belong to the signed-in user, whatever the environment says.
std::optional<std::filesystem::path> roaming_app_data_dir(const Environment&) {
    return known_folder(FOLDERID_RoamingAppData);
}
std::optional<std::filesystem::path> local_app_data_dir(const Environment&) { return known_folder(FOLDERID_LocalAppData); }
std::optional<std::filesystem::path> home_dir(const Environment&) { return known_folder(FOLDERID_Profile); }
// Windows starts programs at sign-in from the registry's Run key instead.
std::optional<std::filesystem::path> autostart_dir(const Environment&) { return std::nullopt; }

std::optional<std::filesystem::path> home_dir() { return home_dir(SystemEnvironment{}); }
std::optional<std::filesystem::path> roaming_app_data_dir() { return roaming_app_data_dir(SystemEnvironment{}); }
std::optional<std::filesystem::path> local_app_data_dir() { return local_app_data_dir(SystemEnvironment{}); }

}  // namespace brimvale::platform
