// CPU of a station relaying a live source against the same station streaming its queue: Tilpaxo
// --headless --wait-for-live --live-takeover streams a 30 fps file to a loopback sink of our own;
// then a second Tilpaxo streams a file of the same format to the station's live port. Reports the
// station's CPU seconds per minute of stream in each phase.
//
//   live_cpu_bench [--seconds N] [--frame-bytes B] [--tilpaxo PATH]
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "frame_sink.h"
#include "nsv_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::ChildProcess;
using tilpaxo::testing::FrameSink;
using tilpaxo::testing::ListenOn;

// Two listening ports a pair apart, from a fixed start upwards.
int FreePair(int from, int listeners[2]) {
  for (int port = from; port < from + 2000; port += 2) {
    listeners[0] = ListenOn(port);
    listeners[1] = listeners[0] < 0 ? -1 : ListenOn(port + 1);
    if (listeners[1] >= 0) return port;
    if (listeners[0] >= 0) ::close(listeners[0]);
  }
  return -1;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// CPU seconds the process uses over `seconds` of wall time, as seconds per minute.
double CpuPerMinute(ChildProcess& process, int seconds) {
  const double before = process.CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (process.CpuSeconds() - before) * 60.0 / wall;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  size_t frameBytes = 1600;  // about 400 kbit/s at 30 fps
  std::string tilpaxo = TILPAXO_EXE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else if (name == "--frame-bytes") {
      frameBytes = static_cast<size_t>(std::atol(argv[i + 1]));
    } else if (name == "--tilpaxo") {
      tilpaxo = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--frame-bytes B] [--tilpaxo PATH]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 10) seconds = 10;  // /proc counts CPU in 10 ms ticks

  tilpaxo::testing::TempDir dir;
  tilpaxo::testing::NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * 30;
  spec.syncEvery = 30;
  spec.videoBytes = frameBytes;
  spec.tag = 1;
  const std::string queued = dir.PathOf("queue.nsv");
  tilpaxo::testing::WriteNsvFile(queued, spec);
  spec.tag = 2;
  const std::string live = dir.PathOf("live.nsv");
  tilpaxo::testing::WriteNsvFile(live, spec);
  {
    std::ofstream password(dir.PathOf("password"));
    password << "benchPw\n";
  }

  int server[2];
  const int serverPort = FreePair(42000, server);
  int liveHeld[2];
  const int livePort = FreePair(serverPort + 2, liveHeld);
  if (serverPort < 0 || livePort < 0) {
    std::fprintf(stderr, "no free ports\n");
    return 1;
  }
  ::close(liveHeld[0]);  // the station takes these
  ::close(liveHeld[1]);
  // Counts what the station sends after a login answered as icecast2 answers it.
  FrameSink sink(server[1]);
  const auto sent = [&sink] { return static_cast<uint64_t>(sink.Stream().size()); };

  ChildProcess station(
      tilpaxo, {{"--headless", "--port", std::to_string(serverPort), "--password-file",
                 dir.PathOf("password"), "--no-title", "--loop", "--wait-for-live", "--live-port",
                 std::to_string(livePort), "--live-takeover", queued},
                {{"TILPAXO_PASSWORD", std::nullopt}}});
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and the head start
  const uint64_t queueBytesBefore = sent();
  const double queueCpu = CpuPerMinute(station, seconds);
  const uint64_t queueBytes = sent() - queueBytesBefore;

  ChildProcess encoder(tilpaxo,
                       {{"--headless", "--port", std::to_string(livePort), "--password-file",
                         dir.PathOf("password"), "--no-title", "--loop", live},
                        {{"TILPAXO_PASSWORD", std::nullopt}}});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const bool onAir = station.Stdout().find("live source on the air") != std::string::npos;
  const uint64_t liveBytesBefore = sent();
  const double encoderBefore = encoder.CpuSeconds();
  const double liveCpu = CpuPerMinute(station, seconds);
  const double encoderCpu = (encoder.CpuSeconds() - encoderBefore) * 60.0 / seconds;
  const uint64_t liveBytes = sent() - liveBytesBefore;

  encoder.Signal(SIGTERM);
  encoder.Wait(std::chrono::seconds(10));
  station.Signal(SIGTERM);
  station.Wait(std::chrono::seconds(10));
  sink.Stop();  // closes server[1]
  ::close(server[0]);

  std::printf(
      "live_cpu_bench: %d s per phase, 30 fps, %zu video bytes per frame, load average %.2f\n",
      seconds, frameBytes, LoadAverage());
  std::printf(
      "queue streaming: station CPU %.3f s per minute (%.2f %% of one core), %.0f kbit/s out\n",
      queueCpu, queueCpu / 0.6, static_cast<double>(queueBytes) * 8 / 1000 / seconds);
  std::printf(
      "live relay:      station CPU %.3f s per minute (%.2f %% of one core), %.0f kbit/s out%s\n",
      liveCpu, liveCpu / 0.6, static_cast<double>(liveBytes) * 8 / 1000 / seconds,
      onAir ? "" : "  (LIVE NEVER WENT ON THE AIR)");
  std::printf("                 (the encoder itself: %.3f s per minute)\n", encoderCpu);
  std::printf("live relay / queue streaming: %.2f\n", queueCpu > 0 ? liveCpu / queueCpu : 0.0);
  return onAir ? 0 : 1;
}
