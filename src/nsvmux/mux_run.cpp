/*
 * Runs one encode from input to finished NSV file. The input is probed first, and Plan merges the
 * result with the options into fixed size, rate and audio choices. ffmpeg then delivers video and
 * audio on separate descriptors; the splitters cut those bytes into units, and the muxer writes
 * them through the output file. The output is committed only after the encoder has succeeded and
 * at least one video frame has been counted. Failures travel as exceptions to RunMux, which prints
 * them and returns the failure code.
 */
#include "nsvmux/mux_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "nsvmux/child_process.h"
#include "nsvmux/ffmpeg_command.h"
#include "nsvmux/h264_splitter.h"
#include "nsvmux/m4v_splitter.h"
#include "nsvmux/mp3_splitter.h"
#include "nsvmux/nsv_muxer.h"
#include "nsvmux/output_file.h"

namespace tilpaxo::nsvmux {
namespace {

// Carries a message meant for the user; RunMux prints it after the program name.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char kInstallHint[] =
    "ffmpeg was not found on PATH. Install the Debian package ffmpeg (sudo apt-get install "
    "ffmpeg), or put ffmpeg and ffprobe on PATH.";

// Removes trailing line ends and spaces, so that more text can follow on the same line.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

void CheckInputReadable(const MuxOptions& options) {
  // A filter graph is no file name, so there is nothing to open.
  if (options.lavfi) return;
  struct stat status {};
  // Opening the file tests the actual permission and leaves the reason for a failure in errno.
  const int descriptor = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw RunFailure("cannot read INPUT '" + options.input + "': " + std::strerror(errno) +
                     ". Check the name and its permissions.");
  }
  // A directory can be opened read-only, so it needs a test of its own.
  const bool directory = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  close(descriptor);
  if (directory) throw RunFailure("INPUT '" + options.input + "' is a directory; name a file.");
}

// Sums over the child processes of one run, the probe and the encode.
struct Timing {
  double childWall = 0;
  double childCpu = 0;
};

ChildResult Run(const std::vector<std::string>& argv, const std::vector<int>& fds,
                const ChildOutput& output, Timing& timing) {
  try {
    ChildResult result = RunChild(argv, fds, output);
    timing.childWall += result.wallSeconds;
    timing.childCpu += result.cpuSeconds;
    return result;
  } catch (const ProgramMissing&) {
    // Replaces the missing-program exception with advice on what to install.
    throw RunFailure(kInstallHint);
  }
}

InputInfo ProbeInput(const MuxOptions& options, Timing& timing) {
  std::string text;
  // Output arrives in chunks that may break anywhere, so it is gathered whole before it is parsed.
  const ChildResult result = Run(
      ProbeCommand(options), {1},
      [&](size_t, std::span<const uint8_t> bytes) { text.append(bytes.begin(), bytes.end()); },
      timing);
  const std::string what = options.lavfi ? "the --lavfi source" : "INPUT '" + options.input + "'";
  // Tested before parsing, since a failed probe may have printed nothing usable, while its error
  // text tells the reason.
  if (result.exitCode != 0) {
    throw RunFailure("ffmpeg cannot read " + what + ": " + Trimmed(result.errorTail) +
                     (options.lavfi ? "" : ". Is it a video file?"));
  }
  InputInfo info = ParseProbeOutput(text);
  if (!info.hasVideo) throw RunFailure(what + " has no video stream.");
  return info;
}

EncodePlan Plan(const MuxOptions& options, const InputInfo& info) {
  EncodePlan plan;
  // Audio needs both a stream in the input and no --no-audio; the layout and the descriptor list
  // follow this one flag.
  plan.withAudio = info.hasAudio && !options.noAudio;
  if (options.width != 0) {
    plan.width = options.width;
    plan.height = options.height;
  } else {
    // 4:2:0 pictures need even sides; NSV holds 16 bits.
    if (info.width < 2 || info.height < 2 || info.width > 65534 || info.height > 65534) {
      throw RunFailure("the input's picture size " + std::to_string(info.width) + "x" +
                       std::to_string(info.height) + " does not fit NSV; choose one with --size.");
    }
    // Clearing the lowest bit rounds down to even, so 853 becomes 852. The range check above keeps
    // the result from reaching 0 and within 16 bits.
    plan.width = static_cast<uint16_t>(info.width & ~1u);
    plan.height = static_cast<uint16_t>(info.height & ~1u);
  }
  if (options.rate) {
    plan.rate = *options.rate;
  } else {
    // An unknown input rate and one too far from any code end in the same failure; the message
    // names the rate when there is one.
    const auto nearest = info.rate ? NearestExpressibleRate(*info.rate) : std::nullopt;
    if (!nearest) {
      throw RunFailure("NSV cannot express the input's frame rate" +
                       (info.rate ? " " + info.rate->Text() : std::string()) +
                       "; choose one with --fps (for example --fps 30 or --fps 25).");
    }
    plan.rate = *nearest;
  }
  return plan;
}

// Adds user and system time, with the microsecond parts scaled to seconds.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PrintStats(std::ostream& err, double totalWall, const Timing& timing) {
  // RUSAGE_SELF leaves child processes out, so their time is not counted twice beside
  // timing.childCpu.
  const double ownCpu = CpuSeconds(RUSAGE_SELF);
  const double beyondWall = totalWall - timing.childWall;
  char line[512];
  std::snprintf(line, sizeof line,
                "nsvmux stats: wall %.3f s total, %.3f s in ffprobe/ffmpeg, %.3f s outside them "
                "(%.2f %%); CPU %.3f s in ffprobe/ffmpeg, %.3f s in nsvmux (%.2f %% of all CPU)\n",
                totalWall, timing.childWall, beyondWall, 100.0 * beyondWall / totalWall,
                timing.childCpu, ownCpu, 100.0 * ownCpu / (ownCpu + timing.childCpu));
  err << line;
}

}  // namespace

int RunMux(const MuxOptions& options, std::ostream& out, std::ostream& err) {
  const auto started = std::chrono::steady_clock::now();
  Timing timing;
  try {
    // Comes first, so that an unreadable input fails before the output file object is created.
    CheckInputReadable(options);
    InstallCleanupOnSignals();
    OutputFile output(options.output);
    const InputInfo info = ProbeInput(options, timing);
    const EncodePlan plan = Plan(options, info);

    MuxLayout layout;
    layout.videoFourcc = options.h264 ? "H264" : "XVID";
    // A fourcc has four characters, hence the space after MP3.
    layout.audioFourcc = plan.withAudio ? "MP3 " : "NONE";
    layout.width = plan.width;
    layout.height = plan.height;
    layout.rate = plan.rate;
    if (plan.withAudio) layout.audioDelaySamples = kMp3LeadInSamples;
    // The callback refers to output, which must outlive the muxer; declaring it earlier ensures
    // that.
    NsvMuxer muxer(layout, [&](std::span<const uint8_t> bytes) { output.Write(bytes); });

    std::unique_ptr<VideoSplitter> video;
    if (options.h264) {
      video = std::make_unique<H264Splitter>();
    } else {
      video = std::make_unique<M4vSplitter>();
    }
    Mp3Splitter audio;
    // Moves finished units to the muxer, video before audio. It runs after each chunk, so finished
    // units do not pile up in the queues during a long encode.
    auto drain = [&] {
      while (!video->Ready().empty()) {
        muxer.AddVideo(std::move(video->Ready().front()));
        video->Ready().pop_front();
      }
      while (!audio.Ready().empty()) {
        muxer.AddAudio(std::move(audio.Ready().front()));
        audio.Ready().pop_front();
      }
    };
    // The callback's index is a position in this list, not a descriptor: 0 is video on 3, and 1 is
    // audio on 4 when there is any.
    std::vector<int> fds = {3};
    if (plan.withAudio) fds.push_back(4);
    const ChildResult encoded = Run(
        EncodeCommand(options, plan), fds,
        [&](size_t index, std::span<const uint8_t> bytes) {
          if (index == 0) {
            video->Feed(bytes);
          } else {
            audio.Feed(bytes);
          }
          drain();
        },
        timing);
    // Checked before the splitters are finished, so the tail of a broken encode is not muxed.
    if (encoded.exitCode != 0) {
      throw RunFailure(
          "ffmpeg failed to encode " +
          (options.lavfi ? std::string("the --lavfi source") : "'" + options.input + "'") +
          (encoded.signal != 0 ? " (ended by signal " + std::to_string(encoded.signal) + ")" : "") +
          ": " + Trimmed(encoded.errorTail));
    }
    // The last picture has no following start code to close it, so Finish has to release it. The
    // extra drain must come before the End calls, or those units would miss the muxer.
    video->Finish();
    audio.Finish();
    drain();
    muxer.EndVideo();
    muxer.EndAudio();
    const MuxCounts& counts = muxer.Counts();
    // Has to precede Commit, so that a run without pictures ends as a failure and not as an empty
    // file.
    if (counts.videoFrames == 0) {
      throw RunFailure("ffmpeg produced no video frames from the input; is --duration too short?");
    }
    output.Commit();

    out << options.output << ": " << counts.frames << " frames (" << counts.syncFrames << " sync), "
        << layout.videoFourcc << " " << layout.width << "x" << layout.height << ", frame rate "
        << plan.rate.rate.Text() << " (code " << int{plan.rate.code} << "), audio "
        << (plan.withAudio ? "MP3" : "none") << "\n";
    if (options.stats) {
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      PrintStats(err, wall, timing);
    }
    return kExitOk;
  } catch (const std::exception& error) {
    // Library exceptions end here too, not just RunFailure; leaving the try block has already
    // destroyed the output object.
    err << "nsvmux: " << error.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace tilpaxo::nsvmux
