/*
 * Writes NSV test files with repeatable pseudo-random payloads and finds where received bytes lie
 * in what was sent. WriteNsvFixture builds each frame, keeps it in the fixture and appends it to
 * the file. Concatenation joins the kept frames into the byte sequence that LocateRun can search,
 * and FrameEnds gives frame boundaries in the same offsets. Junk before the first frame goes to
 * the file only, so these offsets do not count it.
 */
#include "nsv_fixture.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "child_process.h"
#include "nsv/nsv_frame_writer.h"

namespace tilpaxo::testing {

std::vector<uint8_t> NsvFixture::Concatenation() const {
  std::vector<uint8_t> all;
  for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

NsvFixture WriteNsvFixture(const std::string& path, const NsvFixtureSpec& spec) {
  NsvSyncFields sync;
  sync.videoFourcc = spec.videoFourcc;
  sync.audioFourcc = spec.audioFourcc;
  sync.width = 320;
  sync.height = 240;
  sync.frameRate = spec.frameRateCode;

  NsvFixture fixture;
  std::string file = spec.junkBefore;
  for (int index = 0; index < spec.frames; ++index) {
    // Each frame has its own seed, so its payload does not depend on the frames before it: tag 2,
    // frame 5 gives 2000011.
    std::mt19937 random(spec.tag * 1000003u + static_cast<uint32_t>(index));
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> video(spec.videoBytes);
    std::vector<uint8_t> audio(spec.audioBytes);
    for (auto& b : video) b = static_cast<uint8_t>(byte(random));
    for (auto& b : audio) b = static_cast<uint8_t>(byte(random));
    // Random payloads could hold a sync or non-sync marker by chance; the reader then sees a
    // different frame than we wrote. Keep the markers out.
    auto scrub = [](std::vector<uint8_t>& bytes) {
      // Written as i + 1 < size because size() - 1 would wrap round on an empty payload. Neither
      // replacement byte can begin another marker pair, so one pass is enough.
      for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xEF && bytes[i + 1] == 0xBE) bytes[i + 1] = 0xBF;
        if (bytes[i] == 'N' && bytes[i + 1] == 'S') bytes[i + 1] = 'T';
      }
    };
    scrub(video);
    scrub(audio);
    // With syncEvery 30, frames 0, 30 and 60 are sync frames; with 0 only the first is, and the
    // modulo is skipped.
    const bool isSync = index == 0 || (spec.syncEvery > 0 && index % spec.syncEvery == 0);
    fixture.frames.push_back(isSync ? BuildNsvSyncFrame(sync, {}, video, audio)
                                    : BuildNsvNonSyncFrame({}, video, audio));
    file.append(fixture.frames.back().begin(), fixture.frames.back().end());
  }
  WriteFile(path, file);
  return fixture;
}

int64_t LocateRun(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received) {
  if (received.empty() || received.size() > sent.size()) return -1;
  const size_t probe = std::min<size_t>(received.size(), 64);
  auto it = sent.begin();
  while (true) {
    // Search for a prefix of at most 64 bytes, then compare the whole run only where that matches.
    it = std::search(it, sent.end(), received.begin(), received.begin() + probe);
    if (it == sent.end()) return -1;
    const size_t offset = static_cast<size_t>(it - sent.begin());
    // The length check must come first, or std::equal would read past the end of sent: 80 bytes at
    // offset 30 do not fit in 100.
    if (offset + received.size() <= sent.size() &&
        std::equal(received.begin(), received.end(), it)) {
      return static_cast<int64_t>(offset);
    }
    ++it;
  }
}

std::vector<size_t> FrameEnds(const NsvFixture& fixture) {
  std::vector<size_t> ends;
  size_t end = 0;
  for (const auto& frame : fixture.frames) {
    // Running total: frames of 10 and 20 bytes give 10 and 30.
    end += frame.size();
    ends.push_back(end);
  }
  return ends;
}

}  // namespace tilpaxo::testing
