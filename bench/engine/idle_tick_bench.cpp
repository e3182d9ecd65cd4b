// Cost of a stream tick that finds no frame due: the work the window thread does on most of its
// 20 ms ticks once a stream has caught up with its schedule.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/stream_engine.h"
#include "fake_clock.h"
#include "fake_window.h"
#include "fixed_time_log.h"
#include "nsv/nsv_frame_writer.h"

namespace tilpaxo {
namespace {

// Logs in and writes nowhere.
class NullLink : public SourceLink {
 public:
  void SetEndpoints(const std::string&, int, int) override {}
  bool ConnectSource() override { return connected_ = true; }
  bool SendTitle(const std::string&) override { return true; }
  bool SourceConnected() const override { return connected_; }
  bool WriteFrame(const std::vector<uint8_t>&) override { return true; }
  bool FrameUnfinished() const override { return false; }
  bool FinishFrame() override { return true; }
  void DisconnectSource() override { connected_ = false; }

 private:
  bool connected_ = false;
};

std::string WriteStreamFile() {
  std::string path = (std::filesystem::temp_directory_path() / "engine_bench.XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  std::ofstream out(path, std::ios::binary);
  const std::vector<uint8_t> video(4000, 0x55);
  const NsvSyncFields sync{.videoFourcc = "XVID", .audioFourcc = "MP3 ", .frameRate = 25};
  const auto frame = BuildNsvSyncFrame(sync, {}, video, {});
  out.write(reinterpret_cast<const char*>(frame.data()),
            static_cast<std::streamsize>(frame.size()));
  return path;
}

void BM_TickWithNothingDue(benchmark::State& state) {
  const std::string path = WriteStreamFile();
  testing::FakeWindow window;
  Log log = testing::FixedTimeLog(window);
  NullLink link;
  testing::FakeClock clock(5'000'000);
  StreamEngine engine(window, log, link, clock);
  engine.FormCreate();
  window.QueueAppend(path);
  engine.LetsStream1Click();
  if (!engine.Streaming()) state.SkipWithError("start failed");
  clock.now = engine.StartTick();  // frame 0 falls due only after this tick count

  for (auto _ : state) engine.StreamTimerTimer();

  if (engine.FramesSent() != 0) state.SkipWithError("a frame went out");
  engine.FormCloseQuery();
  std::filesystem::remove(path);
}
BENCHMARK(BM_TickWithNothingDue);

}  // namespace
}  // namespace tilpaxo

BENCHMARK_MAIN();
