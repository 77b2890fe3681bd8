// kavlo's command line: files, the few options, and what it prints without a display.
#include "app/AppOptions.h"
#include "core/TGlobalObject.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace kavlo {
namespace {

// "-h" after a file still sets Help, the first "--" turns everything after it into files,
// including "-" and option names, and a second "--" is kept as a file name.
TEST(AppOptions, DoubleDashEndsOptions) {
    struct Case {
        std::vector<std::string> args;
        bool help, version;
        std::vector<std::string> files;
    };
    for (const Case& c : {
             // No arguments: no flags and no files.
             Case{{}, false, false, {}},
             Case{{"a.mov", "-h"}, true, false, {"a.mov"}},
             Case{{"--version", "b c.mov"}, false, true, {"b c.mov"}},
             Case{{"--", "--help", "--version", "-"}, false, false, {"--help", "--version", "-"}},
             Case{{"x.mov", "--", "--"}, false, false, {"x.mov", "--"}},
         }) {
        const TAppOptions o = ParseAppArguments(c.args);
        EXPECT_EQ(o.Help, c.help);
        EXPECT_EQ(o.ShowVersion, c.version);
        EXPECT_EQ(o.Files, c.files);
    }
}

// Reads the whole file in binary mode; a missing file yields an empty string, which the man page
// test then fails on.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AppOptions, ManPageNamesEveryOption) {
    // KAVLO_DOCS_DIR and KAVLO_PROGRAM come from the build as preprocessor definitions.
    const std::string man = ReadText(std::string(KAVLO_DOCS_DIR) + "/man/kavlo.1");
    ASSERT_FALSE(man.empty());
    // rfind with position 0 tests for a prefix: the page must begin with its .TH header.
    EXPECT_EQ(man.rfind(".TH KAVLO 1 ", 0), 0u) << man;
    for (const std::string& name : DocumentedOptionNames(AppCommandDoc())) {
        std::string roff;
        // roff writes hyphens as \- and bold as \fB…\fR, so "--help" is searched as
        // "\fB\-\-help\fR".
        for (char c : name)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find("\\fB" + roff + "\\fR"), std::string::npos) << name;
    }
}

// A package check or an ssh session asks the version where no X server is; the X11 platform
// would abort the program if it started the application first.
TEST(AppOptions, VersionAndHelpNeedNoDisplay) {
    for (const char* option : {"--version", "--help"}) {
        // Both display variables are unset and xcb is forced, so the program fails if it starts
        // the X11 platform before it handles the option. 2>&1 puts any error text into out, where
        // the failure message shows it.
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") +
                                    KAVLO_PROGRAM + "' " + option + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        std::array<char, 4096> buf{};
        // Reads until fread returns 0, at end of output or on error.
        for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        // pclose returns the wait status of the shell, decoded with WIFEXITED and WEXITSTATUS.
        const int status = ::pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option << ": " << out;
        if (std::string(option) == "--version")
            EXPECT_EQ(out, ProgramVersionLine("kavlo") + "\n");
        else
            EXPECT_EQ(out.rfind("Usage: kavlo [options] [--] [FILE...]\n", 0), 0u) << out;
    }
}

} // namespace
} // namespace kavlo
