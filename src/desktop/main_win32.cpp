// The desktop program's entry on Windows: a program without a console, whose UTF-16 command line
// goes on as UTF-8 arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "base/utf16.h"
#include "desktop/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) arguments.push_back(brimvale::base::utf16_to_utf8(argv[i]));
        LocalFree(argv);
    }
    const int code = brimvale::desktop::gui_main(arguments);
    std::fflush(nullptr);
    // As on Linux: the background threads are not joined, and every file was written when it
    // changed.
    std::_Exit(code);
}
