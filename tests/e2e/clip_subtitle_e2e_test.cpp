// A real clip made by nsvmux, streamed by Tilpaxo --headless through icecast2, with a subtitle
// typed on standard input in the middle: what a listener receives must decode, carry that one
// subtitle, and be the clip's own frames apart from the splice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "nsv_parse.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "clipS3cretPw";
constexpr std::string_view kSync = "NSVs";

// The "SUBT" chunk as it must arrive: "lt", "hello e2e", duration 250.
Bytes ExpectedChunk() {
  return AuxChunkBytes(SubtitleChunk("lt", "hello e2e", 250));
}

// The writing end of a FIFO, opened once the child has opened the reading end.
int OpenFifoWriter(const std::string& path) {
  const auto deadline = Clock::now() + seconds(10);
  while (Clock::now() < deadline) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return -1;
}

TEST(ClipSubtitleE2eTest, ListenerDecodesTheClipWithTheTypedSubtitleSplicedIn) {
  TempDir dir;
  const std::string clip = dir.PathOf("clip.nsv");
  std::string out, err;
  ASSERT_EQ(
      RunToEnd(
          NSVMUX_EXE,
          {"--lavfi", "--duration", "8", "--size", "160x120", "--fps", "30",
           "testsrc=size=160x120:rate=30[out0];sine=frequency=440:sample_rate=44100[out1]", clip},
          out, err),
      0)
      << err;
  const std::string clipText = ReadFile(clip);
  const Bytes clipBytes(clipText.begin(), clipText.end());
  const std::vector<FrameSeen> clipFrames = ParseNsv(clipBytes, 0);
  ASSERT_GT(clipFrames.size(), 200u);
  ASSERT_EQ(clipFrames.back().offset + clipFrames.back().size, clipBytes.size());

  IcecastServer server(kPassword);
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  WriteFile(dir.PathOf("password"), std::string(kPassword) + "\n");
  const std::string fifo = dir.PathOf("stdin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Standard input from the FIFO; exec keeps the process id Tilpaxo's.
  ChildProcess tilpaxo(
      "/bin/sh", {{"-c", "exec \"$0\" \"$@\" < \"$CLIP_TEST_STDIN\"", TILPAXO_EXE, "--headless",
                   "--port", std::to_string(server.Port()), "--password-file",
                   dir.PathOf("password"), "--language", "lt", "--subtitle-duration", "250", clip},
                  {{"CLIP_TEST_STDIN", fifo}, {"TILPAXO_PASSWORD", std::nullopt}}});
  const int typing = OpenFifoWriter(fifo);
  ASSERT_GE(typing, 0) << tilpaxo.Stderr();

  StreamListener listener;
  bool listening = false;
  for (const auto spawned = Clock::now(); !listening && Clock::now() - spawned < seconds(5);) {
    std::string head;
    listening = listener.Open(server.Port(), "/stream", head);
    if (!listening) {
      listener.Stop();
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ASSERT_TRUE(listening) << tilpaxo.Stdout();

  // In the middle of the clip, then the end of the input, which must not end the run.
  std::this_thread::sleep_for(seconds(2));
  const std::string line = "hello e2e\n";
  ASSERT_EQ(::write(typing, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(typing);

  const std::optional<int> exitCode = tilpaxo.Wait(seconds(30));
  ASSERT_TRUE(exitCode.has_value()) << "did not end after the clip";
  EXPECT_EQ(*exitCode, 0) << tilpaxo.Stderr();
  EXPECT_TRUE(tilpaxo.CountStdoutLinesEndingWith(clip + " done") == 1) << tilpaxo.Stdout();
  EXPECT_EQ(tilpaxo.Stderr().find("subtitle not sent"), std::string::npos) << tilpaxo.Stderr();
  for (int i = 0; i < 50 && !listener.Ended(); ++i) std::this_thread::sleep_for(milliseconds(100));
  listener.Stop();

  // From the first sync frame to the last whole frame received.
  const Bytes body = listener.Body();
  const auto sync = std::search(body.begin(), body.end(), kSync.begin(), kSync.end());
  ASSERT_NE(sync, body.end()) << "no sync frame among " << body.size() << " bytes";
  const std::vector<FrameSeen> frames = ParseNsv(body, static_cast<size_t>(sync - body.begin()));
  ASSERT_GT(frames.size(), clipFrames.size() / 2);
  const Bytes received(
      body.begin() + static_cast<ptrdiff_t>(frames.front().offset),
      body.begin() + static_cast<ptrdiff_t>(frames.back().offset + frames.back().size));
  const std::string receivedPath = dir.PathOf("received.nsv");
  WriteFile(receivedPath, std::string(received.begin(), received.end()));

  // ffmpeg decodes it, every frame whole (its demuxer skips aux chunks by their lengths).
  ASSERT_EQ(
      RunToEnd("/usr/bin/ffmpeg",
               {"-nostdin", "-v", "error", "-i", receivedPath, "-f", "framecrc", "-"}, out, err),
      0)
      << err;
  // It reports damage on standard error and exits 0 all the same. Allowed: the note that every
  // NSV input ends with, and, first, the MP3 decoder missing the bit reservoir from before the cut.
  std::istringstream errLines(err);
  bool first = true;
  for (std::string errLine; std::getline(errLines, errLine); first = false) {
    const bool harmless = errLine.ends_with("Operation not permitted") ||
                          errLine.find("Last message repeated") != std::string::npos ||
                          (first && errLine.find("invalid new backstep") != std::string::npos);
    EXPECT_TRUE(harmless) << "ffmpeg: " << errLine;
  }
  size_t decodedVideo = 0;
  for (size_t at = 0; (at = out.find("\n0,", at)) != std::string::npos; ++at) ++decodedVideo;
  EXPECT_GT(decodedVideo * 10, frames.size() * 9)
      << decodedVideo << " video frames decoded of " << frames.size() << " received\n"
      << err;

  // Exactly one aux chunk arrived, the subtitle, as the only chunk of its frame.
  std::vector<FrameSeen> withAux;
  std::copy_if(frames.begin(), frames.end(), std::back_inserter(withAux),
               [](const FrameSeen& frame) { return frame.auxCount != 0; });
  ASSERT_EQ(withAux.size(), 1u);
  const FrameSeen spliced = withAux.front();
  const Bytes chunk = ExpectedChunk();
  ASSERT_EQ(spliced.auxCount, 1u);
  EXPECT_TRUE(
      std::equal(chunk.begin(), chunk.end(),
                 body.begin() + static_cast<ptrdiff_t>(spliced.offset + spliced.headerSize)));
  ASSERT_EQ(RunToEnd(NSVMUX_EXE, {"--probe", "--json", receivedPath}, out, err), 0) << out << err;
  EXPECT_NE(out.find("\"aux_chunks\":1,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"language\":\"lt\",\"text\":\"hello e2e\",\"duration\":250,"
                     "\"problem\":null}],"),
            std::string::npos)
      << out;

  // Without the chunk, and with the aux count and video length of the file, what arrived is a
  // contiguous run of the clip's bytes.
  Bytes restored = received;
  const size_t at = spliced.offset - frames.front().offset;
  restored.erase(restored.begin() + static_cast<ptrdiff_t>(at + spliced.headerSize),
                 restored.begin() + static_cast<ptrdiff_t>(at + spliced.headerSize + chunk.size()));
  const size_t video = spliced.videoLength - chunk.size();
  const size_t field = at + spliced.headerSize - 5;
  restored[field] = static_cast<uint8_t>((video & 0x0F) << 4);
  restored[field + 1] = static_cast<uint8_t>(video >> 4);
  restored[field + 2] = static_cast<uint8_t>(video >> 12);
  EXPECT_GE(LocateRun(clipBytes, restored), 0) << "the received frames are not the clip's";
}

}  // namespace
}  // namespace tilpaxo::testing
