/*
 * Hands the arguments after the program's name to `cli_main` and returns its exit code.
 */
#include <string>
#include <vector>

#include "companion/output.h"
#include "console/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    brimvale::companion::StdOutput output;
    return brimvale::console::cli_main(args, output);
}
