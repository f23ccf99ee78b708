// The console program's entry on Windows: arguments arrive as UTF-16 and go on as UTF-8; the
// output is UTF-8, on a console shown as such. Ctrl+C keeps the system's default handling,
// which ends the process, as `run` expects.
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/utf16.h"
#include "companion/output.h"
#include "console/cli.h"

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    // Line ends stay "\n" as the program writes them, in pipes and files too.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(brimvale::base::utf16_to_utf8(argv[i]));
    brimvale::companion::StdOutput output;
    return brimvale::console::cli_main(args, output);
}
