// kavlo-probe as a user runs it: options are options, files are files.
#include <gtest/gtest.h>

#include <fstream>

#include "CliTestUtil.h"
#include "core/TempDir.h"

namespace kavlo::test {
namespace {

TEST(ProbeTool, HelpIsUsageAndDoubleDashEndsOptions) {
    TempDir dir;
    const ToolResult help = RunTool("kavlo-probe", {"--help"}, dir.Root());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: kavlo-probe", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const ToolResult none = RunTool("kavlo-probe", {}, dir.Root());
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("Usage: kavlo-probe"), std::string::npos);

    const ToolResult unknown = RunTool("kavlo-probe", {"--frobnicate", "x.mov"}, dir.Root());
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;

    // After "--" a name that looks like an option is a file: here a real clip named "--help" in
    // the folder the tool runs in.
    MakeShortClip(dir.Root(), "--help");
    const ToolResult probed = RunTool("kavlo-probe", {"--", "--help"}, dir.Root(), nullptr, dir.Root());
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    EXPECT_NE(probed.out.find("Stream #0"), std::string::npos) << probed.out;
}

} // namespace
} // namespace kavlo::test
