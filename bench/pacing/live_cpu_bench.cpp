// CPU of a station relaying a live source against the same station streaming its queue: Tilpaxo
// --headless --wait-for-live --live-takeover streams a 30 fps file to a loopback sink of our own;
// then a second Tilpaxo streams a file of the same format to the station's live port. Reports the
// station's CPU seconds per minute of stream in each phase.
//
//   live_cpu_bench [--seconds N] [--frame-bytes B] [--tilpaxo PATH]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "nsv_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::ChildProcess;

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

// A server's source side: answers the login as icecast2 does, then counts what it is sent.
struct Sink {
  int listener = -1;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};

  void Run() {
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 15000) <= 0) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string login;
    char buffer[65536];
    bool answered = false;
    while (!stop) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      if (!answered) {
        login.append(buffer, static_cast<size_t>(got));
        if (login.find("\r\n\r\n") == std::string::npos) continue;
        const char reply[] = "OK2\r\nicy-caps:11\r\n\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        answered = true;
        continue;
      }
      bytes += static_cast<uint64_t>(got);
    }
    ::close(fd);
  }
};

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
  Sink sink;
  sink.listener = server[1];
  std::thread sinkThread([&sink] { sink.Run(); });

  ChildProcess station(
      tilpaxo, {{"--headless", "--port", std::to_string(serverPort), "--password-file",
                 dir.PathOf("password"), "--no-title", "--loop", "--wait-for-live", "--live-port",
                 std::to_string(livePort), "--live-takeover", queued},
                {{"TILPAXO_PASSWORD", std::nullopt}}});
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and the head start
  const uint64_t queueBytesBefore = sink.bytes;
  const double queueCpu = CpuPerMinute(station, seconds);
  const uint64_t queueBytes = sink.bytes - queueBytesBefore;

  ChildProcess encoder(tilpaxo,
                       {{"--headless", "--port", std::to_string(livePort), "--password-file",
                         dir.PathOf("password"), "--no-title", "--loop", live},
                        {{"TILPAXO_PASSWORD", std::nullopt}}});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const bool onAir = station.Stdout().find("live source on the air") != std::string::npos;
  const uint64_t liveBytesBefore = sink.bytes;
  const double encoderBefore = encoder.CpuSeconds();
  const double liveCpu = CpuPerMinute(station, seconds);
  const double encoderCpu = (encoder.CpuSeconds() - encoderBefore) * 60.0 / seconds;
  const uint64_t liveBytes = sink.bytes - liveBytesBefore;

  encoder.Signal(SIGTERM);
  encoder.Wait(std::chrono::seconds(10));
  station.Signal(SIGTERM);
  station.Wait(std::chrono::seconds(10));
  sink.stop = true;
  sinkThread.join();
  ::close(server[0]);
  ::close(server[1]);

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
