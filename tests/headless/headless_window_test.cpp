/*
 * Checks the window that stands in for the graphical one in headless runs, and the setup that
 * fills it from a command line. The first group drives the window directly: start values, output,
 * queue, timers and message pump, with hooks standing in for the event loop. The second group
 * calls SetUpHeadlessWindow and reads the controls back, or checks that its error names the cause
 * without showing a password. Text written by the window is collected in two TextOut objects,
 * which are created before it.
 */
#include "headless/headless_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "headless/headless_setup.h"

namespace tilpaxo {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(HeadlessWindowTest, StartsWithTheWindowsBuiltInValues) {
  TextOut out, err;
  HeadlessWindow window(out, err);
  EXPECT_EQ(window.EditText(EditField::URLLabel), "127.0.0.1");
  EXPECT_EQ(window.EditText(EditField::PortLabel), "8000");
  EXPECT_EQ(window.EditText(EditField::PasswordLabel), "vexmuldor");
  EXPECT_EQ(window.EditText(EditField::Kalba), "lithuanian");
  EXPECT_EQ(window.EditText(EditField::Trukme), "100");
  EXPECT_EQ(window.EditText(EditField::NowPlaying), "");
  EXPECT_EQ(window.EditText(EditField::Tekstas), "");
  // The one box of the five that starts ticked, which is why it stands apart from the loop.
  EXPECT_TRUE(window.IsChecked(CheckBox::SendFileName));
  for (const CheckBox box :
       {CheckBox::Loop, CheckBox::AutoAdd, CheckBox::CantRepeat, CheckBox::WaitForLive}) {
    EXPECT_FALSE(window.IsChecked(box));
  }
  EXPECT_EQ(window.HeaderLines(),
            (std::vector<std::string>{"content-type:video/nsv", "icy-metadata:1",
                                      "icy-name:Tilpaxo", "icy-genre:Music", "icy-pub:0",
                                      "icy-br:400", "icy-url:http://127.0.0.1:8000/",
                                      "icy-irc:#random", "icy-icq:0", "icy-reset:1"}));
  EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::MemoTimer));
  EXPECT_EQ(window.QueueCount(), 0);
  // -1 means that no entry is selected.
  EXPECT_EQ(window.QueueSelectedIndex(), -1);
  EXPECT_EQ(window.FileListCount(), 0);
  // There is nobody to ask for a file, so the answer is an empty optional, as after a cancelled
  // dialog.
  EXPECT_FALSE(window.ChooseFileToOpen().has_value());
}

TEST(HeadlessWindowTest, LogLinesGoToStandardOutputAndBoxesToStandardError) {
  TextOut out, err;
  HeadlessWindow window(out, err);
  window.AppendLogLine("12:00:00 opened /a.nsv");
  // The blank at the end has to survive: log lines go out unchanged, with one line feed added.
  window.AppendLogLine("12:00:01 ");
  window.ShowMessage("u need at least 1 file");
  window.ShowError("Cannot open file");
  EXPECT_EQ(out.Text(), "12:00:00 opened /a.nsv\n12:00:01 \n");
  // Error boxes get their full stop here too.
  EXPECT_EQ(err.Text(), "Tilpaxo: u need at least 1 file\nTilpaxo: error: Cannot open file.\n");
}

TEST(HeadlessWindowTest, QueueOperationsKeepOrderAndSelection) {
  TextOut out, err;
  HeadlessWindow window(out, err);
  // "a" occurs twice so that deleting by text instead of by index would be noticed. With "c"
  // selected at 3, deleting index 1 leaves a, a, c and moves the selection to 2.
  for (const char* entry : {"a", "b", "a", "c"}) window.QueueAppend(entry);
  window.SetQueueSelectedIndex(3);
  window.QueueDelete(1);  // later entries move up, the selection with them
  ASSERT_EQ(window.QueueCount(), 3);
  EXPECT_EQ(window.QueueItem(0), "a");
  EXPECT_EQ(window.QueueItem(1), "a");
  EXPECT_EQ(window.QueueItem(2), "c");
  EXPECT_EQ(window.QueueSelectedIndex(), 2);
  // Deleting the selected entry clears the selection; it does not pass to a neighbour.
  window.QueueDelete(2);
  EXPECT_EQ(window.QueueSelectedIndex(), -1);
  window.QueueDelete(7);  // out of range: nothing happens
  EXPECT_EQ(window.QueueCount(), 2);
  window.SetQueueSelectedIndex(5);
  EXPECT_EQ(window.QueueSelectedIndex(), -1);
  // Selects a valid entry first, otherwise the -1 after clearing would prove nothing.
  window.SetQueueSelectedIndex(0);
  window.QueueClear();
  EXPECT_EQ(window.QueueCount(), 0);
  EXPECT_EQ(window.QueueSelectedIndex(), -1);
}

TEST(HeadlessWindowTest, TimerHookHearsOnlyRealChanges) {
  TextOut out, err;
  HeadlessWindow window(out, err);
  std::vector<std::pair<WindowTimer, bool>> changes;
  // The hooks are given in order: timer change, message pump, and a third that is not used here. A
  // null hook is allowed.
  window.SetHooks(
      {[&](WindowTimer timer, bool on) { changes.emplace_back(timer, on); }, nullptr, nullptr});
  window.SetTimerEnabled(WindowTimer::StreamTimer, true);
  // The timer is already on, and the memo timer in the next call is already off. Neither call
  // reaches the hook, so five calls give three entries.
  window.SetTimerEnabled(WindowTimer::StreamTimer, true);
  window.SetTimerEnabled(WindowTimer::MemoTimer, false);
  window.SetTimerEnabled(WindowTimer::MemoTimer, true);
  window.SetTimerEnabled(WindowTimer::StreamTimer, false);
  EXPECT_EQ(changes,
            (std::vector<std::pair<WindowTimer, bool>>{{WindowTimer::StreamTimer, true},
                                                       {WindowTimer::MemoTimer, true},
                                                       {WindowTimer::StreamTimer, false}}));
  EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::MemoTimer));
}

TEST(HeadlessWindowTest, ProcessMessagesAsksThePump) {
  TextOut out, err;
  HeadlessWindow window(out, err);
  // With no pump set there is nothing to process and no reason to stop, so the answer is true.
  EXPECT_TRUE(window.ProcessMessages());
  int pumped = 0;
  bool closing = false;
  // The window passes the pump's answer on: false tells the caller that the program is closing.
  // The count of 2 shows one pump run for each call made after the hook was set.
  window.SetHooks({nullptr,
                   [&] {
                     ++pumped;
                     return !closing;
                   },
                   nullptr});
  EXPECT_TRUE(window.ProcessMessages());
  closing = true;
  EXPECT_FALSE(window.ProcessMessages());
  EXPECT_EQ(pumped, 2);
}

// The texts reach the controls byte for byte: blanks, a tab, a byte above ASCII, an empty text.
TEST(SetUpHeadlessWindowTest, PutsTheCommandLineIntoTheControls) {
  TempDir dir;
  WriteFile(dir.PathOf("pw"), "filepw\r\n");
  // The blank line in the middle must arrive as an empty header line and not be dropped.
  WriteFile(dir.PathOf("headers"), "content-type:video/nsv\r\n\r\nicy-name:Mine\r\n");
  CommandLine line;
  line.action = CommandLine::Action::Run;
  line.headless = true;
  line.server = "localhost";
  line.port = "9000";
  line.passwordFile = dir.PathOf("pw");
  line.headersFile = dir.PathOf("headers");
  line.loop = true;
  line.sendTitle = false;
  // The hex escape ends before the t, which is no hex digit, so this is the single byte E9
  // followed by "t". It is not valid UTF-8 and shows that the text is not converted.
  line.language = " l\xE9t\t ";
  // An empty value that was given differs from an option left out: it replaces the built-in "100".
  line.subtitleDuration = "";
  // The repeated path is kept, as the queue may hold the same file more than once and plays no
  // part in removing duplicates.
  line.files = {"/x/a.nsv", "/x/b.nsv", "/x/a.nsv"};

  TextOut out, err;
  HeadlessWindow window(out, err);
  const Result<> result = SetUpHeadlessWindow(window, line, "envpw");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(window.EditText(EditField::URLLabel), "localhost");
  EXPECT_EQ(window.EditText(EditField::PortLabel), "9000");
  EXPECT_EQ(window.EditText(EditField::PasswordLabel), "filepw");
  EXPECT_EQ(window.EditText(EditField::Kalba), " l\xE9t\t ");
  EXPECT_EQ(window.EditText(EditField::Trukme), "");
  EXPECT_EQ(window.HeaderLines(),
            (std::vector<std::string>{"content-type:video/nsv", "", "icy-name:Mine"}));
  EXPECT_TRUE(window.IsChecked(CheckBox::Loop));
  EXPECT_FALSE(window.IsChecked(CheckBox::SendFileName));
  ASSERT_EQ(window.QueueCount(), 3);
  EXPECT_EQ(window.QueueItem(0), "/x/a.nsv");
  EXPECT_EQ(window.QueueItem(1), "/x/b.nsv");
  EXPECT_EQ(window.QueueItem(2), "/x/a.nsv");
  EXPECT_TRUE(out.Text().empty());
}

// A mount text goes into the Server field as typed; one that cannot work is a usage error.
TEST(SetUpHeadlessWindowTest, ServerWithAMountIsTakenAsTypedOrRefusedWithItsReason) {
  const struct {
    const char* server;
    // Holds the beginning of the expected message, not all of it.
    const char* error;  // empty: taken
  } cases[] = {
      {"radio.example.org/live.nsv", ""},
      {"http://127.0.0.1:8100/live.nsv", ""},
      {"radio.example.org/", "--server: the server address names no mount after the host"},
      {"https://radio.example.org/live.nsv", "--server: the server address \"https://...\""},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.server = c.server;
    line.files = {"/a.nsv"};
    TextOut out, err;
    HeadlessWindow window(out, err);
    const Result<> result = SetUpHeadlessWindow(window, line, "envpw");
    if (*c.error == '\0') {
      EXPECT_TRUE(result) << result.error();
      EXPECT_EQ(window.EditText(EditField::URLLabel), c.server);
    } else {
      ASSERT_FALSE(result) << c.server;
      // rfind with position 0 can match at the start alone, so this tests for a prefix and leaves
      // the rest of the message free to change.
      EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    }
  }
}

TEST(SetUpHeadlessWindowTest, EnvironmentThenBuiltInPassword) {
  CommandLine line;
  line.files = {"/a.nsv"};
  TextOut out, err;
  HeadlessWindow withEnv(out, err);
  ASSERT_TRUE(SetUpHeadlessWindow(withEnv, line, "envpw"));
  EXPECT_EQ(withEnv.EditText(EditField::PasswordLabel), "envpw");
  HeadlessWindow without(out, err);
  // Null stands for an unset variable; the password that the window started with then stays.
  ASSERT_TRUE(SetUpHeadlessWindow(without, line, nullptr));
  EXPECT_EQ(without.EditText(EditField::PasswordLabel), "vexmuldor");
}

TEST(SetUpHeadlessWindowTest, UnreadableFilesAreErrorsWithoutThePassword) {
  TempDir dir;
  WriteFile(dir.PathOf("pw"), "FileSecret\n");
  // The password file is readable here, so its content may already be in memory when the header
  // file fails. That makes it a case where the message could show it.
  CommandLine badHeaders;
  badHeaders.passwordFile = dir.PathOf("pw");
  badHeaders.headersFile = dir.PathOf("missing-headers");
  badHeaders.files = {"/a.nsv"};
  CommandLine badPassword;
  badPassword.passwordFile = dir.PathOf("missing-pw");
  badPassword.files = {"/a.nsv"};

  for (const CommandLine& line : {badHeaders, badPassword}) {
    TextOut out, err;
    HeadlessWindow window(out, err);
    const Result<> result = SetUpHeadlessWindow(window, line, "EnvSecret");
    ASSERT_FALSE(result);
    // Both missing paths contain this part, so one check covers the two cases and proves that the
    // message names the file.
    EXPECT_NE(result.error().find("missing-"), std::string::npos) << result.error();
    for (const char* secret : {"FileSecret", "EnvSecret", "vexmuldor"}) {
      EXPECT_EQ(result.error().find(secret), std::string::npos) << result.error();
    }
    // A failed setup must leave the queue empty, so that nothing is there to be streamed with half
    // the options applied.
    EXPECT_EQ(window.QueueCount(), 0);
  }
}

}  // namespace
}  // namespace tilpaxo
