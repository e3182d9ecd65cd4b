// Writes a few small NSV files into the directory given as the only argument, as the fuzzer's
// starting corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "nsv_fuzz_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tilpaxo::BuildNsvNonSyncFrame;
using tilpaxo::BuildNsvSyncFrame;
using tilpaxo::fuzz::Filled;
using tilpaxo::fuzz::SeedSync;

void Append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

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

  Bytes plain = BuildNsvSyncFrame(SeedSync(), {}, Filled(2000, 1), Filled(30, 2));
  for (int i = 0; i < 4; ++i) Append(plain, BuildNsvNonSyncFrame({}, Filled(60, 3), Filled(8, 4)));

  Bytes withAux = BuildNsvSyncFrame(SeedSync(), {{"AUXA", Filled(5, 5)}}, Filled(2000, 1), {});
  Append(withAux, BuildNsvNonSyncFrame({{"AUXB", {}}, {"AUXC", Filled(3, 6)}}, Filled(20, 3), {}));
  Append(withAux, BuildNsvNonSyncFrame({}, {}, {}));
  Append(withAux, BuildNsvSyncFrame(SeedSync(), {}, Filled(40, 7), Filled(10, 8)));

  Bytes junkFirst = Filled(1022, 9);
  Append(junkFirst, plain);

  Bytes cut = plain;
  cut.resize(cut.size() - 5);

  tilpaxo::NsvSyncFields otherSync = SeedSync();
  otherSync.frameRate = 131;
  Bytes other = BuildNsvSyncFrame(otherSync, {}, Filled(2100, 1), {});

  const bool ok = Save(dir, "plain.nsv", plain) && Save(dir, "aux.nsv", withAux) &&
                  Save(dir, "junk-first.nsv", junkFirst) && Save(dir, "cut.nsv", cut) &&
                  Save(dir, "other-format.nsv", other);
  if (!ok) std::fprintf(stderr, "cannot write the corpus into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
