/*
 * Passes the arguments, without the program name, to `cli_main` and returns its result.
 */
#include <string>
#include <vector>

#include "companion/cli.h"
#include "companion/output.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    brimvale::companion::StdOutput output;
    return brimvale::companion::cli_main(args, output);
}
