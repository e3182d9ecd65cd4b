/*
 * NSV frames, subtitle chunks and whole files are built here, and received bytes are located
 * within them. Frames come from the frame writer, while SubtitleChunk and AuxChunkBytes lay out
 * their bytes by hand, low byte first. WriteNsvFile returns the frames it wrote; Concatenation and
 * FrameEnds turn them into one byte stream and its boundaries. LocateRun finds an offset in such a
 * stream and FrameAt maps it to a frame index. These offsets do not count junkBefore, which goes
 * into the file but not into the frames.
 */
#include "nsv_fixture.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tilpaxo::testing {
namespace {

// Random payloads could hold a sync or non-sync marker by chance; the reader would then see other
// frames than those written. Every "NS" and EF BE pair is broken.
void ScrubMarkers(Bytes& bytes) {
  // One pass is enough: the replacement bytes, 0xBF and 'T', start neither marker, so the next
  // pair cannot become one. Writing the bound as i + 1 < size also covers an empty vector, where
  // size - 1 would wrap.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xEF && bytes[i + 1] == 0xBE) bytes[i + 1] = 0xBF;
    if (bytes[i] == 'N' && bytes[i + 1] == 'S') bytes[i + 1] = 'T';
  }
}

}  // namespace

NsvSyncFields XvidSync() {
  return {
      .videoFourcc = "XVID", .audioFourcc = "MP3 ", .width = 320, .height = 240, .frameRate = 25};
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  // The cast wraps modulo 256, so seed 250 gives 250, 1, 8.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes SyncFrame(const NsvSyncFields& sync, size_t video, size_t audio,
                const std::vector<NsvAuxChunk>& aux) {
  return BuildNsvSyncFrame(sync, aux, Pattern(video, 1), Pattern(audio, 2));
}

Bytes NonSyncFrame(size_t video, size_t audio, const std::vector<NsvAuxChunk>& aux) {
  return BuildNsvNonSyncFrame(aux, Pattern(video, 3), Pattern(audio, 4));
}

NsvAuxChunk SubtitleChunk(const std::string& language, const std::string& text, uint16_t duration) {
  // The 14 is the two terminating zeros plus the 12-byte trailer. "ENG" with "Hi" gives 3 + 2 + 14
  // = 19; the length field does not count itself, so the chunk data is 21 bytes.
  const size_t payload = language.size() + text.size() + 14;
  NsvAuxChunk chunk{"SUBT", {}};
  Bytes& data = chunk.data;
  // Reserved first: GCC 12 at -O3 misreads inserts after a two-byte start as out of bounds.
  data.reserve(payload + 2);
  data.push_back(static_cast<uint8_t>(payload & 0xFF));
  data.push_back(static_cast<uint8_t>(payload >> 8));
  data.insert(data.end(), language.begin(), language.end());
  data.push_back(0);
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  // A duration of 1000 (0x03E8) puts 0xE8 and 0x03 in the third and fourth bytes.
  const uint8_t trailer[12] = {0,
                               0,
                               static_cast<uint8_t>(duration & 0xFF),
                               static_cast<uint8_t>(duration >> 8),
                               0,
                               0,
                               0x7F,
                               0xFF,
                               0xFF,
                               0xFF,
                               0xFF,
                               0};
  data.insert(data.end(), std::begin(trailer), std::end(trailer));
  return chunk;
}

Bytes AuxChunkBytes(const NsvAuxChunk& chunk) {
  Bytes out;
  // The 6 bytes are the two-byte length and a four-character type. The length covers the data
  // alone and must fit 16 bits.
  out.reserve(6 + chunk.data.size());
  out.push_back(static_cast<uint8_t>(chunk.data.size() & 0xFF));
  out.push_back(static_cast<uint8_t>(chunk.data.size() >> 8));
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  return out;
}

TSUBT PendingSubtitle(const std::string& language, const std::string& text, uint16_t duration) {
  TSUBT subtitle;
  subtitle.Language = language;
  subtitle.Text = text;
  subtitle.Trailer = DefaultSubtitleTrailer();
  subtitle.SetDuration(duration);
  // The same sum as in SubtitleChunk, so both forms of one subtitle state the same length.
  subtitle.PayloadLength = static_cast<uint16_t>(language.size() + text.size() + 14);
  subtitle.Pending = true;
  return subtitle;
}

Bytes NsvFile::Concatenation() const {
  Bytes all;
  for (const Bytes& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

std::vector<size_t> NsvFile::FrameEnds() const {
  std::vector<size_t> ends;
  size_t end = 0;
  for (const Bytes& frame : frames) {
    // Frames of 10 and 20 bytes give the ends 10 and 30.
    end += frame.size();
    ends.push_back(end);
  }
  return ends;
}

NsvFile WriteNsvFile(const std::string& path, const NsvFileSpec& spec) {
  NsvFile file;
  std::string bytes = spec.junkBefore;
  for (int index = 0; index < spec.frameCount; ++index) {
    // Each frame has its own generator, so its payload does not depend on frameCount; tag 1 and
    // index 2 give seed 1000005. Video is drawn before audio, so changing videoBytes changes the
    // audio bytes too.
    std::mt19937 random(spec.tag * 1000003u + static_cast<uint32_t>(index));
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes video(spec.videoBytes);
    Bytes audio(spec.audioBytes);
    for (auto& b : video) b = static_cast<uint8_t>(byte(random));
    for (auto& b : audio) b = static_cast<uint8_t>(byte(random));
    ScrubMarkers(video);
    ScrubMarkers(audio);
    // With syncEvery 3, frames 0, 3 and 6 are sync frames. The > 0 test also keeps the modulo from
    // dividing by zero.
    const bool sync = index == 0 || (spec.syncEvery > 0 && index % spec.syncEvery == 0);
    file.frames.push_back(sync ? BuildNsvSyncFrame(spec.sync, {}, video, audio)
                               : BuildNsvNonSyncFrame({}, video, audio));
    bytes.append(file.frames.back().begin(), file.frames.back().end());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // This one check catches a failed open as well, since the stream stays in its failed state
  // through the write.
  if (!out) throw std::runtime_error("cannot write " + path);
  return file;
}

size_t FrameAt(const std::vector<size_t>& frameEnds, size_t offset) {
  // upper_bound is needed because an end lies just past its frame: with ends 10 and 30, offset 9
  // is in frame 0 and offset 10 in frame 1. An offset of 30 or more gives 2, the number of frames.
  return static_cast<size_t>(std::upper_bound(frameEnds.begin(), frameEnds.end(), offset) -
                             frameEnds.begin());
}

int64_t LocateRun(const Bytes& sent, const Bytes& received) {
  if (received.empty() || received.size() > sent.size()) return -1;
  // The search looks for at most the first 64 bytes, and the full comparison runs only where those
  // match.
  const size_t probe = std::min<size_t>(received.size(), 64);
  auto it = sent.begin();
  while (true) {
    it = std::search(it, sent.end(), received.begin(), received.begin() + probe);
    if (it == sent.end()) return -1;
    const size_t offset = static_cast<size_t>(it - sent.begin());
    // The length test must come first, as std::equal would otherwise read past the end of sent.
    if (offset + received.size() <= sent.size() &&
        std::equal(received.begin(), received.end(), it)) {
      return static_cast<int64_t>(offset);
    }
    // Moving on by one byte, not by the probe's length, keeps a match that overlaps the rejected
    // one.
    ++it;
  }
}

}  // namespace tilpaxo::testing
