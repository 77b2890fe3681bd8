#pragma once
#include <string>
#include <vector>

#include "core/CommandDoc.h"

namespace kavlo {

// What kavlo was asked on its command line, after Qt has taken its own options.
struct TAppOptions {
    bool Help = false;
    bool ShowVersion = false;
    // The manual page in roff, for the build; not listed in the help.
    bool ManPage = false;
    std::vector<std::string> Files;
};

// kavlo's few options; everything else is a file to add, and "--" ends the options so that a
// file whose name starts with a dash can still be named.
TAppOptions ParseAppArguments(const std::vector<std::string>& args);

const TCommandDoc& AppCommandDoc();

} // namespace kavlo
