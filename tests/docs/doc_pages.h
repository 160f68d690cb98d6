// Reading the README and the docs/ pages as a user reads them: their example blocks, links,
// sections and tables, for the tests that hold the pages against the tree.
#pragma once

#include <string>
#include <vector>

namespace docpages {

// One command of an example block: its first line in the page, its text (continuation lines
// joined as the shell joins them, comments kept) and the exit status its comment promises
// ("# exit N: ...", else 0).
struct Command {
    int line = 0;
    std::string text;
    int exit = 0;
};

// The commands of the page's example blocks, the fenced blocks marked `sh`; the blocks of
// other kinds (usage lines, interactive screens) are not run. A command that reads a
// here-document (<<'END') takes its lines up to the one that ends it.
std::vector<Command> ExampleCommands(const std::string& page);

// The targets of the page's links that name a file of the tree ([text](target), without a
// scheme), without their anchors.
std::vector<std::string> RelativeLinks(const std::string& page);

// The page's "## " and "### " sections: each heading's level (2 or 3), its text and the lines
// under it up to the next such heading.
struct Section {
    int level = 2;
    std::string heading;
    std::string body;
};
std::vector<Section> Sections(const std::string& page);

// The rows of every table in `text` whose header row's first cell is `header`: each row's
// cells, trimmed, the header and the |---| line left out.
std::vector<std::vector<std::string>> TableRows(const std::string& text, const std::string& header);

// The header cells of the first table in `text` whose header row's first cell is `header`
// (empty when there is none).
std::vector<std::string> TableHeader(const std::string& text, const std::string& header);

// The page without its fenced blocks: what it explains in its sentences and tables.
std::string Prose(const std::string& page);

// The places where the page shows a command line: each text between backticks outside fenced
// blocks, and each line of its fenced blocks (continuation lines joined).
std::vector<std::string> CommandTexts(const std::string& page);

// The texts between backticks in `text`, in order.
std::vector<std::string> Quoted(const std::string& text);

}  // namespace docpages
