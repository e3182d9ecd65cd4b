/*
 * Writes small NSV and text files to disk for tests, returning the NSV frames so that a test can
 * compare them with what was sent.
 */
#include "nsv_fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tilpaxo::testing {

std::vector<std::vector<uint8_t>> WriteNsvFile(const std::string& path, const NsvFileSpec& spec) {
  std::vector<std::vector<uint8_t>> frames;
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < spec.frameCount; ++i) {
    const std::vector<uint8_t> video(spec.videoBytes, static_cast<uint8_t>(i));
    // The video byte wraps after 255, so the audio holds the index in two bytes, high first: frame
    // 300 has video bytes 44 and audio 1, 44.
    const std::vector<uint8_t> audio{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    frames.push_back(i == 0 ? BuildNsvSyncFrame(spec.sync, {}, video, audio)
                            : BuildNsvNonSyncFrame({}, video, audio));
    out.write(reinterpret_cast<const char*>(frames.back().data()),
              static_cast<std::streamsize>(frames.back().size()));
  }
  // A failed open leaves the stream's error state set through the writes, so one check after the
  // loop reports it.
  if (!out) throw std::runtime_error("cannot write " + path);
  return frames;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  // Binary mode keeps line endings exactly as given; an existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tilpaxo::testing
