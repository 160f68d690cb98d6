/*
 * Reads Markdown with line-by-line scans and a few regular expressions instead of a full parser.
 * The public functions take the page or a part of it as text and keep their progress in locals, so
 * they can be called in any order. Most split the text into lines and track whether they stand
 * inside a fenced block or a table. A caller usually narrows the page to a section body first and
 * then takes table rows and backticked names out of it.
 */
#include "tests/docs/doc_pages.h"

#include <cctype>
#include <regex>
#include <sstream>

namespace docpages {

namespace {

// Blank lines are kept, which lets ExampleCommands count page lines; a final newline adds no extra
// entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The backslash must be the very last character: with a space after it the shell does not continue
// the line either.
bool EndsWithBackslash(const std::string& line) {
    return !line.empty() && line.back() == '\\';
}

// The cells of a table row "| a | b |"; a `|` inside backticks (as in `mac\|phy`) is escaped
// in the page and belongs to its cell.
std::vector<std::string> Cells(const std::string& row) {
    // The row must be trimmed and start with `|`, since the scan begins at index 1. A cell is
    // stored when its closing `|` is reached, so "| a | b |" gives "a" and "b".
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            // Steps over the escaped pipe, which would otherwise close the cell on the next turn.
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// The comments of a command as the shell reads them: from a `#` that starts a word outside
// quotes to the end of its line.
std::string Comments(const std::string& command) {
    std::string comments;
    // The quote character that is open, or 0; until the same one returns, a `#` or the other kind
    // of quote is plain text.
    char quote = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' &&
                   (i == 0 || std::isspace(static_cast<unsigned char>(command[i - 1])))) {
            const size_t end = command.find('\n', i);
            comments += " " + command.substr(i, end == std::string::npos ? end : end - i);
            if (end == std::string::npos) break;
            // Lands on the newline; the loop's increment then moves to the next line, where a `#`
            // in the first column still counts as starting a word.
            i = end;
        }
    }
    return comments;
}

}  // namespace

std::vector<Command> ExampleCommands(const std::string& page) {
    static const std::regex kExit(R"((^|\s)#\s*exit\s+(\d+)\b)");
    static const std::regex kHereDocument(R"(<<-?\s*'?([A-Za-z_]+)'?)");
    std::vector<Command> commands;
    bool inBlock = false, running = false;
    std::string hereEnd;  // the word that ends the here-document the command reads
    Command current;
    int number = 0;
    for (const std::string& line : Lines(page)) {
        ++number;
        // Tested before the fences, so a here-document may contain a line of backticks without
        // closing the block.
        if (!hereEnd.empty()) {
            current.text += "\n" + line;
            if (line != hereEnd) continue;
            hereEnd.clear();
            commands.push_back(current);
            current = Command{};
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            if (!inBlock) {
                inBlock = true;
                // inBlock follows fences of every kind, so that a closing fence is never taken for
                // an opening one; only `sh` blocks set running.
                running = Trim(line.substr(3)) == "sh";
            } else {
                inBlock = running = false;
            }
            continue;
        }
        if (!running) continue;
        if (current.text.empty()) {
            // Blank and comment lines are skipped only between commands; within a continued
            // command they are kept.
            if (Trim(line).empty() || Trim(line)[0] == '#') continue;
            current.line = number;
        }
        current.text += line;
        if (EndsWithBackslash(line)) {
            // Backslash and newline both stay in the text, leaving the joining to the shell that
            // runs it.
            current.text += "\n";
            continue;
        }
        std::smatch m;
        // Read before any here-document lines are appended, so a `#` line in the document's body
        // cannot set the exit status.
        const std::string comments = Comments(current.text);
        if (std::regex_search(comments, m, kExit)) current.exit = std::stoi(m[2].str());
        // A here-document's lines belong to the command, up to the word that ends it.
        if (std::regex_search(current.text, m, kHereDocument)) {
            hereEnd = m[1].str();
            continue;
        }
        commands.push_back(current);
        current = Command{};
    }
    return commands;
}

std::vector<std::string> RelativeLinks(const std::string& page) {
    static const std::regex kLink(R"(\]\(([^)\s]+)\))");
    std::vector<std::string> links;
    for (std::sregex_iterator it(page.begin(), page.end(), kLink), end; it != end; ++it) {
        std::string target = (*it)[1].str();
        if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        // "models.md#faults" becomes "models.md"; a bare "#faults" becomes empty and is dropped as
        // a link within the page.
        target = target.substr(0, target.find('#'));
        if (!target.empty()) links.push_back(target);
    }
    return links;
}

std::vector<Section> Sections(const std::string& page) {
    std::vector<Section> sections;
    bool inBlock = false;
    for (const std::string& line : Lines(page)) {
        // Toggled before the heading test, so a "## " line in a block is body text.
        if (line.rfind("```", 0) == 0) inBlock = !inBlock;
        if (!inBlock && (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0)) {
            // For "### Faults" the third character is `#`, giving level 3, and the text starts at
            // index 4, past the marks and the space.
            const int level = line[2] == '#' ? 3 : 2;
            sections.push_back({level, Trim(line.substr(level + 1)), ""});
        } else if (!sections.empty()) {
            sections.back().body += line + "\n";
        }
    }
    return sections;
}

std::vector<std::vector<std::string>> TableRows(const std::string& text,
                                                const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    bool inTable = false, wanted = false;
    for (const std::string& raw : Lines(text)) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] != '|') {
            inTable = wanted = false;
            continue;
        }
        std::vector<std::string> cells = Cells(line);
        if (!inTable) {
            inTable = true;
            // The first row of a run of `|` lines decides for the whole table; any other line ends
            // it and resets both flags.
            wanted = !cells.empty() && cells[0] == header;
            continue;
        }
        if (!wanted || line.rfind("|---", 0) == 0 || line.rfind("| ---", 0) == 0) continue;
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> TableHeader(const std::string& text, const std::string& header) {
    bool inTable = false;
    for (const std::string& raw : Lines(text)) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] != '|') {
            inTable = false;
            continue;
        }
        // Later rows are passed over, so a data row whose first cell equals the header is not
        // mistaken for one.
        if (inTable) continue;
        inTable = true;
        std::vector<std::string> cells = Cells(line);
        if (!cells.empty() && cells[0] == header) return cells;
    }
    return {};
}

std::string Prose(const std::string& page) {
    std::string prose;
    bool inBlock = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock) prose += line + "\n";
    }
    return prose;
}

std::vector<std::string> CommandTexts(const std::string& page) {
    // Fenced blocks are removed first, or their backticks would pair with those of the prose. The
    // prose texts precede all block lines in the result, whatever their order in the page.
    std::vector<std::string> texts = Quoted(Prose(page));
    bool inBlock = false;
    std::string joined;
    for (const std::string& line : Lines(page)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock) continue;
        joined += line;
        if (EndsWithBackslash(line)) {
            // Unlike in ExampleCommands, the backslash goes and the next line is appended
            // directly, so a command becomes one line.
            joined.pop_back();
            continue;
        }
        texts.push_back(joined);
        joined.clear();
    }
    return texts;
}

std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> quoted;
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        const size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        quoted.push_back(text.substr(at + 1, end - at - 1));
        // Continues past the closing backtick, so that it does not open the next text.
        at = end + 1;
    }
    return quoted;
}

}  // namespace docpages
