#pragma once

#include <getopt.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tilpaxo {

// One option of a program's table: what getopt_long needs and what the usage text shows.
struct OptionSpec {
  enum class Value { None, Required, Optional };

  std::string name;       // the long name without its dashes; empty: the "--" row of the usage
  char shortName = '\0';  // a short form such as 'h', taken only on its own ("-h")
  Value value = Value::None;
  std::string valueName;  // shown after the name in the usage, as in "--port N"
  std::string help;       // the usage's description, lines joined by '\n'; empty: not listed
  int group = 0;          // usage texts with several option lists show one group at a time
};

// What one argument of the command line was.
struct OptionEvent {
  enum class Kind {
    Option,         // `index` names the option, `value` holds its value if it takes one
    Operand,        // `value` is a name that is not an option
    MissingValue,   // the option at `index` ended the line without its value
    UnwantedValue,  // "--name=value" for the option at `index`, which takes none
    Unknown,        // `value` is the argument as written, up to any "=value"
  };
  Kind kind = Kind::Unknown;
  size_t index = 0;
  std::string value;
};

// Reads a command line with getopt_long over a table, argument by argument in their order; after
// "--" every argument is an operand. Only whole names count: getopt_long's abbreviations and
// short options run together ("-hx") are reported as unknown, with the argument as written.
// getopt keeps its place in globals, so one reader runs at a time.
class OptionReader {
 public:
  // `args` are the arguments after the program's name. With `inlineValues` false "--name=value"
  // is an unknown option rather than a name with its value.
  OptionReader(const std::vector<std::string>& args, std::span<const OptionSpec> options,
               bool inlineValues);

  // The next argument's meaning; nothing once all are read.
  std::optional<OptionEvent> Next();

 private:
  std::optional<size_t> IndexOf(const std::string& written) const;

  std::span<const OptionSpec> options_;
  bool inlineValues_;
  std::vector<std::string> storage_;  // the program's name, then `args`
  std::vector<char*> argv_;
  std::vector<option> longOptions_;
  std::vector<size_t> longIndexes_;  // table index of each entry of longOptions_
  std::string shortOptions_;
  size_t operandsFrom_ = 0;  // after "--" or the end: the next argv_ index to give as operand
  bool optionsEnded_ = false;
};

// The usage lines of one group: "  --port N              the server's port", the description at
// column 24 and its further lines below it.
std::string OptionRows(std::span<const OptionSpec> options, int group = 0);

}  // namespace tilpaxo
