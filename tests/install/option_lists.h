#pragma once

#include <set>
#include <string>

namespace tilpaxo::testing {

// The long options that a --help text lists: those that begin an indented line, as in
// "  --port N   the server's port" or "  -h, --help   show this text".
std::set<std::string> OptionsInHelp(const std::string& help);

// The long options that a man page describes: those named in the tag line of a .TP entry.
std::set<std::string> OptionsInManPage(const std::string& roff);

struct OptionDifference {
  std::set<std::string> onlyInHelp;  // listed by --help, undocumented in the man page
  std::set<std::string> onlyInMan;   // documented, but --help does not list them
};

OptionDifference CompareOptions(const std::string& help, const std::string& roff);

// The .SH section titles of a man page.
std::set<std::string> ManPageSections(const std::string& roff);

}  // namespace tilpaxo::testing
