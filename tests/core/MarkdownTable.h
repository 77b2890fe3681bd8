#pragma once
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo::test {

// The cells of one markdown table line ("| a | b\|c |"), trimmed; "\|" stands for a "|" inside
// a cell (the limits table writes alternatives that way).
inline std::vector<std::string> MarkdownCells(const std::string& line) {
    auto trim = [](const std::string& s) {
        const size_t b = s.find_first_not_of(" \t");
        const size_t e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    std::vector<std::string> cells;
    std::string cell;
    size_t end = line.find_last_not_of(" \t\r");
    if (end == std::string::npos || line[0] != '|')
        return cells;
    if (line[end] == '|' && !(end > 0 && line[end - 1] == '\\'))
        --end; // the closing bar ends the last cell
    for (size_t i = 1; i <= end; ++i) {
        if (line[i] == '\\' && i + 1 <= end && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    cells.push_back(trim(cell));
    return cells;
}

// One data row of a markdown table by column name.
struct MarkdownRow {
    std::map<std::string, std::string> cells;
    // Throws for a column the table does not have, so a renamed column fails loudly.
    const std::string& operator[](const std::string& column) const {
        auto it = cells.find(column);
        if (it == cells.end())
            throw std::out_of_range("no column \"" + column + "\" in the table");
        return it->second;
    }
};

// The data rows of the first table in a markdown file whose header starts with firstColumn.
// Throws when the file cannot be read, has no such table, or a row has a different number of
// cells than the header.
inline std::vector<MarkdownRow> ReadMarkdownTable(const std::string& path, const std::string& firstColumn) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    auto isSeparator = [](const std::vector<std::string>& cells) {
        for (const std::string& c : cells)
            if (c.empty() || c.find_first_not_of("-:") != std::string::npos)
                return false;
        return !cells.empty();
    };
    std::vector<std::string> previous, header;
    std::vector<MarkdownRow> rows;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> cells = MarkdownCells(line);
        if (header.empty()) {
            // A header is the line above a separator line, not any line that starts alike.
            if (isSeparator(cells) && !previous.empty() && previous[0] == firstColumn)
                header = previous;
            previous = cells;
            continue;
        }
        if (cells.empty())
            break; // the table ends at the first line that is not a table line
        if (cells.size() != header.size())
            throw std::runtime_error(path + ": " + std::to_string(cells.size()) +
                                     " cells where the header has " + std::to_string(header.size()) + ": " +
                                     line);
        MarkdownRow row;
        for (size_t i = 0; i < cells.size(); ++i)
            row.cells[header[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    if (header.empty())
        throw std::runtime_error(path + ": no table with the column \"" + firstColumn + "\"");
    return rows;
}

} // namespace kavlo::test
