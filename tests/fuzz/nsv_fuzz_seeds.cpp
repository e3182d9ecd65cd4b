// Writes a few small NSV files into the directory given as the only argument, as the fuzzer's
// starting corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "nsv_fixture.h"

namespace {

using tilpaxo::testing::Bytes;
using tilpaxo::testing::Concat;
using tilpaxo::testing::NonSyncFrame;
using tilpaxo::testing::Pattern;
using tilpaxo::testing::SyncFrame;
using tilpaxo::testing::XvidSync;

// fclose writes out what is still buffered, so a full disk may show up only there. It stands first
// in the condition so that the file is closed after a short write too.
bool Save(const std::string& dir, const char* name, const Bytes& content) {
  const std::string path = dir + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  // One sync frame and four frames without sync; junkFirst and cut are built from this one.
  Bytes plain = SyncFrame(XvidSync(), 2000, 30);
  for (int i = 0; i < 4; ++i) plain = Concat({plain, NonSyncFrame(60, 8)});

  const Bytes withAux = Concat({SyncFrame(XvidSync(), 2000, 0, {{"AUXA", Pattern(5, 5)}}),
                                NonSyncFrame(20, 0, {{"AUXB", {}}, {"AUXC", Pattern(3, 6)}}),
                                NonSyncFrame(0, 0), SyncFrame(XvidSync(), 40, 10)});

  // The marker is not at the start here, so opening has to search for it.
  const Bytes junkFirst = Concat({Pattern(1022, 9), plain});

  // Five bytes less than whole leave the last frame incomplete.
  Bytes cut = plain;
  cut.resize(cut.size() - 5);

  // Just the frame rate is changed, so the rest of the sync header matches the other seeds.
  tilpaxo::NsvSyncFields otherSync = XvidSync();
  otherSync.frameRate = 131;
  const Bytes other = SyncFrame(otherSync, 2100, 0);

  // The first save that fails stops the rest; files already written stay.
  const bool ok = Save(dir, "plain.nsv", plain) && Save(dir, "aux.nsv", withAux) &&
                  Save(dir, "junk-first.nsv", junkFirst) && Save(dir, "cut.nsv", cut) &&
                  Save(dir, "other-format.nsv", other);
  if (!ok) std::fprintf(stderr, "cannot write the corpus into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
