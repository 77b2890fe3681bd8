// The documentation the build writes from the option tables: it names every option the programs
// take, and the programs say their version the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "CliTestUtil.h"
#include "cli/CliOptions.h"
#include "core/CommandDoc.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "core/TextUtils.h"
#include "probe/ProbeCommandDoc.h"

namespace kavlo::test {
namespace {

// Reads the file's bytes unchanged; a path that cannot be opened gives an empty string, which the
// man page test rejects with its non-empty check.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Escapes each hyphen as roff writes it, so "--trim" is searched for as "\-\-trim"; every other
// character passes through.
std::string RoffName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(CommandDocs, ConvertDocumentsExactlyWhatItParses) {
    // Compared as sets, the order in which options are documented or parsed does not matter.
    const std::vector<std::string> documented = DocumentedOptionNames(cli::ConvertCommandDoc());
    const std::vector<std::string> parsed = cli::ParsedOptionNames();
    EXPECT_EQ(std::set<std::string>(documented.begin(), documented.end()),
              std::set<std::string>(parsed.begin(), parsed.end()));
    // A set keeps one copy of each name, so its size falls below the list's whenever a name is
    // listed twice.
    EXPECT_EQ(std::set<std::string>(documented.begin(), documented.end()).size(), documented.size())
        << "an option is documented twice";
}

TEST(CommandDocs, ManPagesNameEveryOptionOfTheirTables) {
    struct Case {
        const char* page;
        const TCommandDoc& doc;
    };
    for (const Case& c :
         {Case{"kavlo-convert.1", cli::ConvertCommandDoc()}, Case{"kavlo-probe.1", ProbeCommandDoc()}}) {
        const std::string man = ReadText(std::string(KAVLO_DOCS_DIR) + "/man/" + c.page);
        ASSERT_FALSE(man.empty()) << c.page;
        // The title line must carry the command name in upper case and escaped, followed by
        // section 1.
        EXPECT_NE(man.find(".TH " + RoffName(ToUpper(c.doc.Name)) + " 1 "), std::string::npos) << c.page;
        // Every option is looked for in bold: \fB switches to bold and \fR back to roman.
        for (const std::string& name : DocumentedOptionNames(c.doc))
            EXPECT_NE(man.find("\\fB" + RoffName(name) + "\\fR"), std::string::npos)
                << c.page << ": " << name;
    }
}

TEST(CommandDocs, VersionLinesNameProgramAndVersion) {
    TempDir home;
    for (const char* program : {"kavlo-convert", "kavlo-probe"}) {
        // Both programs get the same fresh temporary directory.
        const ToolResult r = RunTool(program, {"--version"}, home.Root());
        EXPECT_EQ(r.exitCode, 0) << program;
        // The whole output must match, including the single trailing line break.
        EXPECT_EQ(r.out,
                  std::string(program) + " (Kavlo MOV to MP4 Converter) " + KAVLO_PROJECT_VERSION + "\n");
    }
}

TEST(CommandDocs, AmbiguousProfileIsAUsageErrorListingTheCandidates) {
    TempDir home;
    const std::string clip = MakeShortClip(home.Root(), "a.mov");
    // "psp mpeg" matches several profile names, so the run exits with status 2 and lists each
    // candidate as its code, a tab and its name.
    const ToolResult r = RunConvert({"--profile", "psp mpeg", clip}, home.Root());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    for (const char* line : {"400\tPSP MPEG-4 Excellent Quality (*.mp4)",
                             "401\tPSP MPEG-4 Normal Quality (*.mp4)", "402\tPSP MPEG-4 Mini Size (*.mp4)"})
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;

    const ToolResult one =
        RunConvert({"--profile", "psp h.264", "--trim", "0,0.2", "--json", clip}, home.Root());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const auto reports = ParseJsonLines(one.out);
    ASSERT_EQ(reports.size(), 1u) << one.out;
    // Of the PSP profiles only "PSP H.264/AVC Video" writes H.264.
    const MediaFacts facts = ReadMediaFacts(reports[0].at("output"));
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_EQ(facts.videoCodec, "h264");
}

} // namespace
} // namespace kavlo::test
