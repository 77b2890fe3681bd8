#pragma once
#include <string>
#include <vector>

namespace kavlo {

// One command-line option as the user reads about it. The same rows make the --help text, the
// manual page and the shell completion, so none of them can leave an option out.
struct TOptionDoc {
    std::string Long;  // "--profile"
    std::string Short; // "-p", or empty
    std::string Value; // placeholder of its value ("CODE|NAME"), empty for a switch
    std::string Text;  // what it does, one sentence or two
    // What the shell offers for the value: "@file", "@dir", "@profile" (the program's own
    // --list-profiles), a list of words separated by spaces, or empty for nothing.
    std::string Complete;
};

struct TOptionGroup {
    std::string Title;
    std::vector<TOptionDoc> Options;
};

// Everything a program says about how it is called.
struct TCommandDoc {
    std::string Name;        // "kavlo-convert"
    std::string Summary;     // one line for the manual's NAME section
    std::string Synopsis;    // arguments after the name: "[options] FILE..."
    std::string Description; // paragraphs separated by blank lines
    std::vector<TOptionGroup> Groups;
    std::string ExitStatus; // paragraphs; empty when the program says nothing about it
    std::vector<std::string> SeeAlso;
};

// "Usage:" line, description and the options as an aligned list wrapped to 100 columns.
std::string HelpText(const TCommandDoc& doc);

// The manual page in roff (man(7) macros), section 1.
std::string ManPageText(const TCommandDoc& doc, const std::string& version);

// A bash completion script for the program: options anywhere before "--", their values as
// TOptionDoc::Complete says, files otherwise.
std::string BashCompletionText(const TCommandDoc& doc);

// Every long and short option name of the document, in its order.
std::vector<std::string> DocumentedOptionNames(const TCommandDoc& doc);

} // namespace kavlo
