// Stands in for the browser in the console program's tests on Windows: appends the words it is
// handed, joined by spaces, as one line to the file that BRIMVALE_OPENED_FILE names.
#include <cstdio>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* file = _wgetenv(L"BRIMVALE_OPENED_FILE");
    if (file == nullptr) return 2;
    std::wstring line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    line += L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
    std::FILE* out = _wfopen(file, L"ab");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
