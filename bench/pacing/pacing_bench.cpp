// Streams a 30 fps NSV file through Tilpaxo --headless to a loopback sink of our own that
// timestamps each frame's arrival, and reports pacing, CPU and memory.
//
//   pacing_bench [--seconds N] [--tilpaxo PATH] [--frame-bytes B]
#include <arpa/inet.h>
#include <netinet/in.h>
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
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "nsv_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::ChildProcess;

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr double kTickMs = 20.0;

int ListenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts with a timeout; -1 when nobody came.
int AcceptWithin(int listener, int timeoutMs) {
  pollfd poller{listener, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMs) <= 0) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The source side of a SHOUTcast v1 server: takes the login block, answers it, then splits the
// stream into NSV frames by their headers and notes when each frame was complete.
struct SourceSink {
  int listener = -1;
  std::atomic<bool> stop{false};
  Clock::time_point loggedIn{};
  std::vector<Clock::time_point> arrivals;
  std::vector<uint8_t> stream;
  bool damaged = false;
  std::string loginBlock;

  static size_t FrameSize(const std::vector<uint8_t>& bytes, size_t at, bool& bad) {
    const size_t left = bytes.size() - at;
    size_t header = 0;
    if (left >= 4 && std::memcmp(&bytes[at], "NSVs", 4) == 0) {
      header = 24;
    } else if (left >= 2 && bytes[at] == 0xEF && bytes[at + 1] == 0xBE) {
      header = 7;
    } else if (left >= 4) {
      bad = true;
      return 0;
    } else {
      return 0;
    }
    if (left < header) return 0;
    const size_t lengths = at + header - 5;
    const uint32_t auxAndVideo = static_cast<uint32_t>(bytes[lengths]) |
                                 static_cast<uint32_t>(bytes[lengths + 1]) << 8 |
                                 static_cast<uint32_t>(bytes[lengths + 2]) << 16;
    const size_t video = auxAndVideo >> 4;
    const size_t audio =
        static_cast<size_t>(bytes[lengths + 3]) | static_cast<size_t>(bytes[lengths + 4]) << 8;
    const size_t total = header + video + audio;
    return left >= total ? total : 0;
  }

  void Run() {
    const int fd = AcceptWithin(listener, 15000);
    if (fd < 0) return;
    char buffer[65536];
    size_t parsed = 0;
    bool inLogin = true;
    while (!stop) {
      pollfd poller{fd, POLLIN, 0};
      const int ready = ::poll(&poller, 1, 100);
      if (ready <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      const Clock::time_point now = Clock::now();
      if (n <= 0) break;
      if (inLogin) {
        loginBlock.append(buffer, static_cast<size_t>(n));
        const size_t end = loginBlock.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const char reply[] = "OK2\r\nicy-caps:11\r\n\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        loggedIn = Clock::now();
        inLogin = false;
        stream.insert(stream.end(), loginBlock.begin() + static_cast<long>(end) + 4,
                      loginBlock.end());
        loginBlock.resize(end + 4);
      } else {
        stream.insert(stream.end(), buffer, buffer + n);
      }
      for (;;) {
        bool bad = false;
        const size_t size = FrameSize(stream, parsed, bad);
        if (bad) damaged = true;
        if (size == 0) break;
        parsed += size;
        arrivals.push_back(now);
      }
    }
    ::close(fd);
  }
};

// The title port: takes requests and counts them.
struct TitleSink {
  int listener = -1;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};

  void Run() {
    while (!stop) {
      const int fd = AcceptWithin(listener, 100);
      if (fd < 0) continue;
      char buffer[4096];
      for (int i = 0; i < 50; ++i) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 100) <= 0) continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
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

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  size_t frameBytes = 1600;  // about 400 kbit/s at 30 fps
  std::string tilpaxoPath = TILPAXO_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--tilpaxo" && i + 1 < argc) {
      tilpaxoPath = argv[++i];
    } else if (arg == "--frame-bytes" && i + 1 < argc) {
      frameBytes = static_cast<size_t>(std::atol(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--tilpaxo PATH] [--frame-bytes B]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 3 || frameBytes < 16 || frameBytes > 500000) {
    std::fprintf(stderr, "%s: --seconds needs 3 or more, --frame-bytes 16 to 500000\n", argv[0]);
    return 2;
  }

  // A pair of consecutive ports held open by us, so nobody can take them meanwhile.
  std::mt19937 random(std::random_device{}());
  int port = -1;
  TitleSink titles;
  SourceSink source;
  for (int attempt = 0; attempt < 200 && port < 0; ++attempt) {
    const int candidate = std::uniform_int_distribution<int>(20000, 59998)(random);
    titles.listener = ListenOn(candidate);
    source.listener = titles.listener < 0 ? -1 : ListenOn(candidate + 1);
    if (source.listener >= 0) {
      port = candidate;
    } else if (titles.listener >= 0) {
      ::close(titles.listener);
    }
  }
  if (port < 0) {
    std::fprintf(stderr, "no free pair of loopback ports\n");
    return 1;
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

  std::thread titleThread([&] { titles.Run(); });
  std::thread sourceThread([&] { source.Run(); });
  const Clock::time_point spawned = Clock::now();
  ChildProcess tilpaxo(tilpaxoPath, {{"--headless", "--port", std::to_string(port), clip}, {}});
  const std::optional<int> exitCode = tilpaxo.Wait(std::chrono::seconds(seconds + 30));
  const Clock::time_point ended = Clock::now();
  if (!exitCode) {
    tilpaxo.Signal(SIGTERM);
    tilpaxo.Wait(std::chrono::seconds(10));
  }
  source.stop = true;
  titles.stop = true;
  sourceThread.join();
  titleThread.join();

  const double cpu = tilpaxo.CpuSeconds();
  const long peakKib = tilpaxo.PeakMemoryKib();
  const size_t frames = source.arrivals.size();
  std::printf("pacing_bench: %d s at 30 fps, %zu-byte frames, port %d\n", seconds, frameBytes,
              port);
  if (!exitCode || *exitCode != 0 || frames == 0) {
    std::printf("run failed: exit %d, %zu frames received\n%s%s", exitCode ? *exitCode : -1, frames,
                tilpaxo.Stdout().c_str(), tilpaxo.Stderr().c_str());
    return 1;
  }
  const bool intact = !source.damaged && source.stream == sent;

  // The start puts frame 0 one second back from the moment the login reply arrived.
  const Clock::time_point start = source.loggedIn;
  std::vector<double> lateness;
  size_t caughtUp = frames;
  for (size_t k = 0; k < frames; ++k) {
    const double due = -1000.0 + static_cast<double>(k) * kFrameMs;
    const double late = Ms(source.arrivals[k] - start) - due;
    if (caughtUp == frames && late < kTickMs) caughtUp = k;
    if (caughtUp != frames) lateness.push_back(late);
  }
  // Drift: frames due against frames sent when the last frame arrived.
  const double lastMs = Ms(source.arrivals.back() - start);
  const long due = static_cast<long>(std::floor((lastMs + 1000.0) / kFrameMs)) + 1;
  const long drift =
      std::min<long>(due, static_cast<long>(fixture.frames.size())) - static_cast<long>(frames);
  const double wall = Ms(ended - spawned) / 1000.0;

  std::printf("frames: %zu of %zu received, bytes %s, %d title request(s)\n", frames,
              fixture.frames.size(), intact ? "identical to the file" : "DIFFER from the file",
              titles.requests.load());
  std::printf("caught up with the schedule at frame %zu (%.0f ms after the login)\n", caughtUp,
              caughtUp < frames ? Ms(source.arrivals[caughtUp] - start) : NAN);
  const auto overGoal = std::count_if(lateness.begin(), lateness.end(),
                                      [](double late) { return late > kTickMs + 2.0; });
  std::printf(
      "lateness after catch-up over %zu frames: median %.2f ms, p95 %.2f ms, p99 %.2f ms, max "
      "%.2f ms, %ld over 22 ms   (goal: p99 <= 22 ms)\n",
      lateness.size(), Percentile(lateness, 0.5), Percentile(lateness, 0.95),
      Percentile(lateness, 0.99), Percentile(lateness, 1.0), static_cast<long>(overGoal));
  std::printf("drift: %ld frame(s) behind the schedule at the last frame   (goal: 0)\n", drift);
  std::printf("CPU: %.3f s over %.1f s = %.3f %% of one core   (goal: < 0.5 %%)\n", cpu, wall,
              100.0 * cpu / wall);
  std::printf("peak memory: %.1f MB resident   (goal: < 30 MB)\n",
              static_cast<double>(peakKib) / 1024.0);
  // The machine may be shared: lateness and CPU figures only compare at a similar load.
  std::printf("load average at the end: %s\n", LoadAverages().c_str());
  return intact ? 0 : 1;
}
