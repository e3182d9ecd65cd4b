/*
 * Pulls option names and section titles out of help text and roff source line by line, and
 * compares the two sides. Both texts are split into lines first; roff tag lines also have their
 * escaped minus signs undone before a regular expression looks for names. The results are
 * std::sets, so repeated names collapse and the order is the sorted one that the comparison relies
 * on.
 */
#include "option_lists.h"

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

namespace tilpaxo::testing {

namespace {

// A newline at the end of the text adds no empty last line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// roff writes a minus as "\-".
std::string Unescape(std::string text) {
  // Erasing the backslash leaves `at` on the minus, and the increment steps past it: "\-\-help"
  // becomes "-\-help", then "--help".
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
    text.erase(at, 1);
    ++at;
  }
  return text;
}

}  // namespace

std::set<std::string> OptionsInHelp(const std::string& help) {
  // Needs indentation, then at most one short option before the long one: "  -h, --help   show"
  // gives "--help". A continuation line such as "   (more about --server)" gives nothing, because
  // other text follows the blanks.
  static const std::regex entry(R"(^\s+(?:-[A-Za-z],\s+)?(--[a-z][a-z0-9-]*))");
  std::set<std::string> options;
  for (const std::string& line : Lines(help)) {
    std::smatch match;
    if (std::regex_search(line, match, entry)) options.insert(match[1]);
  }
  return options;
}

std::set<std::string> OptionsInManPage(const std::string& roff) {
  static const std::regex option(R"(--[a-z][a-z0-9-]*)");
  std::set<std::string> options;
  const std::vector<std::string> lines = Lines(roff);
  // The bound keeps lines[i + 1] valid when .TP is the last line, and i + 1 cannot wrap on an
  // empty page as size() - 1 would.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(".TP", 0) != 0) continue;
    const std::string tag = Unescape(lines[i + 1]);
    // One tag line may name several options, so every match is taken. The iterator refers into
    // `tag` and `option`, which both have to outlive it.
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), option);
         it != std::sregex_iterator(); ++it) {
      options.insert(it->str());
    }
  }
  return options;
}

OptionDifference CompareOptions(const std::string& help, const std::string& roff) {
  const std::set<std::string> inHelp = OptionsInHelp(help);
  const std::set<std::string> inMan = OptionsInManPage(roff);
  OptionDifference difference;
  // set_difference needs both ranges sorted alike, which the sets guarantee; an option on both
  // sides lands in neither result.
  std::set_difference(inHelp.begin(), inHelp.end(), inMan.begin(), inMan.end(),
                      std::inserter(difference.onlyInHelp, difference.onlyInHelp.end()));
  std::set_difference(inMan.begin(), inMan.end(), inHelp.begin(), inHelp.end(),
                      std::inserter(difference.onlyInMan, difference.onlyInMan.end()));
  return difference;
}

std::set<std::string> ManPageSections(const std::string& roff) {
  std::set<std::string> sections;
  for (std::string line : Lines(roff)) {
    if (line.rfind(".SH ", 0) != 0) continue;
    line = line.substr(4);
    // Titles of several words may be quoted in roff: .SH "EXIT STATUS" is stored as EXIT STATUS.
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    sections.insert(line);
  }
  return sections;
}

}  // namespace tilpaxo::testing
