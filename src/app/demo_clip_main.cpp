// Writes a small NSV clip for the demo run: 30 frames per second, a sync frame every second, and
// payloads that carry their frame number. It stands in until nsvmux makes a real clip.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nsv/nsv_frame_writer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.nsv [SECONDS]\n", argv[0]);
    return 2;
  }
  const int seconds = argc == 3 ? std::atoi(argv[2]) : 20;
  if (seconds <= 0 || seconds > 3600) {
    std::fprintf(stderr, "%s: SECONDS must be 1 to 3600\n", argv[0]);
    return 2;
  }
  constexpr int kFps = 30;
  tilpaxo::NsvSyncFields sync;
  sync.videoFourcc = "NONE";
  sync.audioFourcc = "NONE";
  sync.width = 320;
  sync.height = 240;
  sync.frameRate = kFps;

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  bool ok = true;
  for (int frame = 0; frame < seconds * kFps && ok; ++frame) {
    std::vector<uint8_t> video(1500);
    const std::string label = "Tilpaxo demo frame " + std::to_string(frame) + " ";
    for (size_t i = 0; i < video.size(); ++i) {
      video[i] = static_cast<uint8_t>(label[i % label.size()]);
    }
    const std::vector<uint8_t> bytes = frame % kFps == 0
                                           ? tilpaxo::BuildNsvSyncFrame(sync, {}, video, {})
                                           : tilpaxo::BuildNsvNonSyncFrame({}, video, {});
    ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
