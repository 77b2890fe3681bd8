/*
 * Describes kavlo's command line for the help and manual output and turns the argument list into
 * TAppOptions in one left-to-right pass. A word is taken as an option only before the first "--";
 * every other word becomes a file.
 */
#include "app/AppOptions.h"

namespace kavlo {

// Built once, on the first call, and shared: every caller gets a reference to the same static
// object.
const TCommandDoc& AppCommandDoc() {
    static const TCommandDoc doc{
        "kavlo",
        "convert video files for phones, players and the web",
        "[options] [--] [FILE...]",
        "Opens the converter window with FILE... in its list. When the program is already running, "
        "the files are added to the running window instead.",
        {{"Options",
          {
              {"--help", "-h", "", "this text", ""},
              {"--version", "", "", "the program's name and version; needs no display", ""},
          }}},
        "",
        {"kavlo-convert", "kavlo-probe"},
    };
    return doc;
}

TAppOptions ParseAppArguments(const std::vector<std::string>& args) {
    TAppOptions o;
    // Goes false at the first "--" and stays false, so a later "--help" or a second "--" is kept
    // as a file name. Before that, any unknown word is a file too, even one starting with a dash,
    // and a repeated flag just sets true again.
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--")
            options = false;
        else if (options && (a == "--help" || a == "-h"))
            o.Help = true;
        else if (options && a == "--version")
            o.ShowVersion = true;
        else if (options && a == "--man")
            o.ManPage = true;
        else
            o.Files.push_back(a);
    }
    return o;
}

} // namespace kavlo
