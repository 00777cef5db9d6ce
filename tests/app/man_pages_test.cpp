// The manual pages against the programs' own usage texts: every option of -h / --help has an
// entry in the page that starts with the program's description of it, and the page describes no
// other option; the pages carry the project's version, as varnholt-matrix --version does.
#include "run_binary.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Option names ("-d", "--delta") and the description of one option.
struct OptionEntry {
  std::vector<std::string> names;
  std::string text;
};

std::string collapseBlanks(const std::string& text) {
  std::istringstream words(text);
  std::string result;
  for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

std::vector<std::string> optionNames(const std::string& column) {
  std::istringstream words(column);
  std::vector<std::string> names;
  for (std::string word; words >> word;) {
    if (word.back() == ',') word.pop_back();
    if (word.size() > 1 && word[0] == '-') names.push_back(word);
  }
  return names;
}

// A usage text's option lines: "  -d, --delta X    text", continued by deeply indented lines.
std::map<std::vector<std::string>, std::string> helpOptions(const std::string& usage) {
  constexpr size_t kContinuationIndent = 20;
  std::map<std::vector<std::string>, std::string> options;
  std::string* open = nullptr;
  for (const std::string& line : lines(usage)) {
    const size_t start = line.find_first_not_of(' ');
    const size_t gap = line.find("  ", start);
    if (start != std::string::npos && start <= 6 && line[start] == '-' &&
        gap != std::string::npos) {
      open = &options[optionNames(line.substr(start, gap - start))];
      *open = collapseBlanks(line.substr(gap));
    } else if (open != nullptr && start != std::string::npos && start >= kContinuationIndent) {
      *open += " " + collapseBlanks(line);
    } else {
      open = nullptr;
    }
  }
  return options;
}

// A roff line as the reader sees it: macro name and quotes dropped, font changes dropped, \- -.
std::string plainText(std::string line) {
  if (!line.empty() && line[0] == '.') {
    const size_t space = line.find(' ');
    line = space == std::string::npos ? "" : line.substr(space + 1);
    std::string unquoted;
    for (char c : line)
      if (c != '"') unquoted += c;
    line = unquoted;
  }
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      plain += '-';
      ++i;
    } else if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
      i += 2;
    } else {
      plain += line[i];
    }
  }
  return plain;
}

// The page's option entries: the tag line after each .TP of the OPTIONS section, then its text
// up to the next request line.
std::map<std::vector<std::string>, std::string> manOptions(const std::string& page,
                                                          const std::string& section = "OPTIONS") {
  std::map<std::vector<std::string>, std::string> options;
  bool inOptions = false, tagNext = false;
  std::string* open = nullptr;
  for (const std::string& line : lines(page)) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH " + section;
    if (!inOptions) continue;
    if (line[0] == '.') open = nullptr;
    if (tagNext) {
      open = &options[optionNames(plainText(line))];
      tagNext = false;
    } else if (line == ".TP") {
      tagNext = true;
    } else if (open != nullptr) {
      *open = collapseBlanks(*open + " " + plainText(line));
    }
  }
  return options;
}

void expectPageMatchesUsage(const std::string& pageName, const std::string& usage) {
  SCOPED_TRACE(pageName);
  const std::string page = readFile(std::string(VARNHOLT_MAN_DIR) + "/" + pageName);
  ASSERT_FALSE(page.empty()) << "no page " << pageName;
  const auto help = helpOptions(usage);
  const auto man = manOptions(page);
  ASSERT_GE(help.size(), 7u) << usage;
  for (const auto& [names, text] : help) {
    const auto entry = man.find(names);
    ASSERT_NE(entry, man.end()) << "the page has no entry for " << names.back();
    EXPECT_EQ(entry->second.substr(0, text.size()), text) << names.back();
  }
  for (const auto& [names, text] : man)
    EXPECT_EQ(help.count(names), 1u) << "the page describes " << names.back()
                                     << ", which the program does not know";
  EXPECT_NE(page.find("\n.TH "), std::string::npos);
  EXPECT_NE(page.find("\"varnholt " VARNHOLT_VERSION "\""), std::string::npos)
      << "the page does not carry the version " VARNHOLT_VERSION;
}

TEST(ManPages, DescribeTheOptionsAsTheProgramsDo) {
  const RunResult varnholt = runBinary({"-h"});
  expectPageMatchesUsage("varnholt.1", varnholt.out);
  const RunResult matrix = runCommand(VARNHOLT_MATRIX_BINARY, {"--help"});
  ASSERT_EQ(matrix.exitStatus, 0);
  expectPageMatchesUsage("varnholt-matrix.1", matrix.out);
}

// The query command's own options have their entries in the page's QUERIES section; the
// collection options it shares are those of OPTIONS.
TEST(ManPages, DescribeTheQueryOptionsAsTheQueryCommandDoes) {
  const RunResult query = runCommand(VARNHOLT_MATRIX_BINARY, {"query", "--help"});
  ASSERT_EQ(query.exitStatus, 0);
  const std::string page = readFile(std::string(VARNHOLT_MAN_DIR) + "/varnholt-matrix.1");
  const auto help = helpOptions(query.out);
  const auto queries = manOptions(page, "QUERIES");
  const auto options = manOptions(page);
  ASSERT_GE(queries.size(), 6u);
  for (const auto& [names, text] : help) {
    const auto own = queries.find(names);
    if (own == queries.end()) {
      EXPECT_EQ(options.count(names), 1u) << "the page has no entry for " << names.back();
    } else {
      EXPECT_EQ(own->second.substr(0, text.size()), text) << names.back();
    }
  }
  for (const auto& [names, text] : queries)
    EXPECT_EQ(help.count(names), 1u) << "the page describes " << names.back()
                                     << ", which the query command does not know";
}

TEST(ManPages, VarnholtMatrixReportsTheProjectVersion) {
  const RunResult run = runCommand(VARNHOLT_MATRIX_BINARY, {"--version"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "varnholt-matrix " VARNHOLT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
