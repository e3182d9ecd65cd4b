// ReadFrame throughput from a file in the page cache, for small and large frames, with and
// without a subtitle spliced into every frame; what opening a 2 GB file without a sync frame
// costs (it runs inside a stream tick); and the cost of one tick's step of the search for a sync
// frame after a new connection.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "nsv/nsv_frame_writer.h"
#include "nsv/nsv_reader.h"

namespace {

using tilpaxo::TNSVReader;

constexpr size_t kFileBytes = size_t{32} << 20;
constexpr size_t kAudioBytes = 512;

// A file of about kFileBytes made of one sync frame and then non-sync frames, every frame
// `frameBytes` long. Made once per frame size; removed at exit.
class BenchFile {
 public:
  explicit BenchFile(size_t frameBytes) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tilpaxo-nsv-bench-" +
            std::to_string(::getpid()) + "-" + std::to_string(frameBytes) + ".nsv";
    tilpaxo::NsvSyncFields sync;
    sync.videoFourcc = "XVID";
    sync.audioFourcc = "MP3 ";
    const std::vector<uint8_t> audio(kAudioBytes, 0x55);
    const std::vector<uint8_t> syncVideo(frameBytes - 24 - kAudioBytes, 0xAA);
    const std::vector<uint8_t> video(frameBytes - 7 - kAudioBytes, 0xAA);
    const auto first = tilpaxo::BuildNsvSyncFrame(sync, {}, syncVideo, audio);
    const auto next = tilpaxo::BuildNsvNonSyncFrame({}, video, audio);

    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path_);
    std::fwrite(first.data(), 1, first.size(), out);
    for (size_t written = first.size(); written < kFileBytes; written += next.size()) {
      std::fwrite(next.data(), 1, next.size(), out);
    }
    std::fclose(out);
  }
  ~BenchFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const BenchFile& FileOf(size_t frameBytes) {
  static std::map<size_t, BenchFile> files;
  auto it = files.find(frameBytes);
  if (it == files.end()) it = files.try_emplace(frameBytes, frameBytes).first;
  return it->second;
}

tilpaxo::TSUBT BenchSubtitle() {
  tilpaxo::TSUBT subtitle;
  subtitle.Language = "lt";
  subtitle.Text = "a subtitle of ordinary length";
  subtitle.Trailer = tilpaxo::DefaultSubtitleTrailer();
  subtitle.PayloadLength =
      static_cast<uint16_t>(subtitle.Language.size() + subtitle.Text.size() + 14);
  subtitle.Pending = true;
  return subtitle;
}

void BM_ReadFrame(benchmark::State& state) {
  const auto frameBytes = static_cast<size_t>(state.range(0));
  const bool splice = state.range(1) != 0;
  const std::string& path = FileOf(frameBytes).path();
  const tilpaxo::TSUBT subtitle = BenchSubtitle();

  TNSVReader reader;
  if (reader.Open(path, true) != 0) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  int64_t frames = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (splice) reader.Subtitle = subtitle;
    int32_t got = reader.ReadFrame();
    if (got == 0) {  // wrapped: start the file again, outside the measured time
      state.PauseTiming();
      reader.Open(path, true);
      state.ResumeTiming();
      got = reader.ReadFrame();
    }
    benchmark::DoNotOptimize(reader.FrameBuffer().data());
    ++frames;
    bytes += got;
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_ReadFrame)
    ->ArgNames({"frame_bytes", "splice"})
    ->Args({2048, 0})
    ->Args({65536, 0})
    ->Args({2048, 1})
    ->Args({65536, 1});

// A 2 GB sparse file holding no sync frame: refused after its first MiB.
void BM_OpenLargeFileWithoutSync(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/tilpaxo-nsv-bench-sparse-" + std::to_string(::getpid()) + ".nsv";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || ::ftruncate(::fileno(out), off_t{2} << 30) != 0) {
    if (out != nullptr) std::fclose(out);
    state.SkipWithError("cannot make the sparse file");
    return;
  }
  std::fclose(out);
  TNSVReader reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.Open(path, true));
  std::remove(path.c_str());
}

BENCHMARK(BM_OpenLargeFileWithoutSync)->Unit(benchmark::kMillisecond);

// One tick's step of the search for the next sync frame: 256 frame headers passed.
void BM_SkipToSync256(benchmark::State& state) {
  const std::string& path = FileOf(2048).path();
  TNSVReader reader;
  if (reader.Open(path, true) != 0 || reader.ReadFrame() == 0) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  for (auto _ : state) {
    if (reader.SkipToSync(256) != TNSVReader::SyncSearch::NotYet) {
      state.PauseTiming();
      reader.Open(path, true);
      reader.ReadFrame();
      state.ResumeTiming();
    }
  }
}

BENCHMARK(BM_SkipToSync256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
