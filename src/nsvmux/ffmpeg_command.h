#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nsvmux/frame_rate_code.h"
#include "nsvmux/mux_options.h"

namespace tilpaxo::nsvmux {

// What ffprobe says about INPUT's first video stream and whether it has audio.
struct InputInfo {
  bool hasVideo = false;
  bool hasAudio = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<FrameRate> rate;
};

// The input as ffmpeg must be told about it: a file name always goes with the "file:" protocol,
// so that a leading "-" or a ":" in it is never read as an option or another protocol.
std::vector<std::string> InputArguments(const MuxOptions& options);

std::vector<std::string> ProbeCommand(const MuxOptions& options);
InputInfo ParseProbeOutput(const std::string& text);

// What the encoder run produces, in the order of ffmpeg's outputs pipe:3 and pipe:4.
struct EncodePlan {
  uint16_t width = 0;
  uint16_t height = 0;
  RateChoice rate;
  bool withAudio = false;
};

// The sound that EncodeCommand's MP3 output starts late by, in samples: LAME's encoder delay
// (576) plus the decoder delay (529) that no decoder takes off without a LAME tag, which a pipe
// cannot carry. 25 ms at 44100 Hz.
inline constexpr uint32_t kMp3LeadInSamples = 1105;

std::vector<std::string> EncodeCommand(const MuxOptions& options, const EncodePlan& plan);

}  // namespace tilpaxo::nsvmux
