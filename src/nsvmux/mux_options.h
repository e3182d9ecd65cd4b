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
  enum class Action { Mux, Probe, Help, UsageError } action = Action::UsageError;
  MuxOptions mux;
  ProbeOptions probe;
  std::string error;  // for UsageError: what is wrong and what to do
};

ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

// Exit codes of nsvmux.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStoppedEarly = 3;  // --probe: the file stops parsing before its end

}  // namespace tilpaxo::nsvmux
