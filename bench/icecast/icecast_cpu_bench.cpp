// What a station costs next to the usual tool for the job: Tilpaxo --headless and
// `ffmpeg -re -c copy` send the same NSV clip (XVID + MP3) at its own pace to the same icecast2, at
// the same time, so that both meet the same load. Each one's CPU over its whole run (start-up
// included, as the system counts it when it ends) and their ratio, and each one's peak resident
// memory and that ratio; rounds repeated, the spread shown, since a shared machine is noisy.
// A second Tilpaxo sends the clip to a mount of the same icecast2 in icecast2's own protocol, in
// the same round: the mount station's CPU beside the SHOUTcast station's, and their ratio.
// `--tilpaxo path/to/tilpaxod` measures the station without GUI libraries (it accepts --headless).
//
//   icecast_cpu_bench [--seconds N] [--rounds N] [--clip FILE.nsv] [--tilpaxo PATH]
//                     [--nsvmux PATH] [--ffmpeg PATH]
//
// Without --clip, nsvmux makes one of N seconds: 640x360 at 30 fps, 1 Mbit/s video, 128 kbit/s
// MP3. ffmpeg cannot write NSV: it copies the clip's streams into MPEG-TS, icecast2's own source
// protocol, mount /ffmpeg; Tilpaxo logs in on the SHOUTcast source port, mount /stream, and the
// mount station on the server's stock port, mount /mount.nsv.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using tilpaxo::testing::ChildProcess;

constexpr const char* kPassword = "benchS0urce";

std::string LoadAverages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return file ? one + " " + five + " " + fifteen : "unknown";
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

struct Round {
  double tilpaxoCpu = 0;
  double mountCpu = 0;
  double ffmpegCpu = 0;
  double tilpaxoWall = 0;
  double ffmpegWall = 0;
  long tilpaxoPeakKib = 0;  // peak resident memory, as the system counts it when it ends
  long ffmpegPeakKib = 0;
};

struct Setup {
  std::string tilpaxo;
  std::string ffmpeg;
  std::string clip;
  std::string passwordFile;
  int seconds;
};

// Both on the air at once until each has sent the clip; nullopt, with the reason on standard error,
// when either failed or a mount never showed.
std::optional<Round> RunRound(const Setup& setup) {
  tilpaxo::testing::IcecastServer server(kPassword,
                                         tilpaxo::testing::IcecastServer::Options{true, 3});
  std::string why;
  if (!server.Start(why)) {
    std::fprintf(stderr, "icecast2: %s\n", why.c_str());
    return std::nullopt;
  }
  const int port = server.Port();
  const Clock::time_point started = Clock::now();
  ChildProcess tilpaxo(setup.tilpaxo,
                       ChildProcess::Options{{"--headless", "--port", std::to_string(port),
                                              "--password-file", setup.passwordFile, setup.clip},
                                             {}});
  ChildProcess mount(setup.tilpaxo,
                     ChildProcess::Options{{"--headless", "--server", "127.0.0.1/mount.nsv",
                                            "--port", std::to_string(server.StockPort()),
                                            "--password-file", setup.passwordFile, setup.clip},
                                           {}});
  ChildProcess ffmpeg(
      setup.ffmpeg, ChildProcess::Options{
                        {"-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-i", setup.clip,
                         "-c", "copy", "-f", "mpegts", "-content_type", "video/mp2t",
                         "icecast://source:" + std::string(kPassword) +
                             "@127.0.0.1:" + std::to_string(port) + "/ffmpeg"},
                        {}});
  // Halfway, both mounts must be on the server.
  std::this_thread::sleep_for(std::chrono::seconds(setup.seconds / 2));
  const std::string status =
      tilpaxo::testing::HttpGet(port, "/status-json.xsl", std::chrono::seconds(5));
  const bool both = status.find("/stream\"") != std::string::npos &&
                    status.find("/mount.nsv\"") != std::string::npos &&
                    status.find("/ffmpeg\"") != std::string::npos;

  const auto limit = std::chrono::seconds(setup.seconds + 60);
  const std::optional<int> tilpaxoExit = tilpaxo.Wait(limit);
  const Clock::time_point tilpaxoEnded = Clock::now();
  const std::optional<int> mountExit = mount.Wait(std::chrono::seconds(10));
  const std::optional<int> ffmpegExit =
      ffmpeg.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(Clock::duration(std::chrono::seconds(5)), started + limit - Clock::now())));
  const Clock::time_point ffmpegEnded = Clock::now();
  if (!both) {
    std::fprintf(stderr, "not every mount on the server halfway:\n%s\n", status.c_str());
    return std::nullopt;
  }
  if (tilpaxoExit != 0 || ffmpegExit != 0) {
    std::fprintf(stderr, "Tilpaxo exit %d, ffmpeg exit %d\n%s%s%s", tilpaxoExit.value_or(-1),
                 ffmpegExit.value_or(-1), tilpaxo.Stdout().c_str(), tilpaxo.Stderr().c_str(),
                 ffmpeg.Stderr().c_str());
    return std::nullopt;
  }
  if (mountExit != 0) {
    std::fprintf(stderr, "the mount station's exit %d\n%s%s", mountExit.value_or(-1),
                 mount.Stdout().c_str(), mount.Stderr().c_str());
    return std::nullopt;
  }
  if (tilpaxo.CountStdoutLinesEndingWith("Lost connection to server") > 0 ||
      mount.CountStdoutLinesEndingWith("Lost connection to server") > 0) {
    std::fprintf(stderr, "Tilpaxo lost the server:\n%s", tilpaxo.Stdout().c_str());
    return std::nullopt;
  }
  Round round;
  round.tilpaxoCpu = tilpaxo.CpuSeconds();
  round.mountCpu = mount.CpuSeconds();
  round.ffmpegCpu = ffmpeg.CpuSeconds();
  round.tilpaxoWall = std::chrono::duration<double>(tilpaxoEnded - started).count();
  round.ffmpegWall = std::chrono::duration<double>(ffmpegEnded - started).count();
  round.tilpaxoPeakKib = tilpaxo.PeakMemoryKib();
  round.ffmpegPeakKib = ffmpeg.PeakMemoryKib();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int rounds = 3;
  std::string clip;
  Setup setup{TILPAXO_EXE, "/usr/bin/ffmpeg", "", "", 0};
  std::string nsvmux = NSVMUX_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--clip" && i + 1 < argc) {
      clip = argv[++i];
    } else if (arg == "--tilpaxo" && i + 1 < argc) {
      setup.tilpaxo = argv[++i];
    } else if (arg == "--nsvmux" && i + 1 < argc) {
      nsvmux = argv[++i];
    } else if (arg == "--ffmpeg" && i + 1 < argc) {
      setup.ffmpeg = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--rounds N] [--clip FILE.nsv] [--tilpaxo PATH] "
                   "[--nsvmux PATH] [--ffmpeg PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  if (seconds < 10 || seconds > 3600 || rounds < 1 || rounds > 100) {
    std::fprintf(stderr, "%s: --seconds needs 10 to 3600, --rounds 1 to 100\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round's figures as they come

  tilpaxo::testing::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  if (clip.empty()) {
    clip = dir.PathOf("clip.nsv");
    std::string out;
    std::string err;
    const int made = tilpaxo::testing::RunToEnd(
        nsvmux,
        {"--lavfi", "--duration", std::to_string(seconds), "--size", "640x360", "--fps", "30",
         "--video-bitrate", "1000",
         "testsrc=size=640x360:rate=30[out0];sine=frequency=440:sample_rate=44100[out1]", clip},
        out, err);
    if (made != 0) {
      std::fprintf(stderr, "nsvmux could not make the clip: %s%s\n", out.c_str(), err.c_str());
      return 1;
    }
  }
  setup.clip = clip;
  setup.seconds = seconds;
  setup.passwordFile = dir.PathOf("password");
  tilpaxo::testing::WriteFile(setup.passwordFile, std::string(kPassword) + "\n");

  std::printf(
      "icecast_cpu_bench: %s, %d s, Tilpaxo --headless beside ffmpeg -re -c copy, %d round%s\n",
      clip.c_str(), seconds, rounds, rounds == 1 ? "" : "s");
  std::printf("load average before: %s\n", LoadAverages().c_str());
  std::vector<double> tilpaxoCpu;
  std::vector<double> mountCpu;
  std::vector<double> mountRatios;
  std::vector<double> ffmpegCpu;
  std::vector<double> ratios;
  std::vector<double> memoryRatios;
  for (int i = 1; i <= rounds; ++i) {
    const std::optional<Round> round = RunRound(setup);
    if (!round) return 1;
    const double ratio = round->tilpaxoCpu / round->ffmpegCpu;
    tilpaxoCpu.push_back(round->tilpaxoCpu);
    mountCpu.push_back(round->mountCpu);
    mountRatios.push_back(round->mountCpu / round->tilpaxoCpu);
    ffmpegCpu.push_back(round->ffmpegCpu);
    ratios.push_back(ratio);
    memoryRatios.push_back(static_cast<double>(round->tilpaxoPeakKib) /
                           static_cast<double>(std::max(1L, round->ffmpegPeakKib)));
    std::printf("round %d: peak memory Tilpaxo %ld KiB, ffmpeg %ld KiB, ratio %.3f\n", i,
                round->tilpaxoPeakKib, round->ffmpegPeakKib, memoryRatios.back());
    std::printf(
        "round %d: Tilpaxo %.3f CPU-s in %.1f s, ffmpeg %.3f CPU-s in %.1f s, ratio %.3f, load "
        "average %s\n",
        i, round->tilpaxoCpu, round->tilpaxoWall, round->ffmpegCpu, round->ffmpegWall, ratio,
        LoadAverages().c_str());
    std::printf("round %d: mount station %.3f CPU-s, SHOUTcast station %.3f CPU-s, ratio %.3f\n", i,
                round->mountCpu, round->tilpaxoCpu, mountRatios.back());
  }
  const Spread t = SpreadOf(tilpaxoCpu);
  const Spread f = SpreadOf(ffmpegCpu);
  const Spread r = SpreadOf(ratios);
  std::printf("over %d round%s (min / median / max):\n", rounds, rounds == 1 ? "" : "s");
  std::printf("Tilpaxo --headless  %.3f / %.3f / %.3f CPU-s\n", t.min, t.median, t.max);
  const Spread mc = SpreadOf(mountCpu);
  std::printf("Tilpaxo on a mount  %.3f / %.3f / %.3f CPU-s\n", mc.min, mc.median, mc.max);
  std::printf("ffmpeg -re -c copy  %.3f / %.3f / %.3f CPU-s\n", f.min, f.median, f.max);
  const Spread mr = SpreadOf(mountRatios);
  // The two stations differ only in their login and title requests; a tenth more is noise.
  std::printf("mount / SHOUTcast   %.3f / %.3f / %.3f   (goal: no more CPU, within 10%%: %s)\n",
              mr.min, mr.median, mr.max, mr.median <= 1.1 ? "holds" : "missed");
  std::printf("ratio               %.3f / %.3f / %.3f   (goal: at most 0.5: %s)\n", r.min, r.median,
              r.max, r.median <= 0.5 ? "holds" : "missed");
  const Spread m = SpreadOf(memoryRatios);
  std::printf("peak memory ratio   %.3f / %.3f / %.3f   (goal: at most 0.2: %s)\n", m.min, m.median,
              m.max, m.median <= 0.2 ? "holds" : "missed");
  std::printf("load average at the end: %s\n", LoadAverages().c_str());
  return 0;
}
