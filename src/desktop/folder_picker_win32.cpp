// The folder picker on Windows: the shell's file dialog in folder mode.
#include "desktop/folder_picker.h"

#include <string>

#include <windows.h>

#include <shobjidl.h>

#include "base/utf16.h"

namespace brimvale::desktop {
namespace {

/// Releases a COM interface when it goes out of scope.
template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr) p->Release();
    }
};

std::optional<std::filesystem::path> run_dialog(const std::wstring& title) {
    Released<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.p->GetOptions(&options))) return std::nullopt;
    if (FAILED(dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST))) {
        return std::nullopt;
    }
    (void)dialog.p->SetTitle(title.c_str());  // an untitled dialog still picks
    // Modal to the program's window, which is the active one of this (the GUI) thread. A cancel
    // comes back as a failure too.
    if (FAILED(dialog.p->Show(GetActiveWindow()))) return std::nullopt;
    Released<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
    // The dialog wants a single-threaded apartment on the thread that shows it.
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto chosen = run_dialog(base::utf8_to_utf16(title));
    if (SUCCEEDED(joined)) CoUninitialize();
    return chosen;
}

}  // namespace brimvale::desktop
