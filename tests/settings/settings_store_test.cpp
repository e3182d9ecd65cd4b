#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../queue/unprivileged.h"
#include "temp_dir.h"

namespace tilpaxo {
namespace {

namespace fs = std::filesystem;
using testing::RunUnprivileged;
using testing::TempDir;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SettingsStoreTest, AMissingFileIsCreatedAtTheEnd) {
  TempDir dir;
  SettingsStore store(dir / "conf/Tilpaxo.ini");
  EXPECT_EQ(store.Load(), std::nullopt);
  EXPECT_TRUE(store.Copy().Sections().empty());
  store.Copy().Write("Settings", "Kalba_Text", "en");
  EXPECT_EQ(store.Save(), std::nullopt);
  EXPECT_EQ(Contents(dir / "conf/Tilpaxo.ini"), "[Settings]\r\nKalba_Text=en\r\n\r\n");
}

TEST(SettingsStoreTest, AFileThatCannotBeReadIsNotOverwritten) {
  TempDir dir;
  const std::string path = dir.Write("Tilpaxo.ini", "[Settings]\r\nKalba_Text=mine\r\n");
  fs::permissions(path, fs::perms::owner_write);
  // As another user the file is unreadable but its directory writable: a rewrite would succeed.
  fs::permissions(dir.Path(), fs::perms(0777));
  EXPECT_TRUE(RunUnprivileged([&] {
    SettingsStore store(path);
    const std::optional<std::string> note = store.Load();
    store.Copy().Write("Settings", "Kalba_Text", "en");
    return note && note->find(path) != std::string::npos &&
           note->find("Permission denied") != std::string::npos &&
           note->find("left as it is") != std::string::npos && store.Save() == std::nullopt;
  }));
  EXPECT_EQ(Contents(path), "[Settings]\r\nKalba_Text=mine\r\n");
}

TEST(SettingsStoreTest, AFailedWriteGivesOneLineNamingTheFile) {
  TempDir dir;
  const std::string locked = dir.MakeDir("locked");
  fs::permissions(locked, fs::perms(0555));
  const std::string path = locked + "/Tilpaxo.ini";
  EXPECT_TRUE(RunUnprivileged([&] {
    SettingsStore store(path);
    if (store.Load() != std::nullopt) return false;  // no file yet: nothing to say
    const std::optional<std::string> note = store.Save();
    return note && note->find(path) != std::string::npos &&
           note->find("Permission denied") != std::string::npos &&
           note->find('\n') == std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tilpaxo
