// What the window costs: three Tilpaxo processes stream the same 30 fps clip at once, each to a
// loopback sink of its own: --headless, the window shown, and the window minimised to the tray,
// in a virtual X session (Xvfb, openbox, trayer). Then the log pane's memory while one million
// lines go into it, in this process on Qt's offscreen platform.
//
//   window_bench [--seconds N] [--log-lines N] [--tilpaxo PATH]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "gui/tform1.h"
#include "nsv_fixture.h"
#include "source_sink.h"
#include "temp_dir.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::ChildProcess;
using tilpaxo::testing::SourceSink;
using tilpaxo::testing::XSession;

double Mb(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string LoadAverages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return file ? one + " " + five + " " + fifteen : "unknown";
}

long SelfKib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

enum class Kind { Headless, Shown, Tray };

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::Headless:
      return "headless";
    case Kind::Shown:
      return "window shown";
    case Kind::Tray:
      return "window in the tray";
  }
  return "";
}

struct Run {
  Kind kind;
  SourceSink sink;
  std::unique_ptr<ChildProcess> process;
  unsigned long window = 0;
  std::string mapState;           // of the window while it streams, as xwininfo says
  Clock::time_point streaming{};  // when its first frame arrived
  double cpuAtSpanStart = 0;
  double spanCpu = 0;
  long peakKib = 0;
  size_t frames = 0;
};

// The main window of `pid`, once the window manager lists it; 0 when it did not come within
// 10 s. Its menus and tooltips are windows of the same process too, but never listed.
unsigned long WindowOf(XSession& x, pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    for (const unsigned long window : x.ClientWindows()) {
      std::istringstream owner(x.Tool({"xdotool", "getwindowpid", std::to_string(window)}));
      pid_t found = 0;
      if (owner >> found && found == pid) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

std::string MapState(XSession& x, unsigned long window) {
  const std::string info = x.Tool({"xwininfo", "-id", std::to_string(window)});
  const size_t at = info.find("Map State: ");
  return at == std::string::npos ? "unknown" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

// "Stream" is the menu bar's second title, "Let's stream" its first item.
void LetsStream(XSession& x, unsigned long window) {
  const std::string id = std::to_string(window);
  x.Tool({"xdotool", "windowactivate", "--sync", id});
  x.Tool({"xdotool", "mousemove", "--window", id, "62", "10"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.Tool({"xdotool", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  x.Tool({"xdotool", "key", "Down", "Return"});
}

// Memory of the log pane as lines go in: the process's resident size at a few counts.
void LogPaneMemory(int argc, char** argv, long lines) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tilpaxo::testing::TempDir dir;
  tilpaxo::TForm1 form;
  form.show();
  QApplication::processEvents();
  const long before = SelfKib("VmRSS:");
  std::printf("log pane: resident %.1f MB before the first line\n", Mb(before));
  const std::string text = "12:34:56 /srv/station/clips/some-rather-long-file-name.nsv done ";
  long next = 10000;
  const Clock::time_point started = Clock::now();
  for (long i = 1; i <= lines; ++i) {
    form.AppendLogLine(text + std::to_string(i));
    if (i % 1000 == 0) QApplication::processEvents();  // the pane repaints as it would
    if (i == next || i == lines) {
      std::printf("log pane: %8ld lines in, %d kept, resident %.1f MB\n", i,
                  form.Controls().Info->blockCount(), Mb(SelfKib("VmRSS:")));
      next = next < 100000 ? 100000 : next * 2;
    }
  }
  std::printf("log pane: %.1f s for %ld lines, peak resident %.1f MB\n",
              Seconds(Clock::now() - started), lines, Mb(SelfKib("VmHWM:")));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  long logLines = 1000000;
  std::string tilpaxo = TILPAXO_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--log-lines" && i + 1 < argc) {
      logLines = std::atol(argv[++i]);
    } else if (arg == "--tilpaxo" && i + 1 < argc) {
      tilpaxo = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--log-lines N] [--tilpaxo PATH]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 30 || logLines < 0) {
    std::fprintf(stderr, "%s: --seconds needs 30 or more, --log-lines 0 or more\n", argv[0]);
    return 2;
  }

  XSession x;
  std::string why;
  if (!x.Start(why) || !x.StartTray(why)) {
    std::fprintf(stderr, "no X session: %s\n", why.c_str());
    return 1;
  }

  tilpaxo::testing::TempDir dir;
  tilpaxo::testing::NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * (seconds + 1);  // the first second goes out at once
  spec.videoBytes = 1600;                // about 400 kbit/s
  spec.audioBytes = 0;
  spec.syncEvery = 30;
  const std::string clip = dir.PathOf("clip.nsv");
  tilpaxo::testing::WriteNsvFile(clip, spec);

  std::vector<std::unique_ptr<Run>> runs;
  for (const Kind kind : {Kind::Tray, Kind::Shown, Kind::Headless}) {
    auto run = std::make_unique<Run>();
    run->kind = kind;
    if (run->sink.Port() < 0) {
      std::fprintf(stderr, "no free pair of loopback ports\n");
      return 1;
    }
    runs.push_back(std::move(run));
  }

  // One after the other, so that a click on a window's menu cannot land on another window.
  const std::map<std::string, std::optional<std::string>> env{{"DISPLAY", x.Display()},
                                                              {"QT_QPA_PLATFORM", std::nullopt}};
  for (auto& run : runs) {
    const std::string port = std::to_string(run->sink.Port());
    if (run->kind == Kind::Headless) {
      run->process = std::make_unique<ChildProcess>(
          tilpaxo, ChildProcess::Options{{"--headless", "--port", port, clip}, env});
      for (int i = 0; i < 200 && run->sink.FramesSoFar() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      run->streaming = Clock::now();
      continue;
    }
    const std::string settings = dir.PathOf(port + ".ini");
    std::ofstream(settings) << "[Settings]\nPortLabel_Text=" << port << "\n";
    run->process = std::make_unique<ChildProcess>(
        tilpaxo, ChildProcess::Options{{"--settings", settings, clip}, env});
    run->window = WindowOf(x, run->process->Pid());
    if (run->window == 0) {
      std::fprintf(stderr, "the window of %s did not open\n", Name(run->kind));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A click that the window missed (it opened under another, say) is made again.
    for (int attempt = 0; attempt < 3 && run->sink.FramesSoFar() == 0; ++attempt) {
      LetsStream(x, run->window);
      for (int i = 0; i < 100 && run->sink.FramesSoFar() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (run->sink.FramesSoFar() == 0) {
      std::fprintf(stderr, "the %s did not start streaming\n", Name(run->kind));
      return 1;
    }
    run->streaming = Clock::now();
    // To the tray, as the minimise button does where a tray exists; the next window then opens
    // alone on the screen.
    for (int i = 0; i < 50 && run->kind == Kind::Tray && MapState(x, run->window) != "IsUnMapped";
         ++i) {
      if (i % 10 == 0) x.Tool({"xdotool", "windowminimize", std::to_string(run->window)});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // CPU over the span in which all three stream, their start-ups and ends left out.
  const Clock::time_point firstStreaming = runs.front()->streaming;
  const Clock::time_point lastStarted = runs.back()->streaming;
  if (lastStarted + std::chrono::seconds(3 + 5) >
      firstStreaming + std::chrono::seconds(seconds - 2)) {
    std::fprintf(stderr, "the three streams overlap too little: give --seconds %d or more\n",
                 seconds + 15);
    return 1;
  }
  std::this_thread::sleep_until(lastStarted + std::chrono::seconds(3));
  const Clock::time_point spanStart = Clock::now();
  for (auto& run : runs) {
    run->cpuAtSpanStart = run->process->CpuSeconds();
    if (run->window != 0) run->mapState = MapState(x, run->window);
  }
  std::this_thread::sleep_until(firstStreaming + std::chrono::seconds(seconds - 2));
  const double span = Seconds(Clock::now() - spanStart);
  for (auto& run : runs) {
    run->spanCpu = run->process->CpuSeconds() - run->cpuAtSpanStart;
    run->peakKib = run->process->PeakMemoryKib();
  }
  // The end of the clip, then a stop (the window closes as on its close box).
  std::this_thread::sleep_until(lastStarted + std::chrono::seconds(seconds + 3));
  for (auto& run : runs) {
    if (run->kind != Kind::Headless) run->process->Signal(SIGTERM);
    run->process->Wait(std::chrono::seconds(20));
    run->sink.Stop();
    run->frames = run->sink.Arrivals().size();
  }

  std::printf("window_bench: %d s clip at 30 fps, 1600-byte frames, three at once\n", seconds);
  double headlessCpu = 0;
  for (const auto& run : runs) {
    if (run->kind == Kind::Headless) headlessCpu = run->spanCpu;
  }
  for (const auto& run : runs) {
    std::printf(
        "%-19s CPU %.3f s in %.1f s (%.2f %% of one core, %.2f x headless), peak %.1f MB, "
        "%zu of %d frames%s%s\n",
        Name(run->kind), run->spanCpu, span, 100.0 * run->spanCpu / span,
        headlessCpu > 0 ? run->spanCpu / headlessCpu : 0.0, Mb(run->peakKib), run->frames,
        spec.frameCount, run->window != 0 ? ", window " : "", run->mapState.c_str());
  }
  std::printf("goal: shown at most 1.5 x headless, in the tray at most 1.0 x\n");
  std::printf("load average after streaming: %s\n", LoadAverages().c_str());

  if (logLines > 0) LogPaneMemory(argc, argv, logLines);
  std::printf("load average at the end: %s\n", LoadAverages().c_str());
  return 0;
}
