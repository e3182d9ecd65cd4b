// Throughput of nsvmux's own work per second of video: splitting the elementary streams that
// ffmpeg writes and muxing them into NSV frames (30 fps pictures, 44.1 kHz MP3).
#include <benchmark/benchmark.h>

#include <vector>

#include "nsvmux/m4v_splitter.h"
#include "nsvmux/mp3_splitter.h"
#include "nsvmux/nsv_muxer.h"

namespace tilpaxo::nsvmux {
namespace {

// One second of MPEG-4 part 2 pictures (one key frame, 29 others) of `pictureBytes` each.
std::vector<uint8_t> OneSecondOfVideo(size_t pictureBytes) {
  std::vector<uint8_t> s;
  for (int i = 0; i < 30; ++i) {
    const uint8_t head[] = {0, 0, 1, 0xB6, static_cast<uint8_t>(i == 0 ? 0x10 : 0x50)};
    s.insert(s.end(), head, head + 5);
    for (size_t k = 0; k < pictureBytes; ++k) s.push_back(static_cast<uint8_t>(0x20 + k % 200));
  }
  return s;
}

// About one second of 128 kb/s MP3 frames.
std::vector<uint8_t> OneSecondOfAudio() {
  std::vector<uint8_t> s;
  for (int i = 0; i < 39; ++i) {
    std::vector<uint8_t> frame(417, 0x11);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x64;
    s.insert(s.end(), frame.begin(), frame.end());
  }
  return s;
}

void BM_SplitAndMuxOneSecond(benchmark::State& state) {
  const auto video = OneSecondOfVideo(static_cast<size_t>(state.range(0)));
  const auto audio = OneSecondOfAudio();
  MuxLayout layout;
  layout.audioFourcc = "MP3 ";
  layout.width = 320;
  layout.height = 240;
  layout.rate = *ParseRate("30");
  size_t written = 0;
  for (auto _ : state) {
    M4vSplitter v;
    Mp3Splitter a;
    NsvMuxer muxer(layout, [&](std::span<const uint8_t> b) { written += b.size(); });
    // Pieces of 64 KiB, as they come out of the pipes.
    for (size_t at = 0; at < video.size(); at += 65536)
      v.Feed({video.data() + at, std::min<size_t>(65536, video.size() - at)});
    a.Feed(audio);
    v.Finish();
    a.Finish();
    for (auto& u : v.Ready()) muxer.AddVideo(std::move(u));
    for (auto& u : a.Ready()) muxer.AddAudio(std::move(u));
    muxer.EndVideo();
    muxer.EndAudio();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(video.size() + audio.size()));
}
// 2 KB pictures (about 500 kb/s) and 20 KB pictures (about 5 Mb/s).
BENCHMARK(BM_SplitAndMuxOneSecond)->Arg(2000)->Arg(20000);

}  // namespace
}  // namespace tilpaxo::nsvmux

BENCHMARK_MAIN();
