#pragma once

#include <string>
#include <vector>

namespace brimvale::desktop {

/// The desktop program from its UTF-8 arguments (the program's path first) to its exit code.
int gui_main(const std::vector<std::string>& arguments);

}  // namespace brimvale::desktop
