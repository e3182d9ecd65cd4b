// The program itself with its window (offscreen) and `--settings FILE`: the file is written once
// the window has gone, a file that cannot be read or written costs one line on standard error and
// nothing else, and a stop signal ends the program even while a settings error box is open.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "temp_dir.h"

namespace tilpaxo {

using testing::ChildProcess;
using testing::ReadFile;
using testing::TempDir;

namespace {

using namespace std::chrono_literals;

// Whether the process runs the program under test (and no longer this test's fork of itself,
// which inherits Qt Test's own signal handlers until it execs) and has its handler for `signal`
// in place (SigCgt in /proc), so the signal asks it to stop instead of killing it.
bool Catches(pid_t pid, int signal) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path running = std::filesystem::read_symlink(proc + "/exe", error);
  if (error || running != std::filesystem::canonical(TILPAXO_EXE, error)) return false;
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Qt's own chatter on standard error (a platform without a tray, say) is not the program's.
std::vector<std::string> ProgramLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("Tilpaxo: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace

class SettingsProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void runsAndEndsWhateverTheFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // in the one line on standard error; empty: no line
    QTest::newRow("a new file in a new folder") << "new"
                                                << "";
    QTest::newRow("an existing file") << "existing"
                                      << "";
    QTest::newRow("cannot be written") << "under a file"
                                       << "Not a directory";
    QTest::newRow("cannot be read") << "a folder"
                                    << "not a regular file";
    QTest::newRow("malformed integer, box unanswered") << "malformed"
                                                       << "";
  }

  void runsAndEndsWhateverTheFile() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TempDir dir;
    std::string path = dir / "conf/sub/Tilpaxo.ini";
    if (kind == "existing") {
      path = dir.Write("Tilpaxo.ini", "[Settings]\r\nKalba_Text= en \r\n[Mine]\r\nx=1\r\n");
    } else if (kind == "under a file") {
      path = dir.Write("plain") + "/Tilpaxo.ini";
    } else if (kind == "a folder") {
      path = dir.MakeDir("Tilpaxo.ini");
    } else if (kind == "malformed") {
      path = dir.Write("Tilpaxo.ini", "[Settings]\r\nFormVersion=abc\r\nKalba_Text=en\r\n");
    }

    ChildProcess tilpaxo(TILPAXO_EXE, {{"--settings", path}, {{"QT_QPA_PLATFORM", "offscreen"}}});
    for (int i = 0; i < 400 && !Catches(tilpaxo.Pid(), SIGTERM); ++i)
      std::this_thread::sleep_for(25ms);
    QVERIFY(Catches(tilpaxo.Pid(), SIGTERM));
    // Time to open the window (and the box); a signal before that is taken all the same.
    std::this_thread::sleep_for(500ms);
    tilpaxo.Signal(SIGTERM);
    QCOMPARE(tilpaxo.Wait(30s), std::optional<int>(0));

    const std::vector<std::string> lines = ProgramLines(tilpaxo.Stderr());
    if (reason.isEmpty()) {
      QVERIFY2(lines.empty(), tilpaxo.Stderr().c_str());
    } else {
      QCOMPARE(lines.size(), 1u);
      QVERIFY2(lines[0].find(path) != std::string::npos, lines[0].c_str());
      QVERIFY2(lines[0].find(reason.toStdString()) != std::string::npos, lines[0].c_str());
    }

    struct stat info {};
    if (kind == "a folder") {
      QVERIFY(::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
      return;
    }
    if (kind == "under a file") {
      QCOMPARE(ReadFile(dir / "plain"), std::string("x"));
      return;
    }
    const std::string file = ReadFile(path);
    QVERIFY2(file.find("\r\nVisible=0\r\n") != std::string::npos, file.c_str());
    QCOMPARE(::stat(path.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    if (kind == "existing") {
      QVERIFY(file.find("\r\nKalba_Text=en\r\n") != std::string::npos);
      QVERIFY(file.find("[Mine]\r\nx=1\r\n") != std::string::npos);
    }
    if (kind == "malformed") {
      // The applying stopped at the bad key; the file now holds what the window had.
      QVERIFY(file.find("FormVersion=0\r\n") != std::string::npos);
      QVERIFY(file.find("\r\nKalba_Text=lithuanian\r\n") != std::string::npos);
    }
  }
};

}  // namespace tilpaxo

QTEST_GUILESS_MAIN(tilpaxo::SettingsProgramTest)
#include "settings_program_test.moc"
