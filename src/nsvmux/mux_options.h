#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nsvmux/frame_rate_code.h"

namespace tilpaxo::nsvmux {

struct MuxOptions {
  std::string input;
  std::string output;
  bool lavfi = false;  // input is a libavfilter source graph, not a file
  std::optional<RateChoice> rate;
  uint16_t width = 0;  // 0: the input's size
  uint16_t height = 0;
  std::optional<double> durationSeconds;
  bool h264 = false;
  uint32_t videoKbps = 0;  // 0: constant quality
  uint32_t audioKbps = 128;
  bool noAudio = false;
  bool stats = false;
};

struct ProbeOptions {
  std::string file;
  bool json = false;
};

struct ParsedCommand {
  enum class Kind { kMux, kProbe, kHelp, kError } kind = Kind::kError;
  MuxOptions mux;
  ProbeOptions probe;
  std::string error;  // for kError: what is wrong and what to do
};

ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace tilpaxo::nsvmux
