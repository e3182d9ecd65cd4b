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
  EXPECT_TRUE(store.Load());
  EXPECT_TRUE(store.Copy().Sections().empty());
  store.Copy().Write("Settings", "Kalba_Text", "en");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(Contents(dir / "conf/Tilpaxo.ini"), "[Settings]\r\nKalba_Text=en\r\n\r\n");
}

// A mistyped --settings names a file of something else: it is left alone unless allowed. A blank
// file, or one with any section of the program's own, is replaced.
TEST(SettingsStoreTest, AFileWithoutTheProgramsSectionsIsReplacedOnlyWhenAllowed) {
  const struct {
    const char* content;
    bool other;
  } cases[] = {
      {"shopping list\nmilk\n", true},
      {"; only a comment\n", true},
      {"[Paths]\nhome=/home/x\n", true},
      {"", false},
      {" \r\n\t\n", false},
      {"[settings]\nKalba_Text=en\n", false},
      {"[.MEMO1_LINES]\nCount=0\n", false},
      {"[Tilpaxo]\nLiveTakeover=True\n", false},
  };
  for (const auto& c : cases) {
    for (const bool allow : {false, true}) {
      TempDir dir;
      const std::string path = dir.Write("notes.txt", c.content);
      SettingsStore store(path);
      EXPECT_TRUE(store.Load()) << c.content;
      EXPECT_EQ(store.HoldsOtherText(), c.other) << c.content;
      if (allow) store.AllowReplacingOtherText();
      store.Copy().Write("Settings", "Kalba_Text", "en");
      const Result<> saved = store.Save();
      if (c.other && !allow) {
        ASSERT_FALSE(saved) << c.content;
        EXPECT_NE(saved.error().find(path), std::string::npos) << saved.error();
        EXPECT_NE(saved.error().find("left as it is"), std::string::npos) << saved.error();
        EXPECT_EQ(Contents(path), c.content);
      } else {
        EXPECT_TRUE(saved) << c.content;
        EXPECT_NE(Contents(path).find("Kalba_Text=en\r\n"), std::string::npos) << c.content;
      }
    }
  }
}

// A link is read, and said to be one at once; the end leaves it and the file it names alone.
TEST(SettingsStoreTest, ALinkIsReadButNotWrittenThrough) {
  TempDir dir;
  const std::string real = dir.Write("real.ini", "[Settings]\r\nKalba_Text=mine\r\n");
  fs::create_symlink(real, dir / "Tilpaxo.ini");
  SettingsStore store(dir / "Tilpaxo.ini");
  const Result<> loaded = store.Load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("symbolic link"), std::string::npos) << loaded.error();
  EXPECT_EQ(store.Copy().ReadOr("Settings", "Kalba_Text", ""), "mine");
  store.Copy().Write("Settings", "Kalba_Text", "en");
  const Result<> saved = store.Save();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("symbolic link"), std::string::npos) << saved.error();
  EXPECT_TRUE(fs::is_symlink(dir / "Tilpaxo.ini"));
  EXPECT_EQ(Contents(real), "[Settings]\r\nKalba_Text=mine\r\n");
}

TEST(SettingsStoreTest, AFileThatCannotBeReadIsNotOverwritten) {
  TempDir dir;
  const std::string path = dir.Write("Tilpaxo.ini", "[Settings]\r\nKalba_Text=mine\r\n");
  fs::permissions(path, fs::perms::owner_write);
  // As another user the file is unreadable but its directory writable: a rewrite would succeed.
  fs::permissions(dir.Path(), fs::perms(0777));
  EXPECT_TRUE(RunUnprivileged([&] {
    SettingsStore store(path);
    const Result<> loaded = store.Load();
    store.Copy().Write("Settings", "Kalba_Text", "en");
    // The load said why; the save then leaves the file without a word.
    return !loaded && loaded.error().find(path) != std::string::npos &&
           loaded.error().find("Permission denied") != std::string::npos &&
           loaded.error().find("left as it is") != std::string::npos && store.Save().has_value();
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
    if (!store.Load()) return false;  // no file yet: nothing to say
    const Result<> saved = store.Save();
    return !saved && saved.error().find(path) != std::string::npos &&
           saved.error().find("Permission denied") != std::string::npos &&
           saved.error().find('\n') == std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tilpaxo
