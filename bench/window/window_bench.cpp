// What the window costs: three Tilpaxo processes stream the same 30 fps clip at once, each to a
// loopback sink of its own: --headless, the window shown, and the window minimised to the tray,
// in a virtual X session (Xvfb, openbox, trayer). The three run side by side so that they share
// the machine's load; a round is repeated and the spread shown, since a shared machine is noisy.
// CPU is the scheduler's own count of each thread's run time (nanoseconds), not the 10 ms ticks
// of /proc/PID/stat. Then the log pane's memory while one million lines go into it, in this
// process on Qt's offscreen platform.
//
//   window_bench [--seconds N] [--rounds N] [--log-lines N] [--tilpaxo PATH]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

// Run time of each thread of a process so far, by thread id: its name and nanoseconds on a CPU
// (the first field of /proc/PID/task/TID/schedstat).
struct ThreadCpu {
  std::string name;
  double ns = 0;
};
using ThreadTimes = std::map<std::string, ThreadCpu>;

ThreadTimes ThreadTimesOf(pid_t pid) {
  ThreadTimes times;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(entry.path() / "schedstat");
    std::ifstream comm(entry.path() / "comm");
    ThreadCpu thread;
    if (!(schedstat >> thread.ns)) continue;  // ended meanwhile
    std::getline(comm, thread.name);
    times[entry.path().filename().string()] = thread;
  }
  return times;
}

// Seconds each thread ran between two readings, summed by thread name. A thread that ended
// between them is missed; a streaming station starts and ends none.
std::map<std::string, double> SpanByName(const ThreadTimes& before, const ThreadTimes& after) {
  std::map<std::string, double> byName;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    const double start = earlier == before.end() ? 0 : earlier->second.ns;
    byName[thread.name] += (thread.ns - start) / 1e9;
  }
  return byName;
}

double Total(const std::map<std::string, double>& byName) {
  double sum = 0;
  for (const auto& [name, seconds] : byName) sum += seconds;
  return sum;
}

enum class Kind { Headless, Shown, Tray };

// The order in which a round starts the three. It turns from round to round, since the place in
// the order alone moved a kind's CPU by a third here (the sink threads' and the processes' places
// on the two cores); over a multiple of three rounds each kind starts first, second and last
// equally often.
std::vector<Kind> StartOrder(int round) {
  std::vector<Kind> order{Kind::Tray, Kind::Shown, Kind::Headless};
  std::rotate(order.begin(), order.begin() + (round - 1) % 3, order.end());
  return order;
}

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
  ThreadTimes atSpanStart;
  std::map<std::string, double> spanCpu;  // by thread name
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

struct Setup {
  XSession* x;
  tilpaxo::testing::TempDir* dir;
  std::string tilpaxo;
  std::string clip;
  int seconds;
};

// One round: the three stream the clip at once; their CPU over the span in which all three
// stream, start-ups and ends left out. Empty, with the reason on standard error, when a window
// did not open or a stream did not start.
std::optional<std::vector<std::unique_ptr<Run>>> RunRound(const Setup& setup, int round) {
  XSession& x = *setup.x;
  std::vector<std::unique_ptr<Run>> runs;
  for (const Kind kind : StartOrder(round)) {
    auto run = std::make_unique<Run>();
    run->kind = kind;
    if (run->sink.Port() < 0) {
      std::fprintf(stderr, "no free pair of loopback ports\n");
      return std::nullopt;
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
          setup.tilpaxo, ChildProcess::Options{{"--headless", "--port", port, setup.clip}, env});
      for (int i = 0; i < 200 && run->sink.FramesSoFar() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      run->streaming = Clock::now();
      continue;
    }
    const std::string settings =
        setup.dir->PathOf("round" + std::to_string(round) + "-" + port + ".ini");
    std::ofstream(settings) << "[Settings]\nPortLabel_Text=" << port << "\n";
    run->process = std::make_unique<ChildProcess>(
        setup.tilpaxo, ChildProcess::Options{{"--settings", settings, setup.clip}, env});
    run->window = WindowOf(x, run->process->Pid());
    if (run->window == 0) {
      std::fprintf(stderr, "the window of %s did not open\n", Name(run->kind));
      return std::nullopt;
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
      return std::nullopt;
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
  const Clock::time_point firstStreaming = runs.front()->streaming;
  const Clock::time_point lastStarted = runs.back()->streaming;
  if (lastStarted + std::chrono::seconds(3 + 5) >
      firstStreaming + std::chrono::seconds(setup.seconds - 2)) {
    std::fprintf(stderr, "the three streams overlap too little: give --seconds %d or more\n",
                 setup.seconds + 15);
    return std::nullopt;
  }
  std::this_thread::sleep_until(lastStarted + std::chrono::seconds(3));
  for (auto& run : runs) {
    run->atSpanStart = ThreadTimesOf(run->process->Pid());
    if (run->window != 0) run->mapState = MapState(x, run->window);
  }
  std::this_thread::sleep_until(firstStreaming + std::chrono::seconds(setup.seconds - 2));
  for (auto& run : runs) {
    run->spanCpu = SpanByName(run->atSpanStart, ThreadTimesOf(run->process->Pid()));
    run->peakKib = run->process->PeakMemoryKib();
  }
  // The end of the clip, then a stop (the window closes as on its close box).
  std::this_thread::sleep_until(lastStarted + std::chrono::seconds(setup.seconds + 3));
  for (auto& run : runs) {
    if (run->kind != Kind::Headless) run->process->Signal(SIGTERM);
    run->process->Wait(std::chrono::seconds(20));
    run->sink.Stop();
    run->frames = run->sink.Arrivals().size();
  }
  return runs;
}

std::string ByThread(const std::map<std::string, double>& byName) {
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& [name, seconds] : byName) sorted.emplace_back(seconds, name);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string text;
  char part[96];
  for (const auto& [seconds, name] : sorted) {
    std::snprintf(part, sizeof part, "%s%s %.3f", text.empty() ? "" : ", ", name.c_str(), seconds);
    text += part;
  }
  return text;
}

struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU per line into a full log pane, its window hidden (as in the tray) and shown; events are
// handled every 100 lines, as a busy station's would be.
void LogPaneCost(const std::string& text) {
  for (const bool shown : {false, true}) {
    tilpaxo::TForm1 form;
    if (shown) form.show();
    for (int i = 0; i < 10000; ++i) form.AppendLogLine(text + std::to_string(i));
    QApplication::processEvents();
    constexpr int kLines = 20000;
    const double before = ThreadCpuSeconds();
    for (int i = 1; i <= kLines; ++i) {
      form.AppendLogLine(text + std::to_string(i));
      if (i % 100 == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
    std::printf("log pane: %.1f us CPU a line into a full pane, the window %s\n",
                (ThreadCpuSeconds() - before) * 1e6 / kLines, shown ? "shown" : "hidden");
  }
}

// Memory of the log pane as lines go in: the process's resident size at a few counts.
void LogPaneMemory(int argc, char** argv, long lines) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tilpaxo::testing::TempDir dir;
  const std::string text = "12:34:56 /srv/station/clips/some-rather-long-file-name.nsv done ";
  tilpaxo::TForm1 form;
  form.show();
  QApplication::processEvents();
  const long before = SelfKib("VmRSS:");
  std::printf("log pane: resident %.1f MB before the first line\n", Mb(before));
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
  LogPaneCost(text);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int rounds = 3;
  long logLines = 1000000;
  std::string tilpaxo = TILPAXO_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--log-lines" && i + 1 < argc) {
      logLines = std::atol(argv[++i]);
    } else if (arg == "--tilpaxo" && i + 1 < argc) {
      tilpaxo = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--rounds N] [--log-lines N] [--tilpaxo PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  if (seconds < 30 || rounds < 1 || rounds > 100 || logLines < 0) {
    std::fprintf(stderr,
                 "%s: --seconds needs 30 or more, --rounds 1 to 100, --log-lines 0 or more\n",
                 argv[0]);
    return 2;
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round's figures as they come, into a file too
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
  const Setup setup{&x, &dir, tilpaxo, clip, seconds};

  std::printf("window_bench: %d s clip at 30 fps, 1600-byte frames, three at once, %d round%s\n",
              seconds, rounds, rounds == 1 ? "" : "s");
  std::printf("load average before: %s\n", LoadAverages().c_str());
  std::map<Kind, std::vector<double>> cpu;
  std::map<Kind, std::vector<double>> ratio;
  for (int round = 1; round <= rounds; ++round) {
    const Clock::time_point started = Clock::now();
    auto runs = RunRound(setup, round);
    if (!runs) return 1;
    double headless = 0;
    for (const auto& run : *runs) {
      if (run->kind == Kind::Headless) headless = Total(run->spanCpu);
    }
    for (const auto& run : *runs) {
      const double total = Total(run->spanCpu);
      cpu[run->kind].push_back(total);
      ratio[run->kind].push_back(headless > 0 ? total / headless : 0.0);
      std::printf(
          "round %d %-19s CPU %.3f s (%.2f x headless), peak %.1f MB, %zu of %d frames%s%s\n"
          "        by thread: %s\n",
          round, Name(run->kind), total, headless > 0 ? total / headless : 0.0, Mb(run->peakKib),
          run->frames, spec.frameCount, run->window != 0 ? ", window " : "", run->mapState.c_str(),
          ByThread(run->spanCpu).c_str());
    }
    std::printf("round %d took %.0f s, load average %s\n", round, Seconds(Clock::now() - started),
                LoadAverages().c_str());
  }

  std::printf("over %d round%s (min / median / max):\n", rounds, rounds == 1 ? "" : "s");
  for (const Kind kind : {Kind::Headless, Kind::Shown, Kind::Tray}) {
    const Spread c = SpreadOf(cpu[kind]);
    const Spread r = SpreadOf(ratio[kind]);
    std::printf("%-19s CPU %.3f / %.3f / %.3f s, %.3f / %.3f / %.3f x headless\n", Name(kind),
                c.min, c.median, c.max, r.min, r.median, r.max);
  }
  const Spread shown = SpreadOf(ratio[Kind::Shown]);
  const Spread tray = SpreadOf(ratio[Kind::Tray]);
  std::printf("goal: shown at most 1.5 x headless: %s (median %.3f x, worst %.3f x)\n",
              shown.median <= 1.5 ? "holds" : "missed", shown.median, shown.max);
  std::printf("goal: in the tray at most 1.0 x headless: %s (median %.3f x, worst %.3f x)\n",
              tray.median <= 1.0 ? "holds" : "missed", tray.median, tray.max);
  std::printf("load average after streaming: %s\n", LoadAverages().c_str());

  if (logLines > 0) LogPaneMemory(argc, argv, logLines);
  std::printf("load average at the end: %s\n", LoadAverages().c_str());
  return 0;
}
