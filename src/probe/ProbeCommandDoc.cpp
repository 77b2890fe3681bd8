/*
 * Builds the description of kavlo-probe that its help text and manual page are made from. The
 * function-local static is constructed on the first call, and every call returns that same object.
 */
#include "probe/ProbeCommandDoc.h"

namespace kavlo {

const TCommandDoc& ProbeCommandDoc() {
    // Field order follows TCommandDoc: name, summary, usage, description, option groups,
    // exit-status text, related commands.
    static const TCommandDoc doc{
        "kavlo-probe",
        "print the container and stream information of media files",
        "[--] FILE...",
        "Prints the container and stream information of each file, a blank line between files. "
        "Arguments after -- are always files, so a file named --help can still be probed.",
        {{"Options",
          {
              {"--help", "-h", "", "this text", ""},
              {"--version", "", "", "the program's name and version", ""},
          }}},
        "Exit status: 0 when every file opened, 1 when one did not, 2 for a usage error.",
        {"kavlo", "kavlo-convert"},
    };
    return doc;
}

} // namespace kavlo
