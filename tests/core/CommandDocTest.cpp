#include "core/CommandDoc.h"
#include "core/TextUtils.h"

#include <gtest/gtest.h>

using namespace kavlo;

namespace {

TCommandDoc SampleDoc() {
    return TCommandDoc{
        "tool",
        "does things",
        "[options] FILE...",
        ".starts with a dot and has a back\\slash\n\nsecond paragraph",
        {{"Main",
          {{"--mode", "-m", "MODE", "one of fast or slow", "fast slow"},
           {"--out", "", "DIR", std::string(150, 'x') + " " + "word " + std::string(20, 'y'), "@dir"},
           {"--a-very-long-option-name", "", "VALUE", "fits below", ""},
           {"--flag", "", "", "a switch", ""}}}},
        "exit 0",
        {"other"},
    };
}

TEST(CommandDoc, ManPageEscapesWhatRoffWouldTakeAsMarkup) {
    const std::string man = ManPageText(SampleDoc(), "1.2.3.4");
    EXPECT_EQ(man.rfind(".TH TOOL 1 \"\" \"Kavlo 1.2.3.4\" \"User Commands\"\n", 0), 0u) << man;
    // A text line starting with a dot would be a request and vanish from the page.
    EXPECT_NE(man.find("\n\\&.starts with a dot and has a back\\eslash\n"), std::string::npos) << man;
    EXPECT_NE(man.find("\\fB\\-m\\fR, \\fB\\-\\-mode\\fR \\fIMODE\\fR\n"), std::string::npos) << man;
    EXPECT_NE(man.find(".SH EXIT STATUS\n.PP\nexit 0\n"), std::string::npos) << man;
    EXPECT_NE(man.find(".BR other (1)\n"), std::string::npos) << man;
    // Every line is either a request or plain text; no unescaped option hyphen is left.
    for (const std::string& line : Split(man, '\n'))
        EXPECT_EQ(line.find("--"), std::string::npos) << line;
}

TEST(CommandDoc, HelpWrapsLongTextsAndKeepsEveryOption) {
    const std::string help = HelpText(SampleDoc());
    EXPECT_EQ(help.rfind("Usage: tool [options] FILE...\n", 0), 0u) << help;
    for (const std::string& line : Split(help, '\n')) {
        // A single word longer than the line cannot be split, everything else is.
        if (line.find(std::string(150, 'x')) == std::string::npos)
            EXPECT_LE(line.size(), 100u) << line;
    }
    for (const std::string& name : DocumentedOptionNames(SampleDoc()))
        EXPECT_NE(help.find(name), std::string::npos) << name;
    // A head too long for its column puts the text on the next line, at the column.
    EXPECT_NE(help.find("--a-very-long-option-name VALUE\n" + std::string(30, ' ') + "fits below\n"),
              std::string::npos)
        << help;
}

TEST(CommandDoc, OptionNamesInOrderWithShortOnes) {
    EXPECT_EQ(DocumentedOptionNames(SampleDoc()),
              (std::vector<std::string>{"--mode", "-m", "--out", "--a-very-long-option-name", "--flag"}));
}

} // namespace
