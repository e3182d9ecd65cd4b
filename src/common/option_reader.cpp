/*
 * Turns a command line into a sequence of events and formats the usage text from the same option
 * table. The constructor builds the argument and option arrays that getopt_long expects; Next then
 * lets getopt_long take one argument at a time. The option is identified by looking up the
 * argument as written, not by getopt_long's return value, and this is what rejects abbreviations.
 * Once getopt_long reports the end, the remaining arguments are handed out as operands.
 */
#include "common/option_reader.h"

#include <algorithm>

namespace tilpaxo {

namespace {

// Values that getopt_long returns for long options: above every character.
constexpr int kFirstLongValue = 0x100;

int HasArg(OptionSpec::Value value) {
  switch (value) {
    case OptionSpec::Value::Required:
      return required_argument;
    case OptionSpec::Value::Optional:
      return optional_argument;
    case OptionSpec::Value::None:
      break;
  }
  return no_argument;
}

}  // namespace

OptionReader::OptionReader(const std::vector<std::string>& args,
                           std::span<const OptionSpec> options, bool inlineValues)
    : options_(options), inlineValues_(inlineValues) {
  storage_.reserve(args.size() + 1);
  storage_.push_back("program");
  storage_.insert(storage_.end(), args.begin(), args.end());
  // These pointers lead into storage_, which must not change from here on.
  for (std::string& arg : storage_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);

  // "-": operands come back in their place, so files and playlists keep their order; ":": a
  // missing value is told apart from an unknown option.
  shortOptions_ = "-:";
  for (size_t i = 0; i < options_.size(); ++i) {
    const OptionSpec& spec = options_[i];
    if (spec.shortName != '\0') shortOptions_ += spec.shortName;
    if (spec.name.empty()) continue;
    // Points at the table's own name, so the table has to outlive the reader.
    longOptions_.push_back({spec.name.c_str(), HasArg(spec.value), nullptr,
                            kFirstLongValue + static_cast<int>(longOptions_.size())});
    longIndexes_.push_back(i);
  }
  longOptions_.push_back({nullptr, 0, nullptr, 0});

  // Keeps getopt_long from printing messages of its own; the caller learns of errors through the
  // events.
  opterr = 0;
  optind = 0;  // glibc starts afresh, forgetting any earlier command line
}

// Matches whole names only: "--por" finds nothing even where getopt_long would take it for
// "--port".
std::optional<size_t> OptionReader::IndexOf(const std::string& written) const {
  for (size_t i = 0; i < options_.size(); ++i) {
    const OptionSpec& spec = options_[i];
    if (!spec.name.empty() && written == "--" + spec.name) return i;
    if (spec.shortName != '\0' && written == std::string{'-', spec.shortName}) return i;
  }
  return std::nullopt;
}

std::optional<OptionEvent> OptionReader::Next() {
  const int argc = static_cast<int>(argv_.size()) - 1;
  if (!optionsEnded_) {
    // Every argument is read whole before the next (none is moved or left half read), so the
    // one getopt_long reads now is the one at optind.
    const int at = optind == 0 ? 1 : optind;
    const int found =
        getopt_long(argc, argv_.data(), shortOptions_.c_str(), longOptions_.data(), nullptr);
    if (found == -1) {
      optionsEnded_ = true;
      // After "--" optind stands just past it, so the rest count as operands even with a leading
      // dash.
      operandsFrom_ = static_cast<size_t>(optind);
    } else if (found == 1) {
      return OptionEvent{OptionEvent::Kind::Operand, 0, optarg};
    } else {
      std::string written = argv_[static_cast<size_t>(at)];
      // "--port=80" is looked up as "--port". With inline values off it stays whole, matches no
      // name and is reported as unknown.
      if (const size_t equals = written.find('=');
          inlineValues_ && written.rfind("--", 0) == 0 && equals != std::string::npos) {
        written.resize(equals);
      }
      const std::optional<size_t> index = IndexOf(written);
      // Must come before the checks below: getopt_long gives '?' both for an unknown option and
      // for a value given to an option that takes none, and only the table tells them apart.
      if (!index) return OptionEvent{OptionEvent::Kind::Unknown, 0, written};
      if (found == ':') return OptionEvent{OptionEvent::Kind::MissingValue, *index, {}};
      if (found == '?') return OptionEvent{OptionEvent::Kind::UnwantedValue, *index, {}};
      return OptionEvent{OptionEvent::Kind::Option, *index, optarg != nullptr ? optarg : ""};
    }
  }
  if (operandsFrom_ < static_cast<size_t>(argc)) {
    return OptionEvent{OptionEvent::Kind::Operand, 0, argv_[operandsFrom_++]};
  }
  return std::nullopt;
}

std::string OptionRows(std::span<const OptionSpec> options, int group) {
  constexpr size_t kDescriptionColumn = 24;
  std::string rows;
  for (const OptionSpec& spec : options) {
    if (spec.help.empty() || spec.group != group) continue;
    std::string label = "  ";
    if (spec.shortName != '\0') label += std::string{'-', spec.shortName} + ", ";
    label += "--" + spec.name;
    if (!spec.valueName.empty()) label += " " + spec.valueName;
    // "  --port N" is padded from 10 to 24 characters; a label of 24 or more gets a single blank
    // instead.
    label.resize(std::max(label.size() + 1, kDescriptionColumn), ' ');
    rows += label;
    for (const char c : spec.help) {
      rows += c;
      if (c == '\n') rows += std::string(kDescriptionColumn, ' ');
    }
    rows += '\n';
  }
  return rows;
}

}  // namespace tilpaxo
