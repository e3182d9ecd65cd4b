// Streams a 30 fps NSV file through Tilpaxo --headless to a loopback sink of our own that
// timestamps each frame's arrival, and reports pacing, CPU and memory.
//
//   pacing_bench [--seconds N] [--streams N] [--tilpaxo PATH] [--frame-bytes B]
//
// With --streams N it runs N stations at once, one process each with its own sink, as someone
// running several stations on one machine would.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_sink.h"
#include "nsv_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::AcceptWithin;
using tilpaxo::testing::ChildProcess;
using tilpaxo::testing::FrameSink;
using tilpaxo::testing::ListenOn;

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr double kTickMs = 20.0;
// The resolution of the station's tick clock.
constexpr double kStationClockMs = 1.0;

// The title port: takes requests, answers each as icecast2 does once the request's head is in,
// and counts them. A title left unanswered would keep the station in a pumped wait of 5 ms steps
// for 5 s, which no real server asks of it.
struct TitleSink {
  int listener = -1;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};

  void Run() {
    static constexpr char kAnswer[] =
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\"?>\n"
        "<iceresponse><message>Metadata update successful</message><return>1</return>"
        "</iceresponse>\n";
    while (!stop) {
      const int fd = AcceptWithin(listener, 100);
      if (fd < 0) continue;
      char buffer[4096];
      std::string head;
      for (int i = 0; i < 50 && head.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 100) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<size_t>(got));
      }
      if (head.find("\r\n\r\n") != std::string::npos) {
        [[maybe_unused]] const ssize_t sent = ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      }
      ::close(fd);
      ++requests;
    }
  }
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// The 1, 5 and 15 minute load averages of the machine, as /proc/loadavg gives them.
std::string LoadAverages() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  double one = 0;
  double five = 0;
  double fifteen = 0;
  const int got = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(file);
  if (got != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Two consecutive loopback ports held open by us, so nobody can take them meanwhile; the second
// one's descriptor goes to `sourceListener`.
int OpenPortPair(std::mt19937& random, TitleSink& titles, int& sourceListener) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int candidate = std::uniform_int_distribution<int>(20000, 59998)(random);
    titles.listener = ListenOn(candidate);
    if (titles.listener < 0) continue;
    sourceListener = ListenOn(candidate + 1);
    if (sourceListener >= 0) return candidate;
    ::close(titles.listener);
    titles.listener = -1;
  }
  return -1;
}

// Proportional resident memory of a running process in KiB: shared library pages count once
// over all the processes that map them, so a sum over stations is what they take together.
long ProportionalMemoryKib(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
  if (file == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) break;
  std::fclose(file);
  return kib;
}

// One station: its own pair of sinks and its own Tilpaxo process.
struct Station {
  int port = -1;
  TitleSink titles;
  std::unique_ptr<FrameSink> source;
  std::thread titleThread;
  std::unique_ptr<ChildProcess> process;
  std::optional<int> exitCode;
  double cpu = 0;
  long peakKib = 0;
  Clock::time_point ended{};
};

struct StationFigures {
  std::vector<double> lateness;  // after catch-up
  long drift = 0;
  size_t caughtUp = 0;
  double caughtUpMs = NAN;
};

StationFigures Measure(const Station& station, size_t fileFrames) {
  StationFigures figures;
  const std::vector<Clock::time_point> arrivals = station.source->Arrivals();
  const size_t frames = arrivals.size();
  // The start puts frame 0 one second back from the moment the login reply arrived.
  const Clock::time_point start = station.source->FirstLogin();
  figures.caughtUp = frames;
  for (size_t k = 0; k < frames; ++k) {
    const double due = -1000.0 + static_cast<double>(k) * kFrameMs;
    const double late = Ms(arrivals[k] - start) - due;
    if (figures.caughtUp == frames && late < kTickMs) figures.caughtUp = k;
    if (figures.caughtUp != frames) figures.lateness.push_back(late);
  }
  if (figures.caughtUp < frames) figures.caughtUpMs = Ms(arrivals[figures.caughtUp] - start);
  // Drift: frames due against frames sent when the last frame arrived. The station keeps its
  // schedule in whole milliseconds from a start it reads in whole milliseconds, so a frame on time
  // by its clock may arrive up to that much before the due time reckoned here in fractions.
  const double lastMs = Ms(arrivals.back() - start) + kStationClockMs;
  const long due = static_cast<long>(std::floor((lastMs + 1000.0) / kFrameMs)) + 1;
  figures.drift = std::min<long>(due, static_cast<long>(fileFrames)) - static_cast<long>(frames);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int streams = 1;
  size_t frameBytes = 1600;  // about 400 kbit/s at 30 fps
  std::string tilpaxoPath = TILPAXO_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--streams" && i + 1 < argc) {
      streams = std::atoi(argv[++i]);
    } else if (arg == "--tilpaxo" && i + 1 < argc) {
      tilpaxoPath = argv[++i];
    } else if (arg == "--frame-bytes" && i + 1 < argc) {
      frameBytes = static_cast<size_t>(std::atol(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--streams N] [--tilpaxo PATH] [--frame-bytes B]\n",
                   argv[0]);
      return 2;
    }
  }
  if (seconds < 3 || streams < 1 || streams > 200 || frameBytes < 16 || frameBytes > 500000) {
    std::fprintf(stderr,
                 "%s: --seconds needs 3 or more, --streams 1 to 200, --frame-bytes 16 to 500000\n",
                 argv[0]);
    return 2;
  }

  std::mt19937 random(std::random_device{}());
  std::vector<std::unique_ptr<Station>> stations;
  for (int i = 0; i < streams; ++i) {
    auto station = std::make_unique<Station>();
    int sourceListener = -1;
    station->port = OpenPortPair(random, station->titles, sourceListener);
    if (station->port < 0) {
      std::fprintf(stderr, "no free pair of loopback ports\n");
      return 1;
    }
    station->source = std::make_unique<FrameSink>(sourceListener);
    stations.push_back(std::move(station));
  }

  tilpaxo::testing::TempDir dir;
  tilpaxo::testing::NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * (seconds + 1);  // the first second goes out at once
  spec.videoBytes = frameBytes;
  spec.audioBytes = 0;
  spec.syncEvery = 30;
  const std::string clip = dir.PathOf("pacing.nsv");
  const tilpaxo::testing::NsvFile fixture = tilpaxo::testing::WriteNsvFile(clip, spec);
  const std::vector<uint8_t> sent = fixture.Concatenation();

  const Clock::time_point spawned = Clock::now();
  for (auto& station : stations) {
    Station& s = *station;
    s.titleThread = std::thread([&s] { s.titles.Run(); });
    s.process = std::make_unique<ChildProcess>(
        tilpaxoPath,
        ChildProcess::Options{{"--headless", "--port", std::to_string(s.port), clip}, {}});
  }
  // The steady state, once every station has caught up and before any has ended: CPU used
  // together between two moments, and memory at the second.
  const Clock::time_point steadyFrom = spawned + std::chrono::seconds(3);
  const Clock::time_point steadyTo = spawned + std::chrono::seconds(seconds);
  std::this_thread::sleep_until(steadyFrom);
  double steadyCpu = 0;
  for (auto& station : stations) steadyCpu -= station->process->CpuSeconds();
  std::this_thread::sleep_until(steadyTo);
  long pssKib = 0;
  int running = 0;
  for (auto& station : stations) {
    steadyCpu += station->process->CpuSeconds();
    const long pss = ProportionalMemoryKib(station->process->Pid());
    if (station->process->Running() && pss >= 0) {
      pssKib += pss;
      ++running;
    }
  }
  const double steadySeconds = Ms(steadyTo - steadyFrom) / 1000.0;
  const Clock::time_point deadline = spawned + std::chrono::seconds(seconds + 30 + streams);
  for (auto& station : stations) {
    Station& s = *station;
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    s.exitCode = s.process->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    s.ended = Clock::now();
    if (!s.exitCode) {
      s.process->Signal(SIGTERM);
      s.process->Wait(std::chrono::seconds(10));
    }
    s.cpu = s.process->CpuSeconds();
    s.peakKib = s.process->PeakMemoryKib();
  }
  const Clock::time_point ended = Clock::now();
  for (auto& station : stations) {
    station->source->Stop();
    station->titles.stop = true;
    station->titleThread.join();
  }

  std::printf("pacing_bench: %d stream(s), %d s at 30 fps, %zu-byte frames\n", streams, seconds,
              frameBytes);
  std::vector<double> lateness;
  long maxDrift = 0;
  long totalDrift = 0;
  double cpu = 0;
  long memoryKib = 0;
  long maxPeakKib = 0;
  size_t frames = 0;
  int failed = 0;
  int differ = 0;
  int titleRequests = 0;
  double slowestCatchUpMs = 0;
  for (const auto& station : stations) {
    const Station& s = *station;
    cpu += s.cpu;
    memoryKib += s.peakKib;
    maxPeakKib = std::max(maxPeakKib, s.peakKib);
    titleRequests += s.titles.requests.load();
    const size_t received = s.source->Arrivals().size();
    if (!s.exitCode || *s.exitCode != 0 || received == 0) {
      ++failed;
      std::printf("stream on port %d failed: exit %d, %zu frames received\n%s%s", s.port,
                  s.exitCode ? *s.exitCode : -1, received, s.process->Stdout().c_str(),
                  s.process->Stderr().c_str());
      continue;
    }
    if (s.source->Damaged() || s.source->Stream() != sent) ++differ;
    frames += received;
    const StationFigures figures = Measure(s, fixture.frames.size());
    lateness.insert(lateness.end(), figures.lateness.begin(), figures.lateness.end());
    maxDrift = std::max(maxDrift, figures.drift);
    totalDrift += figures.drift;
    slowestCatchUpMs = std::max(slowestCatchUpMs, figures.caughtUpMs);
    if (streams == 1)
      std::printf("caught up with the schedule at frame %zu (%.0f ms after the login)\n",
                  figures.caughtUp, figures.caughtUpMs);
  }
  if (failed == streams) return 1;
  const double wall = Ms(ended - spawned) / 1000.0;

  std::printf(
      "frames: %zu of %zu received, %d stream(s) with bytes that DIFFER from the file, %d "
      "title request(s)\n",
      frames, fixture.frames.size() * static_cast<size_t>(streams - failed), differ, titleRequests);
  if (streams > 1)
    std::printf("slowest stream caught up with the schedule %.0f ms after its login\n",
                slowestCatchUpMs);
  const auto overGoal = std::count_if(lateness.begin(), lateness.end(),
                                      [](double late) { return late > kTickMs + 2.0; });
  std::printf(
      "lateness after catch-up over %zu frames: min %.2f ms, median %.2f ms, p95 %.2f ms, p99 "
      "%.2f ms, max %.2f ms, %ld over 22 ms\n",
      lateness.size(), lateness.empty() ? NAN : *std::min_element(lateness.begin(), lateness.end()),
      Percentile(lateness, 0.5), Percentile(lateness, 0.95), Percentile(lateness, 0.99),
      Percentile(lateness, 1.0), static_cast<long>(overGoal));
  std::printf(
      "drift: at most %ld frame(s) behind the schedule at the last frame, %ld over all "
      "streams   (goal: 0)\n",
      maxDrift, totalDrift);
  std::printf("CPU: %.3f s over the whole run of %.1f s, start-up included = %.2f %% of one core\n",
              cpu, wall, 100.0 * cpu / wall);
  // /proc counts CPU in 10 ms ticks: a few seconds of a light process round to nothing.
  if (steadySeconds < 7) {
    std::printf("CPU while streaming: not measured, give --seconds 10 or more\n");
  } else {
    std::printf(
        "CPU while streaming (%.0f s): %.2f %% of one core for all streams, %.3f %% each   "
        "(goal: < 50 %% for 50 streams)\n",
        steadySeconds, 100.0 * steadyCpu / steadySeconds,
        100.0 * steadyCpu / steadySeconds / streams);
  }
  std::printf("peak memory: %.1f MB resident summed over all streams, %.1f MB the largest one\n",
              static_cast<double>(memoryKib) / 1024.0, static_cast<double>(maxPeakKib) / 1024.0);
  std::printf(
      "memory while streaming: %.1f MB proportional (shared pages counted once) for the %d "
      "running stream(s)\n",
      static_cast<double>(pssKib) / 1024.0, running);
  // The machine may be shared: lateness and CPU figures only compare at a similar load.
  std::printf("load average at the end: %s\n", LoadAverages().c_str());
  return failed == 0 && differ == 0 ? 0 : 1;
}
