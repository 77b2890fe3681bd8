/*
 * Renders one TCommandDoc three ways: plain --help text with options aligned and wrapped, a roff
 * manual page, and a bash completion function. It also gives the flat list of option names. Each
 * of them walks the groups and options in table order, so every output lists the options as the
 * table does. Private helpers do word wrapping, roff escaping and paragraphs, and shell quoting.
 */
#include "core/CommandDoc.h"

#include "core/TextUtils.h"

#include <cctype>

namespace kavlo {

namespace {

// Help is wrapped to 100 columns, and each option's text starts at column 30.
constexpr size_t kHelpWidth = 100;
constexpr size_t kHelpTextColumn = 30;

// Words of text laid into lines of at most `width` characters, the first starting at `column`
// characters already used, every further one indented to `indent`.
std::string Wrap(const std::string& text, size_t column, size_t indent, size_t width) {
    std::string out;
    size_t used = column;
    bool lineEmpty = true;
    for (const std::string& word : Split(text, ' ')) {
        if (word.empty())
            continue;
        // A break is made only before a word that is not the first on its line, so a word wider
        // than the room stays whole and overflows. Example: width 100, used 95 and a 6-letter word
        // gives 95 + 1 + 6 = 102 > 100, so the word starts the next line at indent.
        if (!lineEmpty && used + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            used = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
        lineEmpty = false;
    }
    return out;
}

std::string OptionHead(const TOptionDoc& o) {
    // Without a short name, six spaces take its place, the width of "  -p, ", so the long names
    // line up.
    std::string head = o.Short.empty() ? "      " : "  " + o.Short + ", ";
    head += o.Long;
    if (!o.Value.empty())
        head += " " + o.Value;
    return head;
}

// Text for roff: backslashes doubled the roff way, hyphens as the minus sign that man pages
// use for options (so they can be searched and copied), and a line never starts a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // \e is the roff escape that prints a backslash.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string RoffLine(const std::string& text) {
    const std::string r = Roff(text);
    // A line starting with . or ' would be read as a request, so the zero-width \& is put before
    // it.
    if (!r.empty() && (r[0] == '.' || r[0] == '\''))
        return "\\&" + r;
    return r;
}

// Paragraphs (separated by blank lines) as roff paragraphs.
std::string RoffParagraphs(const std::string& text) {
    std::string out;
    bool first = true;
    for (const std::string& line : Split(text, '\n')) {
        // Blank or whitespace-only lines end a paragraph; the next text line opens a new .PP, and
        // consecutive text lines share one.
        if (Trim(line).empty()) {
            first = true;
            continue;
        }
        if (first)
            out += ".PP\n";
        first = false;
        out += RoffLine(line) + "\n";
    }
    return out;
}

// Single quotes for the shell: nothing inside is expanded.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string FunctionName(const std::string& program) {
    std::string name = "_";
    for (char c : program)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The "case" branch offering the value of one option, or empty when the shell should offer
// nothing special (files).
std::string CompletionBranch(const TOptionDoc& o) {
    // The short and long names form one case pattern, e.g. -p|--profile.
    std::string names = o.Long;
    if (!o.Short.empty())
        names = o.Short + "|" + names;
    std::string action;
    if (o.Complete == "@file")
        action = "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")";
    else if (o.Complete == "@dir")
        action = "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")";
    else if (o.Complete == "@profile")
        action = "mapfile -t COMPREPLY < <(compgen -W \"$(\"${COMP_WORDS[0]}\" --list-profiles 2>/dev/null | "
                 "cut -f1)\" -- \"$cur\")";
    else if (!o.Complete.empty())
        // A word ending in "=" wants its value typed right after it, not after a space.
        action = "mapfile -t COMPREPLY < <(compgen -W " + ShellQuote(o.Complete) +
                 " -- \"$cur\")\n"
                 "            [[ \"${COMPREPLY[0]}\" == *= ]] && compopt -o nospace 2>/dev/null";
    else
        action = "COMPREPLY=()";
    // Every branch returns, so after an option that takes a value, neither option names nor files
    // are offered.
    return "        " + names + ")\n            " + action + "\n            return ;;\n";
}

} // namespace

std::vector<std::string> DocumentedOptionNames(const TCommandDoc& doc) {
    std::vector<std::string> names;
    for (const TOptionGroup& g : doc.Groups)
        for (const TOptionDoc& o : g.Options) {
            names.push_back(o.Long);
            if (!o.Short.empty())
                names.push_back(o.Short);
        }
    return names;
}

std::string HelpText(const TCommandDoc& doc) {
    std::string out = "Usage: " + doc.Name + " " + doc.Synopsis + "\n";
    for (const std::string& line : Split(doc.Description, '\n'))
        out += Trim(line).empty() ? "\n" : Wrap(line, 0, 0, kHelpWidth) + "\n";
    for (const TOptionGroup& g : doc.Groups) {
        out += "\n" + g.Title + ":\n";
        for (const TOptionDoc& o : g.Options) {
            std::string head = OptionHead(o);
            // A head that leaves no space before column 30 puts the option's text on the next
            // line, indented to column 30.
            if (head.size() + 1 >= kHelpTextColumn)
                head += "\n" + std::string(kHelpTextColumn, ' ');
            else
                head += std::string(kHelpTextColumn - head.size(), ' ');
            out += head + Wrap(o.Text, kHelpTextColumn, kHelpTextColumn, kHelpWidth) + "\n";
        }
    }
    if (!doc.ExitStatus.empty())
        out += "\n" + Wrap(doc.ExitStatus, 0, 0, kHelpWidth) + "\n";
    return out;
}

std::string ManPageText(const TCommandDoc& doc, const std::string& version) {
    std::string upper;
    for (char c : doc.Name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The date field is left empty; the page opens with the upper-cased name and section 1.
    std::string out =
        ".TH " + Roff(upper) + " 1 \"\" \"" + Roff("Kavlo " + version) + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + Roff(doc.Name) + " \\- " + RoffLine(doc.Summary) + "\n";
    out += ".SH SYNOPSIS\n.B " + Roff(doc.Name) + "\n" + RoffLine(doc.Synopsis) + "\n";
    out += ".SH DESCRIPTION\n" + RoffParagraphs(doc.Description);
    out += ".SH OPTIONS\n";
    for (const TOptionGroup& g : doc.Groups) {
        out += ".SS " + RoffLine(g.Title) + "\n";
        for (const TOptionDoc& o : g.Options) {
            out += ".TP\n";
            if (!o.Short.empty())
                out += "\\fB" + Roff(o.Short) + "\\fR, ";
            out += "\\fB" + Roff(o.Long) + "\\fR";
            if (!o.Value.empty())
                out += " \\fI" + Roff(o.Value) + "\\fR";
            out += "\n" + RoffLine(o.Text) + "\n";
        }
    }
    if (!doc.ExitStatus.empty())
        out += ".SH EXIT STATUS\n" + RoffParagraphs(doc.ExitStatus);
    if (!doc.SeeAlso.empty()) {
        out += ".SH SEE ALSO\n";
        for (size_t i = 0; i < doc.SeeAlso.size(); ++i)
            out += ".BR " + Roff(doc.SeeAlso[i]) + " (1)" + (i + 1 < doc.SeeAlso.size() ? " ,\n" : "\n");
    }
    return out;
}

std::string BashCompletionText(const TCommandDoc& doc) {
    const std::string fn = FunctionName(doc.Name);
    std::string words;
    std::string branches;
    for (const TOptionGroup& g : doc.Groups)
        for (const TOptionDoc& o : g.Options) {
            words += (words.empty() ? "" : " ") + o.Long;
            if (!o.Short.empty())
                words += " " + o.Short;
            // Only options that take a value get a case branch; switches are offered only as
            // option words.
            if (!o.Value.empty())
                branches += CompletionBranch(o);
        }
    std::string out = "# bash completion for " + doc.Name + "; made from the program's own option table.\n";
    out += fn + "() {\n";
    out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\"\n";
    out += "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    out += "    local i\n";
    // Once -- appears before the cursor, only file names are offered.
    out += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
    out += "        if [[ \"${COMP_WORDS[i]}\" == -- ]]; then\n";
    out += "            compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    out += "            return\n        fi\n";
    out += "    done\n";
    out += "    case \"$prev\" in\n" + branches + "    esac\n";
    // A word starting with - is completed against every option name; anything else falls through
    // to file names.
    out += "    if [[ \"$cur\" == -* ]]; then\n";
    out += "        mapfile -t COMPREPLY < <(compgen -W " + ShellQuote(words) + " -- \"$cur\")\n";
    out += "        return\n    fi\n";
    out += "    compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    out += "}\n";
    // Names of files are quoted and marked as folders the filename way; option words and "KEY="
    // are not, so the filename mode is switched on only where files are offered.
    out += "complete -F " + fn + " " + doc.Name + "\n";
    return out;
}

} // namespace kavlo
